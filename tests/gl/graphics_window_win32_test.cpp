// The graphics test under Wine through the product's Win32 and WGL backend.
// At scene_init a test takes the window's one-second timer away (proving it
// was there) and posts the ticks itself from the frames, so that 30 ticks
// take a moment; the real timer has a test of its own.
#include <windows.h>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fake_window_ops.h"
#include "gfx/gfx.h"
#include "recording_scene.h"
#include "scene_pixels.h"
#include "shapes/shapes.h"
#include "window_reading_win32.h"

namespace {

// Runs the product's graphics thread through its Win32 and WGL backend and checks the window, the
// pixel format, the tick-driven end of the loop and the teardown from outside. Each test installs
// recording_scene hooks. The init hook, set by look_at_context, takes timer 1 away through
// TickTakeover and records the context. The frame hook posts WM_TIMER ticks by frame number, so
// the loop ends after the thirtieth tick. Hooks only store values on the graphics thread, and the
// checks read them after run_graphics_thread has returned. The fixture resets graphics, the fake
// window ops and the recording scene before each test, and resets graphics again afterwards.
const std::wstring title = L"澜奇显示测试";
constexpr wchar_t window_class[] = L"KestruneOpenGL";
constexpr int program_icon = 134;

// The test program's own module, which the class is registered for.
HINSTANCE this_module() {
    return GetModuleHandleW(nullptr);
}

HWND graphics_window() {
    // Searches by class alone, so any window of this class matches, whatever its title; returns
    // null once the teardown has destroyed it.
    return FindWindowW(window_class, nullptr);
}

bool class_registered() {
    WNDCLASSW info{};
    // GetClassInfoW fails once the class is unregistered, which is how the first test sees that
    // the teardown removed it.
    return GetClassInfoW(this_module(), window_class, &info) != FALSE;
}

// Inside scene_init: the window's timer 1 is there, and from now on only the
// test's own ticks come, none of the real timer's even if it has already
// fired.
struct TickTakeover {
    // Set by take and used by tick as the target of every posted WM_TIMER.
    HWND window = nullptr;
    // KillTimer returns nonzero only if timer 1 existed, so this records whether the product had
    // set it.
    bool timer_found = false;

