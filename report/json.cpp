/*
 * Writes JSON into JsonWriter::text while a stack of levels tracks each open object or array:
 * whether it is on one line and whether it holds a value yet. Every key and value goes through
 * begin_value, which decides the comma and line break before it. Callers therefore only issue
 * begin/end pairs, keys and values in order. All strings pass through json_escaped.
 */
#include "report/json.h"

#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence at s[i], or 0.
size_t utf8_sequence(std::string_view s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    char32_t c = 0;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
    } else {
        // Leads C0 and C1 could only encode overlong two-byte forms, and F5 and above only values
        // past U+10FFFF, so they are refused at once.
        return 0;
    }
    if (i + length > s.size()) {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    // No overlong forms, no surrogates, nothing beyond U+10FFFF.
    const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
    if (overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        return 0;
    }
    return length;
}

}  // namespace

std::string json_escaped(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size();) {
        const char c = value[i];
        const size_t length = utf8_sequence(value, i);
        // Each invalid byte becomes one U+FFFD and the scan resumes at the next byte. For example,
        // "a\xFFb" gives a, U+FFFD, b.
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
            out += escape;
        } else {
            out.append(value.substr(i, length));
        }
        i += length;
    }
    return out;
}

void JsonWriter::new_line() {
    text += '\n';
    text.append(levels_.size() * 2, ' ');
}

void JsonWriter::begin_value() {
    // A value right after a key stays on the key's line, with no comma before it.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (levels_.empty()) {
        return;
    }
    Level& level = levels_.back();
    if (!level.empty) {
        // One-line arrays read as [1, 2, 3]. Other levels put each item on its own indented line.
        text += level.one_line ? ", " : ",";
    }
    level.empty = false;
    if (!level.one_line) {
        new_line();
    }
}

void JsonWriter::begin_object() {
    begin_value();
    text += '{';
    levels_.push_back({false, true});
}

void JsonWriter::end_object() {
    const bool empty = levels_.back().empty;
    // The level is popped before the line break so the closing brace sits at the parent's indent.
    // An empty object stays {}.
    levels_.pop_back();
    if (!empty) {
        new_line();
    }
    text += '}';
}

void JsonWriter::begin_array(bool on_one_line) {
    begin_value();
    text += '[';
    levels_.push_back({on_one_line, true});
}

void JsonWriter::end_array() {
    const Level level = levels_.back();
    levels_.pop_back();
    if (!level.empty && !level.one_line) {
        new_line();
    }
    text += ']';
}

void JsonWriter::key(std::string_view name) {
    begin_value();
    text += '"';
    text += json_escaped(name);
    text += "\": ";
    after_key_ = true;
}

void JsonWriter::string(std::string_view value) {
    begin_value();
    text += '"';
    text += json_escaped(value);
    text += '"';
}

void JsonWriter::string_or_null(std::string_view value) {
    if (value.empty()) {
        null();
    } else {
        string(value);
    }
}

void JsonWriter::number(uint64_t value) {
    number_text(std::to_string(value));
}

void JsonWriter::number_text(std::string_view value) {
    begin_value();
    text += value;
}

void JsonWriter::boolean(bool value) {
    number_text(value ? "true" : "false");
}

void JsonWriter::null() {
    number_text("null");
}

void JsonWriter::document(std::string_view json) {
    begin_value();
    // Dropping the final newline keeps the embedded document's last line from turning into an
    // empty indented line.
    if (!json.empty() && json.back() == '\n') {
        json.remove_suffix(1);
    }
    // Strings hold their line breaks escaped: every raw one is the layout's.
    const std::string indent = '\n' + std::string(levels_.size() * 2, ' ');
    for (const char c : json) {
        if (c == '\n') {
            text += indent;
        } else {
            text += c;
        }
    }
}
