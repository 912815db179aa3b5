#include "library/titles.h"

#include "common/native_path.h"

#include <QHash>

#include <QFile>
#include <QRegularExpression>

#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/asftag.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tdebuglistener.h>
#include <taglib/taglib.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tiostream.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>

namespace {

// Unicode \d and \s: a track number in Arabic-Indic digits or a no-break space counts too.
QRegularExpression unicode_regex(const QString& pattern) {
    QRegularExpression re(pattern, QRegularExpression::UseUnicodePropertiesOption);
    re.optimize();
    return re;
}

// Removes the match at the very start of `text`, if any.
void remove_leading(QString& text, const QRegularExpression& re) {
    const QRegularExpressionMatch m = re.match(text);
    if (m.hasMatch()) {
        text.remove(0, m.capturedLength());
    }
}

}  // namespace

QString clean_filename(const QString& file_name) {
    // One set per thread: titles are worked out on the import's worker threads.
    thread_local const QRegularExpression key_prefix =
        unicode_regex(QStringLiteral("^\\d+[A-Z]{1,2}\\s*-\\s*\\d+(\\s*-\\s*)?"));
    thread_local const QRegularExpression number_key_prefix =
        unicode_regex(QStringLiteral("^\\d+\\s*-\\s*\\d+[A-Z]{1,2}(\\s*-\\s*)?"));
    thread_local const QRegularExpression track_number =
        unicode_regex(QStringLiteral("^\\d+[\\s.-]+"));
    thread_local const QRegularExpression brackets =
        unicode_regex(QStringLiteral("\\[.*?\\]|\\(.*?\\)"));

    // 1. The extension goes, unless only dots stand before the last dot (".mp3" stays whole).
    QString text = file_name;
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) {
        bool only_dots = true;
        for (qsizetype i = 0; i < dot && only_dots; ++i) {
            only_dots = text[i] == QLatin1Char('.');
        }
        if (!only_dots) {
            text.truncate(dot);
        }
    }
    // QString::trimmed removes exactly the Unicode white space, the no-break space included.
    text = text.trimmed();
    // 2.-4. DJ key and track-number prefixes: "8A - 124 - ", "124 - 8A - ", "03. ".
    remove_leading(text, key_prefix);
    remove_leading(text, number_key_prefix);
    remove_leading(text, track_number);
    // 5. "Artist - Title": keep what follows the first separator.
    const qsizetype sep = text.indexOf(QStringLiteral(" - "));
    if (sep >= 0) {
        text.remove(0, sep + 3);
    }
    // 6. "(Radio Edit)", "[Extended]"; brackets do not nest.
    text.remove(brackets);
    // 7.
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    return text.trimmed();
}

namespace {

class SilentTagLibListener final : public TagLib::DebugListener {
public:
    void printMessage(const TagLib::String&) override {}
};

void silence_taglib() {
    static std::once_flag once;
    std::call_once(once, [] {
        static SilentTagLibListener listener;
        TagLib::setDebugListener(&listener);
    });
}

QString to_qstring(const TagLib::String& s) {
    return QString::fromStdWString(s.toWString());
}

// The value's first element, trimmed; a list without elements is a failure: no title.
std::optional<QString> first_trimmed(const TagLib::StringList& values) {
    if (values.isEmpty()) {
        return std::nullopt;
    }
    return to_qstring(values.front()).trimmed();
}

// nullopt in `.first` when the tag holds no "TIT2" frame (the key is absent).
std::pair<bool, std::optional<QString>> id3v2_title(const TagLib::ID3v2::Tag* tag) {
    if (tag == nullptr) {
        return {false, std::nullopt};
    }
    const TagLib::ID3v2::FrameListMap& frames = tag->frameListMap();
    const auto it = frames.find("TIT2");
    if (it == frames.end() || it->second.isEmpty()) {
        return {false, std::nullopt};
    }
    const TagLib::ID3v2::Frame* frame = it->second.front();
    if (const auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frame)) {
        return {true, first_trimmed(text->fieldList())};
    }
    return {true, to_qstring(frame->toString()).trimmed()};
}

