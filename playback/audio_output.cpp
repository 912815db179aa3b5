#include "playback/audio_output.h"

#include "common/modules.h"
#include "playback/ffmpeg_decoder.h"
#include "playback/loudness.h"
#include "playback/mixer_module.h"
#include "playback/peak_limiter.h"
#include "playback/track_decoder.h"

#include <QSysInfo>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

Result<const MixerTable*> mixer_table() {
    static const Result<const MixerTable*> table =
        module_table<MixerTable>(Module::Mixer, MIXER_TABLE_FUNCTION);
    return table;
}

namespace {

// Only called where the table has loaded before: a sound, a music or the open device was had
// from it.
const MixerTable& loaded_mixer() {
    return **mixer_table();
}

}  // namespace

struct Sound {
    MixerSound* chunk = nullptr;
};

void SoundDeleter::operator()(Sound* sound) const {
    if (sound != nullptr) {
        loaded_mixer().free_sound(sound->chunk);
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

    // This as the mixer's stream, which owns it: closing the stream deletes it.
    MusicSource as_source() {
        return {.data = this,
                .size = [](void* self) { return of(self).size_; },
                .seek = [](void* self, std::int64_t offset,
                           int whence) { return of(self).seek(offset, whence); },
                .read = [](void* self, void* out, std::size_t size,
                           std::size_t count) { return of(self).read(out, size, count); },
                .close = [](void* self) { delete &of(self); }};
    }

private:
    static DecodedWav& of(void* self) { return *static_cast<DecodedWav*>(self); }

    // Only moves the read position: the mixer seeks past the data while it parses the header,
    // and decoding starts where the next read asks.
    std::int64_t seek(std::int64_t offset, int whence) {
        std::int64_t base = 0;
        if (whence == 1) {
            base = position_;
        } else if (whence == 2) {
            base = size_;
        }
        const std::int64_t target = base + offset;
        if (target < 0) {
            return -1;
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
                if constexpr (QSysInfo::ByteOrder == QSysInfo::BigEndian) {
                    for (auto& sample : samples_) {
                        sample = qToLittleEndian(sample);
                    }
                }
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
// music's stream), and the start the track was readied for.
struct PreparedMusic {
    MixerMusic* music = nullptr;
    DecodedWav* decoded = nullptr;
    double prepared_start = -1;
};

void PreparedMusicDeleter::operator()(PreparedMusic* music) const {
    if (music != nullptr) {
        if (music->music != nullptr) {
            loaded_mixer().free_music(music->music);
        }
        delete music;
    }
}

struct AudioOutput::Impl {
    bool open = false;
    // Kept here too, so that setting it never loads the mixer before the device opens.
    int volume = MIXER_MAX_VOLUME;
    MixerMusic* music = nullptr;
    // The decoded track behind `music`; owned by the music's stream.
    DecodedWav* decoded = nullptr;
    // The start the decoder was readied for on a worker (-1: none), so play_music need not
    // seek again.
    double prepared_start = -1;

    void free_music() {
        if (music != nullptr) {
            // Halted first: the mixer would wait out a fade-out before freeing it.
            if (open) {
                loaded_mixer().halt_music();
            }
            loaded_mixer().free_music(music);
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
        loaded_mixer().close();
    }
}

Result<void> AudioOutput::open_audio() {
    if (impl_->open) {
        return {};
    }
    Result<const MixerTable*> table = mixer_table();
    if (!table) {
        return table.failure();
    }
    if (Result<void> opened = (*table)->open(OUTPUT_RATE, OUTPUT_CHANNELS, BUFFER_SAMPLES);
        !opened) {
        return opened;
    }
    impl_->open = true;
    impl_->volume = MIXER_MAX_VOLUME;
    return {};
}

bool AudioOutput::is_open() const {
    return impl_->open;
}

Result<SoundHandle> AudioOutput::load_sound(const QString& path) {
    Result<const MixerTable*> table = mixer_table();
    if (!table) {
        return table.failure();
    }
    Result<MixerSound*> chunk = (*table)->load_sound(path);
    if (!chunk) {
        return chunk.failure();
    }
    return SoundHandle(new Sound{*chunk});
}

void AudioOutput::play_sound(const Sound& sound) {
    if (impl_->open && sound.chunk != nullptr) {
        loaded_mixer().play_sound(sound.chunk);
    }
}

namespace {

// Opens a track for the mixer through the one decode path, which every format takes. Touches no
// state of the output, so it may run on a worker.
Result<PreparedMusicHandle> open_music(const QString& path, std::optional<double> gain_db) {
    Result<const MixerTable*> table = mixer_table();
    if (!table) {
        return table.failure();
    }
    auto decoder = open_track(path);
    if (!decoder.ok()) {
        return decoder.failure();
    }
    auto* decoded = new DecodedWav(std::move(*decoder), gain_db);
    // The mixer owns the stream (and so the decoder) from here, also when loading fails.
    Result<MixerMusic*> music = (*table)->load_music(decoded->as_source());
    if (!music) {
        return music.failure();
    }
    return PreparedMusicHandle(new PreparedMusic{.music = *music, .decoded = decoded});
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
    if (!impl_->open) {
        return Failure{QStringLiteral("Audio device hasn't been opened")};
    }
    const MixerTable& mixer = loaded_mixer();
    start_seconds = std::max(0.0, start_seconds);
    const bool prepared_here = std::exchange(impl_->prepared_start, -1) == start_seconds;
    if (impl_->decoded != nullptr && !prepared_here) {
        // Seek and decode the first stretch here rather than in the audio thread, so the
        // first buffers go out on time. The halt keeps the audio thread off the decoder.
        mixer.halt_music();
        if (Result<void> prepared = impl_->decoded->decoder().prepare(frame_at(start_seconds));
            !prepared) {
            return prepared;
        }
    }
    if (Result<void> playing =
            mixer.play_music(impl_->music, start_seconds, std::max(0, fade_in_ms));
        !playing) {
        // The mixer's word for a start past the end ("Position not implemented for music
        // type") would send the host looking for a codec problem.
        const double length = mixer.music_duration(impl_->music);
        if (length > 0 && start_seconds >= length) {
            return Failure{QStringLiteral("The track is %1 s long and cannot start %2 s in")
                               .arg(QString::number(length, 'f', 1))
                               .arg(QString::number(start_seconds, 'g', 4))};
        }
        return playing;
    }
    return {};
}

void AudioOutput::pause_music() {
    if (impl_->open) {
        loaded_mixer().pause_music();
    }
}

void AudioOutput::resume_music() {
    if (impl_->open) {
        loaded_mixer().resume_music();
    }
}

void AudioOutput::stop_music() {
    if (impl_->open) {
        loaded_mixer().halt_music();
    }
}

void AudioOutput::fade_out_music(int ms) {
    if (!impl_->open) {
        return;
    }
    if (ms <= 0) {
        loaded_mixer().halt_music();
    } else {
        loaded_mixer().fade_out_music(ms);
    }
}

void AudioOutput::set_music_volume(double level) {
    level = std::clamp(level, 0.0, 1.0);
    impl_->volume = static_cast<int>(level * MIXER_MAX_VOLUME);
    if (impl_->open) {
        loaded_mixer().music_volume(impl_->volume);
    }
}

bool AudioOutput::music_playing() const {
    return impl_->open && loaded_mixer().music_playing();
}

bool AudioOutput::music_paused() const {
    return impl_->open && loaded_mixer().music_paused();
}

bool AudioOutput::music_fading_in() const {
    return impl_->open && loaded_mixer().music_fading() == MixerFading::In;
}

bool AudioOutput::music_fading_out() const {
    return impl_->open && loaded_mixer().music_fading() == MixerFading::Out;
}

int AudioOutput::music_volume() const {
    return impl_->open ? loaded_mixer().music_volume(-1) : impl_->volume;
}

bool AudioOutput::any_channel_playing() const {
    return impl_->open && loaded_mixer().any_sound_playing();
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
    const double seconds = loaded_mixer().music_position(impl_->music);
    return seconds < 0 ? std::nullopt : std::optional<double>(seconds);
}

Result<void> check_audio_component() {
    Result<const MixerTable*> table = mixer_table();
    if (!table) {
        return table.failure();
    }
    return (*table)->check();
}

Result<void> check_decoder_component() {
    return FfmpegDecoder::check_libraries();
}
