// The window system under the graphics test: the OS calls it needs, as one
// table, and the window every backend makes. The portable core
// (graphics_window.cpp, frame_loop.cpp) calls them in its fixed order, shows
// the boxes and keeps the codes; a backend only makes the calls, and tells
// the core what happened through backend_events.h alone. Backends: X11 + GLX
// (window_x11.cpp, context_glx.cpp), Win32 + WGL (window_win32.cpp,
// context_wgl.cpp), and a null one with faults for the tests
// (tests/support/null_graphics.cpp).
#pragma once

#include <cstdint>

// The graphics window: its client area, its title and the name of its class.
inline constexpr int32_t graphics_window_width = 800;
inline constexpr int32_t graphics_window_height = 600;
inline constexpr char16_t graphics_window_title[] = u"澜奇显示测试";
inline constexpr char16_t graphics_window_class[] = u"KestruneOpenGL";

// What the frame loop found waiting.
enum class LoopEvent : uint8_t {
    none,    // nothing: draw a frame
    served,  // a window-system event, handled
    tick,    // the one-second tick is due
    quit,    // the test is over: tear down
};

struct GraphicsBackend {
    // Set-up, in this order; each true on success. A step that fails keeps
    // nothing of its own, so the teardown releases only what earlier steps
    // made.
    bool (*open)();             // the window class, or the display connection
    bool (*create_window)();    // shown, centred, titled; calls start_frame_count
    bool (*get_device)();       // the device context, or GLX on the display
    bool (*choose_format)();    // a double-buffered RGBA format, >= 16-bit colour and depth
    bool (*set_format)();       // the format on the window's surface
    bool (*create_context)();   // the rendering context
    bool (*make_current)();     // current on the calling thread
    void (*raise_and_focus)();  // centred above all other windows, with the focus

    // The frame loop: one look at what is waiting (window events first, then
    // the tick when due), and the swap after each frame.
    LoopEvent (*next_event)();
    void (*swap_buffers)();
    // The last tick has been served: next_event answers quit from now on.
    void (*post_quit)();

    // Teardown, each false when the release fails.
    bool (*release_current)();
    bool (*delete_context)();
    bool (*release_device)();  // the device context, or the surface and its drawable
    bool (*destroy_window)();
    bool (*close)();  // unregisters the class, or closes the connection
};

// The table of this build's OS, which CMake picks; the core puts it in
// gfx.backend.
const GraphicsBackend& os_graphics_backend();
