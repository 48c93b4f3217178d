// The real program's answer to a command line it cannot take, as Explorer, a
// shortcut or a console starts it, and the console it leaves behind.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "app/console.h"
#include "app/flags.h"
#include "shell_support.h"
#include "temp_directory.h"

namespace {

constexpr wchar_t title[] = L"澜奇电脑快速评测工具 v1.0";
// The system icons a message box can show, by id.
constexpr int error_icon = 32513;
constexpr int question_icon = 32514;
constexpr int warning_icon = 32515;
constexpr int information_icon = 32516;

std::wstring widen(const std::string& text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), length);
    wide.pop_back();
    return wide;
}

std::string contents(const wchar_t* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// As the runtime writes text to a file.
std::string with_crlf(const std::string& text) {
    std::string written;
    for (const char c : text) {
        written += c == '\n' ? "\r\n" : std::string(1, c);
    }
    return written;
}

std::wstring long_text(HWND window) {
    wchar_t text[4096] = L"";
    SendMessageW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text));
    return text;
}

// Which system icon a box of another process shows, told from its pixels
// on the screen (under Wine an icon's handle is its process's own): the one
// of the four a box can show that matches all but a few pixels, or 0.
int icon_on_screen(HWND box) {
    HWND control = nullptr;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
            control = child;
        }
    }
    RECT shown_at;
    if (control == nullptr || !GetWindowRect(control, &shown_at)) {
        return 0;
    }
    const int width = GetSystemMetrics(SM_CXICON);
    const int height = GetSystemMetrics(SM_CYICON);
    const HDC screen = GetDC(nullptr);
    const HDC shown = CreateCompatibleDC(screen);
    const HDC drawn = CreateCompatibleDC(screen);
    const HBITMAP shown_pixels = CreateCompatibleBitmap(screen, width, height);
    const HBITMAP drawn_pixels = CreateCompatibleBitmap(screen, width, height);
    const HGDIOBJ shown_before = SelectObject(shown, shown_pixels);
    const HGDIOBJ drawn_before = SelectObject(drawn, drawn_pixels);
    BitBlt(shown, 0, 0, width, height, screen, shown_at.left, shown_at.top, SRCCOPY);
    int best = 0;
    int fewest = width * height / 20;
    const RECT all{0, 0, width, height};
    for (const int id : {error_icon, question_icon, warning_icon, information_icon}) {
        FillRect(drawn, &all, GetSysColorBrush(COLOR_3DFACE));
        DrawIconEx(drawn, 0, 0, win32::system_icon(id), width, height, 0, nullptr, DI_NORMAL);
        int different = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                different += GetPixel(shown, x, y) != GetPixel(drawn, x, y);
            }
        }
        if (different < fewest) {
            fewest = different;
            best = id;
        }
    }
    SelectObject(shown, shown_before);
    SelectObject(drawn, drawn_before);
    DeleteObject(shown_pixels);
    DeleteObject(drawn_pixels);
    DeleteDC(shown);
    DeleteDC(drawn);
    ReleaseDC(nullptr, screen);
    return best;
}

// How the program is started.
enum class Start {
    // As Explorer, a shortcut or a dropped file start it: no console to
    // attach to, no standard handles.
    alone,
    // Standard output and error redirected to out.txt and err.txt, as from
    // a console with both redirected; no console either.
    into_files,
    // Attached to this process's console, with no standard handles of its
    // own, as typed into a console window.
    in_console,
};

struct Ended {
    DWORD exit_code = STILL_ACTIVE;
    int boxes = 0;
    // The last box shown: caption, text, system icon.
    std::wstring caption;
    std::wstring text;
    int icon = 0;
};

