#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/entry_posix.h"
#include "app/shell_qt.h"

int main() {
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
    run_services = program_run_services();
    use_window_ops(qt_window_ops);

    // The toolkit gets a fixed name and nothing else: no command line is read.
    int argc = 1;
    char name[] = "quickbench";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    run_main_window();
    // At once, without waiting for a run, a CPU worker or the graphics
    // thread, and without tearing down widgets another thread may be
    // blocked on.
    std::_Exit(0);
}
