#pragma once

#include "common/result.h"
#include "playback/track_decoder.h"

#include <QString>

#include <memory>
#include <optional>

// A preloaded sound effect (the win sound); opaque outside the audio output.
struct Sound;
struct SoundDeleter {
    void operator()(Sound* sound) const;
};
using SoundHandle = std::unique_ptr<Sound, SoundDeleter>;

// A track opened, and set at its start, away from the UI thread; played with play_prepared.
struct PreparedMusic;
struct PreparedMusicDeleter {
    void operator()(PreparedMusic* music) const;
};
using PreparedMusicHandle = std::unique_ptr<PreparedMusic, PreparedMusicDeleter>;

// One music stream (the current track) and preloaded sounds, over SDL2_mixer, which sits in a
// module loaded when the device is first opened (mixer_module.h). Every track is decoded by
// open_track (track_decoder.h) and played by the mixer as a stream of samples; the mixer's own
// music readers are never used. All calls come from the UI thread, apart from prepare_music.
// Failures come back with the decoder's (or the mixer's) own message text, and a DecodeError as
// the reason where decoding failed.
class AudioOutput {
public:
    AudioOutput();
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // 44100 Hz, signed 16-bit in the system's byte order, 2 channels, 512-sample buffer; music
    // volume full.
    Result<void> open_audio();
    bool is_open() const;
    Result<SoundHandle> load_sound(const QString& path);
    // Plays once, on the first free channel, over the music.
    void play_sound(const Sound& sound);
    // Replaces the music loaded before (whose memory is freed). With `gain_db`, the track's
    // samples are raised or lowered by it, and a look-ahead limiter holds its true peak at or
    // below PEAK_CEILING_DBTP (loudness.h); without, they play as decoded.
    Result<void> load_music(const QString& path, std::optional<double> gain_db = std::nullopt);
    // Opens `path` and readies it to start `start_seconds` in. Safe on any thread while the
    // device is open: the slow part of starting a track (reading headers, seeking, decoding the
    // first stretch) happens here, so a file built to be slow holds up only its own worker.
    // `gain_db` as for load_music.
    static Result<PreparedMusicHandle> prepare_music(const QString& path, double start_seconds,
                                                     std::optional<double> gain_db = std::nullopt);
    // Replaces the loaded music with `music` and plays it from `start_seconds`, as play_music.
    Result<void> play_prepared(PreparedMusicHandle music, double start_seconds, int fade_in_ms);
    // Frees the loaded music, if any.
    void unload_music();
    // Starts the loaded music `start_seconds` in, rising from silence over `fade_in_ms` (0: no
    // fade); played once.
    Result<void> play_music(double start_seconds, int fade_in_ms);
    void pause_music();
    void resume_music();
    // Silence at once; no effect when nothing plays or the device is not open.
    void stop_music();
    // Returns at once; fades to silence over `ms` and stops (0 or less: at once).
    void fade_out_music(int ms);
    // 0 to 1 of the mixer's full volume, truncated (0.1 gives 12 of 128); holds for later tracks.
    // Opening the device sets it to full.
    void set_music_volume(double level);

    // For tests and benchmarks: what the mixer reports.
    bool music_playing() const;
    bool music_paused() const;
    bool music_fading_in() const;
    bool music_fading_out() const;
    int music_volume() const;          // 0..MIXER_MAX_VOLUME (128)
    bool any_channel_playing() const;  // a sound effect is sounding
    bool music_loaded() const;
    DecoderKind music_decoder() const;  // which decoder reads the loaded music
    // Where in the track the music is, in seconds (paused: where it stopped); none when no music
    // is playing. Runs ahead of what the room hears by no more than the mixer's buffer.
    std::optional<double> music_position_seconds() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Whether the audio output can be used at all: its module loads and finds the SDL2 and
// SDL2_mixer it was built against; the failure text says why. Used by the start-up check.
Result<void> check_audio_component();

// Whether the audio decoders can be used: their module loads and finds the FFmpeg it was built
// against. Loading the module takes a while, so start-up asks once the console is up.
Result<void> check_decoder_component();