    void take(HWND graphics) {
        window = graphics;
        timer_found = KillTimer(window, 1) != FALSE;
        MSG message;
        // Draining the WM_TIMER messages already queued for the window means a real tick that
        // fired before KillTimer can never count as one of the test's own.
        while (PeekMessageW(&message, window, WM_TIMER, WM_TIMER, PM_REMOVE)) {
        }
    }
    // The id defaults to 1, the product's timer; the first test posts id 2 to show that another
    // timer ends nothing.
    void tick(WPARAM id = 1) const {
        // Posting to a destroyed window would fail and the loop would wait forever for its
        // thirtieth tick, so the test fails and quits the message loop instead.
        if (!IsWindow(window)) {
            ADD_FAILURE() << "the graphics window has gone";
            PostQuitMessage(0);  // no tick would ever end the test
            return;
        }
        // Posted, not sent, so the graphics thread's loop handles the tick after the current frame
        // has returned.
        PostMessageW(window, WM_TIMER, id, 0);
    }
};

// Reads from the context current on the calling thread, so it only gives meaningful values inside
// a scene hook on the graphics thread.
int gl_value(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// What the context looked like when the scene was set up in it.
struct ContextSeen {
    bool current = false;
    PIXELFORMATDESCRIPTOR format{};
    int colour_bits = 0;  // red + green + blue, as GL reports them
    int depth_bits = 0;
    // False in a new context, and also when no earlier list name was passed in (0).
    bool previous_list_exists = false;
    // The name of an empty list compiled at init, passed to a later run so that run can ask
    // whether the name survived.
    GLuint list_made = 0;
};

// The lambda holds seen and ticks by reference, so both must outlive run_graphics_thread. The
// timer is taken first, before the rest of init runs.
void look_at_context(ContextSeen& seen, TickTakeover& ticks, GLuint previous_list) {
    recording_scene::on_init([&seen, &ticks, previous_list] {
        ticks.take(graphics_window());
        seen.current = wglGetCurrentContext() != nullptr;
        const HDC dc = wglGetCurrentDC();
        // The descriptor is filled from the pixel-format index currently set on the context's
        // device context.
        DescribePixelFormat(dc, GetPixelFormat(dc), sizeof seen.format, &seen.format);
        seen.colour_bits = gl_value(GL_RED_BITS) + gl_value(GL_GREEN_BITS) + gl_value(GL_BLUE_BITS);
        seen.depth_bits = gl_value(GL_DEPTH_BITS);
        // The 0 check short-circuits, so glIsList is never asked about a name that no list can
        // have.
        seen.previous_list_exists = previous_list != 0 && glIsList(previous_list);
        seen.list_made = glGenLists(1);
        glNewList(seen.list_made, GL_COMPILE);
        glEndList();
    });
}

// A tick after every fourth frame: 30 ticks of "4FPS".
void tick_every_fourth_frame(const TickTakeover& ticks, uint32_t frame) {
    // Ticks come at frames 4, 8, …, 120, so 120 frames give 30 ticks, each reporting 4 frames.
    if (frame % 4 == 0) {
        ticks.tick();
    }
}

class GraphicsWindow : public ::testing::Test {
  protected:
    // Each test starts from a reset product and fresh fakes; TearDown resets again so that a
    // failed test leaves no window behind for the next.
    void SetUp() override {
        reset_graphics();
        fake_window::reset();
        recording_scene::install();
    }
    void TearDown() override { reset_graphics(); }
};

TEST_F(GraphicsWindow, StandsCentredOnTopWithFocusAndOnlyTheThirtiethTickEndsIt) {
    TickTakeover ticks;
    ContextSeen context;
    look_at_context(context, ticks, 0);

    HWND window = nullptr;
    recording_scene::on_frame([&](uint32_t frame) {
        if (frame == 1) {
            window = FindWindowW(window_class, title.c_str());
            ASSERT_NE(window, nullptr);
            RECT client{};
            GetClientRect(window, &client);
            EXPECT_EQ(client.right, 800);
            EXPECT_EQ(client.bottom, 600);
            RECT frame_rect{};
            GetWindowRect(window, &frame_rect);
            // Centred with these numbers means a 1024 by 768 screen: (1024 − 800) / 2 = 112 and
            // (768 − 600) / 2 = 84.
            EXPECT_EQ(frame_rect.left, 112);
            EXPECT_EQ(frame_rect.top, 84);
            EXPECT_EQ(frame_rect.right, 912) << "no frame around the client area";
            EXPECT_EQ(frame_rect.bottom, 684);
            const DWORD style = GetWindowLongW(window, GWL_STYLE);
            EXPECT_TRUE(style & WS_POPUP);
            EXPECT_TRUE(style & WS_VISIBLE);
            EXPECT_FALSE(style & (WS_CAPTION | WS_BORDER | WS_THICKFRAME));
            EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
            EXPECT_EQ(GetForegroundWindow(), window);
            EXPECT_EQ(GetFocus(), window);
            EXPECT_EQ(window_reading::text_of(window), title);
            const auto icon =
                reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_BIG, 0));
            EXPECT_NE(icon, nullptr);
            EXPECT_EQ(icon, LoadIconW(this_module(), MAKEINTRESOURCEW(program_icon)));
        }
        if (frame == 2 && window != nullptr) {
            // Close request, keys, a click and another timer change nothing.
            PostMessageW(window, WM_CLOSE, 0, 0);
            PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
            PostMessageW(window, WM_KEYUP, VK_ESCAPE, 0);
            PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(400, 300));
            ticks.tick(2);
            // The resize is not a message the test expects to be ignored: its size notification
            // reaches scene_resize and becomes the last recorded size, 640 by 480.
            SetWindowPos(window, nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER);
        }
        // Checked well after the frame-2 messages have been handled: the window is still shown and
        // still has the focus.
        if (frame == 100 && window != nullptr) {
            EXPECT_TRUE(IsWindowVisible(window));
            EXPECT_EQ(GetFocus(), window);
        }
        tick_every_fourth_frame(ticks, frame);
    });

    run_graphics_thread();

    // One status text per tick; each reports the 4 frames drawn since the previous tick.
    EXPECT_EQ(fake_window::status_texts(), std::vector<std::u16string>(30, u"4FPS"));
    EXPECT_EQ(fake_window::events().size(), 30u) << "no box, the main window stays";
    // The last tick's count, 4.
    EXPECT_EQ(gfx.frame_rate_result, 4u);
    const recording_scene::Record& scene = recording_scene::record();
    // 30 ticks × 4 frames = 120.
    EXPECT_EQ(scene.frames_drawn, 120u);
    // The size notifications of the creation reach the scene as well, before
    // the explicit call that sets up the projection.
    using Size = std::pair<int32_t, int32_t>;
    ASSERT_GE(scene.resizes.size(), 2u);
    EXPECT_EQ(scene.resizes.back(), Size(640, 480));
    // Every size before the last one comes from creation, at 800 by 600.
    for (size_t i = 0; i + 1 < scene.resizes.size(); ++i) {
        EXPECT_EQ(scene.resizes[i], Size(800, 600)) << i;
    }

    EXPECT_TRUE(ticks.timer_found) << "timer 1 on the graphics window";
    EXPECT_TRUE(context.current);
    const PIXELFORMATDESCRIPTOR& format = context.format;
    // The chosen format is printed in full, since only some of its fields are asserted.
    std::printf(
        "pixel format: flags %#lx, type %d, colour %d (%d-%d-%d-%d), depth %d, stencil %d\n",
        format.dwFlags, format.iPixelType, format.cColorBits, format.cRedBits, format.cGreenBits,
        format.cBlueBits, format.cAlphaBits, format.cDepthBits, format.cStencilBits);
    const DWORD wanted = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    // These three flags must all be set; any others are allowed.
    EXPECT_EQ(format.dwFlags & wanted, wanted);
    EXPECT_EQ(format.iPixelType, PFD_TYPE_RGBA);
    EXPECT_GE(context.colour_bits, 16);
    EXPECT_GE(context.depth_bits, 16);
    EXPECT_NE(std::string(gfx.gl_strings.renderer), "");

    // The handle from frame 1 is no longer a window.
    EXPECT_FALSE(IsWindow(window)) << "the window went with the teardown";
    EXPECT_FALSE(class_registered()) << "and so did its class";
}

