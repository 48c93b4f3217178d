// What the program's entry point does for the graphics test, done for a test
// program: the graphics instance is this module, which carries icon 134.
#include <windows.h>

#include "gfx/backend_win32.h"

namespace {

const bool instance_set = [] {
    graphics_instance = GetModuleHandleW(nullptr);
    return true;
}();

}  // namespace
