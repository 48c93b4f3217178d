/*
 * Tells whether WGL has a context current on the calling thread.
 */
#include <windows.h>

#include "gfx/scene.h"

bool scene_context_current() {
    return wglGetCurrentContext() != nullptr;
}
