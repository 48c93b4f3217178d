#include "app/shell_win32.h"

#include <shellapi.h>

#include <string>
#include <vector>

#include "app/console.h"
#include "app/flags.h"
#include "app/program.h"

// On a laptop with two GPUs their drivers give the fast one to a program that
// exports these, as games do; the user's own choice for the program in
// Windows' graphics settings still comes first.
extern "C" {
__declspec(dllexport) DWORD NvOptimusEnablement = 1;
__declspec(dllexport) DWORD AmdPowerXpressRequestHighPerformance = 1;
}

namespace {

// The command line as UTF-8 arguments, as the flags take them.
std::vector<std::string> arguments() {
    int count = 0;
    wchar_t** wide_arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> utf8;
    for (int i = 0; wide_arguments != nullptr && i < count; ++i) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide_arguments[i], -1, nullptr, 0,
                                              nullptr, nullptr);
        std::string argument(bytes > 0 ? static_cast<size_t>(bytes) : 1, '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide_arguments[i], -1, argument.data(), bytes, nullptr,
                            nullptr);
        argument.resize(argument.size() - 1);
        utf8.push_back(argument);
    }
    LocalFree(wide_arguments);
    return utf8;
}

// At once: no exit-time destructors run that a thread still going could run
// into. The console the program was started from gets back what it had.
[[noreturn]] void end_program(int exit_code) {
    restore_console();
    ExitProcess(static_cast<UINT>(exit_code));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    const std::vector<std::string> utf8 = arguments();
    std::vector<const char*> argv;
    for (const std::string& argument : utf8) {
        argv.push_back(argument.c_str());
    }
    ProgramOptions options;
    int exit_code = 0;
    if (settle_flags(static_cast<int>(argv.size()), argv.data(), options, exit_code)) {
        end_program(exit_code);
    }
    if (options.terminal) {
        // Windows always has a desktop for the graphics window.
        end_program(run_in_terminal(options, true));
    }
    set_up_program(options, win32_window_ops, true);
    run_main_window(instance, options.run);
    end_program(finish_program(system_upload_services()));
}
