/*
 * Formats UTF-16 text with a small printf subset. Numbers go through std::to_chars into an ASCII
 * scratch buffer, and each character is widened. Output stops silently at capacity minus one, so
 * the terminator always fits.
 */
#include "platform/text.h"

#include <charconv>
#include <cstdarg>

size_t format_text(char16_t* out, size_t capacity, const char16_t* format, ...) {
    if (capacity == 0) {
        return 0;
    }
    va_list arguments;
    va_start(arguments, format);
    size_t length = 0;
    auto put = [&](char16_t c) {
        // Keeping length + 1 < capacity saves one unit for the terminator: with capacity 4, only
        // three characters land, and later ones are dropped while parsing goes on.
        if (length + 1 < capacity) {
            out[length++] = c;
        }
    };
    for (const char16_t* f = format; *f != u'\0'; ++f) {
        // A '%' as the last character is copied as it stands instead of reading past the end.
        if (*f != u'%' || f[1] == u'\0') {
            put(*f);
            continue;
        }
        // to_chars ignores the locale: the toolkit sets the user's, and a
        // decimal comma or digit grouping must never reach these texts.
        char number[352];  // room for any double in fixed notation
        char* const end = number + sizeof number;
        // written starts at number, so the copy loop below adds nothing in the default case.
        std::to_chars_result written{number, std::errc{}};
        switch (*++f) {
            case u'd':
                written = std::to_chars(number, end, va_arg(arguments, int));
                break;
            case u'u':
                written = std::to_chars(number, end, va_arg(arguments, unsigned));
                break;
            case u'f':
                written = std::to_chars(number, end, va_arg(arguments, double),
                                        std::chars_format::fixed, 6);
                break;
            default:
                // %% puts a single '%', while an unknown conversion such as %x puts both
                // characters back.
                if (*f != u'%') {
                    put(u'%');
                }
                put(*f);
                break;
        }
        for (const char* n = number; n != written.ptr; ++n) {
            put(static_cast<char16_t>(*n));
        }
    }
    va_end(arguments);
    out[length] = u'\0';
    return length;
}
