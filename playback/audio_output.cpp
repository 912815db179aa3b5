#include "playback/audio_output.h"

#include "common/native_path.h"
#include "playback/ffmpeg_decoder.h"
#include "playback/loudness.h"
#include "playback/peak_limiter.h"
#include "playback/track_decoder.h"

#include <QFile>
#include <QFileInfo>

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

struct Sound {
    Mix_Chunk* chunk = nullptr;
};

void SoundDeleter::operator()(Sound* sound) const {
    if (sound != nullptr) {
        Mix_FreeChunk(sound->chunk);
        delete sound;
    }
}

namespace {

constexpr int OUTPUT_RATE = 44100;
constexpr int OUTPUT_CHANNELS = 2;
constexpr int BUFFER_SAMPLES = 512;

// The frame the mixer starts at for a start in seconds (it truncates, as here).
std::int64_t frame_at(double seconds) {
    return static_cast<std::int64_t>(seconds * OUTPUT_RATE);
}

QString mixer_error() {
    return QString::fromUtf8(Mix_GetError());
}

// A decoded track, shown to SDL2_mixer as a WAV file: a 44-byte header followed by the samples,
// which are decoded when the mixer reads them. The mixer then seeks, fades, pauses and sets the
// volume exactly as for any other file, and only a short stretch is ever in memory. Every track
// plays this way, whatever decoded it, so read() sees every sample the room hears.
//
// The mixer calls this from the UI thread while loading and starting (under its audio lock) and
// from the audio thread while playing (under the same lock), never at once.
class DecodedWav {
public:
    static constexpr std::int64_t HEADER_BYTES = 44;
    static constexpr std::int64_t FRAME_BYTES = 2 * OUTPUT_CHANNELS;

    // With `gain_db`, every sample is raised or lowered by it and held under PEAK_CEILING_DBTP.
    DecodedWav(std::unique_ptr<TrackDecoder> decoder, std::optional<double> gain_db)
        : decoder_(std::move(decoder)) {
        if (gain_db) {
            limiter_ = std::make_unique<PeakLimiter>(*gain_db, PEAK_CEILING_DBTP);
        }
        const std::int64_t data_bytes = decoder_->frame_count() * FRAME_BYTES;
        size_ = HEADER_BYTES + data_bytes;
        std::uint8_t* h = header_.data();
        auto put32 = [&h](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) {
                *h++ = static_cast<std::uint8_t>(v >> (8 * i));
            }
        };
        auto put16 = [&h](std::uint16_t v) {
            *h++ = static_cast<std::uint8_t>(v);
            *h++ = static_cast<std::uint8_t>(v >> 8);
        };
        auto tag = [&h](const char* four) {
            std::memcpy(h, four, 4);
            h += 4;
        };
        tag("RIFF");
        put32(static_cast<std::uint32_t>(size_ - 8));
        tag("WAVE");
        tag("fmt ");
        put32(16);
        put16(1);  // PCM
        put16(OUTPUT_CHANNELS);
        put32(OUTPUT_RATE);
        put32(OUTPUT_RATE * FRAME_BYTES);
        put16(FRAME_BYTES);
        put16(16);
        tag("data");
        put32(static_cast<std::uint32_t>(data_bytes));
    }

    TrackDecoder& decoder() { return *decoder_; }

    // Wraps this in an SDL_RWops that owns it; closing the RWops deletes it.
    SDL_RWops* into_rwops() {
        SDL_RWops* rw = SDL_AllocRW();
        if (rw == nullptr) {
            return nullptr;
        }
        rw->type = SDL_RWOPS_UNKNOWN;
        rw->hidden.unknown.data1 = this;
        rw->size = [](SDL_RWops* self) -> Sint64 { return of(self).size_; };
        rw->seek = [](SDL_RWops* self, Sint64 offset, int whence) -> Sint64 {
            return of(self).seek(offset, whence);
        };
        rw->read = [](SDL_RWops* self, void* ptr, size_t size, size_t count) -> size_t {
            return of(self).read(ptr, size, count);
        };
        rw->write = [](SDL_RWops*, const void*, size_t, size_t) -> size_t {
            SDL_SetError("A decoded track cannot be written");
            return 0;
        };
        rw->close = [](SDL_RWops* self) -> int {
            delete &of(self);
            SDL_FreeRW(self);
            return 0;
        };
        return rw;
    }

private:
    static DecodedWav& of(SDL_RWops* rw) {
        return *static_cast<DecodedWav*>(rw->hidden.unknown.data1);
    }

