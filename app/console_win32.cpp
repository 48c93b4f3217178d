#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "app/console.h"
#include "app/resource_ids.h"

namespace {

bool prepared = false;
// Where standard output and error go, once prepared: a console, a file or a
// pipe. A desktop program started from Explorer has neither.
bool output_reaches = false;
bool error_reaches = false;
// The console's output code page as the program found it; 0 when there is
// none to give back.
std::atomic<UINT> found_code_page{0};

bool reaches_something(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

BOOL WINAPI restore_on_control(DWORD) {
    restore_console();
    return FALSE;  // the default handling ends the process
}

}  // namespace

void prepare_console() {
    if (prepared) {
        return;
    }
    prepared = true;
    // Output that was redirected arrives through the inherited handles, each
    // stream on its own; what is left goes to the console the program was
    // started from, if there is one.
    output_reaches = reaches_something(STD_OUTPUT_HANDLE);
    error_reaches = reaches_something(STD_ERROR_HANDLE);
    // Wine attaches a desktop program to its parent's console from the start.
    if ((!output_reaches || !error_reaches) &&
        (AttachConsole(ATTACH_PARENT_PROCESS) || GetConsoleOutputCP() != 0)) {
        if (!output_reaches) {
            std::freopen("CONOUT$", "w", stdout);
        }
        if (!error_reaches) {
            std::freopen("CONOUT$", "w", stderr);
        }
        output_reaches = true;
        error_reaches = true;
    }
    // The code page belongs to the console, not to the program: it outlives
    // the program unless it is given back.
    const UINT code_page = GetConsoleOutputCP();
    if (code_page != 0 && code_page != CP_UTF8) {
        SetConsoleCtrlHandler(restore_on_control, TRUE);
        found_code_page = code_page;
        SetConsoleOutputCP(CP_UTF8);
    }
}

void restore_console() {
    const UINT code_page = found_code_page.exchange(0);
    if (code_page != 0) {
        SetConsoleOutputCP(code_page);
    }
}

bool is_terminal(std::FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}

void tell_user(const std::string& text, bool wrong, const std::string& hint) {
    prepare_console();
    if (wrong ? error_reaches : output_reaches) {
        std::FILE* stream = wrong ? stderr : stdout;
        std::fputs(text.c_str(), stream);
        std::fflush(stream);
        return;
    }
    std::string shown = text;
    while (!shown.empty() && shown.back() == '\n') {
        shown.pop_back();
    }
    if (!hint.empty()) {
        shown += "\n\n" + hint;
    }
    const int length = MultiByteToWideChar(CP_UTF8, 0, shown.c_str(), -1, nullptr, 0);
    std::wstring wide(length > 0 ? static_cast<size_t>(length) : 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, shown.c_str(), -1, wide.data(), length);
    MessageBoxW(nullptr, wide.c_str(), L"" MAIN_WINDOW_TITLE,
                MB_OK | (wrong ? MB_ICONERROR : MB_ICONINFORMATION));
}
