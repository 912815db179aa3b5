/*
 * Turns a termination signal into an ordinary return from the event loop. The handler writes one
 * byte to a socket pair; a notifier on the other end wakes in the event loop, sets the flag that
 * quit_was_requested() reports and calls exit(0). Elsewhere than on Unix both functions do
 * nothing.
 */
#include "app/quit_signals.h"

#include <QCoreApplication>
#include <QObject>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int wake_fds[2] = {-1, -1};
bool quit_requested = false;

void on_quit_signal(int) {
    // write() may change errno, and the interrupted code may be about to read it.
    const int saved = errno;
    const char byte = 1;
    // Async-signal-safe; a full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t n = ::write(wake_fds[0], &byte, 1);
    errno = saved;
}

}  // namespace

void install_quit_signal_handlers(QObject* owner) {
    // A second call finds the descriptors set and returns, so one notifier exists at most.
    if (wake_fds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, wake_fds) != 0) {
        return;
    }
    for (const int fd : wake_fds) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    auto* notifier = new QSocketNotifier(wake_fds[1], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
        char buffer[16];
        // Several signals may have queued several bytes; the non-blocking read fails once they are
        // drained, which ends the loop.
        while (::read(wake_fds[1], buffer, sizeof buffer) > 0) {
        }
        quit_requested = true;
        // Every event loop ends, a modal box's included, so the program never waits on a box.
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

bool quit_was_requested() {
    return quit_requested;
}

#else

void install_quit_signal_handlers(QObject*) {}

bool quit_was_requested() {
    return false;
}

#endif