// Two runs in one test, with no fixture reset between them, so only the product's own teardown
// separates the two windows and contexts.
TEST_F(GraphicsWindow, SecondTestGetsANewWindowAndContextAndCompilesItsShapesAnew) {
    TickTakeover ticks;
    ContextSeen first;
    look_at_context(first, ticks, 0);
    HWND first_window = nullptr;
    recording_scene::on_frame([&](uint32_t frame) {
        if (frame == 1) {
            first_window = graphics_window();
            solid_sphere(1.0);  // compiled into a list of this context
        }
        tick_every_fourth_frame(ticks, frame);
    });
    run_graphics_thread();
    ASSERT_EQ(gfx.frame_rate_result, 4u);
    ASSERT_NE(first.list_made, 0u);
    // The cache head is null after the first teardown, so the second run has to compile the sphere
    // again.
    EXPECT_EQ(shape_cache.heads[sphere_kind], nullptr) << "its list went with the context";

    // Fresh fakes and a fresh recording scene for the second run, but the product's graphics state
    // is not reset.
    fake_window::reset();
    recording_scene::install();
    ContextSeen second;
    // The first run's list name is passed in, so the init hook can check whether that name is a
    // list in the new context.
    look_at_context(second, ticks, first.list_made);
    HWND second_window = nullptr;
    bool sphere_list_here = false;
    recording_scene::on_frame([&](uint32_t frame) {
        if (frame == 1) {
            second_window = graphics_window();
            solid_sphere(1.0);
            const ShapeNode* node = shape_cache.heads[sphere_kind];
            sphere_list_here = node != nullptr && glIsList(node->list_name);
        }
        // Frames 2, 4, …, 60 give 30 ticks of 2 frames each, hence "2FPS".
        if (frame % 2 == 0) {
            ticks.tick();
        }
    });
    run_graphics_thread();

    EXPECT_EQ(fake_window::status_texts(), std::vector<std::u16string>(30, u"2FPS"));
    EXPECT_EQ(gfx.frame_rate_result, 2u);
    EXPECT_TRUE(second.current);
    EXPECT_FALSE(second.previous_list_exists) << "a new context";
    EXPECT_TRUE(sphere_list_here) << "the sphere compiled again, in the new context";
    EXPECT_NE(first_window, nullptr);
    EXPECT_NE(second_window, nullptr);
    EXPECT_NE(second_window, first_window);
    EXPECT_FALSE(IsWindow(second_window));
}

