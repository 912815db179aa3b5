#pragma once

#include "common/result.h"

#include <QString>

#include <cstddef>
#include <cstdint>

// SDL2 and SDL2_mixer sit in the mixer module (common/modules.h), loaded when the sound device is
// first opened or checked rather than at start. The audio output (audio_output.h) reaches them
// through this table alone; nothing else in the program calls them.

// A sound effect and a music stream as the mixer holds them; opaque outside the module.
struct MixerSound;
struct MixerMusic;

// The mixer's full volume.
inline constexpr int MIXER_MAX_VOLUME = 128;

enum class MixerFading { None, Out, In };

// A stream of bytes the mixer reads a track from, which the module wraps for it. The calls come
// from the thread that loads or starts the music and from the audio thread, never at once.
struct MusicSource {
    void* data = nullptr;
    std::int64_t (*size)(void* data) = nullptr;
    // `whence` as fseek's (0 from the start, 1 from here, 2 from the end); -1 for a place before
    // the start.
    std::int64_t (*seek)(void* data, std::int64_t offset, int whence) = nullptr;
    // Fills up to size * count bytes; returns the whole items filled.
    std::size_t (*read)(void* data, void* out, std::size_t size, std::size_t count) = nullptr;
    // The mixer is done with the stream: `data` is freed.
    void (*close)(void* data) = nullptr;
};

struct MixerTable {
    // Whether the SDL2 and SDL2_mixer found are the major versions the module was built for.
    Result<void> (*check)();
    // The device at `rate` Hz, signed 16-bit in the system's byte order, `channels` channels and
    // `buffer_samples` a buffer; the music at full volume.
    Result<void> (*open)(int rate, int channels, int buffer_samples);
    // Halts every sound and closes the device.
    void (*close)();

    Result<MixerSound*> (*load_sound)(const QString& path);
    void (*free_sound)(MixerSound* sound);
    // Once, on the first free channel.
    void (*play_sound)(MixerSound* sound);
    bool (*any_sound_playing)();

    // The mixer owns `source` from the call on, also when loading fails. Safe on any thread.
    Result<MixerMusic*> (*load_music)(const MusicSource& source);
    void (*free_music)(MixerMusic* music);
    // Once, from `start_seconds`, rising from silence over `fade_in_ms`.
    Result<void> (*play_music)(MixerMusic* music, double start_seconds, int fade_in_ms);
    // In seconds; negative when not known.
    double (*music_duration)(MixerMusic* music);
    double (*music_position)(MixerMusic* music);
    void (*halt_music)();
    void (*pause_music)();
    void (*resume_music)();
    void (*fade_out_music)(int ms);
    // Sets the music's volume (0..MIXER_MAX_VOLUME), or only reports it for -1; returns the
    // volume before.
    int (*music_volume)(int volume);
    bool (*music_playing)();
    bool (*music_paused)();
    MixerFading (*music_fading)();
};

// The module's one exported function, which returns its table.
inline constexpr char MIXER_TABLE_FUNCTION[] = "dorravan_mixer_table";

// The module's table, loaded on the first call from any thread; later calls return at once with
// the same outcome. The failure says where it was looked for and why it did not load.
Result<const MixerTable*> mixer_table();
