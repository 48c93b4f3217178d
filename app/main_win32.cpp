#include "app/shell_win32.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    run_services = program_run_services();
    run_program(instance);
}
