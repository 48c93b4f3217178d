/*
 * Tells whether GLX has a context current on the calling thread.
 */
#include <GL/glx.h>

#include "gfx/scene.h"

bool scene_context_current() {
    return glXGetCurrentContext() != nullptr;
}
