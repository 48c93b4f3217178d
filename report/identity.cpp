#include "report/identity.h"

namespace {

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Decodes the UTF-8 character at `at`, advancing past it; false on an
// invalid or overlong sequence or a surrogate.
bool next_code_point(std::string_view text, size_t& at, char32_t& code_point) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        code_point = lead;
        ++at;
        return true;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        least = 0x80;
        code_point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        least = 0x800;
        code_point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        least = 0x10000;
        code_point = lead & 0x07;
    } else {
        return false;
    }
    if (text.size() - at < length) {
        return false;
    }
    for (size_t i = 1; i < length; ++i) {
        const unsigned char continuation = static_cast<unsigned char>(text[at + i]);
        if ((continuation & 0xC0) != 0x80) {
            return false;
        }
        code_point = (code_point << 6) | (continuation & 0x3F);
    }
    at += length;
    const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
    return code_point >= least && code_point <= 0x10FFFF && !surrogate;
}

bool shown_as_written(char32_t c) {
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    const bool separator = c == 0x2028 || c == 0x2029;
    const bool bidi_control = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
                              c == 0x200E || c == 0x200F || c == 0x061C;
    return !control && !separator && !bidi_control;
}

}  // namespace

bool is_valid_label(std::string_view text) {
    size_t characters = 0;
    for (size_t at = 0; at < text.size();) {
        char32_t c = 0;
        if (!next_code_point(text, at, c) || !shown_as_written(c)) {
            return false;
        }
        ++characters;
    }
    return characters >= 1 && characters <= max_label_characters;
}

bool is_uuid_text(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash_place ? text[i] != '-' : !is_hex_digit(text[i])) {
            return false;
        }
    }
    return true;
}

bool is_identity_digest(std::string_view text) {
    if (text.size() != 32) {
        return false;
    }
    for (const char c : text) {
        if (!is_hex_digit(c) || (c >= 'A' && c <= 'F')) {
            return false;
        }
    }
    return true;
}

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}
