// Files named in UTF-8, whatever the system's code page for names: on
// Windows through the wide calls (utf8_names_win32.h).
#pragma once

#include <cstdio>

// std::fopen for a name in UTF-8; a failure leaves errno.
std::FILE* fopen_utf8(const char* path, const char* mode);
