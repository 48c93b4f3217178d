/*
 * Thin readers over Win32 calls. Each text reader fills a zeroed fixed buffer, so a failed call
 * gives an empty string and longer text is cut to fit the buffer.
 */
#include "window_reading_win32.h"

namespace window_reading {

namespace {

// EnumWindows hands back the vector's address as list; returning TRUE keeps the enumeration going
// to the last window.
BOOL CALLBACK collect(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

}  // namespace

std::wstring text_of(HWND window) {
    wchar_t text[256] = L"";
    GetWindowTextW(window, text, 256);
    return text;
}

std::wstring item_text(HWND dialog, int id) {
    wchar_t text[256] = L"";
    GetDlgItemTextW(dialog, id, text, 256);
    return text;
}

std::wstring class_of(HWND window) {
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    return name;
}

Size window_size(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    return Size{r.right - r.left, r.bottom - r.top};
}

Size client_size(HWND window) {
    RECT r;
    GetClientRect(window, &r);
    // A client rectangle starts at 0,0, so its right and bottom edges are its size.
    return Size{r.right, r.bottom};
}

std::vector<HWND> top_level_windows() {
    std::vector<HWND> windows;
    EnumWindows(collect, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

}  // namespace window_reading
