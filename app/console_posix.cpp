#include <unistd.h>

#include "app/console.h"

// A program started from a terminal writes to it, and terminals here take
// UTF-8 as it comes.
void prepare_console() {}

void restore_console() {}

bool is_terminal(std::FILE* stream) {
    return isatty(fileno(stream)) != 0;
}