    // Only moves the read position: the mixer seeks past the data while it parses the header,
    // and decoding starts where the next read asks.
    Sint64 seek(Sint64 offset, int whence) {
        Sint64 base = 0;
        if (whence == RW_SEEK_CUR) {
            base = position_;
        } else if (whence == RW_SEEK_END) {
            base = size_;
        }
        const Sint64 target = base + offset;
        if (target < 0) {
            return SDL_SetError("Seek before the start of a decoded track");
        }
        position_ = target;
        return position_;
    }

    size_t read(void* ptr, size_t size, size_t count) {
        if (size == 0 || count == 0) {
            return 0;
        }
        auto* out = static_cast<std::uint8_t*>(ptr);
        std::int64_t wanted = static_cast<std::int64_t>(size * count);
        std::int64_t done = 0;
        while (wanted > 0 && position_ < size_) {
            std::int64_t n = 0;
            if (position_ < HEADER_BYTES) {
                n = std::min(wanted, HEADER_BYTES - position_);
                std::memcpy(out + done, header_.data() + position_, static_cast<size_t>(n));
            } else {
                const std::int64_t data_at = position_ - HEADER_BYTES;
                const std::int64_t frame = data_at / FRAME_BYTES;
                const std::int64_t skip = data_at % FRAME_BYTES;
                const std::int64_t frames =
                    std::max<std::int64_t>(1, (wanted + skip + FRAME_BYTES - 1) / FRAME_BYTES);
                samples_.resize(static_cast<size_t>(frames * OUTPUT_CHANNELS));
                const std::int64_t got = fetch(frame, samples_.data(), frames);
                if (got == 0) {
                    break;
                }
                // Here each track's samples pass on their way to the mixer, in the output
                // format, whatever decoded them.
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
                for (auto& sample : samples_) {
                    sample = static_cast<std::int16_t>(SDL_SwapLE16(static_cast<Uint16>(sample)));
                }
#endif
                n = std::min(wanted, got * FRAME_BYTES - skip);
                std::memcpy(out + done,
                            reinterpret_cast<const std::uint8_t*>(samples_.data()) + skip,
                            static_cast<size_t>(n));
            }
            position_ += n;
            done += n;
            wanted -= n;
        }
        return static_cast<size_t>(done) / size;
    }

    // The decoder's frames from `frame` on, through the limiter when there is one.
    std::int64_t fetch(std::int64_t frame, std::int16_t* out, std::int64_t frames) {
        if (!limiter_) {
            return decoder_->read(frame, out, frames);
        }
        if (frame != limited_next_) {
            // A seek: the limiter starts over where the mixer now reads.
            limiter_->reset();
            decoded_next_ = frame;
            limited_next_ = frame;
        }
        std::array<std::int16_t, 2048 * OUTPUT_CHANNELS> block{};
        constexpr std::int64_t BLOCK_FRAMES = 2048;
        while (limiter_->ready() < frames && decoded_next_ >= 0) {
            const std::int64_t got = decoder_->read(decoded_next_, block.data(), BLOCK_FRAMES);
            limiter_->push(block.data(), got);
            decoded_next_ += got;
            if (got < BLOCK_FRAMES) {
                limiter_->finish();
                decoded_next_ = -1;
            }
        }
        const std::int64_t got = limiter_->pull(out, frames);
        limited_next_ += got;
        return got;
    }

    std::unique_ptr<TrackDecoder> decoder_;
    std::unique_ptr<PeakLimiter> limiter_;
    std::int64_t decoded_next_ = 0;   // the next frame the limiter takes from the decoder
    std::int64_t limited_next_ = -1;  // the next frame the limiter hands out
    std::array<std::uint8_t, HEADER_BYTES> header_{};
    std::vector<std::int16_t> samples_;
    std::int64_t size_ = 0;
    std::int64_t position_ = 0;
};

}  // namespace

// What prepare_music hands back: the mixer's music, the decoded track behind it (owned by the
// music's RWops), and the start the track was readied for.
struct PreparedMusic {
    Mix_Music* music = nullptr;
    DecodedWav* decoded = nullptr;
    double prepared_start = -1;
};

void PreparedMusicDeleter::operator()(PreparedMusic* music) const {
    if (music != nullptr) {
        Mix_FreeMusic(music->music);
        delete music;
    }
}

struct AudioOutput::Impl {
    bool audio_subsystem = false;
    bool open = false;
    Mix_Music* music = nullptr;
    // The decoded track behind `music`; owned by the music's RWops.
    DecodedWav* decoded = nullptr;
    // The start the decoder was readied for on a worker (-1: none), so play_music need not
    // seek again.
    double prepared_start = -1;

