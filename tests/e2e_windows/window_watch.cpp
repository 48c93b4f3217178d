// The end-to-end tests' eyes inside the Wine prefix: a console program that
// reads the program's windows and the test directory through Win32 calls.
//
//   window_watch watch SECONDS PATH...  prints a line for each change it sees
//   window_watch close TITLE            posts WM_CLOSE to the visible window
//                                       with this title; 1 when there is none
//
// Lines: milliseconds since the start, a word, then fields split by '|':
//   main|X|Y|W|H                         the main window appeared (screen rect)
//   button|VISIBLE|ENABLED|L|T|R|B       the start button changed
//   status|VISIBLE|TEXT                  the status line changed
//   window|TITLE|W|H|OWNER|TEXT          a titled window appeared: its client
//                                        size, its owner's title, the texts of
//                                        its static controls
//   gone|TITLE                           it went away
//   fields|F1|F2|F3|F4|F5                the results window's fields changed
//   attr|PATH|ATTRIBUTES                 hex attributes, or "missing"
// Polling keeps it to one process for a whole run: starting a Wine program
// costs a second or more.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/resource_ids.h"
#include "window_reading_win32.h"

namespace {

using window_reading::item_text;
using window_reading::text_of;

const wchar_t main_title[] = L"" MAIN_WINDOW_TITLE;
const wchar_t results_title[] = L"" RESULTS_WINDOW_TITLE;

HANDLE out = nullptr;
ULONGLONG started = 0;

void print(const std::wstring& line) {
    wchar_t stamp[32];
    swprintf(stamp, 32, L"%llu ", GetTickCount64() - started);
    const std::wstring whole = stamp + line + L"\n";
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, whole.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, whole.c_str(), -1, bytes.data(), size, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(out, bytes.data(), static_cast<DWORD>(size - 1), &written, nullptr);
}

std::wstring number(long value) {
    return std::to_wstring(value);
}

// Visible top-level windows with a title.
std::vector<HWND> titled_windows() {
    std::vector<HWND> windows;
    for (HWND window : window_reading::top_level_windows()) {
        if (IsWindowVisible(window) && !text_of(window).empty()) {
            windows.push_back(window);
        }
    }
    return windows;
}

HWND find_window(const std::wstring& title) {
    for (HWND window : titled_windows()) {
        if (text_of(window) == title) {
            return window;
        }
    }
    return nullptr;
}

// A message box's words sit in static controls; the icon's static has none.
BOOL CALLBACK collect_statics(HWND child, LPARAM texts) {
    const std::wstring text = text_of(child);
    // A picture's static names its resource: 0xFFFF, then the id.
    if (lstrcmpiW(window_reading::class_of(child).c_str(), L"Static") == 0 && !text.empty() &&
        text[0] != 0xFFFF) {
        auto& all = *reinterpret_cast<std::wstring*>(texts);
        all += (all.empty() ? L"" : L" ") + text;
    }
    return TRUE;
}

std::wstring describe(HWND window) {
    const window_reading::Size client = window_reading::client_size(window);
    HWND owner = GetWindow(window, GW_OWNER);
    std::wstring statics;
    EnumChildWindows(window, collect_statics, reinterpret_cast<LPARAM>(&statics));
    return L"window|" + text_of(window) + L"|" + number(client.width) + L"|" +
           number(client.height) + L"|" + (owner ? text_of(owner) : L"-") + L"|" + statics;
}

std::wstring attributes(const std::wstring& path) {
    const DWORD value = GetFileAttributesW(path.c_str());
    if (value == INVALID_FILE_ATTRIBUTES) {
        return L"missing";
    }
    wchar_t text[16];
    swprintf(text, 16, L"0x%lx", value);
    return text;
}

// Prints what changed since the last look; "remembered" holds the last line
// of each kind.
void look(const std::vector<std::wstring>& paths,
          std::map<std::wstring, std::wstring>& remembered) {
    auto report = [&](const std::wstring& key, const std::wstring& line) {
        if (remembered[key] != line) {
            remembered[key] = line;
            print(line);
        }
    };
    std::map<std::wstring, HWND> shown;
    for (HWND window : titled_windows()) {
        shown[text_of(window)] = window;
    }
    for (const auto& [title, window] : shown) {
        report(L"window " + title, describe(window));
    }
    for (auto& [key, line] : remembered) {
        if (key.rfind(L"window ", 0) == 0 && !line.empty() && !shown.contains(key.substr(7))) {
            line.clear();
            print(L"gone|" + key.substr(7));
        }
    }
    if (auto main = shown.find(main_title); main != shown.end()) {
        RECT frame{};
        GetWindowRect(main->second, &frame);
        report(L"main", L"main|" + number(frame.left) + L"|" + number(frame.top) + L"|" +
                            number(frame.right - frame.left) + L"|" +
                            number(frame.bottom - frame.top));
        HWND button = GetDlgItem(main->second, IDC_START_BUTTON);
        RECT face{};
        GetWindowRect(button, &face);
        report(L"button", L"button|" + number(IsWindowVisible(button)) + L"|" +
                              number(IsWindowEnabled(button)) + L"|" + number(face.left) + L"|" +
                              number(face.top) + L"|" + number(face.right) + L"|" +
                              number(face.bottom));
        HWND status = GetDlgItem(main->second, IDC_STATUS_LINE);
        report(L"status", L"status|" + number(IsWindowVisible(status)) + L"|" +
                              item_text(main->second, IDC_STATUS_LINE));
    }
    if (auto results = shown.find(results_title); results != shown.end()) {
        std::wstring line = L"fields";
        for (int id : {IDC_CPU_SCORE, IDC_MEMORY_SCORE, IDC_DISK_SCORE, IDC_DISPLAY_SCORE,
                       IDC_TOTAL_SCORE}) {
            line += L"|" + item_text(results->second, id);
        }
        report(L"fields", line);
    }
    for (const std::wstring& path : paths) {
        report(L"attr " + path, L"attr|" + path + L"|" + attributes(path));
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    out = GetStdHandle(STD_OUTPUT_HANDLE);
    started = GetTickCount64();
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"close" && argc == 3) {
        HWND window = find_window(argv[2]);
        return window != nullptr && PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    }
    if (command == L"watch" && argc >= 3) {
        const ULONGLONG limit = wcstoull(argv[2], nullptr, 10) * 1000;
        const std::vector<std::wstring> paths(argv + 3, argv + argc);
        std::map<std::wstring, std::wstring> remembered;
        while (GetTickCount64() - started < limit) {
            look(paths, remembered);
            Sleep(40);
        }
        return 0;
    }
    fwprintf(stderr, L"usage: window_watch watch SECONDS PATH... | close TITLE\n");
    return 2;
}
