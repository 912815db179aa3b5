#pragma once

class QObject;

// SIGTERM, SIGINT and SIGHUP end the program the way closing its window does: the event loop
// returns, the app object goes and what it still has to write reaches the disk, and the exit
// status is 0. The signal only wakes the event loop; nothing else runs inside the handler.
// On Windows there are no such signals: log-off and shut-down reach Qt as session messages.
void install_quit_signal_handlers(QObject* owner);

// Whether such a signal has asked the program to end: a question that the ending closed was not
// answered by the host.
bool quit_was_requested();
