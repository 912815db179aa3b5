#include "cards/card_store.h"

#include "common/ascii_json.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>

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

CardStoreLoad load_card_store(const QString& path) {
    CardStoreLoad load;
    load.file = load_json_store(path, card_store_shape_ok);
    if (!load.file.damaged()) {
        load.database = card_database_from_json(load.file.document, &load.malformed);
    }
    // The parsed document is not needed once the store holds it.
    load.file.document = nlohmann::ordered_json::object();
    return load;
}

Result<void> save_card_store(const QString& path, const CardDatabase& database) {
    // Written as it is made: a store of many thousand cards is megabytes of text.
    return write_file_atomically(
        path, [&database](const ContentSink& put) { write_card_store_text(database, put); });
}
