#include "library/library_store.h"

#include "common/ascii_json.h"

using nlohmann::ordered_json;

namespace {

std::string utf8(const QString& s) {
    const QByteArray bytes = s.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

ordered_json library_to_json(const GameLibrary& library) {
    ordered_json document = ordered_json::object();
    for (const auto& [name, tracks] : library.games()) {
        ordered_json list = ordered_json::array();
        if (tracks) {
            list.get_ref<ordered_json::array_t&>().reserve(tracks->size());
            for (const TrackRecord& track : *tracks) {
                ordered_json record = ordered_json::object();
                record["file"] = utf8(track.file);
                record["title"] = utf8(track.title);
                if (track.extra_members) {
                    ordered_json extra = ordered_json::parse("{" + *track.extra_members + "}");
                    for (auto it = extra.begin(); it != extra.end(); ++it) {
                        record[it.key()] = std::move(it.value());
                    }
                }
                list.push_back(std::move(record));
            }
        }
        document[utf8(name)] = std::move(list);
    }
    return document;
}

namespace {

// Written straight from the library with the stores' own string writer: the same bytes as
// to_ascii_json(library_to_json(library)), without a document in between.
void append_library_json(std::string& out, const GameLibrary& library) {
    std::size_t estimate = 2;
    for (const auto& [name, tracks] : library.games()) {
        estimate += static_cast<std::size_t>(name.size()) + 8;
        if (tracks) {
            for (const TrackRecord& t : *tracks) {
                estimate += static_cast<std::size_t>(t.file.size() + t.title.size()) + 32 +
                            t.extra_members_text().size();
            }
        }
    }
    out.reserve(out.size() + estimate + estimate / 8);
    const auto append_string = [&out](const QString& s) {
        append_ascii_json_string(out, QStringView(s));
    };
    out += '{';
    bool first_game = true;
    for (const auto& [name, tracks] : library.games()) {
        if (!first_game) {
            out += ", ";
        }
        first_game = false;
        append_string(name);
        out += ": [";
        bool first_track = true;
        for (const TrackRecord& t : tracks ? *tracks : TrackList{}) {
            if (!first_track) {
                out += ", ";
            }
            first_track = false;
            out += "{\"file\": ";
            append_string(t.file);
            out += ", \"title\": ";
            append_string(t.title);
            if (t.extra_members) {
                out += ", ";
                out += *t.extra_members;
            }
            out += '}';
        }
        out += ']';
    }
    out += '}';
}

}  // namespace

QByteArray library_file_bytes(const GameLibrary& library) {
    std::string out;
    append_library_json(out, library);
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

namespace {

// Reads the library file's JSON as it is parsed, into the library itself: a document of tens of
// thousands of records is never built. The file must be an object of arrays of records holding the
// strings "file" and "title"; a record's other members, of any type, are kept as they are for the
// next save. Anything else stops the parse.
// The JSON value's destructor frees nested values through a stack it allocates, which the checker
// counts as a throw out of this class's destructor; it frees only small unknown members here.
// NOLINTNEXTLINE(bugprone-exception-escape)
class LibraryReader final : public nlohmann::json_sax<ordered_json> {
public:
    GameLibrary library;

    bool null() override { return extra_value(nullptr); }
    bool boolean(bool value) override { return extra_value(value); }
    bool number_integer(number_integer_t value) override { return extra_value(value); }
    bool number_unsigned(number_unsigned_t value) override { return extra_value(value); }
    bool number_float(number_float_t value, const string_t&) override { return extra_value(value); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override {
        if (state_ == State::Extra) {
            return extra_open(ordered_json::object());
        }
        if (state_ == State::Start) {
            state_ = State::Games;
            return true;
        }
        if (state_ == State::Tracks) {
            state_ = State::Record;
            field_ = nullptr;
            has_file_ = has_title_ = false;
            record_ = {};
            extra_text_.clear();
            return true;
        }
        return false;
    }
    bool key(string_t& name) override {
        if (state_ == State::Extra) {
            extra_key_ = std::move(name);
            return true;
        }
        if (state_ == State::Games) {
            game_ = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
            return true;
        }
        if (state_ == State::Record && field_ == nullptr) {
            if (name == "file") {
                field_ = &record_.file;
                has_file_ = true;
            } else if (name == "title") {
                field_ = &record_.title;
                has_title_ = true;
            } else {
                // A member of a newer version: its value is taken whole, whatever its type.
                state_ = State::Extra;
                extra_text_ += extra_text_.empty() ? "" : ", ";
                append_ascii_json_string(extra_text_, std::string_view(name));
                extra_text_ += ": ";
            }
            return true;
        }
        return false;
    }
    bool string(string_t& value) override {
        if (state_ == State::Extra) {
            return extra_value(std::move(value));
        }
        if (state_ != State::Record || field_ == nullptr) {
            return false;
        }
        *field_ = QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
        field_ = nullptr;
        return true;
    }
    bool end_object() override {
        if (state_ == State::Extra) {
            return extra_close();
        }
        if (state_ == State::Record && field_ == nullptr && has_file_ && has_title_) {
            if (!extra_text_.empty()) {
                record_.extra_members = std::make_shared<const std::string>(extra_text_);
            }
            tracks_->push_back(std::move(record_));
            state_ = State::Tracks;
            return true;
        }
        if (state_ == State::Games) {
            state_ = State::Done;
            return true;
        }
        return false;
    }
    bool start_array(std::size_t) override {
        if (state_ == State::Extra) {
            return extra_open(ordered_json::array());
        }
        if (state_ != State::Games) {
            return false;
        }
        state_ = State::Tracks;
        tracks_ = std::make_shared<TrackList>();
        return true;
    }
    bool end_array() override {
        if (state_ == State::Extra) {
            return extra_close();
        }
        if (state_ != State::Tracks) {
            return false;
        }
        // A name given twice keeps its first place and its last tracks, as a document would.
        library.set(game_, std::move(tracks_));
        state_ = State::Games;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    bool complete() const { return state_ == State::Done; }

private:
    enum class State { Start, Games, Tracks, Record, Extra, Done };

    // Places a value of an unknown member: the member's whole value, or an element or member of
    // the object or array being read inside it.
    ordered_json* extra_place(ordered_json&& value) {
        if (open_.empty()) {
            extra_value_ = std::move(value);
            return &extra_value_;
        }
        ordered_json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        ordered_json& slot = parent[extra_key_];
        slot = std::move(value);
        return &slot;
    }
    bool extra_value(ordered_json&& value) {
        if (state_ != State::Extra) {
            return false;
        }
        extra_place(std::move(value));
        if (open_.empty()) {
            extra_done();
        }
        return true;
    }
    bool extra_open(ordered_json&& container) {
        open_.push_back(extra_place(std::move(container)));
        return true;
    }
    bool extra_close() {
        open_.pop_back();
        if (open_.empty()) {
            extra_done();
        }
        return true;
    }
    // Written as the writer writes every value, so that a file in this format saves back as it
    // was read.
    void extra_done() {
        extra_text_ += to_ascii_json(extra_value_);
        extra_value_ = nullptr;
        state_ = State::Record;
    }

    State state_ = State::Start;
    QString game_;
    TrackListPtr tracks_;
    TrackRecord record_;
    QString* field_ = nullptr;
    bool has_file_ = false;
    bool has_title_ = false;
    // The record's unknown members as the file will hold them, and the one being read.
    std::string extra_text_;
    ordered_json extra_value_;
    std::vector<ordered_json*> open_;  // its objects and arrays being read, innermost last
    std::string extra_key_;
};

}  // namespace

LibraryLoad load_library_file(const QString& path) {
    LibraryLoad load;
    load.store = load_store_file(path, [&load](const QByteArray& bytes) {
        LibraryReader reader;
        const bool parsed = ordered_json::sax_parse(bytes.constBegin(), bytes.constEnd(), &reader,
                                                    nlohmann::json::input_format_t::json,
                                                    /*strict=*/true);
        if (!parsed || !reader.complete()) {
            return false;
        }
        load.library = std::move(reader.library);
        return true;
    });
    return load;
}

Result<void> save_library_file(const QString& path, const GameLibrary& library) {
    // The text is built in a buffer kept from save to save: a large library's megabyte is then
    // not allocated and faulted in afresh at every edit.
    thread_local std::string buffer;
    buffer.clear();
    append_library_json(buffer, library);
    return write_file_atomically(
        path, QByteArray::fromRawData(buffer.data(), static_cast<qsizetype>(buffer.size())));
}
