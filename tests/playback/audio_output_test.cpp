/*
 * Plays real audio through AudioOutput and checks its state, its messages and the release of the
 * device. The fixture opens the device first; a track is then either loaded and played on the
 * object, or prepared by a static call and handed over to be played, and both ways are tested for
 * success and refusal. Failures come back as results with a text and sometimes a reason, which the
 * tests compare word for word. Several tests wait in real time, because fades, sounds and mixing
 * go on in the background after the call returns.
 */
#include "playback/audio_output.h"
#include "tests/playback/crafted_wav.h"
#include "tests/support/fixture.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <SDL.h>
#include <SDL_mixer.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

QString audio_fixture(const char* name) {
    return fixture_path(QStringLiteral("audio/%1").arg(QLatin1String(name)));
}

// A short 16-bit mono WAV tone.
void write_tone_wav(const QString& path, int ms) {
    const int rate = 22050;
    // Whole frames only: 150 ms at 22050 Hz is 3307.5 and becomes 3307, which makes 6614 bytes of
    // data.
    const int frames = rate * ms / 1000;
    QByteArray data;
    for (int i = 0; i < frames; ++i) {
        const auto v = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 880 * i / rate));
        // WAV samples are stored low byte first, whatever the machine's own order.
        data.append(static_cast<char>(v & 0xff)).append(static_cast<char>((v >> 8) & 0xff));
    }
    auto le32 = [](std::uint32_t v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i) {
            b[i] = static_cast<char>((v >> (8 * i)) & 0xff);
        }
        return b;
    };
    // The RIFF size is the data plus the 36 bytes of headings after it: 6614 + 36 = 6650 for a 150
    // ms tone.
    QByteArray wav = "RIFF" + le32(36 + data.size()) + "WAVEfmt " + le32(16);
    // These pieces contain zero bytes, so their length is given; as plain strings they would end
    // at the first one.
    wav += QByteArray("\x01\x00\x01\x00", 4) + le32(rate) + le32(rate * 2) +
           QByteArray("\x02\x00\x10\x00", 4) + "data" + le32(data.size()) + data;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(wav);
}

// A track started as the program starts one: opened and readied (on a worker, there), then
// played.
Result<void> start_prepared(AudioOutput& audio, const QString& path, int start_seconds,
                            int fade_in_ms) {
    // A static call that needs no AudioOutput, which is what lets it run away from the thread that
    // owns one.
    auto prepared = AudioOutput::prepare_music(path, start_seconds);
    if (!prepared) {
        // Passes on the text and the reason unchanged, so tests can check them as if they had
        // called prepare_music themselves.
        return prepared.failure();
    }
    // The prepared track is handed over and not usable here afterwards. The start must be the one
    // it was prepared for.
    return audio.play_prepared(std::move(*prepared), start_seconds, fade_in_ms);
}

class AudioOutputTest : public TempHomeTest {
protected:
    void SetUp() override {
        // The base class sets up first, before the device is opened.
        TempHomeTest::SetUp();
        auto opened = audio.open_audio();
        ASSERT_TRUE(opened.ok()) << opened.error().toStdString();
    }

    // The usual way to get music going in these tests. A fatal failure here leaves only this
    // helper, and the test goes on to its own checks.
    void start_wav(int start_seconds, int fade_in_ms) {
        auto loaded = audio.load_music(audio_fixture("tones.wav"));
        ASSERT_TRUE(loaded.ok()) << loaded.error().toStdString();
        auto played = audio.play_music(start_seconds, fade_in_ms);
        ASSERT_TRUE(played.ok()) << played.error().toStdString();
    }

    AudioOutput audio;
};

TEST_F(AudioOutputTest, OpensAtCdRateSigned16BitStereoWithMusicAtFullVolume) {
    int rate = 0;
    Uint16 format = 0;
    int channels = 0;
    // Asks the mixer itself instead of AudioOutput; a return of 0 would mean that no device is
    // open.
    ASSERT_NE(Mix_QuerySpec(&rate, &format, &channels), 0);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(format, AUDIO_S16SYS);
    EXPECT_EQ(channels, 2);
    EXPECT_TRUE(audio.is_open());
    EXPECT_EQ(audio.music_volume(), MIX_MAX_VOLUME);
}

