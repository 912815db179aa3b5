/*
 * Pins down how a track gets its title: from the tag inside the audio file when there is one, else
 * from the cleaned file name. Tables of names and fixtures set the expected results first. After
 * them come files built in a temporary directory, with long, odd or damaged tags, whose title from
 * get_audio_title must equal the one from get_audio_title_by_full_read. Those tests share
 * LargeFileTitle, whose write() puts bytes on disk and returns the path to read. The byte helpers
 * lay out tags by hand or patch a fixture, so a case can declare a size or count that is false.
 * The last test turns from single titles to those shared within a track list.
 */
#include "library/titles.h"

#include "common/native_path.h"
#include "tests/support/fixture.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/privateframe.h>
#include <taglib/wavfile.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Both strings are UTF-8 bytes and are decoded before the comparison.
struct CleanCase {
    const char* file_name;
    const char* title;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of CleanCase;
// without it a failure would show the struct's raw bytes.
void PrintTo(const CleanCase& c, std::ostream* os) {
    *os << '"' << c.file_name << '"';
}

class CleanFilename : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanFilename, GivesTheTitleOfTheWorkedExample) {
    EXPECT_EQ(clean_filename(QString::fromUtf8(GetParam().file_name)),
              QString::fromUtf8(GetParam().title));
}

// The odd results are deliberate parts of the contract. In "1A-2B-Glass Tram" everything up to the
// 2 goes and "B-Glass Tram" is left; a lower-case "8a" is no key, so "124 - Glass Tram" stays. A
// bracket ends at the first closing one, which is why "(Mix (Edit))" leaves " )", and an unclosed
// bracket is kept. Removing "(Live)" between two spaces and one leaves all three spaces.
// Underscores turn into spaces too late for "07_" to count as a track number, and a name that is
// only a number keeps it.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, CleanFilename,
    ::testing::Values(
        CleanCase{"01 - Paper Comets.mp3", "Paper Comets"},
        CleanCase{"03. Orchard Lamps - Paper Comets (Radio Edit).mp3", "Paper Comets"},
        CleanCase{"8A - 124 - Orchard Lamps - Glass Tram.mp3", "Glass Tram"},
        CleanCase{"124 - 8A - Glass Tram [Extended].m4a", "Glass Tram"},
        CleanCase{"12AB-3-Glass Tram.mp3", "Glass Tram"},
        CleanCase{"5B - 98 - 02 - Glass Tram.mp3", "Glass Tram"},
        CleanCase{"1A-2B-Glass Tram.mp3", "B-Glass Tram"},
        CleanCase{"8a - 124 - Glass Tram.mp3", "124 - Glass Tram"},
        CleanCase{"01-02 Paper Comets.mp3", "02 Paper Comets"},
        CleanCase{"10 Paper Comets.mp3", "Paper Comets"}, CleanCase{"01.mp3", "01"},
        CleanCase{"07 - Orchard Lamps - Paper Comets - Reprise.mp4", "Paper Comets - Reprise"},
        CleanCase{"Glass_Tram_(Live).wav", "Glass Tram"},
        CleanCase{"Orchard_Lamps_-_Glass_Tram.ogg", "Orchard Lamps - Glass Tram"},
        CleanCase{"07_Glass_Tram.mp3", "07 Glass Tram"},
        CleanCase{"Paper Comets (Mix (Edit)).mp3", "Paper Comets )"},
        CleanCase{"Paper Comets (Live.mp3", "Paper Comets (Live"},
        CleanCase{"Paper Comets  (Live) Again.mp3", "Paper Comets   Again"},
        CleanCase{"(Intro).mp3", ""}, CleanCase{"Paper.Comets.mp3", "Paper.Comets"},
        CleanCase{"._Paper Comets.mp3", ". Paper Comets"}));

// Some literals are split in two because a hex escape takes in every hex digit that follows:
// "\xa8A" would be read as one escape, while "\xa8" "A" is a byte and then a letter.
INSTANTIATE_TEST_SUITE_P(
    UnicodeDigitsAndSpaces, CleanFilename,
    ::testing::Values(
        // Arabic-Indic digits are digits: a track number and a DJ key prefix.
        CleanCase{"\xd9\xa0\xd9\xa3 - Paper Comets.mp3", "Paper Comets"},
        CleanCase{"\xd9\xa8"
                  "A - \xd9\xa1\xd9\xa2\xd9\xa4 - Glass Tram.mp3",
                  "Glass Tram"},
        CleanCase{"\xdb\xb1\xdb\xb2-\xdb\xb3"
                  "B Glass Tram.mp3",
                  "Glass Tram"},
        // A no-break space separates the track number and is trimmed at both ends.
        CleanCase{"07\xc2\xa0Paper Comets.mp3", "Paper Comets"},
        CleanCase{"\xc2\xa0Paper Comets\xc2\xa0.mp3", "Paper Comets"},
        CleanCase{"Glass Tram_\xc2\xa0(Live)_.wav", "Glass Tram"},
        // An ideographic space is white space too; full-width letters are not A to Z.
        CleanCase{"12\xe3\x80\x80-\xe3\x80\x80"
                  "Glass Tram.mp3",
                  "Glass Tram"},
        CleanCase{"8\xef\xbc\xa1 - 124 - Glass Tram.mp3", "124 - Glass Tram"}));