    void free_music() {
        if (music != nullptr) {
            // Halted first: the mixer would wait out a fade-out before freeing it.
            if (open) {
                Mix_HaltMusic();
            }
            Mix_FreeMusic(music);
            music = nullptr;
            decoded = nullptr;
            prepared_start = -1;
        }
    }

    void install(PreparedMusicHandle prepared) {
        music = std::exchange(prepared->music, nullptr);
        decoded = prepared->decoded;
        prepared_start = prepared->prepared_start;
    }
};

AudioOutput::AudioOutput() : impl_(std::make_unique<Impl>()) {}

AudioOutput::~AudioOutput() {
    impl_->free_music();
    if (impl_->open) {
        Mix_HaltChannel(-1);
        Mix_CloseAudio();
    }
    if (impl_->audio_subsystem) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

Result<void> AudioOutput::open_audio() {
    if (impl_->open) {
        return {};
    }
    if (!impl_->audio_subsystem) {
        // SDL would turn SIGINT and SIGTERM into events nobody reads, and the program could then
        // only be killed: the program's own handlers end it cleanly instead.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0) {
            return Failure{QString::fromUtf8(SDL_GetError())};
        }
        impl_->audio_subsystem = true;
    }
    // No Mix_Init: the mixer's own music readers are never used, it only plays the decoded WAV
    // stream of each track.
    if (Mix_OpenAudio(OUTPUT_RATE, AUDIO_S16SYS, OUTPUT_CHANNELS, BUFFER_SAMPLES) < 0) {
        const QString message = mixer_error();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        impl_->audio_subsystem = false;
        return Failure{message};
    }
    impl_->open = true;
    Mix_VolumeMusic(MIX_MAX_VOLUME);
    return {};
}

bool AudioOutput::is_open() const {
    return impl_->open;
}

Result<SoundHandle> AudioOutput::load_sound(const QString& path) {
    Mix_Chunk* chunk = Mix_LoadWAV(to_c_library_path(path).constData());
    if (chunk == nullptr) {
        return Failure{mixer_error()};
    }
    return SoundHandle(new Sound{chunk});
}

void AudioOutput::play_sound(const Sound& sound) {
    if (impl_->open && sound.chunk != nullptr) {
        Mix_PlayChannel(-1, sound.chunk, 0);
    }
}

namespace {

// Opens a track for the mixer through the one decode path, which every format takes. Touches no
// state of the output, so it may run on a worker.
Result<PreparedMusicHandle> open_music(const QString& path, std::optional<double> gain_db) {
    PreparedMusicHandle out(new PreparedMusic);
    auto decoder = open_track(path);
    if (!decoder.ok()) {
        return decoder.failure();
    }
    auto* decoded = new DecodedWav(std::move(*decoder), gain_db);
    SDL_RWops* rw = decoded->into_rwops();
    if (rw == nullptr) {
        delete decoded;
        return Failure{QString::fromUtf8(SDL_GetError())};
    }
    // The mixer owns the RWops (and so the decoder) from here, also when loading fails.
    out->music = Mix_LoadMUSType_RW(rw, MUS_WAV, 1);
    if (out->music == nullptr) {
        return Failure{mixer_error()};
    }
    out->decoded = decoded;
    return out;
}

}  // namespace

void AudioOutput::unload_music() {
    impl_->free_music();
}

Result<void> AudioOutput::load_music(const QString& path, std::optional<double> gain_db) {
    // The track before goes first, so two are never held at once.
    impl_->free_music();
    if (!impl_->open) {
        // Tracks are decoded to the device's format, so there must be a device.
        return Failure{QStringLiteral("Audio device hasn't been opened")};
    }
    Result<PreparedMusicHandle> opened = open_music(path, gain_db);
    if (!opened) {
        return opened.failure();
    }
    impl_->install(std::move(*opened));
    return {};
}

Result<PreparedMusicHandle> AudioOutput::prepare_music(const QString& path, double start_seconds,
                                                       std::optional<double> gain_db) {
    Result<PreparedMusicHandle> opened = open_music(path, gain_db);
    if (!opened) {
        return opened;
    }
    PreparedMusic& music = **opened;
    start_seconds = std::max(0.0, start_seconds);
    // Nothing plays this music yet, so the decoder is this thread's alone.
    if (Result<void> prepared = music.decoded->decoder().prepare(frame_at(start_seconds));
        !prepared) {
        return prepared.failure();
    }
    music.prepared_start = start_seconds;
    return opened;
}

Result<void> AudioOutput::play_prepared(PreparedMusicHandle music, double start_seconds,
                                        int fade_in_ms) {
    impl_->free_music();
    if (!impl_->open) {
        return Failure{QStringLiteral("Audio device hasn't been opened")};
    }
    impl_->install(std::move(music));
    return play_music(start_seconds, fade_in_ms);
}