TEST_F(AudioOutputTest, WavStartedTwoSecondsInWithAFadeInIsPlayingAndFadingIn) {
    start_wav(2, 1000);
    EXPECT_TRUE(audio.music_playing());
    // Holds only while the fade lasts, so it is checked right after the start, well within the
    // 1000 ms.
    EXPECT_TRUE(audio.music_fading_in());
    EXPECT_FALSE(audio.music_paused());
    EXPECT_EQ(audio.music_decoder(), DecoderKind::Ffmpeg);
}

TEST_F(AudioOutputTest, WithoutAFadeInTheMusicStartsAtItsVolume) {
    start_wav(0, 0);
    EXPECT_TRUE(audio.music_playing());
    EXPECT_FALSE(audio.music_fading_in());
}

TEST_F(AudioOutputTest, PauseAndResumeKeepTheMusic) {
    start_wav(1, 0);
    audio.pause_music();
    EXPECT_TRUE(audio.music_paused());
    // Paused music still counts as playing: that state ends when the track stops, not when it
    // falls silent.
    EXPECT_TRUE(audio.music_playing());
    audio.resume_music();
    EXPECT_FALSE(audio.music_paused());
    EXPECT_TRUE(audio.music_playing());
}

TEST_F(AudioOutputTest, HaltStopsTheMusicAtOnce) {
    start_wav(0, 500);
    audio.stop_music();
    EXPECT_FALSE(audio.music_playing());
    audio.stop_music();  // nothing plays: no effect
    EXPECT_FALSE(audio.music_playing());
}

TEST_F(AudioOutputTest, FadeOutReturnsAtOnceAndEndsTheMusic) {
    start_wav(0, 0);
    audio.fade_out_music(200);
    EXPECT_TRUE(audio.music_fading_out());
    // The fade takes 200 ms; the limit of 3 seconds leaves room for a slow machine and ends the
    // wait if the music never stops.
    EXPECT_TRUE(wait_until([&] { return !audio.music_playing(); }, 3000));
}

TEST_F(AudioOutputTest, FadeOutOfZeroOrLessStopsAtOnce) {
    for (const int ms : {0, -5}) {
        // Started anew in each round, because the round before has stopped it.
        start_wav(0, 0);
        audio.fade_out_music(ms);
        EXPECT_FALSE(audio.music_playing()) << ms;
    }
}

TEST_F(AudioOutputTest, VolumeReadsBackAsSetAndHoldsForTheNextTrack) {
    const struct {
        double level;
        int volume;
    } cases[] = {{0.1, 12}, {1.0, 128}, {0.5, 64}, {0.0, 0}, {1.7, 128}, {-0.2, 0}};
    for (const auto& c : cases) {
        start_wav(0, 0);
        audio.set_music_volume(c.level);
        EXPECT_EQ(audio.music_volume(), c.volume) << c.level;
        // A second track, to show that the volume belongs to the output and is not reset by a load
        // or a start.
        start_wav(1, 0);
        EXPECT_EQ(audio.music_volume(), c.volume) << c.level;
    }
}

// Every format is read by FFmpeg, whose message says why; the mixer never sees the file.
TEST_F(AudioOutputTest, FileThatCannotBeDecodedSaysWhy) {
    QTemporaryDir dir;
    const struct {
        const char* name;
        bool write_garbage;
        const char* message;
    } cases[] = {
        {"noise.mp3", true,
         "Could not decode \"noise.mp3\": Invalid data found when processing input"},
        {"noise.m4a", true,
         "Could not decode \"noise.m4a\": Invalid data found when processing input"},
        {"noise.wav", true,
         "Could not decode \"noise.wav\": Invalid data found when processing input"},
        {"noise.ogg", true, "Could not decode \"noise.ogg\": End of file"},
        {"gone.mp4", false, "Could not decode \"gone.mp4\": No such file or directory"},
        {"gone.wav", false, "Could not decode \"gone.wav\": No such file or directory"},
        {"gone.ogg", false, "Could not decode \"gone.ogg\": No such file or directory"},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name));
        if (c.write_garbage) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // 4000 equal bytes contain no header of any of these formats, so opening fails rather
            // than some later step.
            file.write(QByteArray(4000, 'x'));
        }
        auto loaded = audio.load_music(path);
        ASSERT_FALSE(loaded.ok()) << c.name;
        EXPECT_EQ(loaded.error(), QString::fromUtf8(c.message));
        EXPECT_EQ(loaded.reason<DecodeError>(), DecodeError::CannotOpen) << c.name;
        EXPECT_FALSE(audio.music_loaded());
        // With nothing loaded, playing has to report a failure instead of picking up an earlier
        // track.
        EXPECT_FALSE(audio.play_music(0, 0).ok());
        // The other way in must give the same text, so the user sees one message however the track
        // was started.
        auto prepared = AudioOutput::prepare_music(path, 0);
        ASSERT_FALSE(prepared.ok()) << c.name;
        EXPECT_EQ(prepared.error(), QString::fromUtf8(c.message));
    }
}

