#pragma once

#include <nlohmann/json.hpp>

#include <string>

// The stores' on-disk form: one line, ", " and ": " separators, pure ASCII (everything outside
// U+0020..U+007E escaped, lower-case hex, surrogate pairs above U+FFFF), '/' not escaped, no
// trailing line break. Member order is kept, which is why the stores use ordered_json.
std::string to_ascii_json(const nlohmann::ordered_json& value);