Result<void> AudioOutput::play_music(double start_seconds, int fade_in_ms) {
    if (impl_->music == nullptr) {
        return Failure{QStringLiteral("No music is loaded")};
    }
    start_seconds = std::max(0.0, start_seconds);
    const bool prepared_here = std::exchange(impl_->prepared_start, -1) == start_seconds;
    if (impl_->decoded != nullptr && !prepared_here) {
        // Seek and decode the first stretch here rather than in the audio thread, so the
        // first buffers go out on time. The halt keeps the audio thread off the decoder.
        Mix_HaltMusic();
        if (Result<void> prepared = impl_->decoded->decoder().prepare(frame_at(start_seconds));
            !prepared) {
            return prepared;
        }
    }
    if (Mix_FadeInMusicPos(impl_->music, 1, std::max(0, fade_in_ms), start_seconds) < 0) {
        // The mixer's word for a start past the end ("Position not implemented for music
        // type") would send the host looking for a codec problem.
        const double length = Mix_MusicDuration(impl_->music);
        if (length > 0 && start_seconds >= length) {
            return Failure{QStringLiteral("The track is %1 s long and cannot start %2 s in")
                               .arg(QString::number(length, 'f', 1))
                               .arg(QString::number(start_seconds, 'g', 4))};
        }
        return Failure{mixer_error()};
    }
    return {};
}

void AudioOutput::pause_music() {
    if (impl_->open) {
        Mix_PauseMusic();
    }
}

void AudioOutput::resume_music() {
    if (impl_->open) {
        Mix_ResumeMusic();
    }
}

void AudioOutput::stop_music() {
    if (impl_->open) {
        Mix_HaltMusic();
    }
}

void AudioOutput::fade_out_music(int ms) {
    if (!impl_->open) {
        return;
    }
    if (ms <= 0) {
        Mix_HaltMusic();
    } else {
        Mix_FadeOutMusic(ms);
    }
}

void AudioOutput::set_music_volume(double level) {
    level = std::clamp(level, 0.0, 1.0);
    Mix_VolumeMusic(static_cast<int>(level * MIX_MAX_VOLUME));
}

bool AudioOutput::music_playing() const {
    return impl_->open && Mix_PlayingMusic() != 0;
}

bool AudioOutput::music_paused() const {
    return impl_->open && Mix_PausedMusic() != 0;
}

bool AudioOutput::music_fading_in() const {
    return impl_->open && Mix_FadingMusic() == MIX_FADING_IN;
}

bool AudioOutput::music_fading_out() const {
    return impl_->open && Mix_FadingMusic() == MIX_FADING_OUT;
}

int AudioOutput::music_volume() const {
    return Mix_VolumeMusic(-1);
}

bool AudioOutput::any_channel_playing() const {
    return impl_->open && Mix_Playing(-1) > 0;
}

bool AudioOutput::music_loaded() const {
    return impl_->music != nullptr;
}

DecoderKind AudioOutput::music_decoder() const {
    return impl_->decoded != nullptr ? impl_->decoded->decoder().kind() : DecoderKind::None;
}

std::optional<double> AudioOutput::music_position_seconds() const {
    if (!music_playing() || impl_->music == nullptr) {
        return std::nullopt;
    }
    const double seconds = Mix_GetMusicPosition(impl_->music);
    return seconds < 0 ? std::nullopt : std::optional<double>(seconds);
}

Result<void> check_audio_component() {
    const SDL_version* mixer = Mix_Linked_Version();
    if (mixer == nullptr || mixer->major != SDL_MIXER_MAJOR_VERSION) {
        return Failure{QStringLiteral("SDL2_mixer %1 found, %2.x needed")
                           .arg(mixer == nullptr ? QStringLiteral("?")
                                                 : QStringLiteral("%1.%2.%3")
                                                       .arg(mixer->major)
                                                       .arg(mixer->minor)
                                                       .arg(mixer->patch))
                           .arg(SDL_MIXER_MAJOR_VERSION)};
    }
    SDL_version sdl{};
    SDL_GetVersion(&sdl);
    if (sdl.major != SDL_MAJOR_VERSION) {
        return Failure{QStringLiteral("SDL %1.%2.%3 found, %4.x needed")
                           .arg(sdl.major)
                           .arg(sdl.minor)
                           .arg(sdl.patch)
                           .arg(SDL_MAJOR_VERSION)};
    }
    return {};
}

Result<void> check_decoder_component() {
    return FfmpegDecoder::check_libraries();
}
