/*
 * Helpers let tests drive the Win32 shell with Win32 calls alone. A global gtest environment
 * installs the real window operations. UiThread runs run_main_window on a thread of its own and
 * takes the window handle once it is shown. The other functions read controls back, post keys and
 * find owned dialogs. State is shared through file-scope globals: the recorded texts under a
 * mutex, the hooked control procedure, and the services and counters that launch_small_runs
 * installs so the start command runs small_plan. restore_launcher puts the program's own launcher
 * back afterwards.
 */
#include "shell_support.h"

#include <gtest/gtest.h>

#include <mutex>

#include "platform/window_ops.h"
#include "small_plan.h"

namespace win32 {

namespace {

// The real Win32 operations serve the main window in every test here.
class Win32Environment : public ::testing::Environment {
  public:
    // gtest calls this once before any test runs, so every main window that UiThread starts is
    // served by win32_window_ops.
    void SetUp() override { use_window_ops(win32_window_ops); }
};

::testing::Environment* const win32_environment =
    ::testing::AddGlobalTestEnvironment(new Win32Environment);

// Thread entry for UiThread: it hands run_main_window this executable's module handle and passes
// its int result out as the thread's exit code, which wait_ended reads back.
DWORD WINAPI run_entry(LPVOID) {
    return static_cast<DWORD>(run_main_window(GetModuleHandleW(nullptr)));
}

// reported_processors is a plain function installed as processor_count, so the count it reports
// has to live in this global; launch_small_runs sets it, and it is 2 until then.
unsigned processors_reported = 2;
unsigned reported_processors() {
    return processors_reported;
}

uint32_t left_frame_rate = 0;
void stand_in_graphics_thread(void*) {
    left_frame_rate = next_frame_rate;
}

// Shared by record_text on the control's thread and TextRecorder on the test thread;
// recorded_control_proc is the one procedure record_text forwards to, which is why only one
// recorder may exist at a time.
std::mutex recorded_lock;
std::vector<std::wstring> recorded_texts;
WNDPROC recorded_control_proc = nullptr;

// Runs on the thread of the control's window, in front of its own procedure.
LRESULT CALLBACK record_text(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
    // Only WM_SETTEXT is recorded, copied from l_param before the control's own procedure sees it;
    // every message is then forwarded unchanged, so the control behaves as it did before.
    if (message == WM_SETTEXT) {
        const std::lock_guard guard(recorded_lock);
        recorded_texts.emplace_back(reinterpret_cast<const wchar_t*>(l_param));
    }
    return CallWindowProcW(recorded_control_proc, window, message, w_param, l_param);
}

// Travels through EnumWindows as its LPARAM; wanted points at the caller's std::function, which
// lives for the whole call, and found starts out null.
struct WindowSearch {
    DWORD process;
    const std::function<bool(HWND)>* wanted;
    HWND found;
};

// Always returns TRUE, so enumeration never stops early: when several windows match, found ends as
// the last one enumerated.
BOOL CALLBACK search_window(HWND window, LPARAM raw) {
    auto* search = reinterpret_cast<WindowSearch*>(raw);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == search->process && IsWindowVisible(window) && (*search->wanted)(window)) {
        search->found = window;
    }
    return TRUE;
}

RunServices small_services;
void small_run(void*) {
    run_benchmark(small_plan, small_services);
    ++runs_finished;
}

}  // namespace

uint32_t next_frame_rate = 0;
std::atomic<int> runs_finished{0};

// The condition is checked before the clock, so a condition that already holds returns true even
// with a time-out of 0; otherwise it polls every 5 ms and can run up to one poll past timeout_ms.
bool wait_until(const std::function<bool()>& condition, DWORD timeout_ms) {
    const ULONGLONG end = GetTickCount64() + timeout_ms;
    while (!condition()) {
        if (GetTickCount64() > end) {
            return false;
        }
        Sleep(5);
    }
    return true;
}

std::wstring beside_tests(const std::wstring& relative) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring own(path, length);
    // Everything up to and including the last separator is kept; with no separator, npos + 1 wraps
    // to 0 and the result is just relative.
    return own.substr(0, own.find_last_of(L"\\/") + 1) + relative;
}

