// The graphics test's portable core on a window system without windows: the
// set-up order and its boxes, the teardown order, the frame loop's shape and
// its ticks. No display, no GL context.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_window_ops.h"
#include "gfx/gfx.h"
#include "null_graphics.h"
#include "recording_scene.h"
#include "shapes/shape_seams.h"
#include "shapes/shapes.h"

namespace {

using fake_window::box;
using null_graphics::Call;

// The order in which the fake graphics layer logs a successful set-up. A failure at a step logs
// that step and then only the teardown calls that apply.
const std::vector<std::string> full_set_up = {
    "open",       "create window",  "get device",   "choose format",
    "set format", "create context", "make current", "raise and focus",
};
// The teardown runs in reverse order of the set-up.
const std::vector<std::string> full_teardown = {
    "release current", "delete context", "release device", "destroy window", "close",
};

// a is taken by value, so the callers' vectors stay unchanged.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::u16string> repeated(size_t count, const std::u16string& text) {
    return std::vector<std::u16string>(count, text);
}

// The counter is never reset, so list names stay unique across every test in the run.
uint32_t next_list_name() {
    static uint32_t name = 0;
    return ++name;
}

class GraphicsCore : public ::testing::Test {
  protected:
    // Global graphics state and the fakes are reset before the fakes are installed, so each test
    // starts from nothing.
    void SetUp() override {
        reset_graphics();
        fake_window::reset();
        null_graphics::install();
        recording_scene::install();
        shape_new_list_name = next_list_name;
    }
    void TearDown() override {
        reset_graphics();
        // Clearing the shape cache keeps a shape cached in one test from reaching the next.
        shape_cache_clear();
    }
};

TEST_F(GraphicsCore, ThirtyTicksThenTheTeardownInOrder) {
    // At 250 ms a frame, four frames fit in each one-second tick, so thirty ticks give 120 frames
    // and 120 swaps.
    recording_scene::frames_take([](uint32_t) { return 250; });  // four frames a tick
    recording_scene::on_frame([](uint32_t frame) {
        // The queued input does not end the run. The queued resize reaches the scene after the
        // initial 800 by 600.
        if (frame == 2) {
            null_graphics::queue_input();
            null_graphics::queue_resize(640, 480);
        }
        if (frame == 3) {
            // A cached shape whose list the context takes with it.
            auto* radius = static_cast<double*>(shape_allocate(sizeof(double)));
            *radius = 1.0;
            // Added in frame 3; the test later expects this head cleared by the teardown.
            shape_cache_add(sphere_kind, radius, 1);
        }
    });

    run_graphics_thread();

    EXPECT_EQ(fake_window::status_texts(), repeated(30, u"4FPS"));
    // One status event per tick and no box, so 30 events in all.
    EXPECT_EQ(fake_window::events().size(), 30u) << "no box, the main window stays";
    EXPECT_EQ(gfx.frame_rate_result, 4u);
    EXPECT_TRUE(std::all_of(std::begin(gfx.frames_per_tick), std::end(gfx.frames_per_tick),
                            [](uint32_t count) { return count == 4; }));
    const recording_scene::Record& scene = recording_scene::record();
    EXPECT_EQ(scene.frames_drawn, 120u);
    EXPECT_EQ(null_graphics::swaps(), 120u) << "a swap after every frame";
    using Size = std::pair<int32_t, int32_t>;
    EXPECT_EQ(scene.resizes, (std::vector<Size>{{800, 600}, {640, 480}}));
    EXPECT_EQ(null_graphics::log(), joined(full_set_up, full_teardown));
    EXPECT_EQ(shape_cache.heads[sphere_kind], nullptr) << "forgotten with the context";
}

TEST_F(GraphicsCore, ASlowFrameDelaysOneTickAndASecondTestStartsAfresh) {
    recording_scene::frames_take([](uint32_t) { return 250; });
    run_graphics_thread();
    ASSERT_EQ(gfx.frame_rate_result, 4u);

    // gfx is not reset here, so the second run must clear the first run's figures itself.
    fake_window::reset();
    null_graphics::install();
    recording_scene::install();
    // Two frames a tick, but the fifth frame takes five and a half seconds.
    recording_scene::frames_take([](uint32_t frame) { return frame == 5 ? 5500 : 500; });
    run_graphics_thread();

    std::vector<std::u16string> expected = repeated(2, u"2FPS");
    for (const auto& text : repeated(2, u"1FPS")) {
        expected.push_back(text);
    }
    for (const auto& text : repeated(26, u"2FPS")) {
        expected.push_back(text);
    }
    EXPECT_EQ(fake_window::status_texts(), expected) << "the missed ticks do not follow at once";
    EXPECT_EQ(recording_scene::record().frames_drawn, 58u);
    EXPECT_EQ(gfx.frame_rate_result, 1u);  // 58 / 30, truncated
    // The third tick is one of the two that counted a single frame.
    EXPECT_EQ(gfx.frames_per_tick[2], 1u);
}

