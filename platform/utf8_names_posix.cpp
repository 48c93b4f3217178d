/*
 * Passes the name and mode straight to std::fopen, since POSIX names are plain bytes.
 */
#include "platform/utf8_names.h"

std::FILE* fopen_utf8(const char* path, const char* mode) {
    return std::fopen(path, mode);
}
