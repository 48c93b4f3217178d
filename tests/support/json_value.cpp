/*
 * Parses JSON text into a JsonValue tree with a recursive-descent Reader that walks the text once
 * by byte offset. Each parse step returns false on a fault after fail records a message with the
 * offset. Only the first message is kept, so the error names where parsing first stopped.
 * parse_json reads one value and then requires that only white space follows it. Objects keep
 * members in written order and reject duplicate keys, and JsonValue's lookups scan those members
 * linearly.
 */
#include "json_value.h"

#include <cstdlib>

namespace {

// in is the whole text, at is the next byte to read, and fault holds the first fault recorded.
struct Reader {
    std::string_view in;
    size_t at = 0;
    std::string fault;

    // Returns false so callers can write return fail(...); a later call keeps the first message.
    bool fail(const char* what) {
        if (fault.empty()) {
            fault = std::string(what) + " at offset " + std::to_string(at);
        }
        return false;
    }
    // Only the four JSON white-space bytes count as white space.
    void skip_space() {
        while (at < in.size() &&
               (in[at] == ' ' || in[at] == '\t' || in[at] == '\n' || in[at] == '\r')) {
            ++at;
        }
    }
    // substr clips at the end of the text, so a truncated word such as tru fails the comparison
    // instead of reading past the end.
    bool literal(std::string_view word) {
        if (in.substr(at, word.size()) != word) {
            return fail("bad literal");
        }
        at += word.size();
        return true;
    }
    // Encodes a code point as 1 to 4 bytes, chosen by its range; for example, 0x20AC gives E2 82
    // AC.
    static void put_utf8(std::string& out, unsigned c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    // Reads exactly four hex digits of either case into c, advancing at past each one.
    bool hex4(unsigned& c) {
        if (at + 4 > in.size()) {
            return fail("short escape");
        }
        c = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = in[at++];
            c <<= 4;
            if (h >= '0' && h <= '9') {
                c |= static_cast<unsigned>(h - '0');
            } else if (h >= 'a' && h <= 'f') {
                c |= static_cast<unsigned>(h - 'a' + 10);
            } else if (h >= 'A' && h <= 'F') {
                c |= static_cast<unsigned>(h - 'A' + 10);
            } else {
                return fail("bad hex digit");
            }
        }
        return true;
    }
    // Checks one UTF-8 sequence and copies it.
    bool utf8(std::string& out) {
        const auto byte = [&](size_t k) { return static_cast<unsigned char>(in[k]); };
        const unsigned char lead = byte(at);
        // Takes the sequence length from the lead byte. Continuation bytes 0x80–0xBF, the leads
        // 0xC0 and 0xC1, and any lead above 0xF4 give 0 and fail.
        size_t length = lead < 0x80                    ? 1
                        : lead >= 0xC2 && lead <= 0xDF ? 2
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                       : 0;
        if (length == 0 || at + length > in.size()) {
            return fail("invalid UTF-8");
        }
        // Each following byte must have the 10xxxxxx form.
        for (size_t k = 1; k < length; ++k) {
            if ((byte(at + k) & 0xC0) != 0x80) {
                return fail("invalid UTF-8");
            }
        }
        // Valid bytes are copied unchanged, so out keeps the input's encoding.
        out.append(in.substr(at, length));
        at += length;
        return true;
    }
    // Expects at on the opening quote and leaves at just after the closing one.
    bool string(std::string& out) {
        ++at;  // the opening quote
        while (true) {
            if (at >= in.size()) {
                return fail("unterminated string");
            }
            const char c = in[at];
            if (c == '"') {
                ++at;
                return true;
            }
            // Raw control bytes must be escaped in JSON strings.
            if (static_cast<unsigned char>(c) < 0x20) {
                return fail("control character in string");
            }
            if (c != '\\') {
                // Characters that are not escapes go through utf8 as whole sequences, so a
                // multi-byte character advances at in one step.
                if (!utf8(out)) {
                    return false;
                }
                continue;
            }
            if (++at >= in.size()) {
                return fail("unterminated escape");
            }
            const char e = in[at++];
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
                    unsigned c16 = 0;
                    if (!hex4(c16)) {
                        return false;
                    }
                    if (c16 >= 0xD800 && c16 <= 0xDBFF) {
                        unsigned low = 0;
                        if (in.substr(at, 2) != "\\u" || (at += 2, !hex4(low)) || low < 0xDC00 ||
                            low > 0xDFFF) {
                            return fail("lone surrogate");
                        }
                        c16 = 0x10000 + ((c16 - 0xD800) << 10) + (low - 0xDC00);
                    } else if (c16 >= 0xDC00 && c16 <= 0xDFFF) {
                        return fail("lone surrogate");
                    }
                    put_utf8(out, c16);
                    break;
                }
                default:
                    return fail("bad escape");
            }
        }
    }
    // Needs at least one digit; the || makes an empty run of digits the fault.
    bool digits() {
        const size_t start = at;
        while (at < in.size() && in[at] >= '0' && in[at] <= '9') {
            ++at;
        }
        return at > start || fail("digit expected");
    }
    // Follows the JSON number grammar: an optional minus, then a lone 0 or a run of digits, then
    // an optional fraction and an optional exponent, each of which needs digits. A plus sign or a
    // leading dot is not accepted.
    bool number(JsonValue& out) {
        const size_t start = at;
        if (in[at] == '-') {
            ++at;
        }
        // A leading 0 ends the integer part, so in 01 the 1 is left unread and fails in the
        // caller.
        if (at < in.size() && in[at] == '0') {
            ++at;
        } else if (!digits()) {
            return false;
        }
        if (at < in.size() && in[at] == '.') {
            ++at;
            if (!digits()) {
                return false;
            }
        }
        if (at < in.size() && (in[at] == 'e' || in[at] == 'E')) {
            ++at;
            if (at < in.size() && (in[at] == '+' || in[at] == '-')) {
                ++at;
            }
            if (!digits()) {
                return false;
            }
        }
        out.kind = JsonValue::number;
        // text keeps the number as written, which stays exact even where value, read by strtod, is
        // rounded.
        out.text = std::string(in.substr(start, at - start));
        out.value = std::strtod(out.text.c_str(), nullptr);
        return true;
    }
    bool value(JsonValue& out, int depth) {
        // Top-level values have depth 0, so a value inside 65 nested containers fails.
        if (depth > 64) {
            return fail("too deep");
        }
        skip_space();
        if (at >= in.size()) {
            return fail("value expected");
        }
        const char c = in[at];
        if (c == '{') {
            out.kind = JsonValue::object;
            ++at;
            skip_space();
            if (at < in.size() && in[at] == '}') {
                ++at;
                return true;
            }
            while (true) {
                skip_space();
                // Keys must be strings; this check also rejects a trailing comma before }.
                if (at >= in.size() || in[at] != '"') {
                    return fail("key expected");
                }
                std::string key;
                if (!string(key)) {
                    return false;
                }
                // Scans the members parsed so far, one by one.
                if (out.has(key)) {
                    return fail("duplicate key");
                }
                skip_space();
                if (at >= in.size() || in[at] != ':') {
                    return fail("colon expected");
                }
                ++at;
                JsonValue member;
                if (!value(member, depth + 1)) {
                    return false;
                }
                out.members.emplace_back(std::move(key), std::move(member));
                skip_space();
                if (at < in.size() && in[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < in.size() && in[at] == '}') {
                    ++at;
                    return true;
                }
                return fail("comma or } expected");
            }
        }
        if (c == '[') {
            out.kind = JsonValue::array;
            ++at;
            skip_space();
            if (at < in.size() && in[at] == ']') {
                ++at;
                return true;
            }
            // A trailing comma before ] fails as an unexpected character when the next value is
            // read.
            while (true) {
                JsonValue item;
                if (!value(item, depth + 1)) {
                    return false;
                }
                out.items.push_back(std::move(item));
                skip_space();
                if (at < in.size() && in[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < in.size() && in[at] == ']') {
                    ++at;
                    return true;
                }
                return fail("comma or ] expected");
            }
        }
        if (c == '"') {
            out.kind = JsonValue::string;
            return string(out.text);
        }
        if (c == 't' || c == 'f') {
            // Kind and truth are set before the literal is checked; a failed literal fails the
            // whole parse.
            out.kind = JsonValue::boolean;
            out.truth = c == 't';
            return literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            out.kind = JsonValue::null;
            return literal("null");
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            return number(out);
        }
        return fail("unexpected character");
    }
};

}  // namespace

bool JsonValue::has(std::string_view key) const {
    for (const auto& member : members) {
        if (member.first == key) {
            return true;
        }
    }
    return false;
}

const JsonValue& JsonValue::operator[](std::string_view key) const {
    // One shared null value serves every missing key, so lookups can be chained through absent
    // members.
    static const JsonValue missing;
    for (const auto& member : members) {
        if (member.first == key) {
            return member.second;
        }
    }
    return missing;
}

std::vector<std::string> JsonValue::keys() const {
    std::vector<std::string> names;
    for (const auto& member : members) {
        names.push_back(member.first);
    }
    return names;
}

bool parse_json(std::string_view text, JsonValue& out, std::string& error) {
    Reader reader;
    reader.in = text;
    // out is reset first, so a reused value carries nothing over; error is written only on
    // failure.
    out = JsonValue{};
    if (!reader.value(out, 0)) {
        error = reader.fault;
        return false;
    }
    reader.skip_space();
    // Anything but white space after the value, such as a second value, fails.
    if (reader.at != text.size()) {
        reader.fail("text after the value");
        error = reader.fault;
        return false;
    }
    return true;
}
