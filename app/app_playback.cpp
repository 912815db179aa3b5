#include "app/talvix_bingo_app.h"

#include "common/palette.h"
#include "common/random.h"
#include "common/settings.h"

#include <QDateTime>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <thread>
#include <utility>

namespace {

int clamp_ms(double ms) {
    if (!(ms > 0)) {
        return 0;
    }
    return ms >= INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// A one-shot timer owned by `parent`, so that it goes with the window.
QTimer* one_shot(QObject* parent, int ms, std::function<void()> fn) {
    auto* timer = new QTimer(parent);
    timer->setSingleShot(true);
    // Coarse timers may fire 5% early: 75 ms off the auto-play gap, 750 ms off a 15 s reveal.
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, parent, std::move(fn));
    timer->start(ms);
    return timer;
}

void cancel_timer(QPointer<QTimer>& timer) {
    if (timer) {
        timer->stop();
        timer->deleteLater();
    }
    timer = nullptr;
}

}  // namespace

void TalvixBingoApp::play_next_song() {
    if (current_playlist->empty() || !ensure_audio()) {
        return;
    }
    if (current_song && !current_song->isEmpty()) {
        force_register_history();
    }
    cancel_auto_play();
    stop_question_waiting = false;
    stop_audio_logic();
    song_resumed_silent = false;
    const std::optional<TrackRecord> taken = round.take_next(QDateTime::currentMSecsSinceEpoch());
    if (!taken) {
        // The round goes on: cards are checked after the last song, until a confirmed STOP.
        dialogs.show_info(root, QStringLiteral("End"), QStringLiteral("Done!"));
        stop_audio();
        return;
    }
    const TrackRecord& track = *taken;
    // The id is drawn after the run before was stopped, so that run never takes it for its own.
    current_song_id->store(std::uniform_int_distribution<int>(1000, 9999)(random_engine()));
    save_round();
    lbl_song_counter->setText(round.song_counter);
    lbl_now_playing->setText(QStringLiteral("PLAYING: ") + track.title);
    lbl_now_playing->setStyleSheet(
        QStringLiteral("color: %1; background: %2;").arg(TALVIX_GREEN, TALVIX_SLATE));
    // A reveal delay recorded for an earlier song must never be reused for this one.
    reveal_remaining_ms = 0;
    song_reveal_pending = false;

    // One guarded block: the first failure shows its own message; what came before stays.
    auto fail = [this](const QString& message) {
        dialogs.show_error(root, QStringLiteral("Error"), message);
    };
    Result<int> start = read_start_offset();
    if (!start) {
        return fail(start.error());
    }
    Result<double> fade_in = read_fade_in_time();
    if (!fade_in) {
        return fail(fade_in.error());
    }
    // The track opens on a worker, so that a slow or hostile file never holds up the console;
    // it starts once it is ready, unless another song or a stop came first.
    audio.unload_music();
    TrackStart next{++track_load_serial, *start, to_whole_ms(*fade_in)};
    track_loading = true;
    std::erase_if(track_loads_, [](const TrackLoadRun& run) { return run.done->load(); });
    TrackLoadRun run;
    run.done = std::make_shared<std::atomic<bool>>(false);
    run.thread = std::jthread([this, file = track.file, next, done = run.done] {
        auto prepared = std::make_shared<Result<PreparedMusicHandle>>(
            AudioOutput::prepare_music(file, next.start_seconds));
        post_to_ui([this, next, prepared] { start_prepared_track(next, std::move(*prepared)); });
        done->store(true);
    });
    track_loads_.push_back(std::move(run));
}

void TalvixBingoApp::start_prepared_track(const TrackStart& next,
                                          Result<PreparedMusicHandle> prepared) {
    // A song taken since, a stop or a reset made this one stale: it is freed unheard.
    if (shutting_down || !track_loading || next.load != track_load_serial) {
        return;
    }
    track_loading = false;
    const bool pause_now = std::exchange(pause_when_ready, false);
    auto fail = [this](const QString& message) {
        dialogs.show_error(root, QStringLiteral("Error"), message);
    };
    if (!prepared) {
        return fail(prepared.error());
    }
    if (Result<void> playing =
            audio.play_prepared(std::move(*prepared), next.start_seconds, next.fade_in_ms);
        !playing) {
        return fail(playing.error());
    }
    is_playing = true;
    is_paused = false;
    ConsoleView::set_button_look(btn_play_pause, QStringLiteral("PAUSE"), TALVIX_ORANGE);
    song_start_ms = clock_->now_ms();
    song_paused_ms = 0;
    // An unreadable Play(s) is told, and the track plays on with no countdown to end it.
    Result<int> play_time = read_play_duration();
    if (!play_time) {
        return fail(play_time.error());
    }
    remaining_play_time = static_cast<double>(*play_time);
    song_revealed = false;
    song_reveal_pending = true;
    start_timer_thread();
    if (Result<void> scheduled = update_second_screen_reveal(); !scheduled) {
        return fail(scheduled.error());
    }
    if (pause_now) {
        toggle_play_pause(true);
    }
}

