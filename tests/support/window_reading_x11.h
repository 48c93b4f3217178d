// Finding windows on the X server from outside, as a user's tools would: the
// root's children and their properties. For the tests that watch the graphics
// window and those that drive the whole program.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

// The root's children, bottom of the stack first.
std::vector<Window> top_level_windows(Display* display);
// The windows a user sees as top-level ones, bottom of the stack first: the
// root's children and, where a window manager has put a frame around a
// window (a compositor's for Xwayland does), the window inside the frame.
std::vector<Window> client_windows(Display* display);
// The raw bytes of a format-8 property, "" when it is missing.
std::string property_bytes(Display* display, Window window, Atom property);
// The window's UTF-8 title (_NET_WM_NAME), "" when it has none.
std::string window_title(Display* display, Window window);