// A name with nothing but dots before its suffix is kept whole, so ".mp3" stays ".mp3", while a
// lone final dot is dropped as an empty suffix. Spaces in front of the suffix are trimmed like
// those at the start.
INSTANTIATE_TEST_SUITE_P(Extensions, CleanFilename,
                         ::testing::Values(CleanCase{".mp3", ".mp3"}, CleanCase{"...mp3", "...mp3"},
                                           CleanCase{"Glass Tram.", "Glass Tram"},
                                           CleanCase{"  Glass Tram  .mp3", "Glass Tram"},
                                           CleanCase{"Caf\xc3\xa9 Song.mp3", "Caf\xc3\xa9 Song"}));

struct TagCase {
    const char* fixture;
    // No value means that no title was found; an empty string means that one was found and trimmed
    // to nothing. The two must stay apart, so the comparison below never treats them as equal.
    std::optional<const char*> title;
};

void PrintTo(const TagCase& c, std::ostream* os) {
    *os << '"' << c.fixture << '"';
}

class TagTitle : public ::testing::TestWithParam<TagCase> {};

TEST_P(TagTitle, ReadsTheFirstTitleKeyTheFileHolds) {
    const QString path =
        fixture_path(QStringLiteral("library/") + QString::fromUtf8(GetParam().fixture));
    const std::optional<QString> title = get_audio_title(path);
    if (GetParam().title) {
        // Stops the test here, since the next line dereferences the optional.
        ASSERT_TRUE(title.has_value());
        EXPECT_EQ(*title, QString::fromUtf8(*GetParam().title));
    } else {
        // The message after << is evaluated only when the check fails, which is when the optional
        // holds a title, so the dereference is valid.
        EXPECT_FALSE(title.has_value()) << title->toStdString();
    }
}

// Paths are relative to the library fixtures. A file that is not audio, or does not exist at all,
// is expected to give no title, just as an untagged one does; there is no separate error result.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, TagTitle,
    ::testing::Values(
        TagCase{"import/01 - Paper Comets.mp3", "Lantern Parade"},
        TagCase{"import/02 - No Tag Here.mp3", std::nullopt},
        // A title of spaces is found and trimmed to nothing; the import then uses the name.
        TagCase{"import/03 - Only Spaces.mp3", ""},
        TagCase{"import/.hidden_track.wav", "Hidden Gem"},
        TagCase{"import/._Paper Comets.mp3", std::nullopt},
        TagCase{"import/(Intro).m4a", std::nullopt},
        // The Vorbis field is written "TiTlE" in the file, with spaces around the value.
        TagCase{"import/sub/Orchard_Lamps_-_Glass_Tram.ogg", "Night Bus"},
        TagCase{"import/sub/Video Clip.mp4", "Night Bus"},
        TagCase{"import/sub/deeper/Paper_Comets_(Live).wav", std::nullopt},
        TagCase{"tags/unicode.wav", "Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xb5"},
        TagCase{"tags/unicode.ogg",
                "Stra\xc3\x9f"
                "e \xe2\x9c\x93"},
        TagCase{"tags/unicode.m4a",
                "\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac"},
        TagCase{"tags/id3v1_only.mp3", "Old Style"}, TagCase{"tags/not_audio.mp3", std::nullopt},
        // FLAC and Opus carry a Vorbis comment, AIFF an ID3v2 chunk, WMA an ASF title.
        TagCase{"tags/unicode.flac",
                "\xc3\x9cn\xc3\xaf"
                "code Lossless \xe2\x99\xab"},
        TagCase{"tags/unicode.opus", "\xd0\x9e\xd0\xbf\xd1\x83\xd1\x81 \xe5\xa4\x9c"},
        TagCase{"tags/unicode.aiff", "\xe1\xbc\x88\xcf\x83\xcf\x84\xce\xae\xcf\x81 Aiff"},
        TagCase{"tags/unicode.wma", "\xc3\x87ok G\xc3\xbczel \xf0\x9f\x8e\xb5"},
        TagCase{"tags/blank.opus", ""}, TagCase{"tags/untagged.flac", std::nullopt},
        TagCase{"tags/untagged.aif", std::nullopt}, TagCase{"tags/untagged.wma", std::nullopt},
        TagCase{"formats/lossless.flac", "Lossless Gem"},
        TagCase{"formats/Harbour Lights.Aif", "Harbour Lights"},
        TagCase{"formats/07_Night_Ferry.AIFF", std::nullopt},
        TagCase{"formats/sub/Old Radio.WMA", "Radio Days"},
        TagCase{"formats/sub/05 - Quiet_Hall.OPUS", std::nullopt},
        TagCase{"formats/sub/Tide (Live).Flac", std::nullopt},
        TagCase{"tags/no_such_file.ogg", std::nullopt}));

