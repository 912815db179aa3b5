// The guest screen's frame at 1920 x 1080 (built and painted into an image), and the whole
// program's processor use while the guest screen runs its frame loop and the console is idle.
#include "app/startup.h"
#include "tests/support/app_fixture.h"
#include "tests/support/app_peer.h"
#include "common/image_loader.h"
#include "guest/frame.h"
#include "guest/frame_painter.h"
#include "guest/guest_window.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QDir>
#include <QMainWindow>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

QString asset(const QString& name) {
    return QDir(QStringLiteral(DORRAVAN_ASSET_DIR)).filePath(name);
}

QString song_title(int i) {
    static const char* const words[] = {"Midnight", "Summer", "Electric", "Golden", "Dancing",
                                        "Heart",    "River",  "Fire",     "Neon",   "Highway"};
    return QStringLiteral("%1 %2 No. %3")
        .arg(QLatin1String(words[i % 10]), QLatin1String(words[(i / 10) % 10]))
        .arg(i + 1);
}

// A busy evening: 100 titles played, a two-line title revealed, a claimed card on screen.
GuestFrameState busy_frame_state() {
    GuestFrameState state;
    state.width = 1920;
    state.height = 1080;
    state.tv_font_size = 60;
    state.scroll_y = 600;
    for (int i = 0; i < 100; ++i) {
        state.played_history.insert(state.played_history.begin(),
                                    QStringLiteral("#%1: %2").arg(i + 1).arg(song_title(i)));
        state.played_titles.insert(song_title(i));
    }
    state.current_song = QStringLiteral("Somebody That I Used To Know (Acoustic Live Version)");
    state.song_revealed = true;
    state.verification_active = true;
    state.verification_cid = 42;
    for (int i = 0; i < 25; ++i) {
        state.verification_songs.push_back(song_title(i * 7));
    }
    state.verification_songs[12] = QStringLiteral("FREE SPACE");
    state.pattern = QStringLiteral("DOUBLE BINGO");
    return state;
}

struct Pictures {
    QImage background, logo, qr;
};

const Pictures& pictures() {
    static const Pictures loaded = [] {
        Pictures p;
        if (auto bg = load_scaled_lanczos(asset(QStringLiteral("tv_background.jpg")), 1920, 1080)) {
            p.background = bg->convertToFormat(QImage::Format_RGB32);
        }
        p.logo =
            load_scaled_lanczos(asset(QStringLiteral("logo.png")), 100, 100).value_or(QImage());
        p.qr =
            load_scaled_lanczos(asset(QStringLiteral("qrcode.png")), 150, 150).value_or(QImage());
        return p;
    }();
    return loaded;
}

void paint_one_frame(const GuestFrameState& state, GuestTextCache& text, QImage& target) {
    const Pictures& p = pictures();
    FrameImages images;
    images.background = p.background.isNull() ? nullptr : &p.background;
    images.logo = p.logo.isNull() ? nullptr : &p.logo;
    images.qr = p.qr.isNull() ? nullptr : &p.qr;
    const MeasureText measure = text.measure_function();
    const FrameItems content = build_content_layer(state, measure);
    const FrameItems static_layer = build_static_layer(state, measure);
    QPainter painter(&target);
    paint_guest_frame(painter, content, static_layer, images, text, target.rect());
}

// One frame of the running loop: the list scrolls 2 px per frame, so the text images made by
// earlier frames serve.
void BM_GuestFrame1080p(benchmark::State& bench) {
    GuestFrameState state = busy_frame_state();
    state.has_background = !pictures().background.isNull();
    state.has_logo = !pictures().logo.isNull();
    state.has_qr = !pictures().qr.isNull();
    GuestTextCache text;
    QImage target(1920, 1080, QImage::Format_RGB32);
    const int band = band_height(static_cast<int>(state.played_history.size()), 60);
    for (auto _ : bench) {
        paint_one_frame(state, text, target);
        state.scroll_y = next_scroll_y(state.scroll_y, band, 1080);
        benchmark::DoNotOptimize(target.constBits());
    }
    bench.counters["history_lines"] = static_cast<double>(state.played_history.size());
}
BENCHMARK(BM_GuestFrame1080p)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The worst single frame: nothing rendered yet (the first frame after opening, or after a
// resize), every visible line laid out and rendered afresh.
void BM_GuestFrame1080pFirstFrame(benchmark::State& bench) {
    GuestFrameState state = busy_frame_state();
    state.has_background = !pictures().background.isNull();
    QImage target(1920, 1080, QImage::Format_RGB32);
    for (auto _ : bench) {
        GuestTextCache text;
        paint_one_frame(state, text, target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_GuestFrame1080pFirstFrame)->Unit(benchmark::kMillisecond);

// Runs the event loop as the program's own would run it, idle between events.
void spin_event_loop_for(std::chrono::milliseconds span) {
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

// The program as it runs at a venue: console up and idle, guest screen open at 1920 x 1080 with
// 40 titles rolling and one revealed, for 60 s (DORRAVAN_GUEST_CPU_SECONDS to change). Reports
// the process's processor time against the wall clock.
void BM_GuestScreenOpenConsoleIdle(benchmark::State& bench) {
    const int seconds = qEnvironmentVariableIsSet("DORRAVAN_GUEST_CPU_SECONDS")
                            ? qEnvironmentVariableIntValue("DORRAVAN_GUEST_CPU_SECONDS")
                            : 60;
    QTemporaryDir home;
    const QByteArray old_home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    StartupOptions options;
    options.user_home = home.path();
    options.resource_dir = QStringLiteral(DORRAVAN_ASSET_DIR);
    StartupOutcome outcome = start_up(options);
    if (!outcome.app) {
        bench.SkipWithError("start-up built no app");
        return;
    }
    TalvixBingoApp& app = *outcome.app;
    wait_for_start(app);
    std::vector<QString>& history = AppPeer(app).set_up_round().played_history;
    for (int i = 0; i < 40; ++i) {
        history.insert(history.begin(), QStringLiteral("#%1: %2").arg(i + 1).arg(song_title(i)));
    }
    AppPeer(app).set_up_round().current_song = song_title(39);
    app.song_revealed = true;
    app.open_second_screen();
    app.second_window->resize(1920, 1080);
    auto* canvas = qobject_cast<GuestCanvas*>(app.tv_canvas.data());
    spin_event_loop_for(std::chrono::milliseconds(500));
    const long long frames_before = canvas->frames();
    const long long paints_before = canvas->paints();
    for (auto _ : bench) {
        spin_event_loop_for(std::chrono::seconds(seconds));
    }
    bench.counters["frames_per_s"] =
        static_cast<double>(canvas->frames() - frames_before) / seconds;
    bench.counters["paints_per_s"] =
        static_cast<double>(canvas->paints() - paints_before) / seconds;
    app.close_second_screen();
    outcome.app.reset();
    outcome.root.reset();
    qputenv("HOME", old_home);
}
BENCHMARK(BM_GuestScreenOpenConsoleIdle)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
