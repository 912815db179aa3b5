/*
 * Checks how a round is turned into its round file and back, and into the readable log. A Round is
 * built by taking tracks from its queue and noting events; its bytes are parsed into a SavedRound,
 * and restore_round joins that with a track list, which may have changed since, to give a Round
 * again. The queue holds positions in the track list, so it is compared by title where the list
 * may differ. The log tests build the same text in one go and line by line from the same events.
 */
#include "playback/round.h"
#include "tests/support/fixture.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <functional>

namespace {

const qint64 T0 = 1765950000000;  // some evening, in epoch milliseconds

// The files and titles in a list all differ, so a title is enough to tell which track a queue
// position means. Another folder gives a second game paths of its own.
TrackListPtr tracks(int n, const QString& folder = QStringLiteral("/music/Rock Night/")) {
    auto list = std::make_shared<TrackList>();
    for (int i = 0; i < n; ++i) {
        list->push_back(
            {folder + QStringLiteral("track %1.mp3").arg(i), QStringLiteral("Title %1").arg(i)});
    }
    return list;
}

// A round of `n` tracks after `songs` songs, each entered in the history as the next one starts;
// the last one's title revealed (so entered too) unless told otherwise.
Round played_round(int n, int songs, bool last_revealed = true) {
    Round r;
    r.choose_game(QStringLiteral("Rock Night"), tracks(n));
    // Song i starts 30 s after the one before: three songs start at T0, T0 + 30000 and T0 + 60000.
    // The first register_current finds no current song.
    for (int i = 0; i < songs; ++i) {
        r.register_current();
        r.take_next(T0 + 1000LL * 30 * i);
    }
    // Without this the last song counts as cut before it was heard, and the round file carries it
    // as such.
    if (last_revealed) {
        r.register_current();
    }
    return r;
}

// Leaves out the queue, the playlist and the current position, since these depend on the track
// list given to the restore and not on the round alone. The caller compares the queue by title.
void expect_same_round(const Round& got, const Round& want) {
    EXPECT_EQ(got.game, want.game);
    EXPECT_EQ(got.played_history, want.played_history);
    EXPECT_EQ(got.earlier_lines, want.earlier_lines);
    EXPECT_EQ(got.played_song_titles, want.played_song_titles);
    EXPECT_EQ(got.current_song, want.current_song);
    EXPECT_EQ(got.pattern, want.pattern);
    EXPECT_EQ(got.song_counter, want.song_counter);
    EXPECT_EQ(got.started_ms, want.started_ms);
    EXPECT_EQ(got.events, want.events);
}

// One round to save and restore. The two functions after make are given the round it built,
// because what they return depends on the order of its queue.
struct RoundCase {
    const char* name;
    std::function<Round()> make;
    // The library as it is at the restore; the round's own list when null.
    std::function<TrackListPtr(const Round&)> library_now;
    // The queue expected after the restore, as titles; the round's own queue when empty.
    std::function<std::vector<QString>(const Round&)> queue_titles;
    int dropped = 0;
};

// Reads the queue as titles in playing order. Bare positions would not do, as the same track has
// another index once the list is reordered.
std::vector<QString> queue_titles_of(const Round& r) {
    std::vector<QString> out;
    for (const int p : r.play_queue) {
        out.push_back((*r.playlist)[static_cast<std::size_t>(p)].title);
    }
    return out;
}

class RoundFileTest : public ::testing::TestWithParam<RoundCase> {};

// Goes the whole way from Round to bytes to SavedRound and back. The restore gets only the parsed
// file and a track list, so whatever matches the original came through one of these two.
TEST_P(RoundFileTest, SavedRoundComesBackAsItWas) {
    const RoundCase& c = GetParam();
    const Round original = c.make();
    const QByteArray bytes = round_file_bytes(original);
    Result<SavedRound> saved = parse_round_file(bytes);
    ASSERT_TRUE(saved) << saved.error().toStdString();

    const TrackListPtr now = c.library_now ? c.library_now(original) : original.playlist;
    const RestoredRound restored = restore_round(*saved, now);
    expect_same_round(restored.round, original);
    EXPECT_EQ(restored.dropped, c.dropped);
    const std::vector<QString> want =
        c.queue_titles ? c.queue_titles(original) : queue_titles_of(original);
    EXPECT_EQ(queue_titles_of(restored.round), want);
    // Saved again, the restored round gives the same file (the library unchanged).
    if (!c.library_now) {
        // Equal bytes also cover the queue positions, which the title comparison cannot see. An
        // edited library has other names and positions, so there the bytes are not compared.
        EXPECT_EQ(round_file_bytes(restored.round), bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rounds, RoundFileTest,
    ::testing::Values(
        RoundCase{"Empty",
                  [] {
                      Round r;
                      r.choose_game(QStringLiteral("Empty"), std::make_shared<TrackList>());
                      return r;
                  },
                  nullptr, nullptr},
        RoundCase{"MidSong", [] { return played_round(30, 7); }, nullptr, nullptr},
        RoundCase{"Paused",
                  [] {
                      Round r = played_round(30, 3);
                      r.note(RoundEvent::Kind::Pause, T0 + 100000);
                      return r;
                  },
                  nullptr, nullptr},
        RoundCase{"AfterPatternChange",
                  [] {
                      Round r = played_round(30, 4);
                      // The pattern is both a field of the round and an event in its list. The two
                      // are set separately here, and both must come back.
                      r.pattern = QStringLiteral("DOUBLE BINGO");
                      r.note(RoundEvent::Kind::Pattern, T0 + 200000, r.pattern);
                      return r;
                  },
                  nullptr, nullptr},
        RoundCase{
            "AfterVerifications",
            [] {
                Round r = played_round(30, 12);
                // The card number goes in the text and the result in the detail, with one card for
                // each of the three results.
                r.note(RoundEvent::Kind::Card, T0 + 400000, QStringLiteral("7"), CARD_WIN);
                r.note(RoundEvent::Kind::Card, T0 + 410000, QStringLiteral("12"), CARD_NO_WIN);
                r.note(RoundEvent::Kind::Card, T0 + 420000, QStringLiteral("99"), CARD_NOT_FOUND);
                return r;
            },
            nullptr, nullptr},
        RoundCase{"AfterATrackThatCouldNotStart",
                  [] {
                      Round r = played_round(30, 5);
                      // Takes a track without starting it, then notes it as skipped. The quotes
                      // and backslashes in the reason must be escaped in the file to come back
                      // unchanged.
                      r.take_position(T0 + 300000);
                      r.note(RoundEvent::Kind::Skipped, T0 + 300100, QStringLiteral("Gone"),
                             QStringLiteral("its folder \"D:\\Pub\" is missing"));
                      return r;
                  },
                  nullptr, nullptr},
        RoundCase{"EarlierGameLinesAndUnicode",
                  [] {
                      Round r = played_round(10, 3);
                      r.register_current();
                      r.choose_game(QStringLiteral("Ünïcødé ★ Night"),
                                    tracks(8, QStringLiteral("C:\\Müsik\\")));
                      r.register_current();  // the song still current enters the new history
                      r.take_next(T0 + 500000);
                      r.register_current();
                      return r;
                  },
                  nullptr, nullptr},
        RoundCase{"LibraryEditedSince", [] { return played_round(10, 4); },
                  // One queued track renamed, one deleted, one moved to another file, and the
                  // order of the list changed.
                  [](const Round& r) {
                      auto list = std::make_shared<TrackList>(*r.playlist);
                      // A copy, not a reference: std::erase compares elements with it while it
                      // moves them about, so a reference into the list could change on the way.
                      // The two references below are used up before the erase, since it shifts
                      // what they refer to.
                      const TrackRecord gone = (*list)[static_cast<std::size_t>(r.play_queue[1])];
                      TrackRecord& renamed = (*list)[static_cast<std::size_t>(r.play_queue[0])];
                      renamed.title = QStringLiteral("Renamed");
                      TrackRecord& moved = (*list)[static_cast<std::size_t>(r.play_queue[2])];
                      moved.file = QStringLiteral("/elsewhere/moved.mp3");
                      std::erase(*list, gone);
                      // Moves the tracks to other positions, so a restore that went by the saved
                      // index alone would queue the wrong ones.
                      std::reverse(list->begin(), list->end());
                      return list;
                  },
                  [](const Round& r) {
                      // The first entry can still be found by its file and takes the new title,
                      // the second is gone, and the third keeps its title although its file moved.
                      // That makes one track dropped, not two.
                      std::vector<QString> titles = queue_titles_of(r);
                      titles[0] = QStringLiteral("Renamed");
                      titles.erase(titles.begin() + 1);
                      return titles;
                  },
                  1}),
    [](const ::testing::TestParamInfo<RoundCase>& info) { return std::string(info.param.name); });

// A song cut before it was heard: the round file names its track, and the restored round has it
// first in the queue, untaken, so that taking it again makes it the same song of the round.
TEST(RoundFile, ASongCutBeforeItWasHeardIsQueuedAgainUntaken) {
    Round r = played_round(10, 4, /*last_revealed=*/false);
    const QString cut = *r.current_song;
    const int position = *r.current_position;
    Result<SavedRound> saved = parse_round_file(round_file_bytes(r));
    ASSERT_TRUE(saved) << saved.error().toStdString();
    ASSERT_TRUE(saved->cut);
    EXPECT_EQ(saved->cut->track, (*r.playlist)[static_cast<std::size_t>(position)]);
    // round_file_bytes also takes the parsed form, and writing that gives the same bytes, the cut
    // track included.
    EXPECT_EQ(round_file_bytes(*saved), round_file_bytes(r));

    const RestoredRound restored = restore_round(*saved, r.playlist);
    EXPECT_EQ(restored.replayed, cut);
    Round again = restored.round;
    EXPECT_FALSE(again.current_song);
    // The cut track goes back to the front, so the queue is one longer than in the round that was
    // saved.
    ASSERT_EQ(again.play_queue.size(), r.play_queue.size() + 1);
    EXPECT_EQ(again.play_queue.front(), position);
    EXPECT_FALSE(again.played_song_titles.contains(cut));
    // Four songs were taken and the cut one is given back, which leaves three. The take_next below
    // counts it as the fourth again.
    EXPECT_EQ(again.songs_taken(), 3);
    EXPECT_EQ(again.song_counter, QStringLiteral("Song: 3 / 10"));
    EXPECT_EQ(again.played_history, r.played_history);
    again.take_next(T0 + 600000);
    EXPECT_EQ(again.current_song, cut);
    EXPECT_EQ(again.songs_taken(), 4);
    EXPECT_EQ(again.song_counter, r.song_counter);
    EXPECT_EQ(again.played_song_titles, r.played_song_titles);

    // Once heard (its reveal enters it in the history), the song stays played and current.
    r.register_current();
    // Registering the song is the only change to the round since the first save, so that alone
    // makes the difference between a cut song and a current one.
    saved = parse_round_file(round_file_bytes(r));
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->cut);
    const RestoredRound heard = restore_round(*saved, r.playlist);
    EXPECT_FALSE(heard.replayed);
    EXPECT_EQ(heard.round.current_song, cut);
    EXPECT_EQ(heard.round.play_queue, r.play_queue);
}

TEST(RoundFile, DamagedContentIsRefusedWithAReason) {
    // Two songs taken of five leave a queue, played titles and events for the edits below to
    // damage. QByteArray::replace changes nothing when its text is absent, so if the file's
    // spacing or key names change, that case parses after all and the test fails.
    const QByteArray good = round_file_bytes(played_round(5, 2));
    ASSERT_TRUE(parse_round_file(good));
    const std::vector<QByteArray> bad = {
        QByteArray(),
        good.left(good.size() / 2),
        QByteArray("[]"),
        QByteArray(good).replace("\"round\": 1", "\"round\": 2"),
        QByteArray(good).replace("\"queue\": [[", "\"queue\": [[-1, \"x\", \"y\"], ["),
        QByteArray(good).replace("\"events\": [", "\"events\": [[0, \"dance\"], "),
        QByteArray(good).replace("\"played\": [", "\"played\": [1, "),
        QByteArray(good).replace("\"started\": ", "\"started\": -"),
        QByteArray(good).replace("\"events\": [", "\"cut\": [1, \"x\"], \"events\": ["),
        QByteArray(good).replace("\"events\": [", "\"dance\": 1, \"events\": ["),
    };
    for (const QByteArray& bytes : bad) {
        Result<SavedRound> parsed = parse_round_file(bytes);
        EXPECT_FALSE(parsed) << bytes.left(80).toStdString();
        if (!parsed) {
            EXPECT_TRUE(parsed.error().startsWith(QStringLiteral("the round file is damaged")));
        }
    }
}

TEST(RoundFile, ATwoHundredSongRoundFileStaysSmall) {
    // Typical names: a game folder of files named after artist and title.
    auto list = std::make_shared<TrackList>();
    for (int i = 0; i < 200; ++i) {
        list->push_back({QStringLiteral("/Users/host/Music/Bingo/90s Night/%1 Artist - Song.mp3")
                             .arg(i, 3, 10, QLatin1Char('0')),
                         QStringLiteral("Song Title %1").arg(i)});
    }
    Round r;
    r.choose_game(QStringLiteral("90s Night"), list);
    const qsizetype at_start = round_file_bytes(r).size();
    for (int i = 0; i < 100; ++i) {
        r.register_current();
        r.take_next(T0 + 40000LL * i);
    }
    // The hundredth song is not registered yet, so this file carries a cut track too.
    const qsizetype half_way = round_file_bytes(r).size();
    // Each path is 55 characters long, so the 200 paths alone make 11000 characters and the titles
    // another 2690, already more than the 12288 bytes allowed. The limit can hold only if the file
    // does not repeat the full path for each track.
    EXPECT_LT(at_start, 12 * 1024);
    EXPECT_LT(half_way, 16 * 1024);
}

TEST(RoundLog, ListsSongsPatternsAndCardsWithTheirTimes) {
    Round r = played_round(10, 2);
    r.pattern = QStringLiteral("DOUBLE BINGO");
    r.note(RoundEvent::Kind::Pattern, T0 + 45000, r.pattern);
    r.note(RoundEvent::Kind::Card, T0 + 50000, QStringLiteral("7"), CARD_WIN);
    r.note(RoundEvent::Kind::Card, T0 + 55000, QStringLiteral("8"), CARD_NO_WIN);
    r.note(RoundEvent::Kind::Card, T0 + 56000, QStringLiteral("99"), CARD_NOT_FOUND);
    // Event 0 is the starting pattern, so the two songs are events 1 and 2. Their titles are read
    // from there instead of being assumed from the order of the list.
    const QString first = r.events[1].text;
    const QString second = r.events[2].text;
    // Converts to local time as the log does, so the expected times hold in any time zone.
    const auto at = [](qint64 ms) {
        return QDateTime::fromMSecsSinceEpoch(T0 + ms).toString(QStringLiteral("HH:mm:ss"));
    };
    const QString log =
        round_log_text(r, QStringLiteral("STOP"), QDateTime::fromMSecsSinceEpoch(T0 + 60000));
    EXPECT_TRUE(log.contains(QStringLiteral("Game: Rock Night")));
    EXPECT_TRUE(log.contains(QStringLiteral("(STOP)")));
    EXPECT_TRUE(log.contains(at(0) + QStringLiteral("  Pattern: SINGLE BINGO")));
    EXPECT_TRUE(log.contains(at(0) + QStringLiteral("  Song 1: ") + first));
    EXPECT_TRUE(log.contains(at(30000) + QStringLiteral("  Song 2: ") + second));
    EXPECT_TRUE(log.contains(at(45000) + QStringLiteral("  Pattern: DOUBLE BINGO")));
    // The check at 50 s comes after the pattern change at 45 s, so the line names the new pattern.
    EXPECT_TRUE(
        log.contains(at(50000) + QStringLiteral("  Card 7 checked under DOUBLE BINGO: WINNER")));
    EXPECT_TRUE(
        log.contains(at(55000) + QStringLiteral("  Card 8 checked under DOUBLE BINGO: no win")));
    EXPECT_TRUE(log.contains(at(56000) + QStringLiteral("  Card 99: not found")));

    // Written as the round went, line by line, the log is the same text.
    QString parts = round_log_head(r);
    for (std::size_t i = 0; i < r.events.size(); ++i) {
        parts += round_event_line(r, i);
    }
    EXPECT_EQ(parts + round_log_ending(r, QStringLiteral("STOP"),
                                       QDateTime::fromMSecsSinceEpoch(T0 + 60000)),
              log);
    EXPECT_EQ(round_log_so_far(r), parts);

    const QString name = round_log_file_name(r);
    EXPECT_EQ(name,
              QDateTime::fromMSecsSinceEpoch(T0).toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")) +
                  QStringLiteral(" Rock Night.txt"));
    r.game = QStringLiteral("AC/DC: \"Best\"?");
    // Slash, colon, quotes and question mark each become one underscore and the spaces stay. The
    // closing quote and the question mark give the two underscores before .txt.
    EXPECT_TRUE(round_log_file_name(r).endsWith(QStringLiteral(" AC_DC_ _Best__.txt")));
}

// A song played from the start its host set carries that start in the round file and its log
// line; a song without one is written as before, so files written before still read.
TEST(RoundLog, ASongPlayedFromTheHostsStartSaysWhere) {
    // The first song comes from take_next and has no start of its own. The next two go through
    // take_position and track_started, which is given the start in seconds.
    Round r = played_round(10, 1);
    r.register_current();
    const std::optional<TrackRecord> next = r.take_position(T0 + 30000);
    ASSERT_TRUE(next);
    r.track_started(*next, T0 + 30500, 83.5);
    r.register_current();
    const std::optional<TrackRecord> last = r.take_position(T0 + 60000);
    ASSERT_TRUE(last);
    // A start of 0.0 is still one the host set, so its line says "from 0:00"; only a song without
    // a start gets a plain line. The 83.5 s above read as 1:23.5, one minute and 23.5 s.
    r.track_started(*last, T0 + 60500, 0.0);
    ASSERT_EQ(r.events.size(), 4U);
    EXPECT_EQ(r.events[1].detail, QString());
    EXPECT_EQ(r.events[2].detail, QStringLiteral("83.5"));
    EXPECT_TRUE(
        round_event_line(r, 1).endsWith(QStringLiteral("Song 1: %1\n").arg(r.events[1].text)));
    EXPECT_TRUE(round_event_line(r, 2).endsWith(
        QStringLiteral("Song 2: %1 (from 1:23.5, the host's start)\n").arg(r.events[2].text)));
    EXPECT_TRUE(round_event_line(r, 3).endsWith(
        QStringLiteral("Song 3: %1 (from 0:00, the host's start)\n").arg(r.events[3].text)));

    const QByteArray bytes = round_file_bytes(r);
    Result<SavedRound> saved = parse_round_file(bytes);
    ASSERT_TRUE(saved) << saved.error().toStdString();
    EXPECT_EQ(saved->round.events, r.events);
    // The song without a start is written as it always was: three fields.
    EXPECT_TRUE(bytes.contains(QByteArray("\"song\", \"") + r.events[1].text.toUtf8() + "\"]"));
    // Anything else in a song's fourth field is damage, and so is a fifth.
    for (const QByteArray& bad : {QByteArray(bytes).replace("\"83.5\"", "83.5"),
                                  QByteArray(bytes).replace("\"83.5\"", "\"83.5\", \"x\"")}) {
        EXPECT_FALSE(parse_round_file(bad)) << bad.toStdString();
    }
}

// What the Resume and Change Game questions name: the songs in the order played, a long round cut
// short with a count.
TEST(RoundQuestion, NamesTheSongsTakenInTheOrderPlayed) {
    // `songs` are taken, `most` is the limit passed in, and `named` and `tail` describe the text
    // expected: 12 songs with a limit of 8 name 8 and end in " and 4 more". Exactly 8 get no tail.
    struct Case {
        int songs;
        int most;
        int named;
        QString tail;
    };
    for (const Case& c : {Case{0, 8, 0, QString()}, Case{1, 8, 1, QString()},
                          Case{8, 8, 8, QString()}, Case{12, 8, 8, QStringLiteral(" and 4 more")},
                          Case{3, 2, 2, QStringLiteral(" and 1 more")}}) {
        SCOPED_TRACE(c.songs);
        Round r = played_round(20, c.songs);
        r.note(RoundEvent::Kind::Pattern, T0, QStringLiteral("DOUBLE BINGO"));  // not a song
        QStringList named;
        // The expected names come from the events, whose order is the order played.
        for (const RoundEvent& e : r.events) {
            if (e.kind == RoundEvent::Kind::Song && named.size() < c.named) {
                named << QStringLiteral("\"%1\"").arg(e.text);
            }
        }
        EXPECT_EQ(r.songs_taken_text(c.most), named.join(QStringLiteral(", ")) + c.tail);
    }
}

}  // namespace