// This can share the name TagTitle with the parameterized fixture because the cases above run as
// the suite "Fixtures/TagTitle". The first call shows that the file has a title, so the empty
// second result comes from the flag alone.
TEST(TagTitle, GivesNoTitleWhenTheTagReaderIsOff) {
    const QString path = fixture_path(QStringLiteral("library/import/01 - Paper Comets.mp3"));
    ASSERT_TRUE(get_audio_title(path, true).has_value());
    EXPECT_FALSE(get_audio_title(path, false).has_value());
}

TEST(TrackTitle, FallsBackToTheFileNameWhenTheTagIsMissingOrBlank) {
    const QString dir = fixture_path(QStringLiteral("library/import/"));
    // The name serves twice: joined to the directory it is the file to read, and by itself it is
    // the text cleaned when the tag gives nothing.
    const auto title_of = [&](const QString& name, bool reader_ok = true) {
        return track_title(to_fs_path(dir + name), name, reader_ok);
    };
    EXPECT_EQ(title_of(QStringLiteral("01 - Paper Comets.mp3")), QStringLiteral("Lantern Parade"));
    // The same file as above with the reader off: the tag's "Lantern Parade" gives way to the
    // cleaned name.
    EXPECT_EQ(title_of(QStringLiteral("01 - Paper Comets.mp3"), false),
              QStringLiteral("Paper Comets"));
    EXPECT_EQ(title_of(QStringLiteral("03 - Only Spaces.mp3")), QStringLiteral("Only Spaces"));
    EXPECT_EQ(title_of(QStringLiteral("._Paper Comets.mp3")), QStringLiteral(". Paper Comets"));
    // Neither source helps here: the file has no tag title, and cleaning "(Intro)" removes all of
    // it, so the result is empty.
    EXPECT_EQ(title_of(QStringLiteral("(Intro).m4a")), QString());
}

}  // namespace

namespace {

// A file that cannot be opened looks the same as an empty one, so a test that needs real bytes has
// to check for them before it builds on the result.
QByteArray file_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray fixture_bytes(const QString& name) {
    return file_bytes(fixture_path(QStringLiteral("library/") + name));
}

// Highest byte first, as MP4 boxes and plain ID3v2.3 sizes want it: 512008 is 0x0007D008 and is
// written 00 07 D0 08.
void put_u32be(QByteArray& out, quint32 v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.append(static_cast<char>((v >> shift) & 0xFF));
    }
}

// Lowest byte first, as RIFF wants it: 307200 is 0x0004B000 and is written 00 B0 04 00.
void put_u32le(QByteArray& out, quint32 v) {
    for (int shift = 0; shift <= 24; shift += 8) {
        out.append(static_cast<char>((v >> shift) & 0xFF));
    }
}

// Tags that lie beyond the first 64 KiB, or are bigger than that, are read as well as any.
class LargeFileTitle : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test writes into a
    // directory that was not made.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    // An existing file of that name is replaced, which the damage loop of Mp4Title relies on. A
    // failed open is reported with EXPECT because ASSERT returns nothing and would not compile in
    // a function with a result.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        // The file is closed when this goes out of scope, so the bytes are on disk before the
        // caller opens the returned path.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // A new directory for each test, deleted with its contents when the fixture object is
    // destroyed.
    QTemporaryDir dir_;
};

