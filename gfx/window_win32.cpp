// The graphics window with Win32: its class, the popup window and its
// procedure, the device context, and the thread's message queue, which the
// one-second timer's ticks reach through the window procedure. The context
// half is in context_wgl.cpp.
#include <windows.h>

#include "gfx/backend.h"
#include "gfx/backend_win32.h"
#include "gfx/gfx.h"
#include "platform/wide_text_win32.h"
#include "platform/window_geometry.h"

HINSTANCE graphics_instance = nullptr;
Win32Graphics win32{};

namespace {

constexpr int window_width = 800;
constexpr int window_height = 600;
constexpr UINT_PTR tick_timer = 1;
constexpr UINT tick_period_ms = 1000;
constexpr WORD window_icon = 134;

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
    const HICON icon = LoadIconW(graphics_instance, MAKEINTRESOURCEW(window_icon));
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    centre_window(window, HWND_TOP);
    SetWindowTextW(window, wide(u"澜奇显示测试"));
    start_frame_count();
    SetTimer(window, tick_timer, tick_period_ms, nullptr);
}

bool register_class() {
    WNDCLASSW window_class{};
    window_class.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
    window_class.lpfnWndProc = graphics_window_proc;
    window_class.hInstance = graphics_instance;
    window_class.hIcon = LoadIconW(nullptr, IDI_WINLOGO);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = graphics_window_class;
    win32 = Win32Graphics{};
    return RegisterClassW(&window_class) != 0;
}

bool create_window() {
    RECT client{0, 0, window_width, window_height};
    AdjustWindowRectEx(&client, WS_POPUP, FALSE, 0);
    win32.window = CreateWindowExW(0, graphics_window_class, nullptr,
                                   WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                                   client.right - client.left, client.bottom - client.top, nullptr,
                                   nullptr, graphics_instance, nullptr);
    return win32.window != nullptr;
}

bool get_device() {
    win32.dc = GetDC(win32.window);
    return win32.dc != nullptr;
}

// Above all other windows, centred, with the focus.
void raise_and_focus() {
    centre_window(win32.window, HWND_TOPMOST);
    SetForegroundWindow(win32.window);
    SetFocus(win32.window);
}

// Messages go before frames; the tick comes as WM_TIMER through the
// dispatch, so this never answers LoopEvent::tick.
LoopEvent next_event() {
    MSG message;
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        return LoopEvent::none;
    }
    if (message.message == WM_QUIT) {
        return LoopEvent::quit;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
    return LoopEvent::served;
}

void post_quit() {
    PostQuitMessage(0);
}

bool release_device() {
    const bool released = ReleaseDC(win32.window, win32.dc) == 1;
    win32.dc = nullptr;
    return released;
}

// Ends the timer too.
bool destroy_window() {
    const bool destroyed = DestroyWindow(win32.window) != FALSE;
    win32.window = nullptr;
    return destroyed;
}

// A failed unregistration keeps the graphics instance: the class, if it is
// still there, stays registered for this module whichever handle names it,
// so clearing the handle would only cost later windows their icon.
bool unregister_class() {
    return UnregisterClassW(graphics_window_class, graphics_instance) != FALSE;
}

}  // namespace

LRESULT CALLBACK graphics_window_proc(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
    switch (message) {
        case WM_CREATE:
            on_create(window);
            return 0;
        case WM_SIZE:
            graphics_scene.resize(LOWORD(l_param), HIWORD(l_param));
            return 0;
        case WM_TIMER:
            if (w_param == tick_timer && serve_frame_tick()) {
                PostQuitMessage(0);
            }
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

const GraphicsBackend* graphics_backend = &os_graphics_backend();
