#pragma once

#include <QStringView>

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

// The stores' on-disk form: one line, ", " and ": " separators, pure ASCII (everything outside
// U+0020..U+007E escaped, lower-case hex, surrogate pairs above U+FFFF), '/' not escaped, no
// trailing line break. Member order is kept, which is why the stores use ordered_json.
std::string to_ascii_json(const nlohmann::ordered_json& value);

// Appends `utf8` as one JSON string in that same form, quotes included: for a store that writes
// its own structure without building a document first.
void append_ascii_json_string(std::string& out, std::string_view utf8);
// The same from UTF-16 text, without a UTF-8 copy in between; a lone surrogate is written as "?",
// as QString::toUtf8 writes it.
void append_ascii_json_string(std::string& out, QStringView text);