TEST_F(LargeFileTitle, ReadsAnId3v1TagAtTheEndOfALongMp3) {
    const QByteArray frames = fixture_bytes(QStringLiteral("import/02 - No Tag Here.mp3"));
    ASSERT_FALSE(frames.isEmpty());
    QByteArray mp3 = frames.repeated(400);
    // Guards the premise: if the fixture shrank, the tag would no longer lie beyond the first 64
    // KiB and the test would prove nothing.
    ASSERT_GT(mp3.size(), 64 * 1024);
    // An ID3v1 tag is exactly the last 128 bytes of the file: 3 for "TAG", 30 for the title, 94
    // for the artist, album, year and comment, all blank here, and 1 for the genre, where 0xFF
    // means none.
    QByteArray tag("TAG");
    tag.append(QByteArray("Far Away").leftJustified(30, '\0'));
    tag.append(QByteArray(94, '\0'));
    tag.append('\xff');
    mp3.append(tag);
    EXPECT_EQ(get_audio_title(write(QStringLiteral("long.mp3"), mp3)), QStringLiteral("Far Away"));
}

TEST_F(LargeFileTitle, ReadsAnId3v2TagLargerThanTheHead) {
    const QString path = write(QStringLiteral("big_tag.mp3"),
                               fixture_bytes(QStringLiteral("import/02 - No Tag Here.mp3")));
    {
        // The block closes TagLib's handle before the size is checked and the title read back.
        TagLib::MPEG::File file(to_fs_path(path).c_str());
        // The argument makes TagLib create the tag, as this fixture has none; the tag belongs to
        // the file object.
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
        auto* blob = new TagLib::ID3v2::PrivateFrame();
        blob->setOwner("dorravan.test");
        blob->setData(TagLib::ByteVector(200 * 1024, 'x'));
        // The tag takes ownership of the frame here, so it must not be deleted.
        tag->addFrame(blob);
        // The encoding has to be named: TagLib takes a plain char string for Latin-1 and would
        // turn the two bytes of the accented letter into two characters.
        tag->setTitle(TagLib::String("Big Tag \xc3\xa9", TagLib::String::UTF8));
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2));
    }
    ASSERT_GT(QFileInfo(path).size(), 200 * 1024);
    EXPECT_EQ(get_audio_title(path), QString::fromUtf8("Big Tag \xc3\xa9"));
}

TEST_F(LargeFileTitle, ReadsAWavId3ChunkAfterALongDataChunk) {
    const quint32 samples = 300 * 1024;
    QByteArray wav("RIFF");
    // The RIFF size leaves out its own 8-byte heading and counts the rest: 4 for "WAVE", 24 for
    // the fmt chunk with its heading, 8 for the data heading, then the samples, 307236 in all.
    put_u32le(wav, 4 + 24 + 8 + samples);
    wav.append("WAVEfmt ");
    put_u32le(wav, 16);
    wav.append(QByteArray::fromHex("01000100401f0000401f000001000800"));  // PCM, mono, 8 kHz, 8 bit
    wav.append("data");
    put_u32le(wav, samples);
    // Eight-bit WAV samples are unsigned, so 0x80 is the middle value and therefore silence. Their
    // number is even, so the chunk needs no padding byte.
    wav.append(QByteArray(static_cast<qsizetype>(samples), '\x80'));
    const QString path = write(QStringLiteral("long.wav"), wav);
    {
        TagLib::RIFF::WAV::File file(to_fs_path(path).c_str());
        ASSERT_TRUE(file.isValid());
        // The file was written without a tag; saving makes TagLib add an ID3 chunk behind the
        // data, more than 300 KiB into the file.
        file.ID3v2Tag()->setTitle("Tail Chunk");
        ASSERT_TRUE(file.save());
    }
    EXPECT_EQ(get_audio_title(path), QStringLiteral("Tail Chunk"));
}

TEST_F(LargeFileTitle, ReadsAnMp4TitleBehindALargeAtom) {
    const QByteArray m4a = fixture_bytes(QStringLiteral("tags/unicode.m4a"));
    // A box starts with its 4-byte size and the type comes after it, so the box begins 4 bytes
    // before its name. If "moov" is absent the result is -5, which the next check catches.
    const qsizetype moov = m4a.indexOf("moov") - 4;
    ASSERT_GT(moov, 0);
    // A large "free" atom before the movie atom pushes the tags deep into the file.
    QByteArray padded = m4a.left(moov);
    // An atom's size includes its own 8-byte heading: 8 + 512000 gives 512008.
    put_u32be(padded, 8 + 500 * 1024);
    padded.append("free");
    padded.append(QByteArray(500 * 1024, '\0'));
    padded.append(m4a.mid(moov));
    EXPECT_EQ(
        get_audio_title(write(QStringLiteral("deep.m4a"), padded)),
        QString::fromUtf8("\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac"));
}