TEST_F(AudioOutputTest, StartPastTheEndSaysTheTrackIsTooShort) {
    const struct {
        const char* file;
        const char* length;
    } cases[] = {{"one.mp3", "2.0"}, {"two.ogg", "2.0"}, {"three.wav", "2.0"}, {"four.m4a", "3.0"}};
    for (const auto& c : cases) {
        // Loading succeeds: the start is only compared with the length when the track is played.
        ASSERT_TRUE(audio.load_music(audio_fixture(c.file)).ok()) << c.file;
        auto played = audio.play_music(30, 1000);
        ASSERT_FALSE(played.ok()) << c.file;
        // The length is given to one decimal and the start in whole seconds, as in "2.0 s long"
        // and "30 s in".
        EXPECT_EQ(played.error(), QStringLiteral("The track is %1 s long and cannot start 30 s in")
                                      .arg(QLatin1String(c.length)));
        EXPECT_FALSE(audio.music_playing()) << c.file;
    }
}

// Files that once crashed the program (16 channels) or made it allocate gigabytes (timestamps that
// leap hours ahead) play from the usual start.
TEST_F(AudioOutputTest, FilesThatOnceBrokeTheDecoderPlay) {
    for (const char* name : {"sixteen_channels.m4a", "surround_7_1.m4a", "leap.m4a", "leap.ogg"}) {
        auto loaded = audio.load_music(audio_fixture(name));
        ASSERT_TRUE(loaded.ok()) << name << ": " << loaded.error().toStdString();
        // The files with leaping timestamps are started 30 s in, the others at their beginning.
        const int start = QString::fromLatin1(name).startsWith(QLatin1String("leap")) ? 30 : 0;
        auto played = audio.play_music(start, 0);
        ASSERT_TRUE(played.ok()) << name << ": " << played.error().toStdString();
        EXPECT_TRUE(audio.music_playing()) << name;
        audio.stop_music();
    }
}

// Such a WAV never reaches the mixer's own reader, whose set-up only says "Out of memory" (after
// an allocation of a negative size), nor any other reader; the host is told the limit instead.
TEST_F(AudioOutputTest, WavBeyondTheDecodersLimitsSaysWhichLimit) {
    QTemporaryDir dir;
    const struct {
        std::uint32_t rate;
        std::uint16_t channels;
        const char* why;
    } cases[] = {
        {570000000, 1,
         "its sample rate of 570000000 Hz is outside the 4000 to 768000 Hz this player takes"},
        {44100, 40, "it has 40 channels, more than the 32 this player takes"},
        {44100, 0, "it claims 0 channels, so there is nothing to play"},
    };
    for (const auto& c : cases) {
        const QString path = write_wav_claiming(dir.path(), c.rate, c.channels);
        auto started = start_prepared(audio, path, 0, 0);
        ASSERT_FALSE(started.ok()) << c.rate;
        EXPECT_EQ(started.error(),
                  QStringLiteral("Could not decode \"claims.wav\": ") + QLatin1String(c.why));
        // A different reason from the CannotOpen of an unreadable file: this one was understood
        // and then turned down.
        EXPECT_EQ(started.reason<DecodeError>(), DecodeError::OverLimit);
        EXPECT_FALSE(audio.music_loaded());
    }
}

// Files that once crashed the program when played (a WAV claiming no channels), read past the end
// of a buffer (a WAV whose UTF-16 title holds an emoji) or leaked (an Ogg whose broken comment
// header only one of the two readers takes): refused with the reason, or played for a while.
TEST_F(AudioOutputTest, FilesThatOnceBrokeTheStartAreRefusedOrPlayRealTime) {
    QTemporaryDir dir;
    const struct {
        QString path;
        const char* refusal;  // nullptr: plays
    } cases[] = {
        {write_wav_claiming(dir.path(), 11025, 0),
         "Could not decode \"claims.wav\": it claims 0 channels, so there is nothing to play"},
        {fixture_path(QStringLiteral("library/tags/unicode.wav")), nullptr},
        {audio_fixture("bad_comment.ogg"), nullptr},
    };
    for (const auto& c : cases) {
        auto started = start_prepared(audio, c.path, 0, 0);
        if (c.refusal != nullptr) {
            ASSERT_FALSE(started.ok()) << c.path.toStdString();
            EXPECT_EQ(started.error(), QString::fromUtf8(c.refusal));
            EXPECT_FALSE(audio.music_loaded());
            continue;
        }
        ASSERT_TRUE(started.ok()) << c.path.toStdString() << ": " << started.error().toStdString();
        EXPECT_TRUE(audio.music_playing()) << c.path.toStdString();
        // Long enough for the mixer to mix a few buffers of it.
        QThread::msleep(100);
        audio.stop_music();
    }
}

