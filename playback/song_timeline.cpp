/*
 * Keeps the phase of a song and turns its delays into scheduler jobs that call the app's hooks. A
 * usual song goes through open, sound_started, set_play_time and start_countdown; when the expiry
 * hook runs, the app answers with end_snippet, which leads to a fade and auto-play or to the STOP
 * question. The timeline does not play, pause or fade sound itself. Pausing turns elapsed clock
 * time into remaining amounts, from which the app starts new jobs on resume.
 */
#include "playback/song_timeline.h"

#include <algorithm>
#include <utility>

// `clock_` and `hooks_` are declared before `countdown_`, which uses the clock member here and the
// hooks at every tick; keep that order.
SongTimeline::SongTimeline(std::shared_ptr<const Clock> clock, Scheduler& scheduler,
                           Countdown::Post post, Hooks hooks,
                           std::chrono::milliseconds tick_interval)
    : clock_(std::move(clock)),
      scheduler_(scheduler),
      hooks_(std::move(hooks)),
      countdown_(
          clock_, std::move(post),
          [this](double remaining) {
              if (hooks_.tick) {
                  hooks_.tick(remaining);
              }
          },
          tick_interval) {}

// The jobs capture `this`, so none may stay scheduled past this point.
SongTimeline::~SongTimeline() {
    runs_.move_on();
    for (Scheduler::Job* job : {&time_up_job_, &fade_job_, &auto_play_job_, &reveal_job_}) {
        cancel(*job);
    }
}

void SongTimeline::changed() {
    if (hooks_.changed) {
        hooks_.changed();
    }
}

// Zero stands for no job, which pause() relies on when it looks at the reveal handle.
void SongTimeline::cancel(Scheduler::Job& job) {
    scheduler_.cancel(job);
    job = 0;
}

// Ends the run in both its parts, the ticking label and the time-up job, and makes its ticket
// stale. The phase and the play time left are the caller's to set.
void SongTimeline::stop_run() {
    runs_.move_on();
    countdown_.stop();
    cancel(time_up_job_);
}

bool SongTimeline::reveal_scheduled() const {
    return scheduler_.pending(reveal_job_);
}

bool SongTimeline::auto_play_pending() const {
    return scheduler_.pending(auto_play_job_);
}

// Stands still during a pause. Started at 1000 with 500 paused earlier, paused again at 4000 and
// read at 6000: 6000 - 1000 - (500 + 2000) = 2500, the same as at 4000.
double SongTimeline::song_time_ms() const {
    const double now = clock_->now_ms();
    const double paused = paused_ms_ + (phase_ == Phase::Paused ? now - pause_started_ms_ : 0.0);
    return now - song_started_ms_ - paused;
}

void SongTimeline::open() {
    phase_ = Phase::Opening;
    pause_when_ready_ = false;
    changed();
}

// Without force, a second call takes back the first; with force, the pause stays wanted however
// often it is asked.
void SongTimeline::toggle_pause_when_ready(bool force_pause) {
    pause_when_ready_ = force_pause || !pause_when_ready_;
}

bool SongTimeline::sound_started() {
    phase_ = Phase::Playing;
    under_way_ = true;
    song_started_ms_ = clock_->now_ms();
    paused_ms_ = 0;
    changed();
    // Handed over once and cleared, so the wish does not carry over to the next song.
    return std::exchange(pause_when_ready_, false);
}

void SongTimeline::not_started() {
    phase_ = Phase::Idle;
    under_way_ = false;
    pause_when_ready_ = false;
    changed();
}

void SongTimeline::set_play_time(double seconds) {
    remaining_s_ = seconds;
    changed();
}

// `remaining_s_` keeps its value during the run; pause() works out the rest from `run_started_s_`.
// A pause made late can leave it below zero, hence the clamp on the delay.
void SongTimeline::start_countdown() {
    stop_run();
    run_started_s_ = clock_->now_seconds();
    run_ = runs_.issue();
    countdown_.start(remaining_s_, run_);
    // A run with no time left ends at the next turn of the event loop, showing nothing.
    time_up_job_ = scheduler_.after(std::max(0.0, remaining_s_ * 1000.0), [this, run = run_] {
        time_up_job_ = 0;
        run_time_up(run);
    });
    changed();
}

void SongTimeline::run_time_up(const LateTicket& run) {
    if (run.current() && hooks_.expiry) {
        hooks_.expiry();
    }
}

// Needs a counting run, since it subtracts the time since the run's start: 30 s left, started at
// 100 s and paused at 112 s, leaves 18 s. A second call while paused would subtract that stretch
// again.
void SongTimeline::pause() {
    const double now_ms = clock_->now_ms();
    cancel_auto_play();
    remaining_s_ -= now_ms / 1000.0 - run_started_s_;
    stop_run();
    pause_started_ms_ = now_ms;
    // A job that has fired still counts: the pause finds its delay spent.
    if (reveal_job_ != 0) {
        cancel(reveal_job_);
        // With a delay of 5000 begun at 1000, a pause at 4000 leaves 2000; one after the reveal
        // fired leaves 0.
        reveal_remaining_ms_ = std::max(0.0, reveal_remaining_ms_ - (now_ms - reveal_started_ms_));
    }
    phase_ = Phase::Paused;
    changed();
}

