#include <io.h>
#include <windows.h>

#include <cstdio>

#include "app/console.h"

void prepare_console() {
    // Output that was redirected arrives through the inherited handles; a
    // program started from a console window writes to that console.
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if ((output == nullptr || output == INVALID_HANDLE_VALUE) &&
        AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }
    SetConsoleOutputCP(CP_UTF8);
}

// The console keeps the code page set above.
void restore_console() {}

bool is_terminal(std::FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}
