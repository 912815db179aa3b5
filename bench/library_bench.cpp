// Folder import (walk, tag reading, title rules) of a generated collection, and the library file's
// load and save at a large size.
//   build/bin/library_bench

#include "common/native_path.h"
#include "library/folder_walk.h"
#include "library/library_store.h"
#include "library/title_reader.h"
#include "library/titles.h"
#include "tests/support/app_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <cstdlib>

namespace {

// Times two separate kinds of work: reading titles out of a generated tree of tagged audio files,
// and writing and reading back a library file built in memory. The import side makes its tree on
// first use and shares it between the one-thread and two-thread runs through function statics, so
// setup is paid once per process. The library side touches no audio: its tracks are invented text,
// and the save, serialise, write and load timings all start from the same data, which lets their
// figures be set against each other. Setup stays outside the timed loops, and a failed step ends
// its benchmark with an error instead of a figure.
constexpr int kArtists = 20;
constexpr int kAlbums = 5;
constexpr int kTracksPerAlbum = 20;
// 20 * 5 * 20 = 2000. The import check compares the number of tracks read with this, so it must
// stay equal to what the three nested loops create.
constexpr int kFiles = kArtists * kAlbums * kTracksPerAlbum;

// 2,000 small tagged files, MP3, M4A, OGG and WAV in turn, as Artist/Album/NN - Artist - Song.ext,
// each with a title of its own. Made once per run from the committed test fixtures.
QString generated_collection() {
    static QTemporaryDir dir;
    // Set only after the last file is tagged. A failure on the way aborts the process, so a later
    // call can't be handed a partial tree.
    static bool made = false;
    if (made) {
        return dir.path();
    }
    const QString templates[] = {
        fixture_path(QStringLiteral("library/import/01 - Paper Comets.mp3")),
        fixture_path(QStringLiteral("library/tags/unicode.m4a")),
        fixture_path(QStringLiteral("library/tags/unicode.ogg")),
        fixture_path(QStringLiteral("library/tags/unicode.wav")),
    };
    const char* extensions[] = {"mp3", "m4a", "ogg", "wav"};
    // Runs on across albums and is never reset, so titles stay distinct. It also picks template
    // and extension together by n % 4: n = 21 (artist 1, album 2, second track) gives "02 - Artist
    // 1 - Song 21.m4a" from the M4A template.
    int n = 0;
    for (int a = 0; a < kArtists; ++a) {
        for (int b = 0; b < kAlbums; ++b) {
            const QString folder =
                dir.filePath(QStringLiteral("Artist %1/Album %2").arg(a + 1).arg(b + 1));
            QDir().mkpath(folder);
            for (int t = 0; t < kTracksPerAlbum; ++t, ++n) {
                const QString path =
                    QDir(folder).filePath(QStringLiteral("%1 - Artist %2 - Song %3.%4")
                                              .arg(t + 1, 2, 10, QLatin1Char('0'))
                                              .arg(a + 1)
                                              .arg(n)
                                              .arg(QLatin1String(extensions[n % 4])));
                if (!QFile::copy(templates[n % 4], path)) {
                    std::fprintf(stderr, "cannot copy %s\n", qPrintable(templates[n % 4]));
                    std::abort();
                }
                // QFile::copy carries the source's permissions over, so a copy of a read-only
                // fixture could not be tagged without this.
                QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                TagLib::FileRef ref(to_fs_path(path).c_str());
                // The title holds a character outside Latin-1, so the encoding is named; TagLib
                // would otherwise read the bytes as Latin-1. The change stays in memory until
                // save().
                ref.tag()->setTitle(TagLib::String(
                    QStringLiteral("Song %1 \u266a").arg(n).toStdString(), TagLib::String::UTF8));
                if (!ref.save()) {
                    std::fprintf(stderr, "cannot tag %s\n", qPrintable(path));
                    std::abort();
                }
            }
        }
    }
    made = true;
    return dir.path();
}

// The titles of `root`'s files: on the calling thread, or on a pool of `threads` as the import
// reads them.
std::optional<TrackList> import_titles(const QString& root, unsigned threads) {
    // Not const, because the pool branch moves the file list into shared ownership.
    FolderWalk walk = walk_audio_files(root);
    if (threads <= 1) {
        return read_tracks(walk.files, true);
    }
    Background pool(threads);
    QObject receiver;
    std::optional<TrackList> tracks;
    read_tracks_on(pool, &receiver,
                   {.files = std::make_shared<const std::vector<WalkedFile>>(std::move(walk.files)),
                    .tag_reader_ok = true,
                    .cancel = {},
                    .progress = {},
                    .done = [&tracks](std::optional<TrackList> read) { tracks = std::move(read); },
                    .slice = 16});
    // The done callback writes to the local `tracks` by reference, so this wait has to come before
    // the return; returning earlier would hand back an empty result.
    pool.wait_until_idle();
    return tracks;
}

void BM_ImportCollection(benchmark::State& state) {
    const QString root = generated_collection();
    const auto threads = static_cast<unsigned>(state.range(0));
    // Warm the file cache first.
    import_titles(root, threads);
    for (auto _ : state) {
        std::optional<TrackList> tracks = import_titles(root, threads);
        // The size test comes before front(), so an empty list is rejected without being accessed.
        if (!tracks || tracks->size() != static_cast<std::size_t>(kFiles) ||
            !tracks->front().title.startsWith(QStringLiteral("Song "))) {
            state.SkipWithError("the import did not read every title");
            return;
        }
        benchmark::DoNotOptimize(tracks);
    }
    // A rate counter is divided by the elapsed time: 3 iterations give 6000 files over the time of
    // all three.
    state.counters["files_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kFiles, benchmark::Counter::kIsRate);
}
// On one thread, then on the app's pool of two.
BENCHMARK(BM_ImportCollection)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Builds 50 games of 200 tracks, 10,000 in all. The paths are text only and no such files are
// created. For g = 0, t = 19 the path ends in "Game 0/Artist 2/20 - Artist 2 - Song 19.mp3", as 19
// % 17 = 2 and 19 % 20 + 1 = 20.
GameLibrary big_library() {
    GameLibrary library;
    for (int g = 0; g < 50; ++g) {
        // A fresh list for each game, since the pointer is moved into the library at the end of
        // the pass.
        auto tracks = std::make_shared<TrackList>();
        for (int t = 0; t < 200; ++t) {
            tracks->push_back(
                {QStringLiteral("/home/host/Music/Game %1/Artist %2/%3 - Artist %2 - Song %4.mp3")
                     .arg(g)
                     .arg(t % 17)
                     .arg(t % 20 + 1, 2, 10, QLatin1Char('0'))
                     .arg(t),
                 QStringLiteral("Song %1 of Game %2 (Caf\u00e9 \u266a)").arg(t).arg(g)});
        }
        library.set(QStringLiteral("Game %1").arg(g), std::move(tracks));
    }
    return library;
}

void BM_SaveLibrary50x200(benchmark::State& state) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("talvix_library.json"));
    const GameLibrary library = big_library();
    for (auto _ : state) {
        // The same path is used each time, so every save after the first replaces an existing
        // file.
        if (!save_library_file(file, library)) {
            state.SkipWithError("save failed");
            return;
        }
    }
    state.counters["file_bytes"] = static_cast<double>(QFile(file).size());
}
// Wall-clock time, because waiting for the disk uses little processor time and would hardly show
// otherwise.
BENCHMARK(BM_SaveLibrary50x200)->Unit(benchmark::kMillisecond)->UseRealTime();

