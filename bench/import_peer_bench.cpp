// The folder import of 5,000 tiny tagged files (MP3, M4A, Ogg, WAV in nested folders), on one
// thread with a warm file cache, side by side with the Python + mutagen peer doing the same work
// on the same files in the same run. Reports both rates and their ratio.
//   build/bin/import_peer_bench
// Needs ffmpeg and /usr/bin/python3 with python3-mutagen and python3-pil (to make the files and
// run the peer). DORRAVAN_BENCH_LIBRARY names a folder to keep the generated files in between
// runs; DORRAVAN_PEER_PYTHON another Python.

#include "library/folder_walk.h"
#include "library/library_store.h"
#include "library/title_reader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

constexpr int kFiles = 5000;

QString peer_dir() {
    return QStringLiteral(DORRAVAN_SOURCE_DIR "/bench/peers");
}

QString python() {
    const QString chosen = qEnvironmentVariable("DORRAVAN_PEER_PYTHON");
    return chosen.isEmpty() ? QStringLiteral("/usr/bin/python3") : chosen;
}

// The generated collection, made once (and kept when DORRAVAN_BENCH_LIBRARY names a folder).
std::optional<QString> tiny_collection(QString& error) {
    static QTemporaryDir scratch;
    QString root = qEnvironmentVariable("DORRAVAN_BENCH_LIBRARY");
    if (root.isEmpty()) {
        root = scratch.filePath(QStringLiteral("tiny5000"));
    }
    if (walk_audio_files(root).files.size() == static_cast<std::size_t>(kFiles)) {
        return root;
    }
    QProcess make;
    make.start(QStringLiteral("bash"),
               {peer_dir() + QStringLiteral("/make_library.sh"), QStringLiteral("--tiny"), root});
    if (!make.waitForFinished(-1) || make.exitCode() != 0) {
        error = QString::fromLocal8Bit(make.readAllStandardError());
        return std::nullopt;
    }
    return root;
}

// One run of the peer; its own measure of the import, without the interpreter's start.
std::optional<double> run_peer(const QString& root, const QString& out, QString& error) {
    QFile::remove(out);
    QProcess peer;
    peer.start(python(),
               {peer_dir() + QStringLiteral("/peer_import.py"), root, QStringLiteral("-o"), out});
    if (!peer.waitForFinished(-1) || peer.exitCode() != 0) {
        error = QString::fromLocal8Bit(peer.readAllStandardError());
        return std::nullopt;
    }
    static const QRegularExpression seconds(QStringLiteral("seconds=([0-9.]+)"));
    const QRegularExpressionMatch m =
        seconds.match(QString::fromLocal8Bit(peer.readAllStandardOutput()));
    if (!m.hasMatch()) {
        error = QStringLiteral("the peer printed no time");
        return std::nullopt;
    }
    return m.captured(1).toDouble();
}

// The product's import as the console runs it, on one reader thread: walk, titles, library file.
bool run_product(const QString& root, const QString& out) {
    const FolderWalk walk = walk_audio_files(root);
    std::optional<TrackList> tracks = read_tracks(walk.files, true);
    if (!tracks || tracks->size() != static_cast<std::size_t>(kFiles)) {
        return false;
    }
    GameLibrary library;
    library.set(QStringLiteral("Bench Game"), std::make_shared<TrackList>(std::move(*tracks)));
    return save_library_file(out, library).ok();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_ImportTiny5000AgainstPeer(benchmark::State& state) {
    QString error;
    const std::optional<QString> root = tiny_collection(error);
    if (!root) {
        state.SkipWithError(("cannot make the files: " + error.toStdString()).c_str());
        return;
    }
    QTemporaryDir out;
    const QString product_file = out.filePath(QStringLiteral("talvix_library.json"));
    const QString peer_file = out.filePath(QStringLiteral("peer.json"));
    // Warm the file cache, and both programs.
    if (!run_product(*root, product_file) || !run_peer(*root, peer_file, error)) {
        state.SkipWithError(("warm-up failed: " + error.toStdString()).c_str());
        return;
    }
    std::vector<double> product_s;
    std::vector<double> peer_s;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const bool ok = run_product(*root, product_file);
        const double product = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(product);
        if (!ok) {
            state.SkipWithError("the import did not read every file");
            return;
        }
        // The peer right after, so that both see the same machine.
        const std::optional<double> peer = run_peer(*root, peer_file, error);
        if (!peer) {
            state.SkipWithError(("the peer failed: " + error.toStdString()).c_str());
            return;
        }
        product_s.push_back(product);
        peer_s.push_back(*peer);
    }
    const double product = median(product_s);
    const double peer = median(peer_s);
    state.counters["files_per_s"] = kFiles / product;
    state.counters["peer_files_per_s"] = kFiles / peer;
    state.counters["ratio"] = peer / product;
}
BENCHMARK(BM_ImportTiny5000AgainstPeer)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The product's import alone, for a profiler: filter on it to leave the peer out.
void BM_ImportTiny5000(benchmark::State& state) {
    QString error;
    const std::optional<QString> root = tiny_collection(error);
    if (!root) {
        state.SkipWithError(("cannot make the files: " + error.toStdString()).c_str());
        return;
    }
    QTemporaryDir out;
    const QString product_file = out.filePath(QStringLiteral("talvix_library.json"));
    for (auto _ : state) {
        if (!run_product(*root, product_file)) {
            state.SkipWithError("the import did not read every file");
            return;
        }
    }
    state.counters["files_per_s"] =
        benchmark::Counter(kFiles, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ImportTiny5000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
