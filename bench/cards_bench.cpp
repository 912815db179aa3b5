// A print run of card sheets in layout "2" from a 75-track game with the shipped logo and QR,
// the card store save included. Reports cards per second, the file size, the bytes each card
// adds beyond the images and fixed parts, and the run's peak memory above what was in use
// before it, in all and beyond the store's own records.
//
// Beside the peers of ../shared/bench (or $DORRAVAN_PEER_DIR), run with Debian's python3 and
// python3-reportlab in the same run: a print run of 1,000 cards against peer_cards.py on the
// same titles and pictures, and the card store's load and save against Python's json module on
// the same file. Each reports both figures and their ratio; without the peer only our figure.
//
//   build/bin/cards_bench --benchmark_counters_tabular=true

#include "cards/card_issue.h"
#include "cards/card_print.h"
#include "cards/card_store.h"
#include "common/palette.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <optional>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <string>

namespace {

QString asset_or_made(const QTemporaryDir& dir, const QString& name) {
    const QString shipped = QDir(QStringLiteral(DORRAVAN_ASSET_DIR)).filePath(name);
    if (QFileInfo::exists(shipped)) {
        return shipped;
    }
    // Until the shipped images exist: a 512 x 512 picture with transparent corners.
    QImage image(512, 512, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setBrush(QColor(TALVIX_PINK));
    p.drawEllipse(16, 16, 480, 480);
    p.end();
    const QString made = dir.filePath(name);
    image.save(made);
    return made;
}

std::vector<QString> game_titles() {
    std::vector<QString> titles;
    for (int i = 1; i <= 75; ++i) {
        titles.push_back(QStringLiteral("Song Title Number %1 by The Band").arg(i));
    }
    return titles;
}

// The same game with 30 % of its titles in Hebrew, Arabic, Cyrillic and Chinese, shaped and set
// in embedded fonts.
std::vector<QString> mixed_titles() {
    const QString others[] = {
        QStringLiteral("שיר האהבה מספר %1"),
        QStringLiteral("أغنية الحب رقم %1"),
        QStringLiteral("Песня о любви номер %1"),
        QStringLiteral("爱情之歌第%1号"),
    };
    std::vector<QString> titles = game_titles();
    for (std::size_t i = 0; i < titles.size(); i += 10) {
        for (std::size_t k = 0; k < 3 && i + k < titles.size(); ++k) {
            titles[i + k] = others[(i / 10 + k) % 4].arg(i + k + 1);
        }
    }
    return titles;
}

// Resident memory now and at its peak since the last reset, in KiB (Linux only; 0 elsewhere).
long status_kib(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::stol(line.substr(prefix.size()));
        }
    }
    return 0;
}

// Hands freed memory back to the system and restarts the peak from what is in use now, so the
// peak that follows counts only what the run itself needs.
void reset_peak() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

struct RunFigures {
    qint64 file_size = 0;
    long peak_kib = 0;
    long store_kib = 0;  // what the store's records still hold after the run
};

RunFigures print_once(const QTemporaryDir& dir, const CardSheetAssets& assets,
                      const std::vector<QString>& titles, long long sheets, bool measure_memory) {
    CardDatabase db;
    CardPrintRun run{QStringLiteral("Bench Game"), QStringLiteral("1"), sheets, true, 11, assets};
    QRandomGenerator random(42);
    const QString pdf = dir.filePath(QStringLiteral("cards.pdf"));
    if (measure_memory) {
        reset_peak();
    }
    const long before = status_kib("VmRSS");
    const auto result = print_card_sheets(db, run, titles, random, pdf);
    const bool saved = save_card_store(dir.filePath(CARDS_FILE_NAME), db).ok();
    RunFigures figures;
    if (measure_memory) {
        figures.peak_kib = status_kib("VmHWM") - before;
#ifdef __GLIBC__
        malloc_trim(0);
#endif
        figures.store_kib = status_kib("VmRSS") - before;
    }
    if (result.outcome != CardPrintOutcome::Written || !saved) {
        return figures;
    }
    figures.file_size = QFileInfo(pdf).size();
    return figures;
}