// Field names are stored upper-cased by the reader, so "title" in any case is found.
std::optional<QString> xiph_title(const TagLib::Ogg::XiphComment* xiph) {
    const TagLib::Ogg::FieldListMap& fields = xiph->fieldListMap();
    const auto it = fields.find("TITLE");
    if (it == fields.end()) {
        return std::nullopt;
    }
    return first_trimmed(it->second);
}

#if TAGLIB_MAJOR_VERSION >= 2
using StreamOffset = TagLib::offset_t;
using StreamStart = TagLib::offset_t;
using StreamSize = std::size_t;
#else
using StreamOffset = long;
using StreamStart = unsigned long;
using StreamSize = unsigned long;
#endif

// A read-only file for the tag reader that answers from two windows of the file kept in memory:
// its head (where ID3v2, the Ogg comment and most MP4 tags live) and the last region read elsewhere
// (the ID3v1 at the end, an atom or chunk header far into the file). The reader seeks and asks for
// a few bytes dozens of times per file; answering from memory turns that into a handful of system
// calls per file, which is what makes an import of thousands of files quick.
//
// The windows live in buffers of the calling thread, reused from file to file: one stream per
// thread at a time.
class WindowedFileStream final : public TagLib::IOStream {
public:
    explicit WindowedFileStream(const std::filesystem::path& path) : path_(path) {
        file_.rdbuf()->pubsetbuf(nullptr, 0);  // the windows are the buffer
        file_.open(path, std::ios::binary);
        if (!file_.is_open()) {
            return;
        }
        head_.size = read_at(0, head_buffer(), kHeadSize);
        if (head_.size < kHeadSize) {
            length_ = static_cast<StreamOffset>(head_.size);
        } else {
            const auto end = file_.rdbuf()->pubseekoff(0, std::ios::end, std::ios::in);
            file_pos_ = -1;
            length_ =
                end < 0 ? static_cast<StreamOffset>(head_.size) : static_cast<StreamOffset>(end);
        }
    }

    // The file's first bytes, as read at the open (the whole file when it is small).
    const char* head() const { return head_.data; }
    std::size_t head_size() const { return head_.size; }
    bool head_is_whole_file() const { return isOpen() && length_ == StreamOffset(head_.size); }

    TagLib::FileName name() const override { return path_.c_str(); }
    bool readOnly() const override { return true; }
    bool isOpen() const override { return file_.is_open(); }
    StreamOffset tell() const override { return pos_; }
    StreamOffset length() override { return length_; }
    void clear() override {}
    void writeBlock(const TagLib::ByteVector&) override {}
    void insert(const TagLib::ByteVector&, StreamStart, StreamSize) override {}
    void removeBlock(StreamStart, StreamSize) override {}
    void truncate(StreamOffset) override {}

    void seek(StreamOffset offset, Position from) override {
        const StreamOffset base = from == Beginning ? 0 : from == Current ? pos_ : length_;
        if (base + offset >= 0) {
            pos_ = base + offset;
        }
    }

    TagLib::ByteVector readBlock(StreamSize wanted) override {
        if (!isOpen() || pos_ >= length_ || wanted == 0) {
            return {};
        }
        const auto size = static_cast<std::size_t>(
            std::min<StreamOffset>(static_cast<StreamOffset>(wanted), length_ - pos_));
        TagLib::ByteVector out;
        if (!from_window(head_, size, out) && !from_window(other_, size, out)) {
            if (size >= kChunkSize) {
                out.resize(static_cast<unsigned int>(size));
                out.resize(static_cast<unsigned int>(read_at(pos_, out.data(), size)));
            } else {
                // Near the end, take the chunk that ends at the end: tags there are found by
                // reading backwards from it.
                other_.start = std::max<StreamOffset>(
                    0,
                    std::min<StreamOffset>(pos_, length_ - static_cast<StreamOffset>(kChunkSize)));
                other_.data = chunk_buffer();
                other_.size = read_at(other_.start, chunk_buffer(), kChunkSize);
                if (!from_window(other_, size, out)) {
                    return {};
                }
            }
        }
        pos_ += static_cast<StreamOffset>(out.size());
        return out;
    }

private:
    static constexpr std::size_t kHeadSize = 64 * 1024;
    static constexpr std::size_t kChunkSize = 16 * 1024;

