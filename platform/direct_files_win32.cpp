#include <windows.h>

#include "platform/direct_files.h"

bool flush_file(FileHandle file) {
    return FlushFileBuffers(reinterpret_cast<HANDLE>(file)) != 0;
}

// The system offers no question about one file's pages in its cache; a file
// opened without buffering on a local disk bypasses it.
bool file_start_cached(const char*, const char*) {
    return false;
}

void last_file_error(char* text, size_t capacity) {
    if (capacity == 0) {
        return;
    }
    text[0] = '\0';
    const DWORD error = GetLastError();
    wchar_t words[256];
    DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       0, words, static_cast<DWORD>(sizeof words / sizeof words[0]), nullptr);
    // The system ends its messages with a full stop and a line break.
    while (length > 0 && (words[length - 1] == L'\n' || words[length - 1] == L'\r' ||
                          words[length - 1] == L' ' || words[length - 1] == L'.')) {
        --length;
    }
    if (length == 0) {
        wsprintfW(words, L"system error %lu", error);
        length = static_cast<DWORD>(lstrlenW(words));
    }
    // Cut whole characters until the UTF-8 fits.
    const auto utf8_bytes = [&](DWORD characters) {
        return WideCharToMultiByte(CP_UTF8, 0, words, static_cast<int>(characters), nullptr, 0,
                                   nullptr, nullptr);
    };
    while (length > 0 && static_cast<size_t>(utf8_bytes(length)) >= capacity) {
        --length;
    }
    const int written = WideCharToMultiByte(CP_UTF8, 0, words, static_cast<int>(length), text,
                                            static_cast<int>(capacity) - 1, nullptr, nullptr);
    text[written > 0 ? written : 0] = '\0';
}