HWND window_of_process(DWORD process, const std::function<bool(HWND)>& wanted) {
    WindowSearch search{process, &wanted, nullptr};
    EnumWindows(search_window, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Clearing the global first keeps the wait from picking up a window left by an earlier UiThread;
// on time-out window_ stays null, which the fixtures assert against.
UiThread::UiThread() {
    main_window_handle = nullptr;
    thread_ = CreateThread(nullptr, 0, run_entry, nullptr, 0, nullptr);
    if (wait_until(
            [] { return main_window_handle != nullptr && IsWindowVisible(main_window_handle); })) {
        window_ = main_window_handle;
    }
}

// wait_ended(0) polls without blocking: WM_CLOSE is posted only if the thread is still running and
// a window was found; the join is bounded at 10 s, and the global is reset for the next UiThread.
UiThread::~UiThread() {
    if (wait_ended(0) == -1 && window_ != nullptr) {
        PostMessageW(window_, WM_CLOSE, 0, 0);
    }
    WaitForSingleObject(thread_, 10000);
    CloseHandle(thread_);
    main_window_handle = nullptr;
}

int UiThread::wait_ended(DWORD timeout_ms) {
    if (WaitForSingleObject(thread_, timeout_ms) != WAIT_OBJECT_0) {
        return -1;
    }
    DWORD code = 0;
    GetExitCodeThread(thread_, &code);
    return static_cast<int>(code);
}

// GetWindowRect gives screen coordinates; mapping the RECT's two corner POINTs into the parent's
// client area gives the position as a dialog template places it.
Rect item_rect(HWND item) {
    RECT r;
    GetWindowRect(item, &r);
    MapWindowPoints(nullptr, GetParent(item), reinterpret_cast<POINT*>(&r), 2);
    return Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// A null or unreadable bitmap reads as 0 by 0, so callers can compare sizes without checking the
// handle first.
Size bitmap_size(HBITMAP bitmap) {
    BITMAP b{};
    if (bitmap == nullptr || GetObjectW(bitmap, sizeof b, &b) == 0) {
        return Size{0, 0};
    }
    return Size{b.bmWidth, b.bmHeight};
}

void expect_dialog_frame(HWND dialog, const std::wstring& title, Size client) {
    // A 4 by 8 dialog-unit rectangle maps to exactly one horizontal and one vertical base unit, so
    // the 6 and 13 check that the dialog uses the font the header assumes, at 96 DPI.
    RECT base{0, 0, 4, 8};
    MapDialogRect(dialog, &base);
    EXPECT_EQ(base.right, 6);
    EXPECT_EQ(base.bottom, 13);
    EXPECT_EQ(client_size(dialog), client);
    EXPECT_EQ(text_of(dialog), title);

    const LONG style = GetWindowLongW(dialog, GWL_STYLE);
    const LONG wanted = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    EXPECT_EQ(style & wanted, wanted);
    EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0);

    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_STREQ(font.lfFaceName, L"MS Shell Dlg");
    // 8 points at 96 DPI is 8 * 96 / 72 = 10.67 pixels, rounded to 11; the negative sign asks for
    // character height rather than cell height.
    EXPECT_EQ(font.lfHeight, -11);  // 8 points
    EXPECT_EQ(font.lfWeight, 400);
    EXPECT_EQ(font.lfItalic, 0);
    EXPECT_EQ(font.lfCharSet, 1);

    // Each halving truncated, the frame included.
    RECT frame;
    GetWindowRect(dialog, &frame);
    const Size size = window_size(dialog);
    const ScreenPoint at = centred_position(GetSystemMetrics(SM_CXSCREEN),
                                            GetSystemMetrics(SM_CYSCREEN), size.width, size.height);
    EXPECT_EQ(frame.left, at.x);
    EXPECT_EQ(frame.top, at.y);

    // LoadIconW on the executable's own resource returns the shared handle, so equality with
    // WM_GETICON's answer shows the dialog holds this very icon.
    const HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_PROGRAM_ICON));
    EXPECT_NE(icon, nullptr);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(dialog, WM_GETICON, ICON_BIG, 0)), icon);
}

// Idle and running are not each other's negation: each needs all three conditions, so a window
// part-way between reads as neither.
bool main_window_idle(HWND main) {
    const HWND start = GetDlgItem(main, IDC_START_BUTTON);
    return IsWindowVisible(start) && IsWindowEnabled(start) &&
           !IsWindowVisible(GetDlgItem(main, IDC_STATUS_LINE));
}

bool main_window_running(HWND main) {
    const HWND start = GetDlgItem(main, IDC_START_BUTTON);
    return !IsWindowVisible(start) && !IsWindowEnabled(start) &&
           IsWindowVisible(GetDlgItem(main, IDC_STATUS_LINE));
}

// Goes through the shell's own window operations rather than direct Win32 calls, so the change
// reaches the window as a run thread's would.
void make_idle() {
    show_status_line(false);
    enable_start_button(true);
    show_start_button(true);
}

// Clears the texts of any earlier recorder, then swaps in record_text; SetWindowLongPtrW returns
// the previous procedure, which is kept both for forwarding and for restoring.
TextRecorder::TextRecorder(HWND control) : control_(control) {
    const std::lock_guard guard(recorded_lock);
    recorded_texts.clear();
    recorded_control_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(record_text)));
}

