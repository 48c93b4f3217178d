// What the Win32 window and the WGL context share on the graphics thread.
// Win32 and WGL files only: windows.h comes first here, before any GL header.
#pragma once

#include <windows.h>

// Everything one graphics test holds; whatever is set is released by the
// teardown, which clears it. The backend's own record, apart from gfx: the
// portable code never sees a Win32 type. register_class() clears it at the
// start of every test.
struct Win32Graphics {
    HWND gfx_window;
    HDC gfx_dc;
    int pixel_format;  // what ChoosePixelFormat offered
    HGLRC gfx_context;
};

extern Win32Graphics win32;

// The WGL half of the backend.
bool choose_pixel_format();
bool set_pixel_format();
bool create_wgl_context();
bool make_wgl_current();
void swap_window_buffers();
bool release_wgl_current();
bool delete_wgl_context();
