#include <unistd.h>

#include "app/console.h"

// Terminals here take UTF-8 as it comes.
void use_utf8_console() {}

bool is_terminal(std::FILE* stream) {
    return isatty(fileno(stream)) != 0;
}
