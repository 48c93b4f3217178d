// The graphics test on a real X server with Mesa, through the product's X11
// and GLX backend, its frame loop on a virtual clock so that 30 ticks take a
// fraction of a second.
// gtest first: the X headers define None and friends as macros.
#include <gtest/gtest.h>

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <string>
#include <vector>

#include "fake_window_ops.h"
#include "gfx/gfx.h"
#include "recording_scene.h"
#include "shapes/shapes.h"
#include "x_observer.h"

namespace {

// A non-ASCII title: WM_NAME must hold these UTF-8 bytes unchanged for the window to be found by
// its title.
const std::string title = "澜奇显示测试";

// The smallest depth buffer of at least 16 bits among the double-buffered
// RGBA window configs the display offers.
int smallest_depth_offered(const XObserver& x) {
    // GLX attribute pairs ending in None; GLX_DEPTH_SIZE 16 asks for at least 16 depth bits.
    const int wanted[] = {GLX_DRAWABLE_TYPE,
                          GLX_WINDOW_BIT,
                          GLX_RENDER_TYPE,
                          GLX_RGBA_BIT,
                          GLX_DOUBLEBUFFER,
                          True,
                          GLX_DEPTH_SIZE,
                          16,
                          None};
    int count = 0;
    // count stays 0 when no config fits, and the function then returns 0.
    GLXFBConfig* configs = glXChooseFBConfig(x.display, DefaultScreen(x.display), wanted, &count);
    int smallest = 0;
    for (int i = 0; i < count; ++i) {
        int depth = 0;
        glXGetFBConfigAttrib(x.display, configs[i], GLX_DEPTH_SIZE, &depth);
        // smallest == 0 marks that no depth has been seen yet, so the first config's depth is
        // taken whatever it is.
        if (smallest == 0 || depth < smallest) {
            smallest = depth;
        }
    }
    // The array from glXChooseFBConfig is released here after its attributes have been read.
    XFree(configs);
    return smallest;
}

int gl_value(GLenum name) {
    // Starts at 0 so a query that writes nothing reads as 0, not garbage.
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// What the context looked like when the scene was set up in it.
struct ContextSeen {
    bool current = false;
    bool double_buffered = false;
    int colour_bits = 0;  // red + green + blue
    int depth_bits = 0;
    bool previous_list_exists = false;
    GLuint list_made = 0;
};

// Records the context at scene_init and makes a list there, so that the
// next test can look for it.
void look_at_context(ContextSeen& seen, GLuint previous_list) {
    // The callback keeps a reference to seen, so seen must outlive the run_graphics_thread call
    // that fires it.
    recording_scene::on_init([&seen, previous_list] {
        seen.current = glXGetCurrentContext() != nullptr;
        seen.double_buffered = gl_value(GL_DOUBLEBUFFER) != 0;
        seen.colour_bits = gl_value(GL_RED_BITS) + gl_value(GL_GREEN_BITS) + gl_value(GL_BLUE_BITS);
        seen.depth_bits = gl_value(GL_DEPTH_BITS);
        // glIsList is asked only for a non-zero id, since 0 means the first test, which has no
        // earlier list.
        seen.previous_list_exists = previous_list != 0 && glIsList(previous_list);
        // A list is compiled in this context so the next test can check whether it survived into
        // its own context.
        seen.list_made = glGenLists(1);
        glNewList(seen.list_made, GL_COMPILE);
        glEndList();
    });
}

class GraphicsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The graphics state and the fake window are reset before the scene is installed, so no
        // test sees another's frames or status texts.
        reset_graphics();
        fake_window::reset();
        recording_scene::install();
    }
    void TearDown() override { reset_graphics(); }

    // Every frame takes the same time on the virtual clock.
    static void frames_last(int64_t ms) {
        // The frame number is ignored: each frame costs ms on the virtual clock, so 250 ms gives
        // four frames in each one-second tick.
        recording_scene::frames_take([ms](uint32_t) { return ms; });
    }
};

