/*
 * Puts SDL2 and SDL2_mixer behind a table of plain function pointers, so callers handle only
 * opaque pointers and Result values. A track arrives as a MusicSource, is wrapped in an SDL_RWops
 * and is then pulled through those callbacks as a WAV stream while it plays. The device must be
 * open before a sound effect is loaded, and each successful open is paired with one close. Library
 * failures are turned into Failure values that carry SDL's own error text.
 */
#include "common/native_path.h"
#include "playback/mixer_module.h"

#include <QtGlobal>

#include <SDL.h>
#include <SDL_mixer.h>

#include <memory>

// Volumes pass through to Mix_VolumeMusic unscaled, so both scales must end at the same number.
static_assert(MIXER_MAX_VOLUME == MIX_MAX_VOLUME);
// MusicSource::seek takes SDL's `whence` as it is.
static_assert(RW_SEEK_SET == 0 && RW_SEEK_CUR == 1 && RW_SEEK_END == 2);

namespace {

// SDL_mixer shares SDL's error text, which is kept per thread and replaced by later failures: read
// it on the failing thread, before any other SDL call.
QString mixer_error() {
    return QString::fromUtf8(Mix_GetError());
}

// MixerSound has no definition; the pointer is a Mix_Chunk that load_sound cast, so it may only be
// cast back, never dereferenced.
Mix_Chunk* chunk_of(MixerSound* sound) {
    return reinterpret_cast<Mix_Chunk*>(sound);
}

Mix_Music* music_of(MixerMusic* music) {
    return reinterpret_cast<Mix_Music*>(music);
}

QString version_text(const SDL_version& v) {
    return QStringLiteral("%1.%2.%3").arg(v.major).arg(v.minor).arg(v.patch);
}

Result<void> check() {
    const SDL_version* mixer = Mix_Linked_Version();
    // Only the major number counts: built against 2.x headers, a 2.0.4 library passes whatever the
    // headers' minor version, while 3.0.0 is refused.
    if (mixer == nullptr || mixer->major != SDL_MIXER_MAJOR_VERSION) {
        return Failure{QStringLiteral("SDL2_mixer %1 found, %2.x needed")
                           .arg(mixer == nullptr ? QStringLiteral("?") : version_text(*mixer))
                           .arg(SDL_MIXER_MAJOR_VERSION)};
    }
    SDL_version sdl{};
    SDL_GetVersion(&sdl);
    if (sdl.major != SDL_MAJOR_VERSION) {
        return Failure{QStringLiteral("SDL %1 found, %2.x needed")
                           .arg(version_text(sdl))
                           .arg(SDL_MAJOR_VERSION)};
    }
    return {};
}

Result<void> open(int rate, int channels, int buffer_samples) {
    // SDL would turn SIGINT and SIGTERM into events nobody reads, and the program could then only
    // be killed: the program's own handlers end it cleanly instead.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The hint has to be set by now, because starting audio also starts SDL's event handling,
    // which is where the signal handlers are installed.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0) {
        return Failure{QString::fromUtf8(SDL_GetError())};
    }
    // No Mix_Init: the mixer's own music readers are never used, it only plays the decoded WAV
    // stream of each track.
    if (Mix_OpenAudio(rate, AUDIO_S16SYS, channels, buffer_samples) < 0) {
        // The text is copied before the subsystem is shut down, since that could replace it.
        // Quitting here balances the init above, so a failed open needs no close.
        const QString message = mixer_error();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return Failure{message};
    }
    Mix_VolumeMusic(MIX_MAX_VOLUME);
    return {};
}

