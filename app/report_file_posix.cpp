/*
 * std::rename is expected to replace an existing target in one step.
 */
#include <cstdio>

#include "app/report_file.h"

bool replace_file(const char* from, const char* to) {
    return std::rename(from, to) == 0;
}

void remove_file(const char* path) {
    std::remove(path);
}