// Every audio file among the fixtures, whatever its format, tags or damage, through the start
// path: it plays for a while, or it is refused with the decoder's reason. (The ASan build runs
// this too, so a read out of bounds anywhere on the way fails it.)
TEST_F(AudioOutputTest, EveryFixtureStartsOrIsRefusedWithAReasonRealTime) {
    // QDirIterator matches these names without regard to case, so "*.mp3" also finds "Loud
    // Anthem.MP3".
    const QStringList audio_files = {QStringLiteral("*.mp3"),  QStringLiteral("*.m4a"),
                                     QStringLiteral("*.mp4"),  QStringLiteral("*.wav"),
                                     QStringLiteral("*.ogg"),  QStringLiteral("*.flac"),
                                     QStringLiteral("*.opus"), QStringLiteral("*.aif"),
                                     QStringLiteral("*.aiff"), QStringLiteral("*.wma")};
    // What FFmpeg cannot read: the first 2 KB of an M4A, text named as an MP3, and the tag
    // fixtures' MP3s of a frame or two, which FFmpeg's probe takes for an MPEG transport stream,
    // and their WMAs of 64 ms, all of it inside the encoder's own delay.
    const QStringList expected_refused = {
        QStringLiteral("01 - Paper Comets.mp3"), QStringLiteral("02 - No Tag Here.mp3"),
        QStringLiteral("03 - Only Spaces.mp3"),  QStringLiteral("Loud Anthem.MP3"),
        QStringLiteral("Old Radio.WMA"),         QStringLiteral("broken.m4a"),
        QStringLiteral("id3v1_only.mp3"),        QStringLiteral("not_audio.mp3"),
        QStringLiteral("unicode.wma"),           QStringLiteral("untagged.wma")};
    QStringList refused;
    int played = 0;
    // An empty name gives the root of the fixtures, so the library and playback files are both
    // covered.
    QDirIterator files(fixture_path(QString()), audio_files, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        auto started = start_prepared(audio, path, 0, 0);
        if (!started.ok()) {
            // The start of the message is enough here, as the rest depends on what is wrong with
            // each file.
            EXPECT_TRUE(started.error().startsWith(
                QStringLiteral("Could not decode \"%1\": ").arg(QFileInfo(path).fileName())))
                << started.error().toStdString();
            refused << QFileInfo(path).fileName();
            continue;
        }
        ++played;
        EXPECT_TRUE(audio.music_playing()) << path.toStdString();
        // Time for the mixer to pull some audio, so that decoding really runs and not just the
        // start.
        QThread::msleep(30);
        audio.stop_music();
    }
    // The iterator promises no order. Sorting goes by character code, which puts capitals before
    // small letters, and the expected list is written in that order.
    refused.sort();
    EXPECT_EQ(refused, expected_refused);
    // If all files were refused, the loop would have tested no playback.
    EXPECT_GT(played, 0);
}

TEST_F(AudioOutputTest, FailedLoadLeavesNoTrackBehind) {
    start_wav(0, 0);
    // The new load fails, yet the track that was playing is gone as well: a failed load leaves
    // nothing loaded rather than the old music.
    EXPECT_FALSE(audio.load_music(audio_fixture("broken.m4a")).ok());
    EXPECT_FALSE(audio.music_playing());
    EXPECT_FALSE(audio.music_loaded());
}

