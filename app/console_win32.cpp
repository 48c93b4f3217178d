#include <io.h>
#include <windows.h>

#include "app/console.h"

void use_utf8_console() {
    SetConsoleOutputCP(CP_UTF8);
}

bool is_terminal(std::FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}
