#include <cstdio>

#include "app/report_file.h"

std::FILE* open_new_file(const char* path) {
    return std::fopen(path, "wb");
}

bool replace_file(const char* from, const char* to) {
    return std::rename(from, to) == 0;
}

void remove_file(const char* path) {
    std::remove(path);
}