void TalvixBingoApp::force_register_history() {
    if (const std::optional<QString> entry = round.register_current()) {
        history_list->insertItem(0, *entry);
    }
    // The song now counts as heard, even when its title was in the history already.
    save_round();
}

void TalvixBingoApp::stop_audio_logic() {
    // A track still opening is dropped when it is ready.
    track_loading = false;
    pause_when_ready = false;
    stop_timer_event->store(true);
    cancel_timer(reveal_job);
    audio.stop_music();
}

void TalvixBingoApp::stop_audio() {
    if (!dialogs.ask_yes_no(
            root, QStringLiteral("Stop"),
            QStringLiteral("⚠️ WARNING ⚠️\n\nStop game and RESET session?"))) {
        return;
    }
    cancel_auto_play();
    stop_question_waiting = false;
    stop_audio_logic();
    end_round(QStringLiteral("STOP"));
    round.reset();
    is_playing = false;
    song_resumed_silent = false;
    song_revealed = false;
    song_reveal_pending = false;
    lbl_song_counter->setText(round.song_counter);
    lbl_now_playing->setText(QStringLiteral("READY"));
    lbl_now_playing->setStyleSheet(
        QStringLiteral("color: %1; background: %2;").arg(TALVIX_GREEN, TALVIX_SLATE));
    ConsoleView::set_button_look(btn_play_pause, QStringLiteral("PLAY"), TALVIX_GREEN);
    lbl_countdown->setText(QStringLiteral("TIMER: 00.0"));
    history_list->clear();
    if (second_window) {
        scroll_y = 600;
        draw_tv_static_elements();
    }
}

void TalvixBingoApp::toggle_play_pause(bool force_pause) {
    // An empty title is still a song: only the absence of one makes the button start the game.
    // A resumed round's song is current but silent: there is nothing to pause.
    if (!audio_enabled || !current_song || song_resumed_silent) {
        if (!force_pause) {
            play_next_song();
        }
        return;
    }
    if (track_loading) {
        // The track is still opening: the pause (or a resume before it) applies once it sounds.
        pause_when_ready = force_pause || !pause_when_ready;
        return;
    }
    if (is_paused && force_pause) {
        return;
    }
    const double now_ms = clock_->now_ms();
    if (is_paused) {
        audio.resume_music();
        is_paused = false;
        ConsoleView::set_button_look(btn_play_pause, QStringLiteral("PAUSE"), TALVIX_ORANGE);
        song_paused_ms += now_ms - pause_started_ms;
        start_timer_thread();
        if (!song_revealed && reveal_remaining_ms > 0) {
            if (Result<void> scheduled = update_second_screen_reveal(reveal_remaining_ms);
                !scheduled) {
                dialogs.show_error(root, QStringLiteral("Error"), scheduled.error());
            }
        }
        note_round(RoundEvent::Kind::Resume);
        return;
    }
    // A pause must not be followed by a song starting behind the host's back.
    cancel_auto_play();
    audio.pause_music();
    is_paused = true;
    ConsoleView::set_button_look(btn_play_pause, QStringLiteral("RESUME"), TALVIX_GREEN);
    remaining_play_time -= clock_->now_seconds() - last_start_time;
    stop_timer_event->store(true);
    pause_started_ms = now_ms;
    if (reveal_job) {
        cancel_timer(reveal_job);
        reveal_remaining_ms = std::max(0.0, reveal_remaining_ms - (now_ms - last_reveal_start));
    }
    note_round(RoundEvent::Kind::Pause);
}

void TalvixBingoApp::start_timer_thread() {
    last_start_time = clock_->now_seconds();
    stop_timer_event = countdown_->start(remaining_play_time, current_song_id->load());
}