// An ID3v2 tag of the given version and flags holding `frames`, in front of real MPEG frames.
QByteArray id3v2(char version, char flags, const QByteArray& frames, int padding = 16) {
    // The padding is part of the tag body and is counted in its size; cases that need the last
    // frame to touch the tag's end pass 0.
    QByteArray body = frames + QByteArray(padding, '\0');
    QByteArray tag("ID3");
    tag.append(version);
    tag.append('\0');
    tag.append(flags);
    const auto size = static_cast<quint32>(body.size());
    // The tag size is syncsafe in both 2.3 and 2.4: four bytes of 7 bits each with the top bit
    // clear, not counting the 10-byte header. A body of 300 bytes is 2 * 128 + 44 and is written
    // 00 00 02 2C.
    for (int shift = 21; shift >= 0; shift -= 7) {
        tag.append(static_cast<char>((size >> shift) & 0x7F));
    }
    return tag + body + fixture_bytes(QStringLiteral("import/02 - No Tag Here.mp3"));
}

// One frame; `syncsafe` writes its size as 2.4 wants it.
QByteArray frame(const char* id, const QByteArray& payload, bool syncsafe = true,
                 const char* flags = "\0\0") {
    QByteArray out(id, 4);
    const auto size = static_cast<quint32>(payload.size());
    // The two forms differ only from 128 upwards, so short payloads cannot tell them apart. A
    // payload of 200 bytes is 00 00 01 48 when syncsafe and 00 00 00 C8 when plain. Neither counts
    // the frame's 10-byte heading.
    if (syncsafe) {
        for (int shift = 21; shift >= 0; shift -= 7) {
            out.append(static_cast<char>((size >> shift) & 0x7F));
        }
    } else {
        put_u32be(out, size);
    }
    // The length is given because the flags may be zero bytes, which would otherwise end the
    // string at once.
    out.append(flags, 2);
    return out + payload;
}

QByteArray utf8_text(const char* text) {
    // The leading 3 is the ID3v2 mark for UTF-8 text. The text ends at its first NUL, so payloads
    // with NULs inside are spelled out with an explicit length instead.
    return QByteArray(1, '\3') + QByteArray(text);
}

// The name only labels a failure; the bytes are the whole file, not just its tag.
struct Id3Case {
    const char* name;
    QByteArray bytes;
};

void PrintTo(const Id3Case& c, std::ostream* os) {
    *os << c.name;
}

// Plainly tagged MP3 files have their title found without the full read of the tag; whatever the
// tag, the title is the one the full read gives.
class Id3v2Title : public LargeFileTitle, public ::testing::WithParamInterface<Id3Case> {};

// A case carries no expected title, because the full read supplies it. This checks that the two
// ways agree, while the tables further up check the titles themselves.
TEST_P(Id3v2Title, IsWhatTheFullReadGives) {
    const QString path = write(QStringLiteral("case.mp3"), GetParam().bytes);
    EXPECT_EQ(get_audio_title(path), get_audio_title_by_full_read(to_fs_path(path)));
}

// With its encoding byte this makes a payload of 301 bytes, over the 127 at which plain and
// syncsafe sizes part: 00 00 01 2D against 00 00 02 2D.
const QByteArray kLong(300, 'L');

