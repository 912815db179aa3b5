// A print run of card sheets in layout "2" from a 75-track game with the shipped logo and QR,
// the card store save included. Reports cards per second, the file size, the bytes each card
// adds beyond the images and fixed parts, and the run's peak memory above what was in use
// before it, in all and beyond the store's own records.
//
//   build/bin/cards_bench --benchmark_counters_tabular=true

#include "cards/card_print.h"
#include "cards/card_store.h"
#include "common/palette.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fstream>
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

BENCHMARK(BM_PrintCardSheets)->Arg(500)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintMixedScriptCardSheets)
    ->Arg(500)
    ->Arg(100)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond);
