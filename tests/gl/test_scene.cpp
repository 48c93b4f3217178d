#include "test_scene.h"

#include <GL/gl.h>
#include <GL/glx.h>

#include "gfx/gfx.h"
#include "shapes/shapes.h"
#include "x_seams.h"

namespace {

test_scene::Record current;
int32_t init_result = 1;
std::function<void(uint32_t)> frame_hook;
std::function<int64_t(uint32_t)> frame_duration;
GLuint last_list = 0;  // survives reset(): the previous test's list

int gl_value(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

}  // namespace

namespace test_scene {

void reset() {
    current = Record{};
    init_result = 1;
    frame_hook = nullptr;
    frame_duration = nullptr;
}

void set_init_result(int32_t result) {
    init_result = result;
}
void on_frame(std::function<void(uint32_t)> hook) {
    frame_hook = std::move(hook);
}
void frames_take(std::function<int64_t(uint32_t)> duration) {
    frame_duration = std::move(duration);
}
const Record& record() {
    return current;
}

}  // namespace test_scene

void scene_resize(int32_t width, int32_t height) {
    if (glXGetCurrentContext() == nullptr) {
        return;
    }
    // Only the viewport clamps a height of 0 to 1; the record keeps the reported height.
    glViewport(0, 0, width, height > 0 ? height : 1);
    current.resizes.emplace_back(width, height);
}

int32_t scene_init() {
    current.context_current_at_init = glXGetCurrentContext() != nullptr;
    current.double_buffered = gl_value(GL_DOUBLEBUFFER) != 0;
    current.colour_bits = gl_value(GL_RED_BITS) + gl_value(GL_GREEN_BITS) + gl_value(GL_BLUE_BITS);
    current.depth_bits = gl_value(GL_DEPTH_BITS);
    current.list_existed_at_init = last_list != 0 && glIsList(last_list);
    last_list = glGenLists(1);
    glNewList(last_list, GL_COMPILE);
    glEndList();
    current.list_made_at_init = last_list;
    glClearColor(0.0f, 0.2f, 0.5f, 1.0f);
    return init_result;
}

void scene_draw() {
    // The product's per-second counter goes up as well as the record's.
    ++frames_this_second;
    ++current.frames_drawn;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // A cached shape, so that the teardown has a list to forget.
    solid_sphere(1.0);
    if (frame_hook) {
        frame_hook(current.frames_drawn);
    }
    if (frame_duration) {
        // Runs after the hook, so a frame's virtual duration is added once that frame's work is
        // done.
        seams::advance_clock(frame_duration(current.frames_drawn));
    }
}