    struct Window {
        StreamOffset start = 0;
        const char* data = nullptr;
        std::size_t size = 0;
    };

    static char* head_buffer() {
        thread_local std::unique_ptr<char[]> buffer(new char[kHeadSize]);
        return buffer.get();
    }
    static char* chunk_buffer() {
        thread_local std::unique_ptr<char[]> buffer(new char[kChunkSize]);
        return buffer.get();
    }

    bool from_window(const Window& w, std::size_t size, TagLib::ByteVector& out) const {
        if (w.data == nullptr || pos_ < w.start ||
            pos_ + static_cast<StreamOffset>(size) > w.start + static_cast<StreamOffset>(w.size)) {
            return false;
        }
        out.setData(w.data + (pos_ - w.start), static_cast<unsigned int>(size));
        return true;
    }

    // Reads up to `size` bytes at `start` into `into`; returns how many were read.
    std::size_t read_at(StreamOffset start, char* into, std::size_t size) {
        file_.clear();
        if (start != file_pos_ && file_.rdbuf()->pubseekpos(start, std::ios::in) < 0) {
            file_pos_ = -1;
            return 0;
        }
        file_.read(into, static_cast<std::streamsize>(size));
        const auto got = static_cast<std::size_t>(std::max<std::streamsize>(file_.gcount(), 0));
        file_.clear();
        file_pos_ = start + static_cast<StreamOffset>(got);
        return got;
    }

    std::filesystem::path path_;
    std::ifstream file_;
    StreamOffset file_pos_ = 0;  // where the open file stands; -1 when not known
    StreamOffset length_ = 0;
    StreamOffset pos_ = 0;
    Window head_{0, head_buffer(), 0};
    Window other_;
};

// What the quick read of a tag makes of a file: a title, no title, or (as made by {}) undecided,
// left to the tag reader.
struct QuickTitle {
    bool decided = false;
    std::optional<QString> title;
};

