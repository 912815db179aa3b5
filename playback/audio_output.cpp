#include "playback/audio_output.h"

struct Sound {};
void SoundDeleter::operator()(Sound* sound) const { delete sound; }
struct AudioOutput::Impl {};
AudioOutput::AudioOutput() : impl_(std::make_unique<Impl>()) {}
AudioOutput::~AudioOutput() = default;
Result<void> AudioOutput::open_audio() { return Failure{QStringLiteral("not built yet")}; }
bool AudioOutput::is_open() const { return false; }
Result<SoundHandle> AudioOutput::load_sound(const QString&) { return Failure{QStringLiteral("not built yet")}; }
void AudioOutput::play_sound(const Sound&) {}
Result<void> AudioOutput::load_music(const QString&) { return Failure{QStringLiteral("not built yet")}; }
Result<void> AudioOutput::play_music(int, int) { return Failure{QStringLiteral("not built yet")}; }
void AudioOutput::pause_music() {}
void AudioOutput::resume_music() {}
void AudioOutput::stop_music() {}
void AudioOutput::fade_out_music(int) {}
void AudioOutput::set_music_volume(double) {}
bool AudioOutput::music_playing() const { return false; }
bool AudioOutput::music_paused() const { return false; }
bool AudioOutput::music_fading_in() const { return false; }
bool AudioOutput::music_fading_out() const { return false; }
int AudioOutput::music_volume() const { return 0; }
bool AudioOutput::any_channel_playing() const { return false; }
Result<void> check_audio_component() { return {}; }
