// The graphics test on a real X server with Mesa, its frame loop on a
// virtual clock so that 30 ticks take a fraction of a second.
// gtest first: the X headers define None and friends as macros.
#include <gtest/gtest.h>

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <string>
#include <vector>

#include "fake_window_ops.h"
#include "gfx/gfx.h"
#include "shapes/shapes.h"
#include "test_scene.h"
#include "x_observer.h"
#include "x_seams.h"

namespace {

using fake_window::box;
using fake_window::event;

const std::string title = "澜奇显示测试";

const std::vector<std::string> full_teardown = {
    "release context", "delete context", "destroy drawable", "destroy window",
    "free colormap",   "destroy window", "close display",
};

std::vector<std::u16string> ticks(std::initializer_list<std::pair<size_t, std::u16string>> runs) {
    std::vector<std::u16string> texts;
    for (const auto& [count, text] : runs) {
        texts.insert(texts.end(), count, text);
    }
    return texts;
}

// The smallest depth buffer of at least 16 bits among the double-buffered
// RGBA window configs the display offers.
int smallest_depth_offered(const XObserver& x) {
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
    GLXFBConfig* configs = glXChooseFBConfig(x.display, DefaultScreen(x.display), wanted, &count);
    int smallest = 0;
    for (int i = 0; i < count; ++i) {
        int depth = 0;
        glXGetFBConfigAttrib(x.display, configs[i], GLX_DEPTH_SIZE, &depth);
        if (smallest == 0 || depth < smallest) {
            smallest = depth;
        }
    }
    XFree(configs);
    return smallest;
}

class GraphicsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_window::reset();
        seams::reset();
        test_scene::reset();
    }
    void TearDown() override { seams::reset(); }

    // Every frame takes the same time on the virtual clock.
    static void frames_last(int64_t ms) {
        seams::use_virtual_clock(true);
        test_scene::frames_take([ms](uint32_t) { return ms; });
    }
};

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
    XSendEvent(x.display, window, False, NoEventMask, &close);
    XSync(x.display, False);
}

