// The graphics window and its context: set-up in a fixed order, each step
// with a failure box of its own, and the teardown in the reverse order. A
// failure releases everything before its box is shown.
#include <cstring>

#include "gfx/backend.h"
#include "gfx/gfx.h"
#include "platform/opengl.h"
#include "platform/window_ops.h"
#include "shapes/shapes.h"

namespace {

void teardown_box() {
    show_message_box(BoxOwner::none, u"程序错误!", u"信息", BoxIcon::information);
}

bool fail(const char16_t* text) {
    destroy_graphics_window();
    show_message_box(BoxOwner::none, text, u"信息", BoxIcon::warning);
    return false;
}

void copy_gl_string(GLenum name, char (&to)[sizeof GlStrings::vendor]) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    to[0] = '\0';
    if (text != nullptr) {
        std::strncat(to, text, sizeof to - 1);
    }
}

// Everything create_graphics_window does; true when ready.
bool set_up_graphics() {
    const GraphicsBackend& backend = *gfx.backend;
    GraphicsState::Held& held = gfx.held;
    held = GraphicsState::Held{};
    if (!backend.open()) {
        show_message_box(BoxOwner::none, u"无法注册窗口!", u"错误", BoxIcon::warning);
        return false;
    }
    held.window_system = true;
    if (!backend.create_window()) {
        return fail(u"创建窗口错误!");
    }
    held.window = true;
    if (!backend.get_device()) {
        return fail(u"无法创建上下文!");
    }
    held.device = true;
    if (!backend.choose_format()) {
        return fail(u"程序错误!\n错误码:0x00000001");
    }
    if (!backend.set_format()) {
        return fail(u"程序错误!\n错误码:0x00000002");
    }
    if (!backend.create_context()) {
        return fail(u"程序错误!\n错误码:0x00000003");
    }
    held.context = true;
    if (!backend.make_current()) {
        return fail(u"程序错误!\n错误码:0x00000004");
    }
    copy_gl_string(GL_VENDOR, gfx.gl_strings.vendor);
    copy_gl_string(GL_RENDERER, gfx.gl_strings.renderer);
    copy_gl_string(GL_VERSION, gfx.gl_strings.version);

    backend.raise_and_focus();
    gfx.scene.resize(graphics_window_width, graphics_window_height);
    if (gfx.scene.init() == 0) {
        return fail(u"程序错误!\n错误码:0x00000005");
    }
    return true;
}

}  // namespace

int32_t create_graphics_window() {
    return set_up_graphics() ? 1 : 0;
}

void destroy_graphics_window() {
    const GraphicsBackend& backend = *gfx.backend;
    GraphicsState::Held& held = gfx.held;
    if (held.context) {
        if (!backend.release_current()) {
            teardown_box();
        }
        if (!backend.delete_context()) {
            teardown_box();
        }
        held.context = false;
        // The context took its display lists with it, so the shape cache
        // must forget them: the next context compiles its shapes anew.
        shape_cache_clear();
    }
    if (held.device) {
        if (!backend.release_device()) {
            teardown_box();
        }
        held.device = false;
    }
    if (held.window) {
        if (!backend.destroy_window()) {
            teardown_box();
        }
        held.window = false;
    }
    if (held.window_system) {
        if (!backend.close()) {
            teardown_box();
        }
        held.window_system = false;
    }
}
