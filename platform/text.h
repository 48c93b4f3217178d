// wsprintf-style formatting of UTF-16 texts into fixed buffers.
#pragma once

#include <cstddef>

// Formats into out (capacity in char16_t units, terminator included) and
// returns the length written. Understands %d (int), %u (unsigned), %f
// (double, six decimals) and %%; everything else is copied as it stands.
// Numbers always read the same, whatever the locale: a decimal point and no
// grouping. Output beyond the capacity is cut off.
size_t format_text(char16_t* out, size_t capacity, const char16_t* format, ...);