TEST_F(GraphicsCore, FailedSetUpShowsItsBoxAfterTheTeardownThenClosesTheMainWindow) {
    const auto step_box = [](const char16_t* text) {
        return box(BoxOwner::none, text, u"信息", BoxIcon::warning);
    };
    const WindowEvent teardown_box =
        box(BoxOwner::none, u"程序错误!", u"信息", BoxIcon::information);
    // A fault at set-up step n still logs that step, so the log holds the first n calls.
    const auto set_up_to = [](size_t steps) {
        return std::vector<std::string>(full_set_up.begin(), full_set_up.begin() + steps);
    };
    // The teardown from "release device" on, used when the failure comes after the device was
    // obtained.
    const std::vector<std::string> from_device(full_teardown.begin() + 2, full_teardown.end());
    struct Case {
        const char* name;
        std::vector<Call> faults;
        int32_t init_result;
        std::vector<WindowEvent> boxes;
        std::vector<std::string> calls;
    };
    // The later the failing step, the more of the teardown runs. A refused window system logs
    // nothing more. A refused window only closes. A missing device also destroys the window. A
    // failure from the format up to the context starts at "release device". A context that is not
    // current runs the whole teardown. An init result of 0 makes the scene refuse after a full
    // set-up.
    const Case cases[] = {
        {"window system refused",
         {Call::open},
         1,
         {box(BoxOwner::none, u"无法注册窗口!", u"错误", BoxIcon::warning)},
         set_up_to(1)},
        {"window refused",
         {Call::create_window},
         1,
         {step_box(u"创建窗口错误!")},
         joined(set_up_to(2), {"close"})},
        {"no device",
         {Call::get_device},
         1,
         {step_box(u"无法创建上下文!")},
         joined(set_up_to(3), {"destroy window", "close"})},
        {"no format",
         {Call::choose_format},
         1,
         {step_box(u"程序错误!\n错误码:0x00000001")},
         joined(set_up_to(4), from_device)},
        {"format refused",
         {Call::set_format},
         1,
         {step_box(u"程序错误!\n错误码:0x00000002")},
         joined(set_up_to(5), from_device)},
        {"no context",
         {Call::create_context},
         1,
         {step_box(u"程序错误!\n错误码:0x00000003")},
         joined(set_up_to(6), from_device)},
        {"context not current",
         {Call::make_current},
         1,
         {step_box(u"程序错误!\n错误码:0x00000004")},
         joined(set_up_to(7), full_teardown)},
        {"scene refuses",
         {},
         0,
         {step_box(u"程序错误!\n错误码:0x00000005")},
         joined(full_set_up, full_teardown)},
        {"releases fail too",
         {Call::release_current, Call::destroy_window, Call::close},
         0,
         {teardown_box, teardown_box, teardown_box, step_box(u"程序错误!\n错误码:0x00000005")},
         joined(full_set_up, full_teardown)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_window::reset();
        null_graphics::install();
        recording_scene::install();
        for (Call call : c.faults) {
            null_graphics::fail(call);
        }
        recording_scene::set_init_result(c.init_result);
        // The seed must survive every failed run, because no test completes.
        gfx.frame_rate_result = 77;

        run_graphics_thread();

        std::vector<WindowEvent> expected = c.boxes;
        // The events of the run failure follow the boxes of the case.
        for (const WindowEvent& e : fake_window::run_failure()) {
            expected.push_back(e);
        }
        EXPECT_EQ(fake_window::events(), expected);
        EXPECT_EQ(null_graphics::log(), c.calls);
        // Only the teardown's own boxes come before the window system is closed.
        const int teardown_boxes_before_close = c.faults.size() == 3 ? 2 : 0;
        EXPECT_EQ(null_graphics::events_before_close(),
                  c.calls.back() == "close" ? teardown_boxes_before_close : -1);
        EXPECT_EQ(gfx.frame_rate_result, 77u) << "the last completed test's figure stays";
        EXPECT_EQ(recording_scene::record().frames_drawn, 0u);
    }
}

}  // namespace