// The less obvious cases: "plain_size_in_v24" writes 200 as C8, whose top bit a syncsafe byte
// cannot have. "frame_flags" announces a data length, so four bytes holding 5 come before the five
// bytes of text. "truncated" declares 16 * 128 = 2048 bytes of tag but is followed by a 20-byte
// frame and nothing else. "frame_past_the_tag" declares a payload of 8 bytes in a tag with room
// for 5. gtest builds these values while registering the tests, before SetUp, so they can use
// fixtures but not the temporary directory.
INSTANTIATE_TEST_SUITE_P(
    Tags, Id3v2Title,
    ::testing::Values(
        Id3Case{"v24_utf8",
                id3v2(4, 0, frame("TIT2", utf8_text("  Caf\xc3\xa9 \xf0\x9f\x8e\xb5  ")))},
        Id3Case{"v23_latin1", id3v2(3, 0, frame("TIT2", QByteArray("\0Caf\xe9", 5), false))},
        Id3Case{"after_other_frames",
                id3v2(4, 0,
                      frame("TPE1", utf8_text("Artist")) + frame("TALB", utf8_text("A")) +
                          frame("TIT2", utf8_text("Third")))},
        Id3Case{"first_of_two",
                id3v2(4, 0, frame("TIT2", utf8_text("One")) + frame("TIT2", utf8_text("Two")))},
        Id3Case{"several_strings",
                id3v2(4, 0, frame("TIT2", QByteArray("\3\0\0First\0Second\0", 16)))},
        Id3Case{"only_nuls", id3v2(4, 0, frame("TIT2", QByteArray("\3\0\0", 3)))},
        Id3Case{"encoding_byte_only", id3v2(4, 0, frame("TIT2", QByteArray("\3", 1)))},
        Id3Case{"spaces_only", id3v2(3, 0, frame("TIT2", QByteArray("\0   ", 4), false))},
        Id3Case{"no_title_frame", id3v2(4, 0, frame("TPE1", utf8_text("Artist")))},
        Id3Case{"no_padding", id3v2(4, 0, frame("TIT2", utf8_text("Tight")), 0)},
        Id3Case{"utf16", id3v2(3, 0, frame("TIT2", QByteArray("\1\xff\xfeO\0k\0", 7), false))},
        Id3Case{"invalid_utf8", id3v2(4, 0, frame("TIT2", utf8_text("Bad \xc3\x28 \xff")))},
        Id3Case{"long_title_v24", id3v2(4, 0, frame("TIT2", utf8_text(kLong.constData())))},
        Id3Case{"long_title_v23", id3v2(3, 0, frame("TIT2", QByteArray(1, '\0') + kLong, false))},
        Id3Case{"plain_size_in_v24", id3v2(4, 0,
                                           frame("TXXX", QByteArray(200, 'x'), false) +
                                               frame("TIT2", utf8_text("After iTunes")))},
        Id3Case{"unsynchronised_tag", id3v2(4, '\x80', frame("TIT2", utf8_text("Unsync")))},
        Id3Case{"frame_flags",
                id3v2(4, 0, frame("TIT2", QByteArray("\0\0\0\5\3Flag", 9), true, "\0\1"))},
        Id3Case{"lower_case_id",
                id3v2(4, 0, frame("tpe1", utf8_text("x")) + frame("TIT2", utf8_text("Hidden")))},
        Id3Case{"v22", QByteArray("ID3\2\0\0\0\0\0\x14TT2\0\0\4\0Old", 20) +
                           fixture_bytes(QStringLiteral("import/02 - No Tag Here.mp3"))},
        Id3Case{"truncated",
                QByteArray("ID3\4\0\0\0\0\x10\0", 10) + frame("TIT2", utf8_text("Cut short"))},
        Id3Case{"bad_size_byte",
                QByteArray("ID3\4\0\0\0\0\x80\x10TIT2", 14) + QByteArray(200, 'a')},
        Id3Case{
            "frame_past_the_tag",
            id3v2(4, 0, frame("TIT2", utf8_text("Overrun")).left(12) + QByteArray("\0\0\x7f", 3),
                  0)}));

// An M4A file with its title item made by `edit`, read whole in memory without the full read of
// its boxes: the title is still the one the full read gives.
struct Mp4Case {
    const char* name;
    // Called on the open file's tag, between opening and saving.
    std::function<void(TagLib::MP4::Tag&)> edit;
};

void PrintTo(const Mp4Case& c, std::ostream* os) {
    *os << c.name;
}

class Mp4Title : public LargeFileTitle, public ::testing::WithParamInterface<Mp4Case> {};

TEST_P(Mp4Title, IsWhatTheFullReadGives) {
    const QString path =
        write(QStringLiteral("case.m4a"), fixture_bytes(QStringLiteral("tags/unicode.m4a")));
    {
        TagLib::MP4::File file(to_fs_path(path).c_str());
        ASSERT_TRUE(file.isValid());
        GetParam().edit(*file.tag());
        ASSERT_TRUE(file.save());
    }
    // Read only after the block above has closed the file, so these are the bytes TagLib saved.
    const QByteArray saved = file_bytes(path);
    EXPECT_EQ(get_audio_title(path), get_audio_title_by_full_read(to_fs_path(path)));
    // The same file with one box's size broken at each place in turn.
    for (qsizetype at = saved.indexOf("moov") - 4; at >= 0 && at < saved.size(); at += 97) {
        // Each round starts from the saved bytes, so the damage never adds up. In the first byte
        // of a size, 0x00 becomes 0x40 and the box claims a further 1 GiB.
        QByteArray broken = saved;
        broken[at] = static_cast<char>(broken[at] ^ 0x40);
        const QString damaged = write(QStringLiteral("damaged.m4a"), broken);
        // ASSERT ends the run at the first difference instead of repeating it for the positions
        // that follow.
        ASSERT_EQ(get_audio_title(damaged), get_audio_title_by_full_read(to_fs_path(damaged)))
            << "byte " << at;
    }
}