void TalvixBingoApp::handle_timer_expiry() {
    Result<double> fade_out = read_fade_out_time();
    audio.fade_out_music(to_whole_ms(fade_out ? *fade_out : 1.0));
    is_playing = false;
    lbl_countdown->setText(QStringLiteral("TIMER: 00.0"));
    if (!fade_out) {
        dialogs.show_error(root, QStringLiteral("Error"), fade_out.error());
    }
    if (auto_play_active) {
        cancel_auto_play();
        auto_play_job = one_shot(root, 1500, [this] {
            auto_play_job = nullptr;
            run_auto_play();
        });
    } else if (dialogs_in_use.is_open(QStringLiteral("Stop"))) {
        // The host is being asked this very question already.
    } else if (dialogs_in_use.any_open()) {
        stop_question_waiting = true;
    } else {
        stop_audio();
    }
}

void TalvixBingoApp::cancel_auto_play() {
    cancel_timer(auto_play_job);
    auto_play_waiting = false;
}

void TalvixBingoApp::run_auto_play() {
    if (dialogs_in_use.any_open()) {
        auto_play_waiting = true;
        return;
    }
    auto_play_waiting = false;
    play_next_song();
}

void TalvixBingoApp::when_host_free(std::function<void()> call) {
    if (waiting_for_host_.empty() && !dialogs_in_use.any_open() && !pop) {
        call();
        return;
    }
    waiting_for_host_.push_back(std::move(call));
}

void TalvixBingoApp::run_waiting_for_host() {
    if (waiting_for_host_.empty()) {
        return;
    }
    QTimer::singleShot(0, this, [this] {
        while (!waiting_for_host_.empty() && !dialogs_in_use.any_open() && !pop) {
            std::function<void()> call = std::move(waiting_for_host_.front());
            waiting_for_host_.erase(waiting_for_host_.begin());
            call();
        }
    });
}

void TalvixBingoApp::after_dialogs_closed() {
    run_waiting_for_host();
    if (!auto_play_waiting && !stop_question_waiting) {
        return;
    }
    // The answer first reaches the operation that asked: a confirmed STOP cancels what waited.
    QTimer::singleShot(0, this, [this] {
        if (dialogs_in_use.any_open()) {
            return;  // a new question opened meanwhile; its closing comes back here
        }
        if (auto_play_waiting) {
            run_auto_play();
        } else if (stop_question_waiting) {
            stop_question_waiting = false;
            // Only while the song that expired is still the one that ended.
            if (current_song && !is_playing && !is_paused) {
                stop_audio();
            }
        }
    });
}

void TalvixBingoApp::toggle_mute() {
    if (!is_playing) {
        return;
    }
    is_muted = !is_muted;
    audio.set_music_volume(is_muted ? 0.1 : 1.0);
    if (is_muted) {
        ConsoleView::set_button_look(btn_mute, QStringLiteral("UNMUTE"), TALVIX_RED);
    } else {
        ConsoleView::set_button_look(btn_mute, QStringLiteral("TALKOVER"), TALVIX_YELLOW);
    }
}

Result<void> TalvixBingoApp::update_second_screen_reveal(std::optional<double> delay_ms) {
    if (!second_window) {
        return {};
    }
    song_revealed = false;
    double d = 0;
    if (delay_ms) {
        d = *delay_ms;
    } else {
        Result<int> seconds = read_reveal_time();
        if (!seconds) {
            return Failure{seconds.error()};
        }
        d = static_cast<double>(*seconds) * 1000.0;
    }
    reveal_remaining_ms = d;
    last_reveal_start = clock_->now_ms();
    cancel_timer(reveal_job);
    reveal_job = one_shot(root, clamp_ms(d), [this] { reveal_current_song(); });
    return {};
}

void TalvixBingoApp::reveal_current_song() {
    if (second_window && current_song && !current_song->isEmpty()) {
        song_revealed = true;
        song_reveal_pending = false;
        force_register_history();
    }
}

void TalvixBingoApp::schedule_reveal_on_guest_open() {
    // Only a song that started and is still under way, whose title is not shown yet, and that
    // has no reveal of its own pending.
    if (!second_window || !current_song || !is_playing || !song_reveal_pending || song_revealed ||
        (reveal_job && reveal_job->isActive())) {
        return;
    }
    Result<int> seconds = read_reveal_time();
    if (!seconds) {
        return;
    }
    const double now_ms = clock_->now_ms();
    const double paused = song_paused_ms + (is_paused ? now_ms - pause_started_ms : 0.0);
    const double left =
        std::max(0.0, static_cast<double>(*seconds) * 1000.0 - (now_ms - song_start_ms - paused));
    if (is_paused) {
        // Held until the resume, which schedules what is left (at once when nothing is).
        reveal_remaining_ms = std::max(left, 1.0);
        return;
    }
    if (Result<void> scheduled = update_second_screen_reveal(left); !scheduled) {
        dialogs.show_error(root, QStringLiteral("Error"), scheduled.error());
    }
}