void print_card_sheets_bench(benchmark::State& state, const std::vector<QString>& titles) {
    QTemporaryDir dir;
    CardSheetAssets assets;
    assets.brand_line = BRAND_LINE;
    assets.logo_path = asset_or_made(dir, QStringLiteral("logo.png"));
    assets.qr_path = asset_or_made(dir, QStringLiteral("qrcode.png"));
    assets.unicode_font_path =
        QDir(QStringLiteral(DORRAVAN_ASSET_DIR)).filePath(QStringLiteral("DejaVuSans-Bold.ttf"));
    assets.cjk_font_path = QDir(QStringLiteral(DORRAVAN_ASSET_DIR))
                               .filePath(QStringLiteral("DroidSansFallbackFull.ttf"));
    const long long sheets = state.range(0);

    RunFigures figures;
    for (auto _ : state) {
        figures = print_once(dir, assets, titles, sheets, false);
        if (figures.file_size == 0) {
            state.SkipWithError("the print run failed");
            return;
        }
    }
    const RunFigures memory = print_once(dir, assets, titles, sheets, true);
    const RunFigures one_sheet = print_once(dir, assets, titles, 1, false);

    const double cards = 2.0 * static_cast<double>(sheets);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(cards));
    state.counters["cards_per_s"] = benchmark::Counter(
        cards * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["file_KB"] = static_cast<double>(figures.file_size) / 1024.0;
    // What each card adds: the images and the document's fixed parts are in the one-sheet file.
    state.counters["B_per_card"] =
        sheets > 1 ? static_cast<double>(figures.file_size - one_sheet.file_size) / (cards - 2) : 0;
    state.counters["peak_KB"] = static_cast<double>(memory.peak_kib);
    state.counters["peak_B_per_card"] = static_cast<double>(memory.peak_kib) * 1024.0 / cards;
    // The peak less the store's records, which stay in memory after the run: what the drawing
    // and the writing cost at their height.
    state.counters["peak_beyond_store_KB"] =
        static_cast<double>(memory.peak_kib - memory.store_kib);
}

void BM_PrintCardSheets(benchmark::State& state) {
    print_card_sheets_bench(state, game_titles());
}

void BM_PrintMixedScriptCardSheets(benchmark::State& state) {
    print_card_sheets_bench(state, mixed_titles());
}

}  // namespace

namespace {

// ---- Beside the peers ----

QString peer_dir() {
    const QString set = qEnvironmentVariable("DORRAVAN_PEER_DIR");
    return QDir::cleanPath(
        set.isEmpty() ? QStringLiteral(DORRAVAN_FIXTURE_DIR "/../../../shared/bench") : set);
}

// Runs Debian's python3 with `arguments`; its standard output, or nothing when it failed.
std::optional<QString> run_python(const QStringList& arguments) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!python.waitForFinished(600000) || python.exitStatus() != QProcess::NormalExit ||
        python.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(python.readAllStandardOutput());
}

bool peer_available() {
    static const bool available =
        QFileInfo::exists(QDir(peer_dir()).filePath(QStringLiteral("peer_cards.py"))) &&
        run_python({QStringLiteral("-c"), QStringLiteral("import reportlab, PIL")}).has_value();
    return available;
}

// The titles of the peers' music library: two words from small lists, about 12 % from a list of
// titles in other scripts and accented Latin.
std::vector<QString> library_titles(int count) {
    static const char* const adjectives[] = {
        "Paper",    "Glass", "Silver", "Velvet",  "Neon",  "Hollow", "Golden", "Midnight",
        "Electric", "Quiet", "Broken", "Crimson", "Lunar", "Wild",   "Frozen", "Amber"};
    static const char* const nouns[] = {
        "Comets", "Tram",    "Lamps",  "Harbour", "Echoes",  "Signals", "Gardens", "Rivers",
        "Dreams", "Engines", "Lights", "Mirrors", "Skyline", "Pilots",  "Horizon", "Waves"};
    static const char* const others[] = {"Café Noir",     "Straße der Sterne", "Fußgängerzone",
                                         "Señorita Luna", "Smörgåsbord Blues", "Ночной трамвай",
                                         "Белые ночи",    "Звёздный путь",     "夜の電車",
                                         "青い空",        "さくら通り",        "Être là",
                                         "Ἀστήρ",         "Çok Güzel",         "🎵 Emoji Song"};
    QRandomGenerator random(42);
    std::vector<QString> titles;
    for (int i = 0; i < count; ++i) {
        if (random.bounded(100) < 12) {
            titles.push_back(QString::fromUtf8(others[random.bounded(15)]));
        } else {
            titles.push_back(
                QStringLiteral("%1 %2").arg(QLatin1String(adjectives[random.bounded(16)]),
                                            QLatin1String(nouns[random.bounded(16)])));
        }
    }
    return titles;
}