// The key of the MP4 title item starts with the single byte 0xA9, written in octal because an
// octal escape stops after three digits. Latin-1 makes it one character.
const TagLib::String kNam("\251nam", TagLib::String::Latin1);

INSTANTIATE_TEST_SUITE_P(
    Items, Mp4Title,
    ::testing::Values(Mp4Case{"as_is", [](TagLib::MP4::Tag&) {}},
                      Mp4Case{"spaces", [](TagLib::MP4::Tag& t) { t.setTitle("  Spaced  "); }},
                      Mp4Case{"two_values",
                              [](TagLib::MP4::Tag& t) {
                                  TagLib::StringList values;
                                  values.append(TagLib::String("First"));
                                  values.append(TagLib::String("Second"));
                                  t.setItem(kNam, TagLib::MP4::Item(values));
                              }},
                      Mp4Case{"empty", [](TagLib::MP4::Tag& t) { t.setTitle(""); }},
                      Mp4Case{"no_title", [](TagLib::MP4::Tag& t) { t.removeItem(kNam); }},
                      Mp4Case{"emoji", [](TagLib::MP4::Tag& t) {
                                  t.setTitle(TagLib::String("\xf0\x9f\x8e\xb5 Song",
                                                            TagLib::String::UTF8));
                              }}));

// A WMA file whose header does not hold what it declares is damaged: it gets no title, by either
// read, rather than have the tag reader build thousands of attributes from bytes past its end.
struct AsfCase {
    const char* name;
    // Changes the bytes of the WMA fixture in place before they are written out.
    std::function<void(QByteArray&)> damage;
    // True unless stated, so only the intact control case has to set it.
    bool damaged = true;
};

void PrintTo(const AsfCase& c, std::ostream* os) {
    *os << c.name;
}