TEST_F(AudioOutputTest, MixedFormatTracksEachLoadAndPlay) {
    const struct {
        const char* file;
        DecoderKind decoder;
    } cases[] = {{"one.mp3", DecoderKind::Ffmpeg},
                 {"two.ogg", DecoderKind::Ffmpeg},
                 {"three.wav", DecoderKind::Ffmpeg},
                 {"four.m4a", DecoderKind::Ffmpeg},
                 {"tones_alac.m4a", DecoderKind::Ffmpeg},
                 {"tones_aac.mp4", DecoderKind::Ffmpeg},
                 {"repeated_id.ogg", DecoderKind::Vorbisfile}};
    for (const auto& c : cases) {
        // Nothing stops the previous track first, so each load also has to replace one that is
        // still playing.
        auto loaded = audio.load_music(audio_fixture(c.file));
        ASSERT_TRUE(loaded.ok()) << c.file << ": " << loaded.error().toStdString();
        EXPECT_EQ(audio.music_decoder(), c.decoder) << c.file;
        ASSERT_TRUE(audio.play_music(1, 100).ok()) << c.file;
        EXPECT_TRUE(audio.music_playing()) << c.file;
        // Must be checked within the 100 ms of the fade.
        EXPECT_TRUE(audio.music_fading_in()) << c.file;
    }
}

TEST_F(AudioOutputTest, SoundPlaysOnceOverTheMusic) {
    QTemporaryDir dir;
    const QString chime = dir.filePath(QStringLiteral("chime.wav"));
    write_tone_wav(chime, 150);
    auto sound = audio.load_sound(chime);
    ASSERT_TRUE(sound.ok()) << sound.error().toStdString();
    start_wav(0, 0);
    // The first star unwraps the result and the second the handle inside it; `sound` keeps the
    // chunk alive until the test ends.
    audio.play_sound(**sound);
    EXPECT_TRUE(audio.any_channel_playing());
    EXPECT_TRUE(wait_until([&] { return !audio.any_channel_playing(); }, 3000));
    // Sounds play on mixer channels and music apart from them, so the end of the chime leaves the
    // music running.
    EXPECT_TRUE(audio.music_playing());
}

TEST_F(AudioOutputTest, SoundThatCannotBeLoadedReportsTheMixersMessage) {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("win.wav"));
    // Makes the mixer fail on the same path first, so that its own wording is the expected text
    // and is not written down here.
    ASSERT_EQ(Mix_LoadWAV(QFile::encodeName(missing).constData()), nullptr);
    // Copied at once, because the mixer keeps only its latest error.
    const QString expected = QString::fromUtf8(Mix_GetError());
    auto sound = audio.load_sound(missing);
    ASSERT_FALSE(sound.ok());
    EXPECT_EQ(sound.error(), expected);
}

TEST(AudioOutputLifetime, ClosingReleasesTheDeviceSoItOpensAgain) {
    // Each round destroys the output while its music is still playing. The second round can only
    // open the device if the first has let go of it.
    for (int round = 0; round < 2; ++round) {
        AudioOutput audio;
        ASSERT_TRUE(audio.open_audio().ok());
        ASSERT_TRUE(audio.load_music(audio_fixture("four.m4a")).ok());
        ASSERT_TRUE(audio.play_music(0, 0).ok());
    }
    // SDL's audio part is shut down too, not only the mixer, whose answer of 0 on the next line
    // means that no device is open.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    EXPECT_EQ(Mix_QuerySpec(nullptr, nullptr, nullptr), 0);
}

TEST(AudioOutputLifetime, WithoutAnOpenDeviceStoppingDoesNothingAndLoadingFails) {
    AudioOutput audio;
    EXPECT_FALSE(audio.is_open());
    // Without a device these four calls must return quietly, so callers need not ask is_open()
    // before them.
    audio.stop_music();
    audio.pause_music();
    audio.resume_music();
    audio.fade_out_music(100);
    EXPECT_FALSE(audio.music_playing());
    EXPECT_FALSE(audio.load_music(audio_fixture("tones.wav")).ok());
    EXPECT_FALSE(audio.load_music(audio_fixture("four.m4a")).ok());
}

// A machine without a usable sound device still passes the start-up check; only opening fails,
// with SDL's reason.
TEST(AudioComponent, UsableWithoutASoundDevice) {
    const QByteArray old_driver = qgetenv("SDL_AUDIODRIVER");
    // SDL reads this variable when its audio starts, so a name it does not know makes opening fail
    // on any machine.
    qputenv("SDL_AUDIODRIVER", "no-such-driver");
    EXPECT_TRUE(check_audio_component().ok());
    {
        AudioOutput audio;
        auto opened = audio.open_audio();
        ASSERT_FALSE(opened.ok());
        EXPECT_FALSE(opened.error().isEmpty());
        EXPECT_FALSE(audio.is_open());
    }
    // Later tests in the same process need the driver that was set before.
    qputenv("SDL_AUDIODRIVER", old_driver);
}

}  // namespace
