/*
 * Runs SongTimeline through the life of a song on a manual clock and scheduler, so that the test
 * decides when time passes. World supplies the hooks, which count what the timeline reports and
 * act on it: the end of the play time asks for a fade or a stop question, a reveal marks the title
 * as shown. Scheduler jobs run while a test advances the time, whereas calls posted by the
 * countdown's workers wait in a locked list until the test delivers them. A table of scripts
 * checks the phases, and the tests after it check pauses, stale runs, ticks and destruction.
 */
#include "playback/song_timeline.h"
#include "tests/support/fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Phase = SongTimeline::Phase;
using AfterEnd = SongTimeline::AfterEnd;

// A song's life on a clock the test moves. The hooks act as the app does: the end of a run ends
// the snippet with a 1000 ms fade and what `after` says.
class World {
public:
    World() {
        // Built in the body, once the mutex and the list declared last exist, since the post
        // function uses both.
        timeline = std::make_unique<SongTimeline>(
            clock, scheduler,
            [this](std::function<void()> call) {
                std::lock_guard lock(mutex_);
                posted_.push_back(std::move(call));
            },
            SongTimeline::Hooks{.tick = [this](double r) { ticks.push_back(r); },
                                .expiry =
                                    [this] {
                                        ++expiries;
                                        // `after` is read when the time is up, so a script can
                                        // still set it once the World exists.
                                        timeline->end_snippet(1000, after);
                                    },
                                .reveal =
                                    [this] {
                                        ++reveals;
                                        timeline->revealed();
                                    },
                                .auto_play = [this] { ++auto_plays; },
                                .changed = [this] { ++changes; }});
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    // The timeline joins its countdown workers, which post into `posted_`: it goes first.
    ~World() { timeline.reset(); }
    // What the countdown's workers posted, run as the UI thread would.
    void deliver() {
        // Takes the list under the lock but runs the calls without it, so a call may post again
        // and the workers are not held up.
        std::vector<std::function<void()>> calls;
        {
            std::lock_guard lock(mutex_);
            calls.swap(posted_);
        }
        for (auto& call : calls) {
            call();
        }
    }
    void advance(double ms) { scheduler.advance_ms(ms); }
    // A song that sounds with `play_seconds` of play time and a reveal `reveal_ms` away.
    void start_song(double play_seconds, double reveal_ms = -1) {
        // Ends the previous song and drops its waiting reveal, which could otherwise fire into the
        // new one.
        timeline->stop();
        timeline->forget_reveal();
        timeline->open();
        (void)timeline->sound_started();
        timeline->set_play_time(play_seconds);
        timeline->await_reveal();
        timeline->start_countdown();
        if (reveal_ms >= 0) {
            timeline->schedule_reveal(reveal_ms);
        }
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ManualScheduler scheduler{clock};
    std::unique_ptr<SongTimeline> timeline;
    AfterEnd after = AfterEnd::AutoPlay;
    std::vector<double> ticks;
    int expiries = 0, reveals = 0, auto_plays = 0, changes = 0;

private:
    std::mutex mutex_;
    std::vector<std::function<void()>> posted_;
};

// A script and what must hold after it. `playing` and `paused` are separate: a song paused midway
// is both, while a pause in the gap after a song is only paused.
struct TransitionCase {
    const char* name;
    std::function<void(World&)> script;
    Phase phase;
    bool playing;
    bool paused;
    int expiries;
    int auto_plays;
    int reveals;
};

// GoogleTest finds this by its name and argument type, and prints the case's name instead of the
// raw bytes of the struct.
void PrintTo(const TransitionCase& c, std::ostream* os) {
    *os << c.name;
}

// A song of 5 s is up at 5000 ms, the hook's fade runs to 6000, and auto-play follows at 6500.
// Several scripts stop one millisecond before such a limit or exactly on it. The scripts do not
// call deliver, so the counts do not rest on what the countdown's workers post.
const TransitionCase CASES[] = {
    {"NothingYet", [](World&) {}, Phase::Idle, false, false, 0, 0, 0},
    {"TrackOpening", [](World& w) { w.timeline->open(); }, Phase::Opening, false, false, 0, 0, 0},
    {"OpeningDroppedByAStop",
     [](World& w) {
         w.timeline->open();
         w.timeline->toggle_pause_when_ready(true);
         // No song had sounded yet, so the stop goes back to Idle, and the pause asked for is
         // dropped with the opening.
         w.timeline->stop();
     },
     Phase::Idle, false, false, 0, 0, 0},
    {"TrackCouldNotStart",
     [](World& w) {
         w.timeline->open();
         w.timeline->not_started();
     },
     Phase::Idle, false, false, 0, 0, 0},
    {"PlayingJustBeforeTheEnd",
     [](World& w) {
         w.start_song(5);
         w.advance(4999);
     },
     Phase::Playing, true, false, 0, 0, 0},
    {"EndWithAutoPlayFadesFirst",
     [](World& w) {
         w.start_song(5);
         w.advance(5500);
     },
     Phase::FadingOut, false, false, 1, 0, 0},
    {"EndWithAutoPlayThenTheGap",
     [](World& w) {
         w.start_song(5);
         w.advance(6499);
     },
     Phase::AutoPlayGap, false, false, 1, 0, 0},
    {"TheGapRunsOutOnce",
     [](World& w) {
         w.start_song(5);
         w.advance(6500);
         // Another minute does not fire the gap a second time. The hook only counts and opens no
         // next song, so the phase stays where it was.
         w.advance(60000);
     },
     Phase::AutoPlayGap, false, false, 1, 1, 0},
    {"EndWithoutAutoPlayAsksToStop",
     [](World& w) {
         w.after = AfterEnd::StopQuestion;
         w.start_song(5);
         w.advance(5000);
         // The end went straight to the question, and waiting neither answers it nor starts
         // auto-play.
         w.advance(60000);
     },
     Phase::StopQuestion, false, false, 1, 0, 0},
    {"StopDeclinedLeavesItEnded",
     [](World& w) {
         w.after = AfterEnd::StopQuestion;
         w.start_song(5);
         w.advance(5000);
         w.timeline->stop_question_declined();
     },
     Phase::Ended, false, false, 1, 0, 0},
    {"APauseHoldsTheEnd",
     [](World& w) {
         w.start_song(5);
         w.advance(1200);
         w.timeline->pause();
         w.advance(60000);
     },
     Phase::Paused, true, true, 0, 0, 0},
    {"TheResumeGoesOnWithWhatWasLeft",
     [](World& w) {
         w.start_song(5);
         w.advance(1200);
         w.timeline->pause();
         w.advance(60000);
         w.timeline->resume();
         w.timeline->start_countdown();
         // 1200 ms were played before the pause, so 3800 are left and the minute in between does
         // not count. One millisecond less than that is still Playing.
         w.advance(3799);
     },
     Phase::Playing, true, false, 0, 0, 0},
    {"ThenItEnds",
     [](World& w) {
         w.start_song(5);
         w.advance(1200);
         w.timeline->pause();
         w.advance(60000);
         w.timeline->resume();
         w.timeline->start_countdown();
         w.advance(3800);
     },
     Phase::FadingOut, false, false, 1, 0, 0},
    {"APauseInTheGapCancelsAutoPlay",
     [](World& w) {
         w.start_song(5);
         w.advance(6000);
         // Calls off the waiting auto-play, so the minute that follows brings none. The song
         // itself is over, so is_playing stays false.
         w.timeline->pause();
         w.advance(60000);
     },
     Phase::Paused, false, true, 1, 0, 0},
    {"AResumeWithNoTimeLeftEndsAgainAtOnce",
     [](World& w) {
         w.start_song(5);
         w.advance(6000);
         w.timeline->pause();
         w.timeline->resume();
         w.timeline->start_countdown();
         // Runs the jobs already due without moving the clock. No play time is left, so the end
         // comes a second time for the same song.
         w.advance(0);
     },
     Phase::FadingOut, false, false, 2, 0, 0},
    {"NextSongInTheGap",
     [](World& w) {
         w.start_song(5);
         w.advance(6000);
         w.timeline->cancel_auto_play();
         w.timeline->stop();
         w.timeline->open();
         w.advance(60000);
     },
     Phase::Opening, false, false, 1, 0, 0},
    {"CancelledGapAfterASong",
     [](World& w) {
         w.start_song(5);
         w.advance(6000);
         // A song had sounded, so the cancelled gap leaves Ended; after a failed start the same
         // call leaves Idle.
         w.timeline->cancel_auto_play();
     },
     Phase::Ended, false, false, 1, 0, 0},
    {"CancelledGapAfterAFailedStart",
     [](World& w) {
         w.timeline->open();
         w.timeline->not_started();
         w.timeline->start_auto_play_gap();
         w.timeline->cancel_auto_play();
     },
     Phase::Idle, false, false, 0, 0, 0},
    {"GapAfterAFailedStartRunsOut",
     [](World& w) {
         w.timeline->open();
         w.timeline->not_started();
         w.timeline->start_auto_play_gap();
         // Enough for the gap when no song came before it. After a 5 s song auto-play also comes
         // 1500 ms after the end, the fade included.
         w.advance(1500);
     },
     Phase::AutoPlayGap, false, false, 0, 1, 0},
    {"ASilentStopMidFade",
     [](World& w) {
         w.start_song(5);
         w.advance(5100);
         w.timeline->stop();
     },
     Phase::Ended, false, false, 1, 0, 0},
    {"AConfirmedStop",
     [](World& w) {
         w.start_song(5, 1000);
         w.timeline->pause();
         w.timeline->cancel_auto_play();
         w.timeline->stop();
         // A stop alone leaves a song that sounded in Ended; the reset takes it on to Idle.
         w.timeline->reset();
         w.advance(60000);
     },
     Phase::Idle, false, false, 0, 0, 0},
    {"TheRevealFiresOnTime",
     [](World& w) {
         w.start_song(30, 15000);
         w.advance(15000);
     },
     Phase::Playing, true, false, 0, 0, 1},
    {"APausedRevealWaits",
     [](World& w) {
         w.start_song(30, 15000);
         w.advance(10000);
         w.timeline->pause();
         w.advance(60000);
     },
     Phase::Paused, true, true, 0, 0, 0},
    {"ANextSongCancelsTheReveal",
     [](World& w) {
         w.start_song(30, 15000);
         w.advance(10000);
         w.start_song(30);
         // The old reveal was 5000 ms away when the next song began, and this goes well past it.
         // The new song has no reveal of its own.
         w.advance(20000);
     },
     Phase::Playing, true, false, 0, 0, 0},
};

class TimelineTransitionTest : public ::testing::TestWithParam<TransitionCase> {};

TEST_P(TimelineTransitionTest, EndsInTheExpectedPhase) {
    const TransitionCase& c = GetParam();
    World w;
    c.script(w);
    // Compared as int so that a failure prints readable numbers, since an enum class has no stream
    // output of its own.
    EXPECT_EQ(static_cast<int>(w.timeline->phase()), static_cast<int>(c.phase));
    EXPECT_EQ(w.timeline->is_playing(), c.playing);
    EXPECT_EQ(w.timeline->is_paused(), c.paused);
    EXPECT_EQ(w.expiries, c.expiries);
    EXPECT_EQ(w.auto_plays, c.auto_plays);
    EXPECT_EQ(w.reveals, c.reveals);
    EXPECT_EQ(w.timeline->song_revealed(), c.reveals > 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimelineTransitionTest, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Reveal time 15 s, a pause 10 s in, a resume a minute later: about 5 s are left, and the title
// shows 5 s after the resume.
TEST(SongTimelineTest, APauseHoldsWhatIsLeftOfThePlayTimeAndTheReveal) {
    World w;
    w.start_song(42, 15000);
    w.advance(10000);
    w.timeline->pause();
    // 10 s of 42 are played, which leaves 32 s, and 10000 ms of the reveal's 15000 have passed,
    // which leaves 5000.
    EXPECT_DOUBLE_EQ(w.timeline->remaining_play_time(), 32.0);
    EXPECT_DOUBLE_EQ(w.timeline->reveal_remaining_ms(), 5000.0);
    EXPECT_FALSE(w.timeline->reveal_scheduled());
    w.advance(60000);
    EXPECT_DOUBLE_EQ(w.timeline->song_time_ms(), 10000.0);
    w.timeline->resume();
    w.timeline->start_countdown();
    EXPECT_DOUBLE_EQ(w.timeline->last_start_time(), w.clock->now_seconds());
    // The pause took the reveal's job off the scheduler, so the part it held is scheduled anew
    // here.
    w.timeline->schedule_reveal(w.timeline->reveal_remaining_ms());
    w.advance(4999);
    EXPECT_EQ(w.reveals, 0);
    w.advance(1);
    EXPECT_EQ(w.reveals, 1);
    EXPECT_DOUBLE_EQ(w.timeline->song_time_ms(), 15000.0);
    // A pause after the reveal finds its delay spent: nothing is held for the resume.
    w.timeline->pause();
    EXPECT_DOUBLE_EQ(w.timeline->reveal_remaining_ms(), 0.0);
}

// A reveal whose job fired while the title could not show (the guest screen closed) still
// counts: the pause finds nothing left to hold.
TEST(SongTimelineTest, AFiredRevealJobLeavesNothingToHold) {
    World w;
    w.start_song(42, 3000);
    w.timeline->hide_title();
    w.advance(4000);
    ASSERT_EQ(w.reveals, 1);
    w.timeline->pause();
    EXPECT_DOUBLE_EQ(w.timeline->reveal_remaining_ms(), 0.0);
}

// The end of an old run, delivered after a new one began, changes nothing; so does a ticket of
// no run.
TEST(SongTimelineTest, TheEndOfAStaleRunIsDropped) {
    World w;
    w.start_song(10);
    const LateTicket old_run = w.timeline->run_ticket();
    ASSERT_TRUE(old_run.current());
    w.start_song(10);
    EXPECT_FALSE(old_run.current());
    w.timeline->run_time_up(old_run);
    w.timeline->run_time_up(LateTicket{});
    EXPECT_EQ(w.expiries, 0);
    // The current ticket ends the run at once, without the clock moving. This shows that the two
    // calls above were dropped because of their tickets.
    w.timeline->run_time_up(w.timeline->run_ticket());
    EXPECT_EQ(w.expiries, 1);
}

// The countdown label follows the clock, and nothing a paused run posted reaches it.
TEST(SongTimelineTest, TicksFollowTheClockAndStopAtAPause) {
    World w;
    w.start_song(5);
    // The workers run in real time although the clock is manual, so the test polls and runs their
    // calls on its own thread.
    ASSERT_TRUE(wait_until([&] {
        w.deliver();
        return !w.ticks.empty();
    }));
    EXPECT_EQ(w.ticks.front(), 5.0);
    w.advance(400);
    ASSERT_TRUE(wait_until([&] {
        w.deliver();
        return std::abs(w.ticks.back() - 4.6) < 1e-9;
    }));
    w.timeline->pause();
    // Counted before the last deliver: calls the workers posted ahead of the pause may still be
    // waiting, and they must add no tick when they run.
    const std::size_t at_pause = w.ticks.size();
    w.advance(1000);
    w.deliver();
    EXPECT_EQ(w.ticks.size(), at_pause);
}

// A pause asked for while the track opens applies once it sounds; a second press takes it back,
// and a forced pause always asks for one.
TEST(SongTimelineTest, APauseWhileOpeningWaitsForTheSound) {
    struct Case {
        std::vector<bool> presses;  // force_pause of each press
        bool pause_waits;
    };
    const Case cases[] = {{{}, false},
                          {{false}, true},
                          {{false, false}, false},
                          {{true, true}, true},
                          {{false, true}, true}};
    for (const Case& c : cases) {
        World w;
        w.timeline->open();
        for (bool force : c.presses) {
            w.timeline->toggle_pause_when_ready(force);
        }
        // The call returns the waiting pause and clears it, so the second call gives false. With
        // {false, true} the first press asks for a pause and the forced one keeps it; with {false,
        // false} the second press takes it back.
        EXPECT_EQ(w.timeline->sound_started(), c.pause_waits);
        EXPECT_FALSE(w.timeline->sound_started());
    }
}

// Every change reaches the hook that shows it, and a timeline that goes takes its jobs with it.
TEST(SongTimelineTest, ChangesAreToldAndNothingRunsAfterItGoes) {
    World w;
    const int before = w.changes;
    w.start_song(5, 1000);
    EXPECT_GT(w.changes, before);
    ASSERT_GT(w.scheduler.waiting(), 0u);
    // This has to take the reveal and the end off the scheduler, or the minute that follows would
    // run them on a timeline that is gone.
    w.timeline.reset();
    EXPECT_EQ(w.scheduler.waiting(), 0u);
    w.advance(60000);
    EXPECT_EQ(w.expiries, 0);
    EXPECT_EQ(w.reveals, 0);
}

}  // namespace
