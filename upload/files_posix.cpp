// The few file and shell matters of an upload, on a POSIX system.
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include "upload/upload.h"

bool read_file_start(const std::string& name, size_t most, std::string& text) {
    const int file = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return false;
    }
    text.assign(most, '\0');
    size_t got = 0;
    while (got < most) {
        const ssize_t read_now = read(file, text.data() + got, most - got);
        if (read_now <= 0) {
            break;
        }
        got += static_cast<size_t>(read_now);
    }
    close(file);
    text.resize(got);
    return true;
}

std::string absolute_name(const std::string& name) {
    if (name.empty() || name.front() == '/') {
        return name;
    }
    char directory[PATH_MAX];
    return getcwd(directory, sizeof directory) != nullptr ? std::string(directory) + "/" + name
                                                          : name;
}

std::string shell_argument(const std::string& argument) {
    const bool plain = !argument.empty() && argument.find_first_not_of(
                                                "abcdefghijklmnopqrstuvwxyz"
                                                "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                "0123456789-._/:@%+=,") == std::string::npos;
    if (plain) {
        return argument;
    }
    // Inside single quotes only a single quote needs care.
    std::string quoted = "'";
    for (const char c : argument) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}
