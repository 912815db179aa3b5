// Start to a shown console, with an empty data folder, against a bare Qt main window, both run as
// processes in turn in the same run on the offscreen platform. Each prints a line once its first
// frame is painted; the time is taken when that line arrives, so neither one's exit counts.
// Reports both medians and their ratio.
//   build/bin/startup_bench

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// Seconds from the start of `program` to its first line on standard output.
std::optional<double> time_to_shown(const QString& program, const QStringList& arguments,
                                    const QProcessEnvironment& environment, QString& error) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(30000)) {
            error = program + QStringLiteral(": no line; ") +
                    QString::fromLocal8Bit(process.readAllStandardError());
            process.kill();
            process.waitForFinished();
            return std::nullopt;
        }
    }
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        error = program + QStringLiteral(" failed: ") +
                QString::fromLocal8Bit(process.readAllStandardError());
        return std::nullopt;
    }
    return seconds;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_StartToShownConsoleAgainstBareWindow(benchmark::State& state) {
    const QString bin = QStringLiteral(DORRAVAN_BIN_DIR);
    const QString program = QDir(bin).filePath(QStringLiteral("dorravan"));
    const QString bare = QDir(bin).filePath(QStringLiteral("bare_window"));
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    const QStringList program_args{QStringLiteral("--quit-after-start")};
    QString error;
    // Warm the file cache for both.
    if (!time_to_shown(program, program_args, env, error) || !time_to_shown(bare, {}, env, error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    const QString data = QDir(home.path()).filePath(QStringLiteral("Desktop/Talvix_Music_Bingo"));
    std::vector<double> program_s;
    std::vector<double> bare_s;
    for (auto _ : state) {
        // An empty data folder at every start.
        QDir(data).removeRecursively();
        QDir(home.path()).mkpath(QStringLiteral(".config"));
        QDir(QDir(home.path()).filePath(QStringLiteral(".config"))).removeRecursively();
        const std::optional<double> shown = time_to_shown(program, program_args, env, error);
        const std::optional<double> yardstick = time_to_shown(bare, {}, env, error);
        if (!shown || !yardstick) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        state.SetIterationTime(*shown);
        program_s.push_back(*shown);
        bare_s.push_back(*yardstick);
    }
    const double program_median = median(program_s);
    const double bare_median = median(bare_s);
    state.counters["program_ms"] = program_median * 1000;
    state.counters["bare_window_ms"] = bare_median * 1000;
    state.counters["ratio"] = program_median / bare_median;
}
BENCHMARK(BM_StartToShownConsoleAgainstBareWindow)
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