// Books the length of the pause and changes the phase only. The countdown and the held reveal go
// on once start_countdown() and schedule_reveal() are called.
void SongTimeline::resume() {
    paused_ms_ += clock_->now_ms() - pause_started_ms_;
    // Also after the time was up: the new run then ends at once and the end comes again.
    phase_ = Phase::Playing;
    changed();
}

void SongTimeline::end_snippet(int fade_ms, AfterEnd after) {
    stop_run();
    under_way_ = false;
    cancel(fade_job_);
    fade_job_ = scheduler_.after(fade_ms, [this] {
        fade_job_ = 0;
        // A fade of 800 ms leaves FadingOut for AutoPlayGap with 700 ms of the gap to go. A fade
        // outlasting the gap finds no pending job and gives Ended, unless auto-play is held. After
        // a STOP question the phase is left alone.
        if (phase_ == Phase::FadingOut) {
            phase_ = auto_play_pending() || auto_play_held_ ? Phase::AutoPlayGap : Phase::Ended;
            changed();
        }
    });
    if (after == AfterEnd::AutoPlay) {
        phase_ = Phase::FadingOut;
        start_auto_play_gap();
    } else {
        phase_ = Phase::StopQuestion;
    }
    changed();
}

void SongTimeline::stop_question_declined() {
    if (phase_ == Phase::StopQuestion) {
        phase_ = Phase::Ended;
        changed();
    }
}

// With the fade job cancelled nothing else would end FadingOut, so it becomes Ended here. Playing
// and Paused keep their phase, and a waiting auto-play gap goes on.
void SongTimeline::stop() {
    stop_run();
    cancel(reveal_job_);
    cancel(fade_job_);
    pause_when_ready_ = false;
    if (phase_ == Phase::Opening) {
        phase_ = Phase::Idle;
    } else if (phase_ == Phase::FadingOut) {
        phase_ = Phase::Ended;
    }
    changed();
}

// The reveal job and the auto-play gap are not cancelled here; stop() and cancel_auto_play() do
// that.
void SongTimeline::reset() {
    stop_run();
    cancel(fade_job_);
    phase_ = Phase::Idle;
    under_way_ = false;
    revealed_ = false;
    reveal_due_ = false;
    changed();
}

void SongTimeline::forget_reveal() {
    reveal_remaining_ms_ = 0;
    reveal_due_ = false;
    revealed_ = false;
    changed();
}

void SongTimeline::await_reveal() {
    revealed_ = false;
    reveal_due_ = true;
    changed();
}

void SongTimeline::hide_title() {
    revealed_ = false;
    changed();
}

// Firing only calls the hook; the title counts as shown once the app calls revealed().
void SongTimeline::schedule_reveal(double delay_ms) {
    revealed_ = false;
    reveal_remaining_ms_ = delay_ms;
    reveal_started_ms_ = clock_->now_ms();
    cancel(reveal_job_);
    reveal_job_ = scheduler_.after(delay_ms, [this] {
        if (hooks_.reveal) {
            hooks_.reveal();
        }
    });
    changed();
}

void SongTimeline::hold_reveal(double delay_ms) {
    reveal_remaining_ms_ = delay_ms;
    changed();
}

void SongTimeline::revealed() {
    revealed_ = true;
    reveal_due_ = false;
    changed();
}

void SongTimeline::start_auto_play_gap() {
    cancel(auto_play_job_);
    auto_play_held_ = false;
    auto_play_job_ = scheduler_.after(AUTO_PLAY_GAP_MS, [this] {
        // Cleared before the hook runs, so the hook sees no pending gap and may start a new one.
        auto_play_job_ = 0;
        if (hooks_.auto_play) {
            hooks_.auto_play();
        }
    });
    // Remembers where the gap came from, so that cancelling returns to Ended after a song and to
    // Idle after one that did not start. During a fade the phase stays, and the fade job moves it
    // on.
    if (phase_ == Phase::Idle || phase_ == Phase::Ended) {
        gap_after_song_ = phase_ == Phase::Ended;
        phase_ = Phase::AutoPlayGap;
    } else {
        gap_after_song_ = true;
    }
    changed();
}

void SongTimeline::cancel_auto_play() {
    cancel(auto_play_job_);
    auto_play_held_ = false;
    // A fade still running ends in Ended by itself, now that no auto-play follows it.
    if (phase_ == Phase::AutoPlayGap) {
        phase_ = gap_after_song_ ? Phase::Ended : Phase::Idle;
    }
    changed();
}

// Leaves the phase as it is; the hold lasts until a gap is started anew or auto-play is cancelled.
void SongTimeline::hold_auto_play() {
    auto_play_held_ = true;
    changed();
}