// Little-endian numbers inside an ASF header.
void set_le(QByteArray& bytes, qsizetype at, quint64 value, int width) {
    for (int i = 0; i < width; ++i) {
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

quint64 le_at(const QByteArray& bytes, qsizetype at, int width) {
    quint64 value = 0;
    // Goes from the last byte to the first, as the last is the most significant. The cast keeps a
    // byte of 0x80 or more from being sign-extended and filling the upper bits with ones.
    for (int i = width - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// These are in the byte order of the file, so they can be searched for directly. An ASF object is
// its 16-byte GUID, an 8-byte size that includes this 24-byte heading, and then its content, which
// is where the offsets 16 and 24 below come from.
const QByteArray kExtendedContentGuid = QByteArray::fromHex("40a4d0d207e3d21197f000a0c95ea850");
const QByteArray kHeaderExtensionGuid = QByteArray::fromHex("b503bf5f2ea9cf118ee300c00c205365");
const QByteArray kContentGuid = QByteArray::fromHex("3326b2758e66cf11a6d900aa0062ce6c");

class AsfTitle : public LargeFileTitle, public ::testing::WithParamInterface<AsfCase> {};

TEST_P(AsfTitle, AHeaderThatDoesNotHoldWhatItDeclaresGivesNoTitle) {
    QByteArray bytes = fixture_bytes(QStringLiteral("tags/unicode.wma"));
    ASSERT_FALSE(bytes.isEmpty());
    GetParam().damage(bytes);
    const QString path = write(QStringLiteral("case.wma"), bytes);
    const std::optional<QString> title = get_audio_title(path);
    // Both reads must agree before either is compared with what the case expects.
    EXPECT_EQ(title, get_audio_title_by_full_read(to_fs_path(path)));
    if (!GetParam().damaged) {
        // The intact file shows that the fixture does have a title, so its absence in the other
        // cases is due to the damage.
        EXPECT_EQ(title, QString::fromUtf8("\xc3\x87ok G\xc3\xbczel \xf0\x9f\x8e\xb5"));
    } else {
        EXPECT_EQ(title, std::nullopt) << title->toStdString();
    }
}

// The first two damaged cases move or add bytes and keep the surrounding sizes in step. The others
// only change one thing: a size of 65535 runs past the header, a size of 0 is below the 24 bytes
// of the heading itself, and cutting the file at 400 bytes leaves the header incomplete.
INSTANTIATE_TEST_SUITE_P(
    Headers, AsfTitle,
    ::testing::Values(
        AsfCase{"intact", [](QByteArray&) {}, /*damaged=*/false},
        // The attribute list moved to the header's end, declaring 65,535 entries in 70 bytes:
        // the reader would still find the title before it.
        AsfCase{"list_past_its_object",
                [](QByteArray& b) {
                    const qsizetype at = b.indexOf(kExtendedContentGuid);
                    const auto size = static_cast<qsizetype>(le_at(b, at + 16, 8));
                    // The header object starts at byte 0, so its size is also the offset of its
                    // end.
                    const auto header_end = static_cast<qsizetype>(le_at(b, 16, 8));
                    QByteArray list = b.mid(at, size);
                    set_le(list, 24, 0xFFFF, 2);
                    b.remove(at, size);
                    // Removing the list moved the header's end back by its size. A 70-byte list in
                    // a 1000-byte header goes back in at 930 and ends at 1000 again, so the
                    // header's own size stays right.
                    b.insert(header_end - size, list);
                }},
        // A list inside the header extension declaring more than it holds.
        AsfCase{"extension_list_past_its_object",
                [](QByteArray& b) {
                    const qsizetype at = b.indexOf(kHeaderExtensionGuid);
                    QByteArray metadata = QByteArray::fromHex("eacbf8c5af5b77488467aa8c44fa4cca");
                    metadata.append(QByteArray(8, '\0'));
                    metadata.append("\xff\xff", 2);
                    // Set once the object is complete: 16 + 8 + 2 makes 26 bytes, none of them an
                    // entry, although the count says 65535.
                    set_le(metadata, 16, static_cast<quint64>(metadata.size()), 8);
                    // The extension has 46 bytes of fixed fields, the last four being the length
                    // of its data, so the new object becomes the first thing in that data.
                    b.insert(at + 46, metadata);
                    // The extension, its data length at 42 and the whole header all take the 26
                    // new bytes into account, which leaves the entry count as the false number.
                    set_le(b, at + 16, le_at(b, at + 16, 8) + metadata.size(), 8);
                    set_le(b, at + 42, static_cast<quint64>(metadata.size()), 4);
                    set_le(b, 16, le_at(b, 16, 8) + metadata.size(), 8);
                }},
        AsfCase{"object_past_the_header",
                [](QByteArray& b) { set_le(b, b.indexOf(kContentGuid) + 16, 0xFFFF, 8); }},
        AsfCase{"object_smaller_than_its_heading",
                [](QByteArray& b) { set_le(b, b.indexOf(kExtendedContentGuid) + 16, 0, 8); }},
        AsfCase{"header_past_the_end", [](QByteArray& b) { b.truncate(400); }}));

TEST(Id3v2Title, EveryFixtureGivesWhatTheFullReadGives) {
    int files = 0;
    QDirIterator it(fixture_path(QStringLiteral("library")), QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        ++files;
        EXPECT_EQ(get_audio_title(path), get_audio_title_by_full_read(to_fs_path(path)))
            << path.toStdString();
    }
    // A wrong or empty fixture directory would otherwise pass without comparing anything.
    EXPECT_GT(files, 0);
}

TEST(DuplicateTitles, EachSharedTitleOnceInTheOrderOfItsFirstTrack) {
    struct Case {
        const char* label;
        std::vector<QString> titles;
        // The spelling expected is that of the first track with the title, in the order of those
        // first tracks. In B, A, C, A, B the A repeats first, yet B leads because it appeared
        // first.
        std::vector<QString> shared;
    };
    const QString a = QStringLiteral("A"), b = QStringLiteral("B"), c = QStringLiteral("C");
    const Case cases[] = {
        {"none", {a, b, c}, {}},
        {"two pairs", {b, a, c, a, b}, {b, a}},
        {"three of one", {a, a, a}, {a}},
        {"case differs: alike on a card", {a, b, QStringLiteral("a")}, {a}},
        {"accent composed or not",
         {QStringLiteral("Caf\u00e9"), QStringLiteral("CAFE\u0301")},
         {QStringLiteral("Caf\u00e9")}},
        {"empty titles are no titles", {QString(), QString(), a}, {}},
        {"empty list", {}, {}},
    };
    for (const Case& test : cases) {
        // Adds the label to any failure, as the cases share one assertion.
        SCOPED_TRACE(test.label);
        TrackList tracks;
        for (const QString& title : test.titles) {
            // The path is made up from the title and no file is created, so tracks with the same
            // title also have the same path here.
            tracks.push_back({QStringLiteral("/m/") + title + QStringLiteral(".mp3"), title});
        }
        EXPECT_EQ(duplicate_titles(tracks), test.shared);
    }
}

}  // namespace
