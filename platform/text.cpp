#include "platform/text.h"

#include <cstdarg>
#include <cstdio>

size_t format_text(char16_t* out, size_t capacity, const char16_t* format, ...) {
    if (capacity == 0) {
        return 0;
    }
    va_list arguments;
    va_start(arguments, format);
    size_t length = 0;
    auto put = [&](char16_t c) {
        if (length + 1 < capacity) {
            out[length++] = c;
        }
    };
    for (const char16_t* f = format; *f != u'\0'; ++f) {
        if (*f != u'%' || f[1] == u'\0') {
            put(*f);
            continue;
        }
        char number[352];  // room for any double in fixed notation
        switch (*++f) {
            case u'd':
                std::snprintf(number, sizeof number, "%d", va_arg(arguments, int));
                break;
            case u'u':
                std::snprintf(number, sizeof number, "%u", va_arg(arguments, unsigned));
                break;
            case u'f':
                std::snprintf(number, sizeof number, "%f", va_arg(arguments, double));
                break;
            default:
                number[0] = '\0';
                if (*f != u'%') {
                    put(u'%');
                }
                put(*f);
                break;
        }
        for (const char* n = number; *n != '\0'; ++n) {
            put(static_cast<char16_t>(*n));
        }
    }
    va_end(arguments);
    out[length] = u'\0';
    return length;
}