// Sends an Escape press and release, a left click in the middle of 800 by 600, and a
// window-manager close request, which the test expects the graphics window to ignore.
void send_input(const XObserver& x, Window window) {
    XEvent key{};
    key.xkey.type = KeyPress;
    key.xkey.window = window;
    key.xkey.root = x.root;
    key.xkey.same_screen = True;
    key.xkey.keycode = XKeysymToKeycode(x.display, XK_Escape);
    XSendEvent(x.display, window, True, KeyPressMask, &key);
    key.xkey.type = KeyRelease;
    XSendEvent(x.display, window, True, KeyReleaseMask, &key);

    XEvent click{};
    click.xbutton.type = ButtonPress;
    click.xbutton.window = window;
    click.xbutton.root = x.root;
    click.xbutton.same_screen = True;
    click.xbutton.button = Button1;
    click.xbutton.x = 400;
    click.xbutton.y = 300;
    XSendEvent(x.display, window, True, ButtonPressMask, &click);

    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = x.atom("WM_PROTOCOLS");
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(x.atom("WM_DELETE_WINDOW"));
    close.xclient.data.l[1] = CurrentTime;
    // XSync flushes the sent events to the server before the frame goes on.
    XSendEvent(x.display, window, False, NoEventMask, &close);
    XSync(x.display, False);
}

TEST_F(GraphicsTest, WindowStandsCentredOnTopWithFocusAndOnlyTheThirtiethTickEndsIt) {
    XObserver x;
    ASSERT_NE(x.display, nullptr);
    const Window other = x.make_other_window();
    frames_last(250);  // four frames a tick
    ContextSeen context;
    look_at_context(context, 0);

    Window window = None;
    Window focus = None;
    int revert = 0;
    recording_scene::on_frame([&](uint32_t frame) {
        // Frame 1 is the first point at which the window is mapped and can be looked at.
        if (frame == 1) {
            window = x.find_titled(title);
            ASSERT_NE(window, None);
            XWindowAttributes attributes{};
            XGetWindowAttributes(x.display, window, &attributes);
            EXPECT_EQ(attributes.width, 800);
            EXPECT_EQ(attributes.height, 600);
            EXPECT_EQ(attributes.border_width, 0);
            EXPECT_EQ(attributes.map_state, IsViewable);
            int left = 0;
            int top = 0;
            Window child = None;
            XTranslateCoordinates(x.display, window, x.root, 0, 0, &left, &top, &child);
            // (1024 - 800) / 2 = 112 and (768 - 600) / 2 = 84: these values mean the window is
            // centred on a 1024 by 768 root.
            EXPECT_EQ(left, 112);
            EXPECT_EQ(top, 84);

            const std::vector<long> motif = x.longs(window, "_MOTIF_WM_HINTS");
            ASSERT_GE(motif.size(), 3u);
            // In the Motif hints, flag bit 2 says decorations are given and field 2 holds them; 0
            // means none.
            EXPECT_NE(motif[0] & 2, 0) << "decorations given";
            EXPECT_EQ(motif[2], 0) << "no decoration at all";
            EXPECT_EQ(x.bytes(window, "WM_NAME"), title);
            const std::vector<long> icon = x.longs(window, "_NET_WM_ICON");
            // _NET_WM_ICON holds width, height, then one value per pixel: 2 + 32 × 32.
            ASSERT_EQ(icon.size(), 2u + 32 * 32);
            EXPECT_EQ(icon[0], 32);
            EXPECT_EQ(icon[1], 32);

            // The last window in the stacking order is the topmost, above the other window made
            // earlier.
            EXPECT_EQ(x.stack().back(), window);
            EXPECT_EQ(x.longs(window, "_NET_WM_STATE"),
                      std::vector<long>{static_cast<long>(x.atom("_NET_WM_STATE_ABOVE"))});
            XGetInputFocus(x.display, &focus, &revert);
            EXPECT_EQ(focus, window);
        }
        // Input and the resize come on frame 2, after the frame-1 checks.
        if (frame == 2 && window != None) {
            send_input(x, window);
            XResizeWindow(x.display, window, 640, 480);
            XSync(x.display, False);
        }
        // Frame 100 falls in tick 25 of 30, after the input, so the window must still be shown and
        // focused.
        if (frame == 100 && window != None) {
            XWindowAttributes attributes{};
            XGetWindowAttributes(x.display, window, &attributes);
            EXPECT_EQ(attributes.map_state, IsViewable);
            XGetInputFocus(x.display, &focus, &revert);
            EXPECT_EQ(focus, window);
        }
    });

    run_graphics_thread();

    // Keys, the click and the close request changed nothing: 30 ticks of four frames.
    EXPECT_EQ(fake_window::status_texts(), std::vector<std::u16string>(30, u"4FPS"));
    EXPECT_EQ(fake_window::events().size(), 30u) << "no box, the main window stays";
    EXPECT_EQ(gfx.frame_rate_result, 4u);
    const recording_scene::Record& scene = recording_scene::record();
    EXPECT_EQ(scene.frames_drawn, 120u);
    using Size = std::pair<int32_t, int32_t>;
    // The scene hears the first size and then the resize made on frame 2.
    EXPECT_EQ(scene.resizes, (std::vector<Size>{{800, 600}, {640, 480}}));
    EXPECT_TRUE(context.current);
    EXPECT_TRUE(context.double_buffered);
    EXPECT_GE(context.colour_bits, 16);
    EXPECT_GE(context.depth_bits, 16);
    // The depth must be the smallest one offered that is at least 16 bits.
    EXPECT_EQ(context.depth_bits, smallest_depth_offered(x))
        << "not the deepest, which comes first";
    EXPECT_NE(std::string(gfx.gl_strings.renderer), "");

    EXPECT_EQ(x.find_titled(title), None) << "the window went with the teardown";
    // The other window belongs to this test's observer connection, so the test removes it.
    XDestroyWindow(x.display, other);
}

