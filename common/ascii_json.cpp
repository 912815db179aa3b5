#include "common/ascii_json.h"

#include <cstdint>

namespace {

void append_hex4(std::string& out, std::uint32_t unit) {
    static const char digits[] = "0123456789abcdef";
    out += "\\u";
    out += digits[(unit >> 12) & 0xF];
    out += digits[(unit >> 8) & 0xF];
    out += digits[(unit >> 4) & 0xF];
    out += digits[unit & 0xF];
}

// Decodes one UTF-8 sequence at s[i]; the stores only ever hold valid UTF-8 (nlohmann checks it on
// parse and our own strings come from QString), but a stray byte is written as U+FFFD, not dropped.
std::uint32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
        ++i;
        return c;
    } else if ((c & 0xE0) == 0xC0) {
        extra = 1;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        cp = c & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    // The last byte of the sequence sits at i + extra, so this check keeps the loop below inside
    // the text. A sequence cut off by the end yields one U+FFFD and finishes the text.
    if (i + extra >= s.size()) {
        i = s.size();
        return 0xFFFD;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
        const unsigned char cc = byte(i + k);
        if ((cc & 0xC0) != 0x80) {
            // Stops on the byte that broke the sequence rather than past it, so that byte is read
            // next as a start of its own: C3 41 gives U+FFFD and then "A".
            i += k;
            return 0xFFFD;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    i += extra + 1;
    // Encoded surrogates and code points beyond Unicode would be written as escapes that no JSON
    // reader accepts back.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        return 0xFFFD;
    }
    return cp;
}

bool plain_ascii(unsigned char c) {
    return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\';
}

void write_string(std::string& out, std::string_view s) {
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        // Runs of characters written as they are go in one piece.
        std::size_t run = i;
        while (run < s.size() && plain_ascii(static_cast<unsigned char>(s[run]))) {
            ++run;
        }
        if (run > i) {
            out.append(s.substr(i, run - i));
            i = run;
            continue;
        }
        const std::uint32_t cp = next_code_point(s, i);
        switch (cp) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (cp >= 0x20 && cp <= 0x7E) {
                    out += static_cast<char>(cp);
                } else if (cp > 0xFFFF) {
                    // U+1F600 leaves v = 0xF600: the top ten bits, 0x3D, give d83d and the low
                    // ten, 0x200, give de00.
                    const std::uint32_t v = cp - 0x10000;
                    append_hex4(out, 0xD800 + (v >> 10));
                    append_hex4(out, 0xDC00 + (v & 0x3FF));
                } else {
                    append_hex4(out, cp);
                }
        }
    }
    out += '"';
}

// Calls itself for each nested value, so stack use grows with the depth of the document. Empty
// containers come out as `{}` and `[]`.
void write_value(std::string& out, const nlohmann::ordered_json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::object: {
            out += '{';
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) {
                    out += ", ";
                }
                first = false;
                write_string(out, it.key());
                out += ": ";
                write_value(out, it.value());
            }
            out += '}';
            break;
        }
        case nlohmann::json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& e : v) {
                if (!first) {
                    out += ", ";
                }
                first = false;
                write_value(out, e);
            }
            out += ']';
            break;
        }
        case nlohmann::json::value_t::string:
            write_string(out, v.get_ref<const std::string&>());
            break;
        default:
            // Numbers, booleans and null: nlohmann's own compact form is already ASCII.
            out += v.dump();
    }
}

}  // namespace

void append_ascii_json_string(std::string& out, std::string_view utf8) {
    write_string(out, utf8);
}

void append_ascii_json_string(std::string& out, QStringView text) {
    const char16_t* s = text.utf16();
    const std::size_t n = static_cast<std::size_t>(text.size());
    const auto high = [](char16_t c) { return c >= 0xD800 && c <= 0xDBFF; };
    const auto low = [](char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; };
    const auto escape_of = [](char16_t c) -> char {
        switch (c) {
            case '"':
                return '"';
            case '\\':
                return '\\';
            case '\b':
                return 'b';
            case '\f':
                return 'f';
            case '\n':
                return 'n';
            case '\r':
                return 'r';
            case '\t':
                return 't';
            default:
                return 0;
        }
    };
    // Two passes: the exact length first, then the characters, so the output grows once.
    std::size_t length = 2;
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t c = s[i];
        // An upper bound, not always the final size: a surrogate pair takes its two times six, but
        // a lone surrogate is counted as six and written as one.
        length += escape_of(c) ? 2U : (c >= 0x20 && c <= 0x7E) ? 1U : 6U;
    }
    std::size_t at = out.size();
    out.resize(at + length);
    // Taken after the resize, which may move the buffer; nothing may grow `out` while `p` is in
    // use.
    char* p = out.data();
    const auto hex4 = [&p, &at](std::uint32_t unit) {
        static const char digits[] = "0123456789abcdef";
        p[at++] = '\\';
        p[at++] = 'u';
        p[at++] = digits[(unit >> 12) & 0xF];
        p[at++] = digits[(unit >> 8) & 0xF];
        p[at++] = digits[(unit >> 4) & 0xF];
        p[at++] = digits[unit & 0xF];
    };
    p[at++] = '"';
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (const char e = escape_of(c)) {
            p[at++] = '\\';
            p[at++] = e;
        } else if (c >= 0x20 && c <= 0x7E) {
            p[at++] = static_cast<char>(c);
        } else if (high(c) && i + 1 < n && low(s[i + 1])) {
            hex4(c);
            // Steps over the low half as well, or the next turn would take it for a lone
            // surrogate.
            hex4(s[++i]);
        } else if (high(c) || low(c)) {
            p[at++] = '?';  // as QString::toUtf8 writes a lone surrogate
        } else {
            hex4(c);
        }
    }
    p[at++] = '"';
    // Cuts off what lone surrogates left unused: a text of just one reserves 8 characters and
    // fills 3.
    out.resize(at);
}

std::string to_ascii_json(const nlohmann::ordered_json& value) {
    std::string out;
    write_value(out, value);
    return out;
}
