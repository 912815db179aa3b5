#pragma once

#include "common/clock.h"
#include "common/late_result.h"
#include "common/timer.h"
#include "playback/countdown.h"

#include <chrono>
#include <functional>
#include <memory>

// Where the song that plays is in its life, and every timed step of it, on one clock and one
// scheduler: the countdown of its play time and the end of it, the fade-out, the title reveal and
// the gap before auto-play starts the next song. Widget-free; the app acts on the console and the
// speakers and tells the timeline what it did, and the timeline calls back when a time is up.
// The UI thread only, except the countdown's workers, which only post.
class SongTimeline {
public:
    enum class Phase {
        Idle,          // no song, or one taken but not started
        Opening,       // a song's track is opening; it starts when ready unless dropped
        Playing,       // a countdown run counts the play time down
        Paused,        // held: the play time and the reveal wait for the resume
        FadingOut,     // the play time is up and the music fades; auto-play follows
        AutoPlayGap,   // waiting to start the next song by itself
        StopQuestion,  // the play time is up and the host is (or is about to be) asked to STOP
        Ended,         // the play time is up and nothing more happens by itself
    };
    // What follows the end of a snippet.
    enum class AfterEnd { AutoPlay, StopQuestion };

    struct Hooks {
        // The countdown label: the play time left, in seconds.
        std::function<void(double remaining_seconds)> tick;
        // The current run's play time is up.
        std::function<void()> expiry;
        // The reveal job fired.
        std::function<void()> reveal;
        // The auto-play gap ran out.
        std::function<void()> auto_play;
        // Something that a read-out shows has changed.
        std::function<void()> changed;
    };

    // The gap between the end of a snippet and the next song's start.
    static constexpr double AUTO_PLAY_GAP_MS = 1500;

    SongTimeline(std::shared_ptr<const Clock> clock, Scheduler& scheduler, Countdown::Post post,
                 Hooks hooks,
                 std::chrono::milliseconds tick_interval = std::chrono::milliseconds(50));
    // Cancels whatever it scheduled and waits for its countdown workers.
    ~SongTimeline();
    SongTimeline(const SongTimeline&) = delete;
    SongTimeline& operator=(const SongTimeline&) = delete;

    const Clock& clock() const { return *clock_; }
    Phase phase() const { return phase_; }

    // ---- Read-outs ----
    // A song is under way: from its start until its play time is up or a STOP. A pause leaves
    // it under way.
    bool is_playing() const { return under_way_; }
    bool is_paused() const { return phase_ == Phase::Paused; }
    bool opening() const { return phase_ == Phase::Opening; }
    // The play time left when the current run started (or as the last pause left it), seconds.
    double remaining_play_time() const { return remaining_s_; }
    // When the current run started, clock seconds.
    double last_start_time() const { return run_started_s_; }
    double reveal_remaining_ms() const { return reveal_remaining_ms_; }
    double last_reveal_start() const { return reveal_started_ms_; }
    bool song_revealed() const { return revealed_; }
    // A reveal job waits to fire.
    bool reveal_scheduled() const;
    // The song started and its title has not been revealed yet.
    bool reveal_due() const { return reveal_due_ && !revealed_; }
    // Milliseconds the current song has sounded, its pauses left out.
    double song_time_ms() const;
    bool auto_play_pending() const;
    // The gap ran out while the host was being asked something: auto-play waits for the answer.
    bool auto_play_held() const { return auto_play_held_; }
    // The ticket of the current countdown run; stale once the run stopped or ended.
    const LateTicket& run_ticket() const { return run_; }
    // A run's time is up, as its job delivers it: dropped when the run is no longer current.
    void run_time_up(const LateTicket& run);

    // ---- The song's life ----
    // A song was taken and its track is opening.
    void open();
    // A pause (or a resume after one) while the track opens: it applies once the song sounds.
    void toggle_pause_when_ready(bool force_pause);
    // The opening track sounds: the song is under way. Returns whether a pause waits for it.
    bool sound_started();
    // The opening track could not start: nothing is current.
    void not_started();
    // The play time of the song just started, before its first run.
    void set_play_time(double seconds);
    // A countdown run over the play time left, from now.
    void start_countdown();
    // Holds the play time and the reveal: what is left of each is kept.
    void pause();
    // Goes on from a pause with a new run over what was left.
    void resume();
    // The app ended the snippet: no run counts, the fade runs for `fade_ms`, then comes `after`.
    void end_snippet(int fade_ms, AfterEnd after);
    // The host answered No to the STOP question that the end of the snippet asked.
    void stop_question_declined();
    // The silent stop: the run and a pending reveal end, a track still opening is dropped.
    void stop();
    // A confirmed STOP: nothing is current.
    void reset();

    // ---- The reveal ----
    // A new song: no reveal of an earlier one is held or shown.
    void forget_reveal();
    // The song just started: its title waits for its reveal.
    void await_reveal();
    // The title is not shown: a reveal is about to be scheduled.
    void hide_title();
    // Schedules the reveal `delay_ms` from now, replacing any reveal job.
    void schedule_reveal(double delay_ms);
    // Holds `delay_ms` of reveal for the resume to schedule, without a job.
    void hold_reveal(double delay_ms);
    // The title shows.
    void revealed();

    // ---- Auto-play ----
    // The gap starts now; when it runs out, the auto_play hook runs.
    void start_auto_play_gap();
    void cancel_auto_play();
    // The gap ran out while the host was being asked something.
    void hold_auto_play();

private:
    void changed();
    void stop_run();
    void cancel(Scheduler::Job& job);

    std::shared_ptr<const Clock> clock_;
    Scheduler& scheduler_;
    Hooks hooks_;
    Countdown countdown_;

    Phase phase_ = Phase::Idle;
    bool under_way_ = false;
    bool pause_when_ready_ = false;
    double remaining_s_ = 0;
    double run_started_s_ = 0;
    LateGuard runs_;
    LateTicket run_;
    Scheduler::Job time_up_job_ = 0;
    Scheduler::Job fade_job_ = 0;
    Scheduler::Job auto_play_job_ = 0;
    bool auto_play_held_ = false;
    // The gap follows a song whose time was up, rather than one that could not start.
    bool gap_after_song_ = false;

    // When the song started, and how long it has been paused, for a reveal made late.
    double song_started_ms_ = 0;
    double paused_ms_ = 0;
    double pause_started_ms_ = 0;

    // The reveal job keeps its handle once it has fired: a pause then still finds the delay
    // spent. Only a pause and a stop let go of it.
    Scheduler::Job reveal_job_ = 0;
    double reveal_remaining_ms_ = 0;
    double reveal_started_ms_ = 0;
    bool revealed_ = false;
    bool reveal_due_ = false;
};
