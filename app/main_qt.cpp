#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/entry_posix.h"
#include "app/flags.h"
#include "app/program.h"
#include "app/shell_qt.h"

namespace {

// Ends the process at once, without waiting for a run, a CPU worker or the
// graphics thread, and without tearing down widgets another thread may be
// blocked on; what was printed is flushed first.
[[noreturn]] void end_program(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

// In a Wayland session DISPLAY names the Xwayland beside it, and the toolkit
// would take Wayland first: the dialogs would then live apart from the
// graphics window, an X11 window, and go wherever the compositor puts them
// (Wayland lets no program place its windows); and where the toolkit's
// Wayland plugin is missing it says so on standard error before falling back.
// So X11, unless the user chose a platform (an empty one is no choice, as for
// the toolkit).
void use_x11_unless_chosen() {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    if (chosen == nullptr || *chosen == '\0') {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The flags come first, so that --help and a wrong flag need no display.
    ProgramOptions options;
    int exit_code = 0;
    if (settle_flags(argc, argv, options, exit_code)) {
        return exit_code;
    }
    if (options.terminal) {
        // The graphics test opens a display of its own, if there is one.
        end_program(run_in_terminal(options, prepare_display()));
    }

    // Without a display the toolkit would abort; say what is missing instead.
    if (!prepare_display()) {
        const char* name = std::getenv("DISPLAY");
        std::fprintf(stderr,
                     "quickbench: no graphical display available (DISPLAY=\"%s\"); "
                     "DISPLAY must name a running X display\n",
                     name != nullptr ? name : "");
        return 1;
    }
    use_utf8_character_type();
    use_x11_unless_chosen();
    set_up_program(options, qt_window_ops, true);

    // The toolkit gets a fixed name and nothing else: it reads none of the
    // command line.
    int toolkit_argc = 1;
    char name[] = "quickbench";
    char* toolkit_argv[] = {name, nullptr};
    QApplication application(toolkit_argc, toolkit_argv);
    run_main_window(options.run);
    end_program(finish_program(system_upload_services()));
}
