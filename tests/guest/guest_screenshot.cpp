// Paints the guest screen as a venue sees it, for a person to look at: the program started as
// usual, a few titles played, one title revealed, the guest screen at 1920 x 1080. Under Xvfb the
// picture is taken from the X server; elsewhere from the window itself.
//   guest_screenshot [output.png [grid|nogrid [WIDTHxHEIGHT]]]
//   (grid: a claimed card on screen as well; the size is 1920x1080 unless given)
#include "app/startup.h"
#include "guest/guest_window.h"
#include "tests/support/app_peer.h"
#include "tests/support/scripted_dialogs.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QMainWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    // The picture needs no sound: a machine without a sound device still takes it.
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) {
        qputenv("SDL_AUDIODRIVER", "dummy");
    }
    QApplication application(argc, argv);
    const QString output =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/guest_screenshot.png");
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    StartupOptions options;
    options.user_home = home.path();
    options.resource_dir = QStringLiteral(DORRAVAN_ASSET_DIR);
    options.settings_file = home.filePath(QStringLiteral("settings.ini"));
    // Whatever the program would show in a box is written out here instead.
    ScriptedDialogs dialogs;
    dialogs.on_show = [](const ShownDialog& shown) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(shown.title), qPrintable(shown.text));
    };
    options.dialogs = &dialogs;
    StartupOutcome outcome = start_up(options);
    if (!outcome.app) {
        std::fprintf(stderr, "start-up built no app: %s\n", qPrintable(outcome.error_text));
        return 1;
    }
    TalvixBingoApp& app = *outcome.app;
    const char* const titles[] = {
        "Dancing Queen",
        "Don't Stop Me Now (Live at Wembley Stadium, July 1986) - Remastered 2011",
        "Wonderwall",
        "Mr. Brightside",
        "Sweet Caroline",
        "September"};
    Round& round = AppPeer(app).set_up_round();
    int n = 0;
    for (const char* title : titles) {
        ++n;
        round.played_history.insert(round.played_history.begin(),
                                    QStringLiteral("#%1: %2").arg(n).arg(QString::fromUtf8(title)));
        round.played_song_titles.insert(QString::fromUtf8(title));
    }
    round.current_song = QStringLiteral("September");
    app.song_revealed = true;
    app.scroll_y = 330;
    if (argc > 2 && QByteArray(argv[2]) == "grid") {
        app.verification_active = true;
        app.verification_cid = 27;
        for (int i = 0; i < 25; ++i) {
            app.verification_songs.push_back(
                i < 6 ? QString::fromUtf8(titles[(i * 5) % 6])
                      : QStringLiteral("Unplayed Song With A Longer Title Number %1").arg(i));
        }
        app.verification_songs[12] = QStringLiteral("FREE SPACE");
    }
    app.open_second_screen();
    QWidget* window = app.second_window;
    window->move(0, 0);
    QSize size(1920, 1080);
    if (argc > 3) {
        const QStringList parts = QString::fromLocal8Bit(argv[3]).split(QLatin1Char('x'));
        if (parts.size() == 2 && parts[0].toInt() > 0 && parts[1].toInt() > 0) {
            size = QSize(parts[0].toInt(), parts[1].toInt());
        }
    }
    window->resize(size);

    QEventLoop loop;
    QTimer::singleShot(1500, &loop, &QEventLoop::quit);
    loop.exec();

    QPixmap shot = window->screen()->grabWindow(window->winId());
    if (shot.isNull() || shot.size() != window->size() * window->devicePixelRatio()) {
        shot = window->grab();
    }
    if (!shot.save(output)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(output));
        return 1;
    }
    std::printf("%s: %dx%d, scroll_y now %d\n", qPrintable(output), shot.width(), shot.height(),
                app.scroll_y);
    return 0;
}
