// The graphics window with Win32: its class, the popup window and its
// procedure, the device context, and the thread's message queue, where the
// one-second timer's ticks wait for the frame loop. The context half is in
// context_wgl.cpp.
#include <windows.h>

#include "gfx/backend.h"
#include "gfx/backend_events.h"
#include "gfx/backend_win32.h"
#include "gfx/frame_rate.h"
#include "platform/wide_text_win32.h"
#include "platform/window_geometry.h"

Win32Graphics win32{};

namespace {

constexpr UINT_PTR tick_timer = 1;
constexpr WORD window_icon = 134;

// The module the class is registered for and the icon is loaded from: the
// program's own, asked of the system rather than handed in.
HINSTANCE graphics_instance() {
    return GetModuleHandleW(nullptr);
}

LRESULT CALLBACK graphics_window_proc(HWND window, UINT message, WPARAM w_param, LPARAM l_param);

// The screen's centre by the program's one rule, at the given place in the
// z-order; shows the window.
void centre_window(HWND window, HWND insert_after) {
    RECT frame{};
    GetWindowRect(window, &frame);
    SetWindowPos(window, insert_after,
                 centred_origin(GetSystemMetrics(SM_CXSCREEN), frame.right - frame.left),
                 centred_origin(GetSystemMetrics(SM_CYSCREEN), frame.bottom - frame.top), 0, 0,
                 SWP_NOSIZE | SWP_SHOWWINDOW);
}

// Inside CreateWindowExW: icon, centred and shown, title, counters cleared
// and the tick started.
void on_create(HWND window) {
    const HICON icon = LoadIconW(graphics_instance(), MAKEINTRESOURCEW(window_icon));
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    centre_window(window, HWND_TOP);
    SetWindowTextW(window, wide(graphics_window_title));
    start_frame_count();
    SetTimer(window, tick_timer, static_cast<UINT>(tick_period_ms), nullptr);
}

bool register_class() {
    WNDCLASSW window_class{};
    window_class.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
    window_class.lpfnWndProc = graphics_window_proc;
    window_class.hInstance = graphics_instance();
    window_class.hIcon = LoadIconW(nullptr, IDI_WINLOGO);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = wide(graphics_window_class);
    win32 = Win32Graphics{};
    return RegisterClassW(&window_class) != 0;
}

bool create_window() {
    RECT client{0, 0, graphics_window_width, graphics_window_height};
    AdjustWindowRectEx(&client, WS_POPUP, FALSE, 0);
    win32.gfx_window = CreateWindowExW(0, wide(graphics_window_class), nullptr,
                                       WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                                       client.right - client.left, client.bottom - client.top,
                                       nullptr, nullptr, graphics_instance(), nullptr);
    return win32.gfx_window != nullptr;
}

bool get_device() {
    win32.gfx_dc = GetDC(win32.gfx_window);
    return win32.gfx_dc != nullptr;
}

// Above all other windows, centred, with the focus.
void raise_and_focus() {
    centre_window(win32.gfx_window, HWND_TOPMOST);
    SetForegroundWindow(win32.gfx_window);
    SetFocus(win32.gfx_window);
}

// Messages go before frames. The window's timer 1 is the tick: it is taken
// off the queue here and served by the frame loop, as every backend's tick
// is, rather than dispatched to the window procedure.
LoopEvent next_event() {
    MSG message;
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        return LoopEvent::none;
    }
    if (message.message == WM_QUIT) {
        return LoopEvent::quit;
    }
    if (message.message == WM_TIMER && message.hwnd == win32.gfx_window &&
        message.wParam == tick_timer) {
        return LoopEvent::tick;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
    return LoopEvent::served;
}

void post_quit() {
    PostQuitMessage(0);
}

bool release_device() {
    const bool released = ReleaseDC(win32.gfx_window, win32.gfx_dc) == 1;
    win32.gfx_dc = nullptr;
    return released;
}

// Ends the timer too.
bool destroy_window() {
    const bool destroyed = DestroyWindow(win32.gfx_window) != FALSE;
    win32.gfx_window = nullptr;
    return destroyed;
}

// The instance is asked of the system anew for every test, so a failed
// unregistration leaves nothing of it to clear: the class, if it is still
// there, stays registered for this module.
bool unregister_class() {
    return UnregisterClassW(wide(graphics_window_class), graphics_instance()) != FALSE;
}

LRESULT CALLBACK graphics_window_proc(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
    switch (message) {
        case WM_CREATE:
            on_create(window);
            return 0;
        case WM_SIZE:
            window_resized(LOWORD(l_param), HIWORD(l_param));
            return 0;
        case WM_TIMER:
            // The tick never comes here: the frame loop takes it off the
            // queue. Timer 1 reaches the procedure only through another
            // loop of this thread, a teardown box's, and a test being torn
            // down counts no further tick.
            return 1;
        case WM_CLOSE:
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_LBUTTONDOWN:
            // Only the ticks end the test.
            return 0;
        default:
            return DefWindowProcW(window, message, w_param, l_param);
    }
}

}  // namespace

const GraphicsBackend& os_graphics_backend() {
    static const GraphicsBackend backend{
        .open = register_class,
        .create_window = create_window,
        .get_device = get_device,
        .choose_format = choose_pixel_format,
        .set_format = set_pixel_format,
        .create_context = create_wgl_context,
        .make_current = make_wgl_current,
        .raise_and_focus = raise_and_focus,
        .next_event = next_event,
        .swap_buffers = swap_window_buffers,
        .post_quit = post_quit,
        .release_current = release_wgl_current,
        .delete_context = delete_wgl_context,
        .release_device = release_device,
        .destroy_window = destroy_window,
        .close = unregister_class,
    };
    return backend;
}