TEST_F(GraphicsTest, SecondTestInTheSameProcessGetsANewWindowAndContext) {
    XObserver x;
    frames_last(250);
    ContextSeen first;
    look_at_context(first, 0);
    Window first_window = None;
    recording_scene::on_frame([&](uint32_t frame) {
        if (frame == 1) {
            first_window = x.find_titled(title);
            // The sphere is compiled into a display list of the first context, so it has to be
            // dropped when that context goes.
            solid_sphere(1.0);  // compiled into a list of this context
        }
    });
    run_graphics_thread();
    ASSERT_EQ(gfx.frame_rate_result, 4u);
    ASSERT_NE(first.list_made, 0u);
    EXPECT_EQ(shape_cache.heads[sphere_kind], nullptr) << "its list went with the context";

    // The same reset as SetUp, so the second run starts from no status texts and a fresh scene.
    fake_window::reset();
    recording_scene::install();
    frames_last(500);
    ContextSeen second;
    // The first context's list id is passed in so the second context can test whether it still
    // exists.
    look_at_context(second, first.list_made);
    Window second_window = None;
    recording_scene::on_frame([&](uint32_t frame) {
        if (frame == 1) {
            second_window = x.find_titled(title);
        }
    });
    run_graphics_thread();

    // 500 ms frames give two frames a tick.
    EXPECT_EQ(fake_window::status_texts(), std::vector<std::u16string>(30, u"2FPS"));
    EXPECT_EQ(gfx.frame_rate_result, 2u);
    EXPECT_TRUE(second.current);
    EXPECT_FALSE(second.previous_list_exists) << "a new context";
    EXPECT_NE(first_window, None);
    EXPECT_NE(second_window, None) << "made anew, the first one having gone";
    EXPECT_EQ(x.find_titled(title), None);
}

// The handler counts errors and returns 0, so Xlib carries on after each one.
int observer_errors = 0;
int count_observer_error(Display*, XErrorEvent*) {
    ++observer_errors;
    return 0;
}

TEST_F(GraphicsTest, GraphicsXErrorsStayWithTheGraphicsThreadOthersReachThePreviousHandler) {
    XObserver x;
    observer_errors = 0;
    // XSetErrorHandler returns the handler it replaces, which is put back at the end.
    const auto before = XSetErrorHandler(count_observer_error);
    frames_last(1000);

    // A request that fails, on the graphics thread's own connection.
    recording_scene::on_init([] {
        Display* own = glXGetCurrentDisplay();
        XDestroyWindow(own, DefaultRootWindow(own) + 0x7fffff);
        // XSync makes the failed request's error arrive inside on_init, on the graphics thread.
        XSync(own, False);
    });
    run_graphics_thread();
    EXPECT_EQ(fake_window::status_texts(), std::vector<std::u16string>(30, u"1FPS"))
        << "the test went on";
    // The graphics thread's error must not reach the handler set here.
    EXPECT_EQ(observer_errors, 0);

    // Window 0 cannot be destroyed; XSync brings the error in on this connection, where the
    // counting handler must see it.
    XDestroyWindow(x.display, None);  // and one on another connection
    XSync(x.display, False);
    EXPECT_EQ(observer_errors, 1);
    XSetErrorHandler(before);
}

}  // namespace