TEST_F(GraphicsWindow, ClassAlreadyRegisteredIsTheOnlyBoxAndNothingIsTornDown) {
    // A class with the product's name is registered first, so the product's own registration
    // fails.
    WNDCLASSW squatter{};
    squatter.lpfnWndProc = DefWindowProcW;
    squatter.hInstance = this_module();
    squatter.lpszClassName = window_class;
    ASSERT_NE(RegisterClassW(&squatter), 0);

    run_graphics_thread();

    // The expected events are a warning box with no owner, followed by the events of a failed run.
    std::vector<WindowEvent> expected = {
        fake_window::box(BoxOwner::none, u"无法注册窗口!", u"错误", BoxIcon::warning)};
    for (const WindowEvent& event : fake_window::run_failure()) {
        expected.push_back(event);
    }
    EXPECT_EQ(fake_window::events(), expected);
    // scene_init never ran.
    EXPECT_EQ(recording_scene::record().inits, 0u);
    // The teardown would have unregistered the class that was there before.
    EXPECT_NE(UnregisterClassW(window_class, this_module()), FALSE);
}

// The product's scene through the frame loop: the back buffer of the first
// frame before its swap, then 30 ticks at once after the second.
TEST_F(GraphicsWindow, FrameLoopDrawsTheLitScene) {
    using namespace scene_pixels;
    // The hooks capture nothing, so the state they share lives in statics. frames is reset here
    // because the statics keep their values.
    static TickTakeover ticks;
    static uint32_t frames = 0;
    static Frame first_frame;
    frames = 0;
    gfx.scene = SceneHooks{
        scene_resize,
        [] {
            // The timer is taken away before the product's scene_init runs.
            ticks.take(graphics_window());
            return scene_init();
        },
        [] {
            scene_draw();
            if (++frames == 1) {
                first_frame = read_back_buffer();
            }
            if (frames == 2) {
                // Thirty ticks are queued together after frame 2. The first tick sees the 2 frames
                // drawn so far; the rest see 0, since no frame runs between them. This gives
                // "2FPS" followed by 29 "0FPS", and a final result of 0.
                for (int i = 0; i < 30; ++i) {
                    ticks.tick();
                }
            }
        },
    };

    run_graphics_thread();

    std::vector<std::u16string> texts(30, u"0FPS");
    texts[0] = u"2FPS";
    EXPECT_EQ(fake_window::status_texts(), texts) << "the scene counts its frames";
    EXPECT_EQ(gfx.frame_rate_result, 0u);
    // 800 × 600 pixels, 3 bytes each.
    ASSERT_EQ(first_frame.rgb.size(), 800u * 600u * 3u);
    const struct {
        const char* what;
        double x, y, z;
        bool (*looks_right)(const Pixel&);
    } spots[] = {
        {"red sphere", -6.3, 0.3, 0, red},
        {"floor strip", 0, -3, 4.5, lit_floor},
        {"gap between strips", 0, -3, 2, black},
        {"sky", 1, 4.5, 0, black},
    };
    for (const auto& s : spots) {
        const ScreenPoint p = project(s.x, s.y, s.z);
        // A spot that is out of view or has a star on it would prove nothing, so the test stops
        // there.
        ASSERT_TRUE(p.in_view && clear_of_stars(p.x, p.y)) << s.what;
        const Pixel pixel = first_frame.at(static_cast<int>(p.x), static_cast<int>(p.y));
        EXPECT_TRUE(s.looks_right(pixel)) << s.what << ": " << pixel;
    }
}

}  // namespace
