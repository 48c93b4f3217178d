/*
 * Turns the program's UTF-16 texts into UTF-8, writes numbers in fixed notation through
 * std::to_chars so that the locale never changes them, and replaces control characters with '?'
 * before text reaches the terminal.
 */
#include "report/text.h"

#include <charconv>

std::string to_utf8(const char16_t* text) {
    std::string out;
    for (const char16_t* p = text; *p != u'\0'; ++p) {
        char32_t c = *p;
        // A high surrogate followed by a low one is one code point above 0xFFFF: D800 DC00 gives
        // 0x10000, and the pair's second unit is consumed. When the next unit is the terminator,
        // the range check fails, so nothing past it is read.
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // half a pair stands for nothing
        }
        // Encodes in one to four bytes by range: 0xE9 is below 0x800, so it becomes C3 A9.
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
    return out;
}

std::string fixed_text(double value, int decimals) {
    char text[352];  // room for any double in fixed notation
    const std::to_chars_result written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, written.ptr);
}

std::string printable(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The C1 controls U+0080 to U+009F are the two bytes C2 80 to C2 9F in UTF-8, and both
        // bytes become a single '?'.
        const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c < 0x20 || c == 0x7F) {
            out += '?';
        } else if (c1) {
            out += '?';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}
