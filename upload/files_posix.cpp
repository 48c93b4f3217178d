// Names as a POSIX shell takes them, for the command that sends a report later.
#include <limits.h>
#include <unistd.h>

#include "upload/upload.h"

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