TextRecorder::~TextRecorder() {
    if (IsWindow(control_)) {
        SetWindowLongPtrW(control_, GWLP_WNDPROC,
                          reinterpret_cast<LONG_PTR>(recorded_control_proc));
    }
}

// A copy taken under the lock, because record_text may append from the control's thread at any
// time.
std::vector<std::wstring> TextRecorder::texts() const {
    const std::lock_guard guard(recorded_lock);
    return recorded_texts;
}

void post_key(HWND window, WPARAM key) {
    PostMessageW(window, WM_KEYDOWN, key, 1);
    // Repeat count 1 in the low word; for the key-up, bit 30 says the key was down and bit 31 that
    // it is being released, as WM_KEYUP defines them.
    PostMessageW(window, WM_KEYUP, key, 1 | (1u << 30) | (1u << 31));
}

bool drain(HWND edit) {
    // Posted messages are served in order: once this one is, so are all
    // that came before it on the same thread's queue.
    SendMessageW(edit, EM_SETMODIFY, FALSE, 0);
    PostMessageW(edit, EM_SETMODIFY, TRUE, 0);
    wait_until([edit] { return !IsWindow(edit) || SendMessageW(edit, EM_GETMODIFY, 0, 0) != 0; });
    // Read again after the wait, because wait_until also gives up on time-out or when the edit is
    // destroyed; only a live edit with the flag set counts as drained, and the flag is cleared
    // again afterwards.
    const bool drained = IsWindow(edit) && SendMessageW(edit, EM_GETMODIFY, 0, 0) != 0;
    SendMessageW(edit, EM_SETMODIFY, FALSE, 0);
    return drained;
}

// "#32770" is the dialog window class, which message boxes also use; the main window is left out
// by handle, and only visible windows of this process count.
std::vector<HWND> dialogs_owned_by(HWND owner) {
    std::vector<HWND> found;
    for (HWND window : top_level_windows()) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId() && window != main_window_handle &&
            IsWindowVisible(window) && class_of(window) == L"#32770" &&
            GetWindow(window, GW_OWNER) == owner) {
            found.push_back(window);
        }
    }
    return found;
}

// Waits until there is exactly one owned dialog and it has this title: two dialogs at once, or one
// with another title, keep it waiting.
HWND wait_for_dialog(HWND owner, const std::wstring& title, DWORD timeout_ms) {
    HWND found = nullptr;
    wait_until(
        [&] {
            const std::vector<HWND> dialogs = dialogs_owned_by(owner);
            found = dialogs.size() == 1 && text_of(dialogs[0]) == title ? dialogs[0] : nullptr;
            return found != nullptr;
        },
        timeout_ms);
    return found;
}

BoxSeen read_box(HWND box) {
    BoxSeen seen{text_of(box), L"", nullptr};
    // The box's text is its static control of id -1; its icon, the static
    // that shows one.
    seen.text = item_text(box, 0xFFFF);
    // Walks every direct child; if several are icon statics, the last one seen sets icon.
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
            seen.icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
        }
    }
    return seen;
}

// Posted, not sent, because the box's modal loop belongs to the thread that called
// show_message_box; this returns at once.
void dismiss_box(HWND box) {
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
}

HICON system_icon(int id) {
    return LoadIconW(nullptr, MAKEINTRESOURCEW(id));
}

// Fields are read in score_fields order, the same order expected_score_texts uses, so the two
// vectors compare element by element.
std::vector<std::wstring> score_texts(HWND results) {
    std::vector<std::wstring> texts;
    for (const ScoreField& field : score_fields) {
        texts.push_back(item_text(results, field.id));
    }
    return texts;
}

// Each score is formatted by the program's own format_score into a UTF-16 buffer and then widened,
// so the expected text is exactly what the shell would write; field.score is a pointer to a Scores
// member.
std::vector<std::wstring> expected_score_texts(const RunResults& results) {
    const Scores scores = compute_scores(results);
    std::vector<std::wstring> texts;
    for (const ScoreField& field : score_fields) {
        char16_t text[score_text_capacity];
        format_score(text, scores.*field.score);
        texts.emplace_back(wide(text));
    }
    return texts;
}

// Copies the OS services and changes only the processor count, graphics thread and frame-rate
// result; runs_finished is reset before small_run becomes what start launches.
void launch_small_runs(unsigned processors) {
    processors_reported = processors;
    small_services = os_run_services();
    small_services.processor_count = reported_processors;
    small_services.graphics_thread = stand_in_graphics_thread;
    small_services.frame_rate_result = &left_frame_rate;
    runs_finished = 0;
    run_launcher = RunLauncher{start_detached_thread, small_run, nullptr};
}

// run_thread with run_services is the launcher as the program sets it; every test that calls
// launch_small_runs must call this afterwards.
void restore_launcher() {
    run_launcher = RunLauncher{start_detached_thread, run_thread, &run_services};
}

}  // namespace win32