std::uint32_t big_endian(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

// The title of an MP3 file whose ID3v2.3 or 2.4 tag at the start is plainly laid out (no flags on
// the tag or on any frame up to the title, whole within the first bytes read), found without the
// tag reader building the whole tag: the first TIT2 frame's first non-empty string, decoded by
// the tag reader's own string type, as the full read gives it. Anything less plain is left to the
// full read. Most MP3 files are tagged this way, and this is most of an import's time.
bool frame_id(const unsigned char* id) {
    for (int i = 0; i < 4; ++i) {
        if (!((id[i] >= 'A' && id[i] <= 'Z') || (id[i] >= '0' && id[i] <= '9'))) {
            return false;
        }
    }
    return true;
}

QuickTitle quick_id3v2_title(const char* head, std::size_t head_size) {
    const auto* h = reinterpret_cast<const unsigned char*>(head);
    if (head_size < 10 || h[0] != 'I' || h[1] != 'D' || h[2] != '3' || (h[3] != 3 && h[3] != 4) ||
        h[5] != 0 || ((h[6] | h[7] | h[8] | h[9]) & 0x80) != 0) {
        return {};
    }
    const bool v4 = h[3] == 4;
    const std::size_t tag_size = (std::size_t(h[6]) << 21) | (std::size_t(h[7]) << 14) |
                                 (std::size_t(h[8]) << 7) | std::size_t(h[9]);
    if (tag_size <= 10 || 10 + tag_size > head_size) {
        return {};
    }
    const unsigned char* frames = h + 10;
    std::size_t pos = 0;
    while (pos < tag_size - 10) {
        const unsigned char* f = frames + pos;
        if (f[0] == 0) {
            // Padding: the tag holds no title frame.
            return {true, std::nullopt};
        }
        if (!frame_id(f)) {
            return {};
        }
        if (v4 && ((f[4] | f[5] | f[6] | f[7]) & 0x80) != 0) {
            return {};
        }
        const std::size_t size = v4 ? (std::size_t(f[4]) << 21) | (std::size_t(f[5]) << 14) |
                                          (std::size_t(f[6]) << 7) | std::size_t(f[7])
                                    : std::size_t(big_endian(f + 4));
        if (f[8] != 0 || f[9] != 0 || size == 0 || pos + 10 + size > tag_size) {
            return {};
        }
        // Some taggers write 2.4 frame sizes as plain integers, and the reader then guesses the
        // size from where the next frame starts: leave those to it.
        if (v4 && size > 127 &&
            (pos + 10 + size + 4 > tag_size || !frame_id(frames + pos + 10 + size))) {
            return {};
        }
        if (f[0] == 'T' && f[1] == 'I' && f[2] == 'T' && f[3] == '2') {
            const unsigned char* field = f + 10;
            if (size < 2) {
                return {true, std::nullopt};
            }
            const unsigned char encoding = field[0];
            if (encoding != 0 && encoding != 3) {
                return {};
            }
            // The strings after the encoding byte, trailing NULs dropped, split at each NUL.
            std::size_t end = size - 1;
            while (end > 0 && field[end] == 0) {
                --end;
            }
            std::size_t start = 1;
            while (start <= end) {
                std::size_t stop = start;
                while (stop <= end && field[stop] != 0) {
                    ++stop;
                }
                if (stop > start) {
                    const TagLib::ByteVector text(reinterpret_cast<const char*>(field + start),
                                                  static_cast<unsigned int>(stop - start));
                    return {true,
                            to_qstring(TagLib::String(text, encoding == 0 ? TagLib::String::Latin1
                                                                          : TagLib::String::UTF8))
                                .trimmed()};
                }
                start = stop + 1;
            }
            return {true, std::nullopt};
        }
        pos += 10 + size;
    }
    return {true, std::nullopt};
}

// An MP4 file held whole in memory whose boxes nest plainly: every box at least a header long,
// inside its parent, and the children of each box the reader descends into filling it exactly.
// Its "moov/udta/meta/ilst" is found the way the reader finds it (the first box of each name).
class Mp4Boxes {
public:
    explicit Mp4Boxes(const unsigned char* data) : data_(data) {}

    // Whether the boxes in [begin, end) nest plainly; `ilst_` is noted on the way.
    bool plain(std::size_t begin, std::size_t end, int depth, const char* path) {
        if (depth > 32) {
            return false;
        }
        while (begin < end) {
            if (end - begin < 8) {
                return false;
            }
            const std::size_t size = big_endian(data_ + begin);
            const unsigned char* name = data_ + begin + 4;
            if (size < 8 || size > end - begin) {
                return false;
            }
            for (int i = 0; i < 4; ++i) {
                if (name[i] < 0x20) {
                    return false;
                }
            }
            std::size_t payload = begin + 8;
            const std::size_t box_end = begin + size;
            const auto is = [name](const char* n) { return std::memcmp(name, n, 4) == 0; };
            if (is("meta")) {
                // A full box: four bytes of version and flags, then its children.
                if (box_end - payload < 12 || big_endian(data_ + payload) != 0 ||
                    std::memcmp(data_ + payload + 8, "hdlr", 4) != 0) {
                    return false;
                }
                payload += 4;
            } else if (is("stsd")) {
                payload += 8;
                if (payload > box_end) {
                    return false;
                }
            }
            static const char* const containers[] = {"moov", "udta", "mdia", "meta", "ilst", "stbl",
                                                     "minf", "moof", "traf", "trak", "stsd"};
            bool container = false;
            for (const char* c : containers) {
                container = container || is(c);
            }
            // The first box of each name on the tag's path is the one the reader takes.
            const char* next = nullptr;
            if (path != nullptr &&
                std::strncmp(path, reinterpret_cast<const char*>(name), 4) == 0) {
                if (seen_on_path_[depth]) {
                    next = nullptr;
                } else {
                    seen_on_path_[depth] = true;
                    next = path[4] == '/' ? path + 5 : nullptr;
                    if (path[4] == '\0') {
                        ilst_begin_ = payload;
                        ilst_end_ = box_end;
                        has_ilst_ = true;
                    }
                }
            }
            if (container && !plain(payload, box_end, depth + 1, next)) {
                return false;
            }
            has_moov_ = has_moov_ || (depth == 0 && is("moov"));
            begin = box_end;
        }
        return true;
    }

    QuickTitle title() const {
        if (!has_moov_) {
            return {};
        }
        if (!has_ilst_) {
            return {};
        }
        // The title item: its "data" boxes, each of UTF-8 text (type 1).
        std::optional<QString> found;
        for (std::size_t at = ilst_begin_; at < ilst_end_;) {
            const std::size_t size = big_endian(data_ + at);
            if (std::memcmp(data_ + at + 4, "\xa9nam", 4) == 0) {
                if (found) {
                    return {};
                }
                const std::size_t end = at + size;
                std::size_t d = at + 8;
                if (d == end) {
                    return {};
                }
                while (d < end) {
                    if (end - d < 16) {
                        return {};
                    }
                    const std::size_t length = big_endian(data_ + d);
                    if (length < 16 || length > end - d ||
                        std::memcmp(data_ + d + 4, "data", 4) != 0 ||
                        big_endian(data_ + d + 8) != 1) {
                        return {};
                    }
                    if (!found) {
                        const TagLib::ByteVector text(reinterpret_cast<const char*>(data_ + d + 16),
                                                      static_cast<unsigned int>(length - 16));
                        found = to_qstring(TagLib::String(text, TagLib::String::UTF8)).trimmed();
                    }
                    d += length;
                }
            }
            at += size;
        }
        return {true, found};
    }

private:
    const unsigned char* data_;
    bool seen_on_path_[34] = {};
    bool has_moov_ = false;
    bool has_ilst_ = false;
    std::size_t ilst_begin_ = 0;
    std::size_t ilst_end_ = 0;
};

bool has_extension(const std::filesystem::path& path, const char* lower_ext) {
    const auto& name = path.native();
    const std::size_t length = std::strlen(lower_ext);
    if (name.size() < length + 1 || name[name.size() - length - 1] != '.') {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        auto c = name[name.size() - length + i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<decltype(c)>(c - 'A' + 'a');
        }
        if (c != static_cast<decltype(c)>(lower_ext[i])) {
            return false;
        }
    }
    return true;
}

// An ASF header's objects, read through the stream. The tag reader builds every attribute that a
// list in the header declares, whether or not the bytes are there: a 1 KB file that declares tens
// of thousands of them costs it a quarter of a second and tens of megabytes, and a few such files
// hold up an import. A header that does not hold what it declares is damaged, so its file gets no
// title and is named by its file name.
class AsfHeader {
public:
    explicit AsfHeader(WindowedFileStream& stream) : stream_(stream) {}

    // Whether the file is ASF and its header holds: the header lies within the file, its objects
    // nest in it, and every list of attributes has room for the entries it declares.
    bool holds() {
        const TagLib::ByteVector head = read(0, 30);
        if (!is(head, 0, kHeader)) {
            return false;
        }
        const std::uint64_t size = little_endian(head, 16, 8);
        if (size < 30 || size > static_cast<std::uint64_t>(stream_.length())) {
            return false;
        }
        return objects_hold(30, size, little_endian(head, 24, 4), /*in_extension=*/false);
    }

    static bool starts_as_asf(const WindowedFileStream& stream) {
        return stream.head_size() >= 16 && std::memcmp(stream.head(), kHeader, 16) == 0;
    }

private:
    static constexpr const char* kHeader =
        "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C";
    static constexpr const char* kHeaderExtension =
        "\xB5\x03\xBF\x5F\x2E\xA9\xCF\x11\x8E\xE3\x00\xC0\x0C\x20\x53\x65";
    static constexpr const char* kExtendedContentDescription =
        "\x40\xA4\xD0\xD2\x07\xE3\xD2\x11\x97\xF0\x00\xA0\xC9\x5E\xA8\x50";
    static constexpr const char* kMetadata =
        "\xEA\xCB\xF8\xC5\xAF\x5B\x77\x48\x84\x67\xAA\x8C\x44\xFA\x4C\xCA";
    static constexpr const char* kMetadataLibrary =
        "\x94\x1C\x23\x44\x98\x94\xD1\x49\xA1\x41\x1D\x13\x4E\x45\x70\x54";

    // The smallest entry of each list: name length, type and value length; the header extension's
    // lists add a stream number and a wider value length.
    static constexpr std::uint64_t kSmallestEntry = 6;
    static constexpr std::uint64_t kSmallestExtensionEntry = 12;

    // The `count` objects in [begin, end), or, with no count, objects that fill it exactly.
    bool objects_hold(std::uint64_t begin, std::uint64_t end, std::optional<std::uint64_t> count,
                      bool in_extension) {
        std::uint64_t at = begin;
        for (std::uint64_t i = 0; count ? i < *count : at < end; ++i) {
            if (end - at < 24) {
                return false;
            }
            const TagLib::ByteVector object = read(at, 26);
            const std::uint64_t size = little_endian(object, 16, 8);
            if (size < 24 || size > end - at) {
                return false;
            }
            const std::uint64_t payload = size - 24;
            const auto list_holds = [&](std::uint64_t smallest) {
                return payload >= 2 && little_endian(object, 24, 2) * smallest <= payload - 2;
            };
            if (!in_extension && is(object, 0, kExtendedContentDescription) &&
                !list_holds(kSmallestEntry)) {
                return false;
            }
            if (in_extension && (is(object, 0, kMetadata) || is(object, 0, kMetadataLibrary)) &&
                !list_holds(kSmallestExtensionEntry)) {
                return false;
            }
            if (!in_extension && is(object, 0, kHeaderExtension)) {
                // 18 reserved bytes, then the size of the objects it holds.
                if (payload < 22) {
                    return false;
                }
                const std::uint64_t inner = little_endian(read(at + 24 + 18, 4), 0, 4);
                if (inner > payload - 22 ||
                    !objects_hold(at + 46, at + 46 + inner, std::nullopt, /*in_extension=*/true)) {
                    return false;
                }
            }
            at += size;
        }
        return true;
    }

    TagLib::ByteVector read(std::uint64_t at, unsigned int size) {
        stream_.seek(static_cast<StreamOffset>(at), TagLib::IOStream::Beginning);
        return stream_.readBlock(size);
    }

    static bool is(const TagLib::ByteVector& bytes, unsigned int at, const char* guid) {
        return bytes.size() >= at + 16 && std::memcmp(bytes.data() + at, guid, 16) == 0;
    }

    // The value of `width` bytes at `at`, least significant first; 0 when they are not all there.
    static std::uint64_t little_endian(const TagLib::ByteVector& bytes, unsigned int at,
                                       unsigned int width) {
        if (bytes.size() < at + width) {
            return 0;
        }
        std::uint64_t value = 0;
        for (unsigned int i = width; i-- > 0;) {
            value = (value << 8) | static_cast<unsigned char>(bytes.data()[at + i]);
        }
        return value;
    }

    WindowedFileStream& stream_;
};

QuickTitle quick_title(const std::filesystem::path& path, const WindowedFileStream& stream) {
    if (has_extension(path, "mp3")) {
        return quick_id3v2_title(stream.head(), stream.head_size());
    }
    if ((has_extension(path, "m4a") || has_extension(path, "mp4")) && stream.head_is_whole_file()) {
        const auto* data = reinterpret_cast<const unsigned char*>(stream.head());
        Mp4Boxes boxes(data);
        if (!boxes.plain(0, stream.head_size(), 0, "moov/udta/meta/ilst")) {
            return {};
        }
        return boxes.title();
    }
    return {};
}

std::optional<QString> read_title(const std::filesystem::path& file_path, bool quick = true) {
    // The reader picks the format itself; audio properties are not needed for a title.
    WindowedFileStream stream(file_path);
    if (!stream.isOpen()) {
        return std::nullopt;
    }
    if ((has_extension(file_path, "wma") || has_extension(file_path, "asf")) &&
        AsfHeader::starts_as_asf(stream)) {
        if (!AsfHeader(stream).holds()) {
            return std::nullopt;
        }
        stream.seek(0, TagLib::IOStream::Beginning);
    }
    if (quick) {
        QuickTitle q = quick_title(file_path, stream);
        if (q.decided) {
            return std::move(q.title);
        }
    }
    const TagLib::FileRef ref(&stream, /*readAudioProperties=*/false);
    TagLib::File* file = ref.file();
    if (file == nullptr || !file->isValid()) {
        return std::nullopt;
    }
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        if (mpeg->hasID3v2Tag()) {
            auto [found, title] = id3v2_title(mpeg->ID3v2Tag());
            if (found) {
                return title;
            }
            return std::nullopt;
        }
        // A file with only an ID3v1 tag: its title serves as the title frame would.
        if (mpeg->hasID3v1Tag()) {
            const QString title = to_qstring(mpeg->ID3v1Tag()->title()).trimmed();
            if (!title.isEmpty()) {
                return title;
            }
        }
        return std::nullopt;
    }
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        if (wav->hasID3v2Tag()) {
            return id3v2_title(wav->ID3v2Tag()).second;
        }
        return std::nullopt;
    }
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
        const TagLib::String name_key("\251nam", TagLib::String::Latin1);
        const TagLib::MP4::Tag* tag = mp4->tag();
        if (tag == nullptr || !tag->contains(name_key)) {
            return std::nullopt;
        }
        return first_trimmed(tag->item(name_key).toStringList());
    }
    if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
        if (aiff->hasID3v2Tag()) {
            return id3v2_title(aiff->tag()).second;
        }
        return std::nullopt;
    }
    // FLAC: its Vorbis comment, else an ID3v2 tag that some taggers put in front.
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        if (flac->hasXiphComment()) {
            return xiph_title(flac->xiphComment());
        }
        if (flac->hasID3v2Tag()) {
            return id3v2_title(flac->ID3v2Tag()).second;
        }
        return std::nullopt;
    }
    // WMA: the title of the content description.
    if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file)) {
        // An absent title and an empty one read the same here; either gives no title.
        const TagLib::ASF::Tag* tag = asf->tag();
        if (tag == nullptr || tag->title().isEmpty()) {
            return std::nullopt;
        }
        return to_qstring(tag->title()).trimmed();
    }
    // Ogg Vorbis, Opus (and the other Ogg codecs).
    if (const auto* xiph = dynamic_cast<const TagLib::Ogg::XiphComment*>(file->tag())) {
        return xiph_title(xiph);
    }
    return std::nullopt;
}

}  // namespace

