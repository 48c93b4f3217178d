// The graphics window's GL context with WGL: the pixel format asked for
// exactly as below, and the context made current on the window's device
// context.
#include <windows.h>

#include "gfx/backend_win32.h"

namespace {

// Double-buffered RGBA, 16-bit colour and depth; every other field 0, so no
// alpha, accumulation, stencil or auxiliary buffers.
constexpr PIXELFORMATDESCRIPTOR requested_format = [] {
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 16;
    format.cDepthBits = 16;
    format.iLayerType = PFD_MAIN_PLANE;
    return format;
}();
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40);

}  // namespace

bool choose_pixel_format() {
    win32.pixel_format = ChoosePixelFormat(win32.gfx_dc, &requested_format);
    return win32.pixel_format != 0;
}

bool set_pixel_format() {
    return SetPixelFormat(win32.gfx_dc, win32.pixel_format, &requested_format) != FALSE;
}

bool create_wgl_context() {
    win32.gfx_context = wglCreateContext(win32.gfx_dc);
    return win32.gfx_context != nullptr;
}

bool make_wgl_current() {
    return wglMakeCurrent(win32.gfx_dc, win32.gfx_context) != FALSE;
}

void swap_window_buffers() {
    SwapBuffers(win32.gfx_dc);
}

bool release_wgl_current() {
    return wglMakeCurrent(nullptr, nullptr) != FALSE;
}

bool delete_wgl_context() {
    const bool deleted = wglDeleteContext(win32.gfx_context) != FALSE;
    win32.gfx_context = nullptr;
    return deleted;
}