// The save's two halves: the bytes, and the safe write (temporary file, flush to disk, rename).
void BM_LibraryFileBytes50x200(benchmark::State& state) {
    const GameLibrary library = big_library();
    for (auto _ : state) {
        benchmark::DoNotOptimize(library_file_bytes(library));
    }
}
BENCHMARK(BM_LibraryFileBytes50x200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteFileAtomically1MB(benchmark::State& state) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("talvix_library.json"));
    // Serialised once ahead of the loop, so the timing covers the write alone.
    const QByteArray bytes = library_file_bytes(big_library());
    for (auto _ : state) {
        if (!write_file_atomically(file, bytes)) {
            state.SkipWithError("write failed");
            return;
        }
    }
}
BENCHMARK(BM_WriteFileAtomically1MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadLibrary50x200(benchmark::State& state) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("talvix_library.json"));
    // Untimed setup that gives the loop a file to read.
    if (!save_library_file(file, big_library())) {
        state.SkipWithError("save failed");
        return;
    }
    for (auto _ : state) {
        LibraryLoad load = load_library_file(file);
        // 50 must match the number of games big_library() makes. Without these checks, a load that
        // gave up early would be timed as a fast success.
        if (load.library.size() != 50 || load.store.damaged()) {
            state.SkipWithError("load failed");
            return;
        }
        // `load` is destroyed at the end of each pass, so freeing the loaded library is part of
        // the measured time.
        benchmark::DoNotOptimize(load);
    }
}
BENCHMARK(BM_LoadLibrary50x200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