// A store of one game holding `cards` cards drawn from the library's titles.
CardDatabase store_of(long long cards) {
    const std::vector<QString> pool = distinct_card_titles(library_titles(400));
    QRandomGenerator random(7);
    CardDatabase db;
    GameCards& game = db.game_entry(QStringLiteral("Bench Game"));
    game.reserve(static_cast<std::size_t>(cards));
    for (long long n = 1; n <= cards; ++n) {
        game.emplace_back(QString::number(n), draw_card_titles(pool, random));
    }
    return db;
}

// Seconds Python's json module takes to read the file and to write it back, best of `runs`.
std::optional<std::pair<double, double>> peer_json_seconds(const QString& path, int runs) {
    const QString script = QStringLiteral(
        "import json, sys, time\n"
        "best_load = best_save = 1e9\n"
        "for _ in range(int(sys.argv[2])):\n"
        "    t = time.perf_counter(); d = json.load(open(sys.argv[1])); u = time.perf_counter()\n"
        "    open(sys.argv[1] + '.peer', 'w').write(json.dumps(d)); v = time.perf_counter()\n"
        "    best_load = min(best_load, u - t); best_save = min(best_save, v - u)\n"
        "print(best_load, best_save)\n");
    const auto out = run_python({QStringLiteral("-c"), script, path, QString::number(runs)});
    if (!out) {
        return std::nullopt;
    }
    const QStringList parts = out->split(QLatin1Char(' '));
    if (parts.size() != 2) {
        return std::nullopt;
    }
    QFile::remove(path + QStringLiteral(".peer"));
    return std::make_pair(parts[0].toDouble(), parts[1].trimmed().toDouble());
}

// Loading the store file of range(0) cards, as start-up does; beside Python's json.load.
void BM_LoadCardStore(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(CARDS_FILE_NAME);
    if (!save_card_store(path, store_of(state.range(0))).ok()) {
        state.SkipWithError("the store could not be written");
        return;
    }
    double best = 1e9;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const CardStoreLoad load = load_card_store(path);
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        best = std::min(best, seconds);
        if (load.file.damaged() || load.database.empty()) {
            state.SkipWithError("the store did not load");
            return;
        }
    }
    state.counters["file_MB"] = static_cast<double>(QFileInfo(path).size()) / 1e6;
    state.counters["load_ms"] = best * 1000.0;
    state.counters["target_ms"] = 1000.0;
    state.counters["load_of_target"] = best / 1.0;
    if (peer_available()) {
        if (const auto peer = peer_json_seconds(path, 3)) {
            state.counters["peer_load_ms"] = peer->first * 1000.0;
            state.counters["peer_over_ours"] = peer->first / best;
        }
    }
}

// Saving a store of range(0) cards, as a print run does at its end; beside Python's json.dumps.
void BM_SaveCardStore(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(CARDS_FILE_NAME);
    const CardDatabase db = store_of(state.range(0));
    double best = 1e9;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const bool saved = save_card_store(path, db).ok();
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        best = std::min(best, seconds);
        if (!saved) {
            state.SkipWithError("the store could not be written");
            return;
        }
    }
    state.counters["file_MB"] = static_cast<double>(QFileInfo(path).size()) / 1e6;
    state.counters["save_ms"] = best * 1000.0;
    if (peer_available()) {
        if (const auto peer = peer_json_seconds(path, 3)) {
            state.counters["peer_save_ms"] = peer->second * 1000.0;
            state.counters["peer_over_ours"] = peer->second / best;
        }
    }
}