// Starts quickbench.exe in the current directory with `arguments`, reads and
// dismisses every message box it shows, and waits for its end. `meanwhile`
// runs once, while it is still going.
Ended run_program(const std::wstring& arguments, Start start,
                  const std::function<void()>& meanwhile = {}) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE out = INVALID_HANDLE_VALUE;
    HANDLE err = INVALID_HANDLE_VALUE;
    if (start == Start::into_files) {
        out = CreateFileW(L"out.txt", GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS, 0,
                          nullptr);
        err = CreateFileW(L"err.txt", GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS, 0,
                          nullptr);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = out;
        startup.hStdError = err;
    } else if (start == Start::in_console) {
        startup.dwFlags = STARTF_USESTDHANDLES;  // all of them none
    }
    std::wstring program = win32::beside_tests(QUICKBENCH_FROM_TESTS);
    std::wstring command = L"quickbench.exe " + arguments;
    PROCESS_INFORMATION process{};
    Ended ended;
    const bool started = CreateProcessW(
        program.c_str(), command.data(), nullptr, nullptr, start == Start::into_files,
        start == Start::in_console ? 0 : DETACHED_PROCESS, nullptr, nullptr, &startup, &process);
    if (out != INVALID_HANDLE_VALUE) {
        CloseHandle(out);
        CloseHandle(err);
    }
    EXPECT_TRUE(started) << "cannot start the program: error " << GetLastError();
    if (!started) {
        return ended;
    }
    CloseHandle(process.hThread);
    if (meanwhile) {
        meanwhile();
    }
    const ULONGLONG give_up = GetTickCount64() + 20000;
    while (WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT &&
           GetTickCount64() < give_up) {
        const HWND box = win32::window_of_process(
            process.dwProcessId, [](HWND window) { return win32::class_of(window) == L"#32770"; });
        if (box != nullptr) {
            ++ended.boxes;
            ended.caption = win32::text_of(box);
            ended.text = long_text(GetDlgItem(box, 0xFFFF));
            // Until it has been drawn.
            win32::wait_until([&] { return (ended.icon = icon_on_screen(box)) != 0; }, 3000);
            win32::dismiss_box(box);
            win32::wait_until([&] { return !IsWindow(box); });
        }
    }
    GetExitCodeProcess(process.hProcess, &ended.exit_code);
    if (ended.exit_code == STILL_ACTIVE) {
        ADD_FAILURE() << "still going after 20 s";
        TerminateProcess(process.hProcess, 1);
    }
    CloseHandle(process.hProcess);
    return ended;
}

// Command lines the program refuses, one of each way to get one wrong, and
// the one line each gets on standard error.
const struct {
    const wchar_t* arguments;
    const char* line;
} wrong_command_lines[] = {
    // A file dropped on the program, or a shortcut's argument.
    {L"\"C:\\Users\\用户\\Desktop\\照片 1.jpg\"",
     "quickbench: unexpected argument C:\\Users\\用户\\Desktop\\照片 1.jpg (quickbench --help "
     "lists the flags)"},
    {L"--fast", "quickbench: unknown flag --fast (quickbench --help lists the flags)"},
    {L"--report", "quickbench: --report needs a file name, or - for standard output"},
    {L"--help --run", "quickbench: --help takes no other flag"},
    {L"--report missing\\run.json",
     "quickbench: --report: cannot write missing\\run.json: No such file or directory"},
};

// Each in a directory of its own, for the report's place and the files that
// standard output and error go to.
class CommandLine : public ::testing::Test {
  protected:
    void SetUp() override {
        if (GetConsoleOutputCP() != 0) {
            GTEST_SKIP() << "the program would find this test's console: run it without one, "
                            "as ctest does";
        }
    }

  private:
    TempDirectory temp_;
};

TEST_F(CommandLine, AWrongOneIsAnErrorBoxWithoutAConsoleAndOneLineOnRedirectedError) {
    for (const auto& c : wrong_command_lines) {
        SCOPED_TRACE(c.line);
        Ended ended = run_program(c.arguments, Start::alone);
        EXPECT_EQ(ended.exit_code, 2u);
        ASSERT_EQ(ended.boxes, 1);
        EXPECT_EQ(ended.caption, title);
        EXPECT_EQ(ended.icon, error_icon);
        // The line, then the forms of the command line and what no flag does.
        const std::wstring line = widen(c.line) + L"\n\n";
        EXPECT_EQ(ended.text.substr(0, line.size()), line);
        EXPECT_NE(ended.text.find(L"Usage: quickbench"), std::wstring::npos);
        EXPECT_NE(ended.text.find(L"Without flags the program opens its main window"),
                  std::wstring::npos);
        EXPECT_EQ(ended.text.find(L"--version   "), std::wstring::npos)
            << "the hint, not the whole help";

        ended = run_program(c.arguments, Start::into_files);
        EXPECT_EQ(ended.exit_code, 2u);
        EXPECT_EQ(ended.boxes, 0);
        EXPECT_EQ(contents(L"err.txt"), with_crlf(std::string(c.line) + "\n"));
        EXPECT_EQ(contents(L"out.txt"), "");
    }
}

