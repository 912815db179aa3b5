#include "cards/card_store.h"

#include "common/ascii_json.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include <unordered_map>
#include <vector>

namespace {

QString from_utf8(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Appends a member without the linear duplicate search of ordered_json's operator[]: the
// store's keys are unique already, and a game can hold many thousands of cards.
void append_member(nlohmann::ordered_json& object, std::string key, nlohmann::ordered_json value) {
    using Members = nlohmann::ordered_json::object_t;
    auto& members = object.get_ref<Members&>();
    static_cast<std::vector<Members::value_type>&>(members).emplace_back(std::move(key),
                                                                         std::move(value));
}

std::string to_utf8(const QString& s) {
    const QByteArray bytes = s.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

bool card_store_shape_ok(const nlohmann::ordered_json& document) {
    if (!document.is_object()) {
        return false;
    }
    for (const auto& [game, cards] : document.items()) {
        if (!cards.is_object()) {
            return false;
        }
    }
    return true;
}

CardDatabase card_database_from_json(const nlohmann::ordered_json& document,
                                     std::vector<MalformedCards>* malformed) {
    CardDatabase database;
    for (const auto& [game, cards] : document.items()) {
        GameCards& entry = database.game_entry(from_utf8(game));
        entry.reserve(cards.size());
        MalformedCards odd{from_utf8(game), {}};
        for (const auto& [number, record] : cards.items()) {
            CardRecord titles;
            bool well_formed = record.is_array() && record.size() == 25;
            if (record.is_array()) {
                titles.reserve(record.size());
                for (const auto& title : record) {
                    well_formed = well_formed && title.is_string();
                    titles.push_back(title.is_string()
                                         ? from_utf8(title.get_ref<const std::string&>())
                                         : QString());
                }
            }
            if (!well_formed) {
                odd.numbers.push_back(from_utf8(number));
            }
            entry.emplace_back(from_utf8(number), std::move(titles));
        }
        if (malformed != nullptr && !odd.numbers.empty()) {
            malformed->push_back(std::move(odd));
        }
    }
    return database;
}

QString malformed_cards_message(const std::vector<MalformedCards>& malformed) {
    QStringList games;
    for (const MalformedCards& m : malformed) {
        QStringList numbers;
        for (const QString& n : m.numbers) {
            numbers << n;
        }
        games << QStringLiteral("Game \"%1\": %2 %3")
                     .arg(m.game,
                          numbers.size() == 1 ? QStringLiteral("card") : QStringLiteral("cards"),
                          numbers.join(QStringLiteral(", ")));
    }
    return QStringLiteral(
               "Some cards in the card store do not hold 25 titles. They are kept as "
               "they are, and the winner check reads what they hold.\n\n") +
           games.join(QLatin1Char('\n'));
}

nlohmann::ordered_json card_database_to_json(const CardDatabase& database) {
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    for (const auto& [game, cards] : database.games()) {
        nlohmann::ordered_json game_object = nlohmann::ordered_json::object();
        for (const auto& [number, record] : cards) {
            nlohmann::ordered_json titles = nlohmann::ordered_json::array();
            titles.get_ref<nlohmann::ordered_json::array_t&>().reserve(record.size());
            for (const QString& title : record) {
                titles.push_back(to_utf8(title));
            }
            append_member(game_object, to_utf8(number), std::move(titles));
        }
        append_member(document, to_utf8(game), std::move(game_object));
    }
    return document;
}

namespace {

// The store's text, handed to `put` in pieces of about 64 KB.
void write_card_store_text(const CardDatabase& database, const ContentSink& put) {
    // The same text as to_ascii_json(card_database_to_json(database)), assembled here without
    // the intermediate document: each string still goes through the shared writer, once per
    // distinct title, since a game's few dozen titles fill all of its cards.
    std::unordered_map<QString, std::string> written;
    auto string_text = [&written](const QString& s) -> const std::string& {
        auto it = written.find(s);
        if (it == written.end()) {
            it = written.emplace(s, to_ascii_json(nlohmann::ordered_json(to_utf8(s)))).first;
        }
        return it->second;
    };
    std::string out = "{";
    bool first_game = true;
    for (const auto& [game, cards] : database.games()) {
        if (!first_game) {
            out += ", ";
        }
        first_game = false;
        out += to_ascii_json(nlohmann::ordered_json(to_utf8(game)));
        out += ": {";
        bool first_card = true;
        for (const auto& [number, record] : cards) {
            if (!first_card) {
                out += ", ";
            }
            first_card = false;
            out += to_ascii_json(nlohmann::ordered_json(to_utf8(number)));
            out += ": [";
            for (std::size_t i = 0; i < record.size(); ++i) {
                if (i > 0) {
                    out += ", ";
                }
                out += string_text(record[i]);
            }
            out += ']';
            if (out.size() >= 65536) {
                put(out);
                out.clear();
            }
        }
        out += '}';
    }
    out += '}';
    put(out);
}

}  // namespace

std::string card_store_text(const CardDatabase& database) {
    std::string text;
    write_card_store_text(database, [&text](std::string_view piece) { text += piece; });
    return text;
}

namespace {

// Titles repeat across a game's cards (a few dozen titles fill thousands of cards): each distinct
// text becomes one QString that every cell holding it shares.
class TitleTable {
public:
    // The text stored under `key`, made by `make` the first time the key is seen.
    template <class Make>
    const QString& find_or_add(std::string_view key, Make&& make) {
        auto it = texts_.find(key);
        if (it == texts_.end()) {
            keys_.emplace_back(key);
            it = texts_.emplace(keys_.back(), make()).first;
        }
        return it->second;
    }

private:
    // Node-based, so the views that key the table stay put.
    std::deque<std::string> keys_;
    std::unordered_map<std::string_view, QString> texts_;
};

// The store as a reader builds it: cards in the document's order, a later member of the same name
// taking the place of an earlier one, as a JSON document reads.
class StoreBuilder {
public:
    void begin_game(const QString& name) {
        const auto found = game_index_.constFind(name);
        if (found == game_index_.constEnd()) {
            game_index_.insert(name, games_.size());
            games_.push_back(Game{name, {}, {}, {}, 0});
            current_ = &games_.back();
        } else {
            // The later object replaces the earlier one, in the earlier one's place.
            current_ = &games_[*found];
            *current_ = Game{name, {}, {}, {}, 0};
        }
    }
    bool has_card(const QString& number) {
        index_cards();
        return current_->index.contains(number);
    }
    // A card of a number the game holds already takes the earlier card's place.
    void add_card(QString number, CardRecord titles, bool well_formed) {
        index_cards();
        const auto found = current_->index.constFind(number);
        if (found != current_->index.constEnd()) {
            current_->cards[*found].second = std::move(titles);
            current_->well_formed[*found] = well_formed;
            return;
        }
        add_new_card(std::move(number), std::move(titles), well_formed);
    }
    // A card whose number the game cannot hold yet: no look-up.
    void add_new_card(QString number, CardRecord titles, bool well_formed) {
        current_->cards.emplace_back(std::move(number), std::move(titles));
        current_->well_formed.push_back(well_formed);
    }

    CardDatabase finish(std::vector<MalformedCards>& malformed) {
        CardDatabase database;
        auto& games = database.games();
        games.reserve(games_.size());
        for (Game& game : games_) {
            MalformedCards odd{game.name, {}};
            for (std::size_t i = 0; i < game.cards.size(); ++i) {
                if (!game.well_formed[i]) {
                    odd.numbers.push_back(game.cards[i].first);
                }
            }
            if (!odd.numbers.empty()) {
                malformed.push_back(std::move(odd));
            }
            games.emplace_back(std::move(game.name), std::move(game.cards));
        }
        games_.clear();
        return database;
    }

private:
    struct Game {
        QString name;
        GameCards cards;
        std::vector<bool> well_formed;
        QHash<QString, std::size_t> index;
        std::size_t indexed = 0;  // cards[0, indexed) are in the index
    };
    void index_cards() {
        for (; current_->indexed < current_->cards.size(); ++current_->indexed) {
            current_->index.insert(current_->cards[current_->indexed].first, current_->indexed);
        }
    }

    std::deque<Game> games_;
    QHash<QString, std::size_t> game_index_;
    Game* current_ = nullptr;
};

// Reads any JSON text through the parser's events, building the store as it goes: no document
// is built, and a member is never looked for among the members before it.
class StoreEvents : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit StoreEvents(StoreBuilder& builder) : builder_(builder) {}

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool string(string_t& value) override {
        if (depth_ == 3 && skip_ == 0) {
            titles_.push_back(
                titles_table_.find_or_add(value, [&value] { return from_utf8(value); }));
            return true;
        }
        return scalar();
    }
    bool binary(binary_t&) override { return scalar(); }

    bool start_object(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_array() override { return close(); }

    bool key(string_t& value) override {
        if (depth_ == 1) {
            builder_.begin_game(from_utf8(value));
        } else if (depth_ == 2) {
            number_ = from_utf8(value);
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    // A value that is not an object, an array or a title.
    bool scalar() {
        if (skip_ > 0) {
            return true;
        }
        switch (depth_) {
            case 0:  // the document is not an object
            case 1:  // a game is not an object
                return false;
            case 2:  // a card that is not a list
                builder_.add_card(std::move(number_), {}, false);
                return true;
            default:  // anything but text in a card reads as an empty title
                titles_.emplace_back();
                well_formed_ = false;
                return true;
        }
    }
    bool open(bool array) {
        if (skip_ > 0) {
            ++skip_;
            return true;
        }
        switch (depth_) {
            case 0:
            case 1:
                if (array) {
                    return false;
                }
                ++depth_;
                return true;
            case 2:
                if (!array) {
                    // A card that is an object holds no titles.
                    builder_.add_card(std::move(number_), {}, false);
                    skip_ = 1;
                    return true;
                }
                ++depth_;
                titles_.clear();
                well_formed_ = true;
                return true;
            default:
                // A list or object inside a card reads as one empty title.
                titles_.emplace_back();
                well_formed_ = false;
                skip_ = 1;
                return true;
        }
    }
    bool close() {
        if (skip_ > 0) {
            --skip_;
            return true;
        }
        if (depth_ == 3) {
            builder_.add_card(std::move(number_), std::move(titles_),
                              well_formed_ && titles_.size() == 25);
            titles_ = {};
        }
        --depth_;
        return true;
    }

    StoreBuilder& builder_;
    TitleTable titles_table_;
    int depth_ = 0;  // 1 in the document, 2 in a game, 3 in a card
    int skip_ = 0;   // nesting within a value that is skipped
    QString number_;
    CardRecord titles_;
    bool well_formed_ = true;
};

// The store's own written form, read without a general parser: members of objects and elements
// of arrays separated by white space and commas, strings of ASCII characters (the writer escapes
// everything else). Anything else (a number in a card, a byte above ASCII, a card number written
// with escapes or given twice) makes it give up, and the general reader takes the file.
class FastStoreReader {
public:
    explicit FastStoreReader(std::string_view text)
        : p_(text.data()), end_(text.data() + text.size()) {}

    bool read(StoreBuilder& builder) {
        if (!expect('{')) {
            return false;
        }
        if (peek_is('}')) {
            ++p_;
            return at_end();
        }
        for (;;) {
            std::string_view raw;
            if (!raw_string(raw)) {
                return false;
            }
            std::string game;
            if (!unescape(raw, game) || !expect(':') || !expect('{')) {
                return false;
            }
            builder.begin_game(from_utf8(game));
            if (!read_cards(builder)) {
                return false;
            }
            skip_space();
            if (p_ < end_ && *p_ == ',') {
                ++p_;
                continue;
            }
            return expect('}') && at_end();
        }
    }

private:
    bool read_cards(StoreBuilder& builder) {
        if (peek_is('}')) {
            ++p_;
            return true;
        }
        // Numbers that go up one by one from 1, as the program issues them, cannot repeat.
        std::uint64_t expected_number = 1;
        bool in_sequence = true;
        for (;;) {
            std::string_view number;
            if (!raw_string(number) || number.find('\\') != std::string_view::npos ||
                !expect(':') || !expect('[')) {
                return false;
            }
            CardRecord titles;
            titles.reserve(25);
            if (peek_is(']')) {
                ++p_;
            } else {
                for (;;) {
                    std::string_view raw;
                    bool escapes_ok = true;
                    if (!raw_string(raw)) {
                        return false;
                    }
                    titles.push_back(titles_.find_or_add(raw, [raw, &escapes_ok] {
                        std::string text;
                        escapes_ok = unescape(raw, text);
                        return from_utf8(text);
                    }));
                    if (!escapes_ok) {
                        return false;
                    }
                    skip_space();
                    if (p_ < end_ && *p_ == ',') {
                        ++p_;
                        continue;
                    }
                    if (!expect(']')) {
                        return false;
                    }
                    break;
                }
            }
            in_sequence = in_sequence && number == std::to_string(expected_number);
            ++expected_number;
            QString key = QString::fromLatin1(number.data(), static_cast<qsizetype>(number.size()));
            const bool well_formed = titles.size() == 25;
            if (in_sequence) {
                builder.add_new_card(std::move(key), std::move(titles), well_formed);
            } else {
                if (builder.has_card(key)) {
                    return false;
                }
                builder.add_card(std::move(key), std::move(titles), well_formed);
            }
            skip_space();
            if (p_ < end_ && *p_ == ',') {
                ++p_;
                continue;
            }
            return expect('}');
        }
    }

    void skip_space() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) {
            ++p_;
        }
    }
    bool peek_is(char c) {
        skip_space();
        return p_ < end_ && *p_ == c;
    }
    bool expect(char c) {
        if (!peek_is(c)) {
            return false;
        }
        ++p_;
        return true;
    }
    bool at_end() {
        skip_space();
        return p_ == end_;
    }
    // The bytes between a string's quotes, escapes as written; printable ASCII only.
    bool raw_string(std::string_view& raw) {
        if (!expect('"')) {
            return false;
        }
        const char* start = p_;
        while (p_ < end_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                raw = std::string_view(start, static_cast<std::size_t>(p_ - start));
                ++p_;
                return true;
            }
            if (c < 0x20 || c > 0x7E) {
                return false;
            }
            if (c == '\\') {
                if (end_ - p_ < 2) {
                    return false;
                }
                p_ += 2;
            } else {
                ++p_;
            }
        }
        return false;
    }
    static int hex_value(char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    }
    static bool hex4(std::string_view s, std::size_t at, std::uint32_t& unit) {
        if (at + 4 > s.size()) {
            return false;
        }
        unit = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const int v = hex_value(s[at + k]);
            if (v < 0) {
                return false;
            }
            unit = unit * 16 + static_cast<std::uint32_t>(v);
        }
        return true;
    }
    static void put_utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    // JSON's escapes, as UTF-8; a surrogate that is not part of a pair is refused, as JSON
    // readers refuse it.
    static bool unescape(std::string_view raw, std::string& out) {
        out.clear();
        out.reserve(raw.size());
        for (std::size_t i = 0; i < raw.size();) {
            if (raw[i] != '\\') {
                out += raw[i++];
                continue;
            }
            const char e = raw[i + 1];
            i += 2;
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    std::uint32_t unit = 0;
                    if (!hex4(raw, i, unit)) {
                        return false;
                    }
                    i += 4;
                    if (unit >= 0xDC00 && unit <= 0xDFFF) {
                        return false;
                    }
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        std::uint32_t low = 0;
                        if (i + 6 > raw.size() || raw[i] != '\\' || raw[i + 1] != 'u' ||
                            !hex4(raw, i + 2, low) || low < 0xDC00 || low > 0xDFFF) {
                            return false;
                        }
                        i += 6;
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    }
                    put_utf8(out, unit);
                    break;
                }
                default:
                    return false;
            }
        }
        return true;
    }

    const char* p_;
    const char* end_;
    TitleTable titles_;
};

// Reads the store from the file's bytes; false when they are not JSON or not a store.
bool read_card_store(const QByteArray& bytes, CardDatabase& database,
                     std::vector<MalformedCards>& malformed) {
    const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    {
        StoreBuilder builder;
        if (FastStoreReader(text).read(builder)) {
            database = builder.finish(malformed);
            return true;
        }
    }
    StoreBuilder builder;
    StoreEvents events(builder);
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &events)) {
        return false;
    }
    database = builder.finish(malformed);
    return true;
}

}  // namespace

CardStoreLoad load_card_store(const QString& path) {
    CardStoreLoad load;
    load.file = load_store_file(path, [&load](const QByteArray& bytes) {
        return read_card_store(bytes, load.database, load.malformed);
    });
    if (load.file.damaged()) {
        load.database.clear();
        load.malformed.clear();
    }
    return load;
}

Result<void> save_card_store(const QString& path, const CardDatabase& database) {
    // Written as it is made: a store of many thousand cards is megabytes of text.
    return write_file_atomically(
        path, [&database](const ContentSink& put) { write_card_store_text(database, put); });
}
