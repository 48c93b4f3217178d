// What the Win32 window and the WGL context share on the graphics thread.
// Win32 and WGL files only: windows.h comes first here, before any GL header.
#pragma once

#include <windows.h>

// The module instance the graphics window's class is registered with. The
// entry point sets it at start-up; only the graphics thread reads it
// afterwards.
extern HINSTANCE graphics_instance;

// Everything one graphics test holds; whatever is set is released by the
// teardown, which clears it.
struct Win32Graphics {
    HWND window;
    HDC dc;
    int pixel_format;  // what ChoosePixelFormat offered
    HGLRC context;
};

extern Win32Graphics win32;

inline constexpr wchar_t graphics_window_class[] = L"KestruneOpenGL";

// The graphics window's procedure: creation, size, the tick, and the input
// the test swallows.
LRESULT CALLBACK graphics_window_proc(HWND window, UINT message, WPARAM w_param, LPARAM l_param);

// The WGL half of the backend.
bool choose_pixel_format();
bool set_pixel_format();
bool create_wgl_context();
bool make_wgl_current();
void swap_window_buffers();
bool release_wgl_current();
bool delete_wgl_context();
