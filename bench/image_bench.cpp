// Loading and Lanczos scaling of the shipped pictures at the sizes the console and the guest
// screen ask for.
//   build/bin/image_bench

#include "common/image_loader.h"

#include <QDir>

#include <benchmark/benchmark.h>

namespace {

struct Case {
    const char* file;
    int width;
    int height;
};

constexpr Case kCases[] = {
    {"Host_Check_In.png", 80, 80},      // the console's header, at start
    {"logo.png", 100, 100},             // the guest screen's corner
    {"qrcode.png", 150, 150},           // the guest screen's corner
    {"tv_background.jpg", 1920, 1080},  // the guest screen's background
};

void BM_LoadScaledLanczos(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    const QString path =
        QDir(QStringLiteral(DORRAVAN_SOURCE_DIR "/assets")).filePath(QString::fromUtf8(c.file));
    state.SetLabel(c.file);
    for (auto _ : state) {
        std::optional<QImage> image = load_scaled_lanczos(path, c.width, c.height);
        if (!image) {
            state.SkipWithError("the picture did not load");
            return;
        }
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_LoadScaledLanczos)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