std::optional<QString> get_audio_title(const std::filesystem::path& file_path, bool tag_reader_ok) {
    if (!tag_reader_ok) {
        return std::nullopt;
    }
    silence_taglib();
    try {
        return read_title(file_path);
    } catch (...) {
        // A damaged file must never end the import: it just has no title.
        return std::nullopt;
    }
}

std::optional<QString> get_audio_title_by_full_read(const std::filesystem::path& file_path) {
    silence_taglib();
    try {
        return read_title(file_path, /*quick=*/false);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QString> get_audio_title(const QString& file_path, bool tag_reader_ok) {
    return get_audio_title(to_fs_path(file_path), tag_reader_ok);
}

QString track_title(const std::filesystem::path& file_path, const QString& file_name,
                    bool tag_reader_ok) {
    std::optional<QString> tagged = get_audio_title(file_path, tag_reader_ok);
    if (tagged && !tagged->isEmpty()) {
        return *tagged;
    }
    return clean_filename(file_name);
}

std::vector<QString> duplicate_titles(const TrackList& tracks) {
    // Cards print titles in capitals: titles that differ only in case or in how an accent is
    // encoded look the same there, so they count as shared.
    auto as_printed = [](const QString& title) {
        return title.toUpper().normalized(QString::NormalizationForm_C);
    };
    QHash<QString, int> counts;
    for (const TrackRecord& track : tracks) {
        if (!track.title.isEmpty()) {
            ++counts[as_printed(track.title)];
        }
    }
    std::vector<QString> shared;
    for (const TrackRecord& track : tracks) {
        const QString key = as_printed(track.title);
        if (counts.value(key) > 1) {
            shared.push_back(track.title);
            counts.remove(key);
        }
    }
    return shared;
}
