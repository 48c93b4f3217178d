// Reading windows through the Win32 calls any other program could use: for
// the tests that look at the program's windows in-process and for
// window_watch, which looks at them from another process.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace window_reading {

std::wstring text_of(HWND window);
std::wstring item_text(HWND dialog, int id);
std::wstring class_of(HWND window);

struct Size {
    LONG width, height;
    bool operator==(const Size&) const = default;
};
Size window_size(HWND window);
Size client_size(HWND window);

// Every top-level window of the desktop, topmost first.
std::vector<HWND> top_level_windows();

}  // namespace window_reading