// Undoes open in reverse order; channel -1 stands for all channels.
void close() {
    Mix_HaltChannel(-1);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Result<MixerSound*> load_sound(const QString& path) {
    // Mix_LoadWAV converts the samples to the opened device's format, so without an open device it
    // fails.
    Mix_Chunk* chunk = Mix_LoadWAV(to_c_library_path(path).constData());
    if (chunk == nullptr) {
        return Failure{mixer_error()};
    }
    return reinterpret_cast<MixerSound*>(chunk);
}

// A MusicSource as the mixer reads files: an SDL_RWops that owns a copy of it.
MusicSource& source_of(SDL_RWops* rw) {
    return *static_cast<MusicSource*>(rw->hidden.unknown.data1);
}

SDL_RWops* into_rwops(const MusicSource& source) {
    SDL_RWops* rw = SDL_AllocRW();
    if (rw == nullptr) {
        // Ownership passed to the module with the call, so the source is closed even though no
        // stream was made for it.
        source.close(source.data);
        return nullptr;
    }
    rw->type = SDL_RWOPS_UNKNOWN;
    // The copy lives on the heap because the mixer keeps reading long after the caller's `source`
    // may be gone; the close callback below deletes it.
    rw->hidden.unknown.data1 = new MusicSource(source);
    rw->size = [](SDL_RWops* self) -> Sint64 { return source_of(self).size(source_of(self).data); };
    rw->seek = [](SDL_RWops* self, Sint64 offset, int whence) -> Sint64 {
        const std::int64_t at = source_of(self).seek(source_of(self).data, offset, whence);
        // SDL_SetError returns -1, so this both records the message and gives SDL its failure
        // value.
        return at < 0 ? SDL_SetError("Seek before the start of a decoded track") : at;
    };
    rw->read = [](SDL_RWops* self, void* ptr, size_t size, size_t count) -> size_t {
        return source_of(self).read(source_of(self).data, ptr, size, count);
    };
    rw->write = [](SDL_RWops*, const void*, size_t, size_t) -> size_t {
        SDL_SetError("A decoded track cannot be written");
        return 0;
    };
    rw->close = [](SDL_RWops* self) -> int {
        // Takes the copy back before SDL_FreeRW releases the struct that points to it; the copy
        // itself goes when the callback returns.
        const std::unique_ptr<MusicSource> owned(&source_of(self));
        owned->close(owned->data);
        SDL_FreeRW(self);
        return 0;
    };
    return rw;
}

Result<MixerMusic*> load_music(const MusicSource& source) {
    SDL_RWops* rw = into_rwops(source);
    if (rw == nullptr) {
        return Failure{QString::fromUtf8(SDL_GetError())};
    }
    // The mixer owns the RWops from here, also when loading fails.
    Mix_Music* music = Mix_LoadMUSType_RW(rw, MUS_WAV, 1);
    if (music == nullptr) {
        return Failure{mixer_error()};
    }
    return reinterpret_cast<MixerMusic*>(music);
}

Result<void> play_music(MixerMusic* music, double start_seconds, int fade_in_ms) {
    // Music counts plays, so 1 means once, whereas Mix_PlayChannel in the table counts repeats and
    // takes 0. If earlier music is still fading out, this call blocks until that fade ends.
    if (Mix_FadeInMusicPos(music_of(music), 1, fade_in_ms, start_seconds) < 0) {
        return Failure{mixer_error()};
    }
    return {};
}

MixerFading music_fading() {
    switch (Mix_FadingMusic()) {
        case MIX_FADING_OUT:
            return MixerFading::Out;
        case MIX_FADING_IN:
            return MixerFading::In;
        default:
            return MixerFading::None;
    }
}

}  // namespace

// C linkage keeps the exported name unmangled, so it must stay identical to MIXER_TABLE_FUNCTION.
extern "C" Q_DECL_EXPORT const MixerTable* dorravan_mixer_table() {
    // Being static, the table stays valid for as long as the module is loaded. The lambdas capture
    // nothing, which is what lets them convert to plain function pointers.
    static const MixerTable table{
        .check = &check,
        .open = &open,
        .close = &close,
        .load_sound = &load_sound,
        .free_sound = [](MixerSound* sound) { Mix_FreeChunk(chunk_of(sound)); },
        .play_sound = [](MixerSound* sound) { Mix_PlayChannel(-1, chunk_of(sound), 0); },
        .any_sound_playing = [] { return Mix_Playing(-1) > 0; },
        .load_music = &load_music,
        .free_music = [](MixerMusic* music) { Mix_FreeMusic(music_of(music)); },
        .play_music = &play_music,
        .music_duration = [](MixerMusic* music) { return Mix_MusicDuration(music_of(music)); },
        .music_position = [](MixerMusic* music) { return Mix_GetMusicPosition(music_of(music)); },
        .halt_music = [] { Mix_HaltMusic(); },
        .pause_music = [] { Mix_PauseMusic(); },
        .resume_music = [] { Mix_ResumeMusic(); },
        .fade_out_music = [](int ms) { Mix_FadeOutMusic(ms); },
        .music_volume = [](int volume) { return Mix_VolumeMusic(volume); },
        .music_playing = [] { return Mix_PlayingMusic() != 0; },
        .music_paused = [] { return Mix_PausedMusic() != 0; },
        .music_fading = &music_fading,
    };
    return &table;
}
