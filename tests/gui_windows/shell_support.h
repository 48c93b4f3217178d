// Driving the Win32 shell from a test thread, through Win32 calls only: the
// main window runs on a UI thread of its own, as the entry point runs it,
// and every control is read back with the calls any other program could use.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "app/shell_win32.h"
#include "window_reading_win32.h"

namespace win32 {

using window_reading::class_of;
using window_reading::client_size;
using window_reading::item_text;
using window_reading::Size;
using window_reading::text_of;
using window_reading::top_level_windows;
using window_reading::window_size;

// Polls the condition until it holds; false if it did not within the time-out.
bool wait_until(const std::function<bool()>& condition, DWORD timeout_ms = 10000);

// A file of the build tree by its path from this test program's directory.
std::wstring beside_tests(const std::wstring& relative);

// A visible top-level window of that process that `wanted` picks; nullptr if
// there is none.
HWND window_of_process(DWORD process, const std::function<bool(HWND)>& wanted);

// The main window as the entry point runs it, on a UI thread of its own.
class UiThread {
  public:
    // Returns once the main window is shown, or after a time-out with no window.
    UiThread();
    // Closes the main window if it is still open and waits for the thread.
    ~UiThread();
    UiThread(const UiThread&) = delete;
    UiThread& operator=(const UiThread&) = delete;

    HWND window() const { return window_; }
    DWORD id() const { return GetThreadId(thread_); }
    // Waits for the main window's loop to end: the entry's answer, or -1 if
    // it is still going.
    int wait_ended(DWORD timeout_ms = 10000);

  private:
    HANDLE thread_ = nullptr;
    HWND window_ = nullptr;
};

// A control's rectangle in its dialog's client area: left, top, width, height.
struct Rect {
    LONG x, y, width, height;
    bool operator==(const Rect&) const = default;
};
Rect item_rect(HWND item);
Size bitmap_size(HBITMAP bitmap);

// What both dialogs share: the title, a caption with the close box only, the
// client size of the template in base units of 6 x 13 pixels (which the
// dialog font gives at 96 DPI), the font, centred on the screen with its
// frame, icon 134 as the big icon.
void expect_dialog_frame(HWND dialog, const std::wstring& title, Size client);

bool main_window_idle(HWND main);
bool main_window_running(HWND main);
// Puts the main window in its idle look from the test thread.
void make_idle();

// Records every text a control is given (WM_SETTEXT), whichever thread
// sets it, for as long as it lives. One at a time.
class TextRecorder {
  public:
    explicit TextRecorder(HWND control);
    ~TextRecorder();
    TextRecorder(const TextRecorder&) = delete;
    TextRecorder& operator=(const TextRecorder&) = delete;
    std::vector<std::wstring> texts() const;

  private:
    HWND control_;
};

// Posts a key press to a window, as the keyboard delivers it: through the
// loop of the window's thread, where the dialog manager sees it.
void post_key(HWND window, WPARAM key);
// Waits until the loop serving this edit control's thread has served all
// that was posted to its windows before; false if the control is gone.
bool drain(HWND edit);

// Visible top-level dialogs of this process owned by owner (nullptr: by
// nobody), other than the main window.
std::vector<HWND> dialogs_owned_by(HWND owner);
// Waits for exactly one such dialog with this title; nullptr on time-out.
HWND wait_for_dialog(HWND owner, const std::wstring& title, DWORD timeout_ms = 10000);

// What a message box shows, read from its controls.
struct BoxSeen {
    std::wstring caption;
    std::wstring text;
    HICON icon;
};
BoxSeen read_box(HWND box);
// Presses its OK button.
void dismiss_box(HWND box);
// The system icon of each kind, as a message box shows it.
HICON system_icon(int id);

// The texts of fields 1005 to 1009, and the texts they should hold.
std::vector<std::wstring> score_texts(HWND results);
std::vector<std::wstring> expected_score_texts(const RunResults& results);

// Runs of the small plan on real run threads started by the start command:
// the given processor count, no pauses, and a graphics thread that only
// leaves next_frame_rate behind. runs_finished counts the runs that returned.
void launch_small_runs(unsigned processors = 2);
extern uint32_t next_frame_rate;
extern std::atomic<int> runs_finished;
// Puts back the program's own start of a run.
void restore_launcher();

}  // namespace win32