// The peer's print run: 500 sheets (1,000 cards) in layout "2" with its logo and QR picture,
// from the first 400 titles of the library, 12 % of them not Latin. Ours runs the same on the
// same titles and pictures, the store save included; the ratio is ours over the peer's cards per
// second.
void BM_PrintRunBesidePeer(benchmark::State& state) {
    if (!peer_available()) {
        state.SkipWithError("no peer here: needs ../shared/bench and python3-reportlab");
        return;
    }
    QTemporaryDir dir;
    const QString images = dir.filePath(QStringLiteral("img"));
    if (!run_python({QDir(peer_dir()).filePath(QStringLiteral("make_images.py")), images})) {
        state.SkipWithError("make_images.py failed");
        return;
    }
    const std::vector<QString> titles = library_titles(400);
    QJsonArray list;
    for (const QString& t : titles) {
        list.append(t);
    }
    const QString titles_json = dir.filePath(QStringLiteral("titles.json"));
    QFile file(titles_json);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(list).toJson(QJsonDocument::Compact)) < 0) {
        state.SkipWithError("titles.json could not be written");
        return;
    }
    file.close();

    CardSheetAssets assets;
    assets.brand_line = BRAND_LINE;
    assets.logo_path = QDir(images).filePath(QStringLiteral("logo.png"));
    assets.qr_path = QDir(images).filePath(QStringLiteral("qrcode.png"));
    assets.unicode_font_path =
        QDir(QStringLiteral(DORRAVAN_ASSET_DIR)).filePath(QStringLiteral("DejaVuSans-Bold.ttf"));
    assets.cjk_font_path = QDir(QStringLiteral(DORRAVAN_ASSET_DIR))
                               .filePath(QStringLiteral("DroidSansFallbackFull.ttf"));
    const long long sheets = state.range(0);
    const double cards = 2.0 * static_cast<double>(sheets);
    // Each round runs ours and then the peer; the best of each counts. The peer runs twice over:
    // on the wall clock as it is, and with its clock swapped for the process's CPU time (its
    // imports stay outside its timing either way), so that a machine busy with other work tells
    // on both alike.
    const QString peer_script = QDir(peer_dir()).filePath(QStringLiteral("peer_cards.py"));
    const QString cpu_clock = QStringLiteral(
        "import runpy, sys, time\n"
        "time.perf_counter = time.process_time\n"
        "sys.argv = sys.argv[1:]\n"
        "runpy.run_path(sys.argv[0], run_name='__main__')\n");
    int round = 0;
    auto peer_seconds = [&](bool cpu) -> std::optional<double> {
        QStringList arguments = {peer_script,
                                 titles_json,
                                 QString::number(sheets),
                                 QStringLiteral("--logo"),
                                 assets.logo_path,
                                 QStringLiteral("--qr"),
                                 assets.qr_path,
                                 QStringLiteral("--outdir"),
                                 dir.filePath(QStringLiteral("peer")),
                                 QStringLiteral("--store"),
                                 dir.filePath(QStringLiteral("peer_store_%1.json").arg(++round))};
        if (cpu) {
            arguments.prepend(cpu_clock);
            arguments.prepend(QStringLiteral("-c"));
        }
        const auto out = run_python(arguments);
        static const QRegularExpression seconds(QStringLiteral(" seconds=([\\d.]+)"));
        const QRegularExpressionMatch m = out ? seconds.match(*out) : QRegularExpressionMatch();
        if (!m.hasMatch()) {
            return std::nullopt;
        }
        return m.captured(1).toDouble();
    };
    double ours_wall = 1e9, ours_cpu = 1e9, peer_wall = 1e9, peer_cpu = 1e9;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const std::clock_t cpu_start = std::clock();
        const RunFigures figures = print_once(dir, assets, titles, sheets, false);
        const double cpu =
            static_cast<double>(std::clock() - cpu_start) / static_cast<double>(CLOCKS_PER_SEC);
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        ours_wall = std::min(ours_wall, seconds);
        ours_cpu = std::min(ours_cpu, cpu);
        if (figures.file_size == 0) {
            state.SkipWithError("the print run failed");
            return;
        }
        const auto wall = peer_seconds(false);
        const auto peer_cpu_seconds = peer_seconds(true);
        if (!wall || !peer_cpu_seconds) {
            state.SkipWithError("the peer failed");
            return;
        }
        peer_wall = std::min(peer_wall, *wall);
        peer_cpu = std::min(peer_cpu, *peer_cpu_seconds);
    }
    state.counters["cards_per_s"] = cards / ours_wall;
    state.counters["peer_cards_per_s"] = cards / peer_wall;
    state.counters["ratio"] = peer_wall / ours_wall;
    state.counters["cpu_cards_per_s"] = cards / ours_cpu;
    state.counters["peer_cpu_cards_per_s"] = cards / peer_cpu;
    state.counters["cpu_ratio"] = peer_cpu / ours_cpu;
}

// What a print run still does on the UI thread with the whole of a game's cards: finding the
// next card number among range(0) cards; and taking the store to the worker.
void BM_NextNumberAndCopyOfAStore(benchmark::State& state) {
    const CardDatabase db = store_of(state.range(0));
    for (auto _ : state) {
        const QString next = next_card_number(db.find_game(QStringLiteral("Bench Game")));
        const CardDatabase copy = db;
        benchmark::DoNotOptimize(next);
        benchmark::DoNotOptimize(copy.games().data());
    }
}

}  // namespace

BENCHMARK(BM_NextNumberAndCopyOfAStore)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCardStore)
    ->Arg(4000)
    ->Arg(32000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveCardStore)
    ->Arg(4000)
    ->Arg(32000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintRunBesidePeer)
    ->Arg(500)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_PrintCardSheets)->Arg(500)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintMixedScriptCardSheets)
    ->Arg(500)
    ->Arg(100)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond);