TEST_F(GraphicsTest, WindowStandsCentredOnTopWithFocusAndOnlyTheThirtiethTickEndsIt) {
    XObserver x;
    ASSERT_NE(x.display, nullptr);
    const Window other = x.make_other_window();
    frame_rate_result = 0;
    frames_last(250);  // four frames a tick

    Window window = None;
    Window focus = None;
    int revert = 0;
    test_scene::on_frame([&](uint32_t frame) {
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
            EXPECT_EQ(left, 112);
            EXPECT_EQ(top, 84);

            const std::vector<long> motif = x.longs(window, "_MOTIF_WM_HINTS");
            ASSERT_GE(motif.size(), 3u);
            EXPECT_NE(motif[0] & 2, 0) << "decorations given";
            EXPECT_EQ(motif[2], 0) << "no decoration at all";
            EXPECT_EQ(x.bytes(window, "WM_NAME"), title);
            const std::vector<long> icon = x.longs(window, "_NET_WM_ICON");
            ASSERT_EQ(icon.size(), 2u + 32 * 32);
            EXPECT_EQ(icon[0], 32);
            EXPECT_EQ(icon[1], 32);

            EXPECT_EQ(x.stack().back(), window);
            EXPECT_EQ(x.longs(window, "_NET_WM_STATE"),
                      std::vector<long>{static_cast<long>(x.atom("_NET_WM_STATE_ABOVE"))});
            XGetInputFocus(x.display, &focus, &revert);
            EXPECT_EQ(focus, window);
        }
        if (frame == 2 && window != None) {
            send_input(x, window);
            XResizeWindow(x.display, window, 640, 480);
            XSync(x.display, False);
        }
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
    EXPECT_EQ(fake_window::status_texts(), ticks({{30, u"4FPS"}}));
    EXPECT_EQ(fake_window::events().size(), 30u) << "no box, the main window stays";
    EXPECT_EQ(frame_rate_result, 4u);
    const test_scene::Record& scene = test_scene::record();
    EXPECT_EQ(scene.frames_drawn, 120u);
    using Size = std::pair<int32_t, int32_t>;
    EXPECT_EQ(scene.resizes, (std::vector<Size>{{800, 600}, {640, 480}}));
    EXPECT_TRUE(scene.context_current_at_init);
    EXPECT_TRUE(scene.double_buffered);
    EXPECT_GE(scene.colour_bits, 16);
    EXPECT_GE(scene.depth_bits, 16);
    EXPECT_EQ(scene.depth_bits, smallest_depth_offered(x)) << "not the deepest, which comes first";

    EXPECT_EQ(seams::teardown_log(), full_teardown);
    EXPECT_EQ(x.find_titled(title), None);
    XDestroyWindow(x.display, other);
}

TEST_F(GraphicsTest, SecondTestInTheSameProcessStartsAfreshAndSlowFramesDelayOneTick) {
    frames_last(250);
    run_graphics_thread();
    ASSERT_EQ(frame_rate_result, 4u);
    const uint32_t first_list = test_scene::record().list_made_at_init;
    ASSERT_NE(first_list, 0u);
    // The sphere's list went with the context; the cache must not hand it
    // out in the next one.
    EXPECT_EQ(shape_cache.heads[sphere_kind], nullptr);

    fake_window::reset();
    seams::reset();
    test_scene::reset();
    seams::use_virtual_clock(true);
    // Two frames a tick, but the fifth frame takes five and a half seconds.
    test_scene::frames_take([](uint32_t frame) { return frame == 5 ? 5500 : 500; });
    run_graphics_thread();

    // The slow frame delays one tick; the missed ones do not follow at once.
    EXPECT_EQ(fake_window::status_texts(), ticks({{2, u"2FPS"}, {2, u"1FPS"}, {26, u"2FPS"}}));
    EXPECT_EQ(test_scene::record().frames_drawn, 58u);
    EXPECT_EQ(frame_rate_result, 1u);  // 58 / 30, truncated
    EXPECT_FALSE(test_scene::record().list_existed_at_init) << "a new context";
    EXPECT_EQ(seams::teardown_log(), full_teardown);
}

TEST_F(GraphicsTest, FailedSetUpShowsItsBoxAfterTheTeardownThenClosesTheMainWindow) {
    const auto step_box = [](const char16_t* text) {
        return box(BoxOwner::none, text, u"信息", BoxIcon::warning);
    };
    const WindowEvent teardown_box =
        box(BoxOwner::none, u"程序错误!", u"信息", BoxIcon::information);
    const std::vector<std::string> window_only = {"destroy window", "close display"};
    struct Case {
        const char* name;
        std::vector<Fault> faults;
        int32_t init_result;
        std::vector<WindowEvent> boxes;
        std::vector<std::string> teardown;
    };
    const Case cases[] = {
        {"no display connection",
         {Fault::open_display},
         1,
         {box(BoxOwner::none, u"无法注册窗口!", u"错误", BoxIcon::warning)},
         {}},
        {"window refused",
         {Fault::create_window},
         1,
         {step_box(u"创建窗口错误!")},
         {"close display"}},
        {"GLX too old", {Fault::old_glx}, 1, {step_box(u"无法创建上下文!")}, window_only},
        {"no config",
         {Fault::no_config},
         1,
         {step_box(u"程序错误!\n错误码:0x00000001")},
         window_only},
        {"no drawable",
         {Fault::no_drawable},
         1,
         {step_box(u"程序错误!\n错误码:0x00000002")},
         {"destroy window", "free colormap", "destroy window", "close display"}},
        {"no context",
         {Fault::no_context},
         1,
         {step_box(u"程序错误!\n错误码:0x00000003")},
         {"destroy drawable", "destroy window", "free colormap", "destroy window",
          "close display"}},
        {"context not current",
         {Fault::make_current},
         1,
         {step_box(u"程序错误!\n错误码:0x00000004")},
         full_teardown},
        {"scene refuses", {}, 0, {step_box(u"程序错误!\n错误码:0x00000005")}, full_teardown},
        {"releases fail too",
         {Fault::release_context, Fault::destroy_first_window},
         0,
         {teardown_box, teardown_box, step_box(u"程序错误!\n错误码:0x00000005")},
         full_teardown},
    };
    XObserver x;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_window::reset();
        seams::reset();
        test_scene::reset();
        for (Fault f : c.faults) {
            seams::inject(f);
        }
        test_scene::set_init_result(c.init_result);
        frame_rate_result = 77;

        run_graphics_thread();

        std::vector<WindowEvent> expected = c.boxes;
        for (const WindowEvent& e : fake_window::run_failure()) {
            expected.push_back(e);
        }
        EXPECT_EQ(fake_window::events(), expected);
        EXPECT_EQ(seams::teardown_log(), c.teardown);
        // Only the teardown's own boxes come before the connection is closed.
        const int teardown_boxes = static_cast<int>(c.boxes.size()) - 1;
        EXPECT_EQ(seams::events_before_close(), c.teardown.empty() ? -1 : teardown_boxes);
        EXPECT_EQ(frame_rate_result, 77u);
        EXPECT_EQ(test_scene::record().frames_drawn, 0u);
        EXPECT_EQ(x.find_titled(title), None);
    }
}

int observer_errors = 0;
int count_observer_error(Display*, XErrorEvent*) {
    ++observer_errors;
    return 0;
}

TEST_F(GraphicsTest, GraphicsXErrorsStayWithTheGraphicsThreadOthersReachThePreviousHandler) {
    XObserver x;
    observer_errors = 0;
    const auto before = XSetErrorHandler(count_observer_error);

    seams::inject(Fault::create_window);  // an error on the graphics thread's connection
    run_graphics_thread();
    EXPECT_EQ(fake_window::events().front(),
              box(BoxOwner::none, u"创建窗口错误!", u"信息", BoxIcon::warning));
    EXPECT_EQ(observer_errors, 0);

    XDestroyWindow(x.display, None);  // and one on another connection
    XSync(x.display, False);
    EXPECT_EQ(observer_errors, 1);
    XSetErrorHandler(before);
}

}  // namespace
