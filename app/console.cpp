/*
 * Shows a message box as one flushed UTF-8 line on standard error.
 */
#include <cstdio>

#include "app/console.h"
#include "report/text.h"

void print_box(const char16_t* caption, const char16_t* text) {
    std::fprintf(stderr, "%s: %s\n", to_utf8(caption).c_str(), to_utf8(text).c_str());
    std::fflush(stderr);
}