TEST_F(CommandLine, HelpAndVersionGoToStandardOutputOrAnInformationBox) {
    const struct {
        const wchar_t* arguments;
        std::string text;
    } cases[] = {{L"--help", usage_text()}, {L"--version", version_text()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(widen(c.text));
        Ended ended = run_program(c.arguments, Start::alone);
        EXPECT_EQ(ended.exit_code, 0u);
        ASSERT_EQ(ended.boxes, 1);
        EXPECT_EQ(ended.caption, title);
        EXPECT_EQ(ended.icon, information_icon);
        EXPECT_EQ(ended.text + L"\n", widen(c.text));

        ended = run_program(c.arguments, Start::into_files);
        EXPECT_EQ(ended.exit_code, 0u);
        EXPECT_EQ(ended.boxes, 0);
        EXPECT_EQ(contents(L"out.txt"), with_crlf(c.text));
        EXPECT_EQ(contents(L"err.txt"), "");
    }
}

// A console of this process's own for the programs it starts, at a code
// page that no program here sets, so that any change shows.
class ConsoleCodePage : public ::testing::Test {
  protected:
    static constexpr UINT users_code_page = 850;

    void SetUp() override {
        had_console_ = GetConsoleOutputCP() != 0;
        if (!had_console_) {
            // The new console's handles become the standard ones: keep this
            // program's output where it went.
            own_out_ = GetStdHandle(STD_OUTPUT_HANDLE);
            own_err_ = GetStdHandle(STD_ERROR_HANDLE);
            FreeConsole();
            ASSERT_TRUE(AllocConsole());
            console_out_ = GetStdHandle(STD_OUTPUT_HANDLE);
            console_err_ = GetStdHandle(STD_ERROR_HANDLE);
            use_handles(own_out_, own_err_);
        }
        found_ = GetConsoleOutputCP();
        ASSERT_TRUE(SetConsoleOutputCP(users_code_page));
    }

    void TearDown() override {
        SetConsoleOutputCP(found_);
        if (!had_console_) {
            // Wine closes the standard handles with the console.
            use_handles(console_out_, console_err_);
            FreeConsole();
            use_handles(own_out_, own_err_);
        }
    }

    static void use_handles(HANDLE out, HANDLE err) {
        SetStdHandle(STD_OUTPUT_HANDLE, out);
        SetStdHandle(STD_ERROR_HANDLE, err);
    }

  private:
    bool had_console_ = false;
    UINT found_ = 0;
    HANDLE own_out_ = nullptr;
    HANDLE own_err_ = nullptr;
    HANDLE console_out_ = nullptr;
    HANDLE console_err_ = nullptr;
};

// The only test that prepares this process's own console.
TEST_F(ConsoleCodePage, PreparingSavesItOnceAndGivingBackRestoresItOnce) {
    restore_console();
    EXPECT_EQ(GetConsoleOutputCP(), users_code_page) << "nothing to give back yet";
    prepare_console();
    EXPECT_EQ(GetConsoleOutputCP(), UINT{CP_UTF8});
    prepare_console();
    restore_console();
    EXPECT_EQ(GetConsoleOutputCP(), users_code_page);
    // The user's own change after that stays.
    SetConsoleOutputCP(437);
    restore_console();
    EXPECT_EQ(GetConsoleOutputCP(), 437u);
}

TEST_F(ConsoleCodePage, GivenBackWhenTheProgramEndsOnItsCommandLine) {
    TempDirectory temp;
    const struct {
        const wchar_t* arguments;
        DWORD exit_code;
    } cases[] = {
        {L"--help", 0},
        {L"--version", 0},
        {L"--fast", 2},
        {L"--report missing\\run.json", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Ended ended = run_program(c.arguments, Start::in_console);
        EXPECT_EQ(ended.exit_code, c.exit_code);
        EXPECT_EQ(ended.boxes, 0) << "a console is there to write to";
        EXPECT_EQ(GetConsoleOutputCP(), users_code_page);
    }
}

// The console's Ctrl+C reaches this program too.
BOOL WINAPI ignore_control(DWORD) {
    return TRUE;
}

// Ctrl+Break and closing the console take the same handler; Wine 8 can send
// neither.
TEST_F(ConsoleCodePage, GivenBackWhenCtrlCEndsATerminalRun) {
    TempDirectory temp;
    SetConsoleCtrlHandler(ignore_control, TRUE);
    // A whole run takes minutes: one that ends within run_program's patience
    // was ended by Ctrl+C.
    const Ended ended = run_program(L"--terminal", Start::in_console, [] {
        EXPECT_TRUE(win32::wait_until([] { return GetConsoleOutputCP() == CP_UTF8; }))
            << "the program never prepared the console";
        EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    });
    SetConsoleCtrlHandler(ignore_control, FALSE);
    EXPECT_NE(ended.exit_code, STILL_ACTIVE);
    EXPECT_EQ(GetConsoleOutputCP(), users_code_page);
}

}  // namespace
