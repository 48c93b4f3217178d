// Draws the scene through the program's frame loop and through a bare loop
// (draw and swap, nothing else) for the same time, and prints the ratio of
// their frame rates: whatever the frame loop does between frames shows up as
// a ratio below 1. Runs in the order A B B A (A = frame loop, B = bare loop),
// repeated, so that drift in the machine's load weighs on both alike. Other
// load still sways each run by far more than the loop costs, so it also
// times the loop's own check between frames apart from any rendering.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <thread>

#include "benchmarks/cpu_time.h"
#include "gfx/backend.h"
#include "gfx/backend_events.h"
#include "gfx/frame_rate.h"
#include "gfx/gfx.h"
#include "platform/clock.h"
#include "platform/opengl.h"
#include "platform/window_ops.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// ---- the main window, as the frame loop sees it: the tick's status texts
// are kept with the time they came, everything else is printed or dropped.

struct Tick {
    Clock::time_point at;
    double cpu;
    uint32_t frames;
};

Tick ticks[ticks_per_test + 8];
size_t tick_count = 0;
std::atomic<bool> run_failed{false};

// "NFPS" back to N.
uint32_t parse_frames(const char16_t* text) {
    uint32_t frames = 0;
    for (; *text >= u'0' && *text <= u'9'; ++text) {
        frames = frames * 10 + static_cast<uint32_t>(*text - u'0');
    }
    return frames;
}

void print_utf16(const char16_t* text) {
    for (; *text != 0; ++text) {
        const char32_t c = *text;  // the program's texts stay in the BMP
        if (c < 0x80) {
            std::fputc(static_cast<int>(c), stderr);
        } else if (c < 0x800) {
            std::fputc(static_cast<int>(0xC0 | (c >> 6)), stderr);
            std::fputc(static_cast<int>(0x80 | (c & 0x3F)), stderr);
        } else {
            std::fputc(static_cast<int>(0xE0 | (c >> 12)), stderr);
            std::fputc(static_cast<int>(0x80 | ((c >> 6) & 0x3F)), stderr);
            std::fputc(static_cast<int>(0x80 | (c & 0x3F)), stderr);
        }
    }
}

void record_tick(const char16_t* text) {
    if (tick_count < std::size(ticks)) {
        ticks[tick_count++] = Tick{Clock::now(), process_cpu_seconds(), parse_frames(text)};
    }
}
void show_box(BoxOwner, const char16_t* text, const char16_t* caption, BoxIcon) {
    print_utf16(caption);
    std::fputs(": ", stderr);
    print_utf16(text);
    std::fputc('\n', stderr);
    run_failed = true;
}
void note_failure() {
    run_failed = true;
}

constexpr WindowOps frame_loop_window{
    .set_status_text = record_tick,
    .show_status_line = [](bool) {},
    .show_start_button = [](bool) {},
    .enable_start_button = [](bool) {},
    .show_message_box = show_box,
    .close_main_window = note_failure,
    .open_results_window = [] {},
};

struct Rate {
    uint64_t frames;
    double seconds;
    double cpu;  // process CPU seconds over the same span
};

double per_second(Rate r) {
    return r.seconds > 0 ? static_cast<double>(r.frames) / r.seconds : 0;
}

double cpu_ms_per_frame(Rate r) {
    return r.frames > 0 ? r.cpu * 1000 / static_cast<double>(r.frames) : 0;
}

void print_run(char run, Rate rate) {
    std::printf("  %c %-10s %7.2f frames/s %8.2f CPU ms/frame  over %.3f s", run,
                run == 'A' ? "frame loop" : "bare loop", per_second(rate), cpu_ms_per_frame(rate),
                rate.seconds);
}

// A: one graphics test on a thread of its own, as the program runs it. The
// first tick also covers creating the window and compiling the scene, so the
// rate is taken from the first tick to the last.
bool run_frame_loop(Rate& rate) {
    tick_count = 0;
    std::thread thread(graphics_thread, nullptr);
    thread.join();
    if (run_failed || tick_count != ticks_per_test) {
        std::fprintf(stderr, "the frame loop did not complete its %u ticks\n", ticks_per_test);
        return false;
    }
    rate = Rate{0, seconds_between(ticks[0].at, ticks[tick_count - 1].at),
                ticks[tick_count - 1].cpu - ticks[0].cpu};
    for (size_t i = 1; i < tick_count; ++i) {
        rate.frames += ticks[i].frames;
    }
    print_run('A', rate);
    std::printf("  (ticks 2-%zu; its own figure %u, first tick %u)\n", tick_count,
                gfx.frame_rate_result, ticks[0].frames);
    return true;
}

// What the frame loop adds to a frame when nothing is due: one look for
// events and one clock read for the tick. Timed on its own, where a frame's
// rendering cannot drown it, with the events the bare loop left unread
// taken off the queue first.
double idle_check_us = 0;

void measure_idle_checks() {
    const GraphicsBackend& backend = *gfx.backend;
    while (backend.next_event() == LoopEvent::served) {
    }
    // The next tick a second away: far beyond the checks below.
    start_frame_count();
    constexpr int checks = 100'000;
    int due = 0;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < checks; ++i) {
        if (backend.next_event() != LoopEvent::none) {
            ++due;
        }
    }
    const double seconds = seconds_between(start, Clock::now());
    idle_check_us = seconds * 1e6 / checks;
    if (due != 0) {
        std::printf("  (%d of the idle checks found something due)\n", due);
    }
}

// B: the same window and scene, frames back to back for as long as A's
// ticks span; no events are read and no tick is served. As A's first tick
// is left out, so is B's first second: the renderer compiles its shaders in
// the first frames.
void bare_body(Rate* rate, double seconds, bool* ok) {
    if (create_graphics_window() == 0) {
        *ok = false;
        return;
    }
    static bool renderer_shown = false;
    if (!renderer_shown) {
        renderer_shown = true;
        std::printf("  renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    }
    const GraphicsBackend& backend = *gfx.backend;
    const auto length =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    const Clock::time_point warm = Clock::now() + std::chrono::milliseconds(tick_period_ms);
    while (Clock::now() < warm) {
        scene_draw();
        backend.swap_buffers();
    }
    uint64_t frames = 0;
    const double cpu_start = process_cpu_seconds();
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + length;
    Clock::time_point now = start;
    while (now < end) {
        scene_draw();
        backend.swap_buffers();
        ++frames;
        now = Clock::now();
    }
    *rate = Rate{frames, seconds_between(start, now), process_cpu_seconds() - cpu_start};
    measure_idle_checks();
    destroy_graphics_window();
    *ok = true;
}

bool run_bare_loop(Rate& rate, double seconds) {
    bool ok = false;
    std::thread thread(bare_body, &rate, seconds, &ok);
    thread.join();
    if (!ok || run_failed) {
        std::fprintf(stderr, "the bare loop could not open its window\n");
        return false;
    }
    print_run('B', rate);
    std::printf("  (idle check %.2f us)\n", idle_check_us);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    use_window_ops(frame_loop_window);
    int blocks = 1;
    if (argc > 1) {
        blocks = std::atoi(argv[1]);
    }
    if (argc > 2 || blocks < 1) {
        std::fprintf(stderr, "usage: %s [blocks]  (each block runs A B B A, ~2 minutes)\n",
                     argv[0]);
        return 2;
    }
    std::printf(
        "A = the frame loop (events and the tick between frames), B = a bare loop "
        "(draw and swap only)\n"
        "order A B B A, %d block(s); each B runs as long as the A before it "
        "(or the first A)\n",
        blocks);
    Rate a_total{};
    Rate b_total{};
    double idle_check_sum_us = 0;
    int bare_runs = 0;
    double b_seconds = ticks_per_test * tick_period_ms / 1000.0 - 1.0;
    for (int block = 0; block < blocks; ++block) {
        for (const char run : {'A', 'B', 'B', 'A'}) {
            Rate rate{};
            if (run == 'A') {
                if (!run_frame_loop(rate)) {
                    return 1;
                }
                b_seconds = rate.seconds;
                a_total.frames += rate.frames;
                a_total.seconds += rate.seconds;
                a_total.cpu += rate.cpu;
            } else {
                if (!run_bare_loop(rate, b_seconds)) {
                    return 1;
                }
                b_total.frames += rate.frames;
                b_total.seconds += rate.seconds;
                b_total.cpu += rate.cpu;
                idle_check_sum_us += idle_check_us;
                ++bare_runs;
            }
            std::fflush(stdout);
        }
    }
    const double a = per_second(a_total);
    const double b = per_second(b_total);
    const double ratio = b > 0 ? a / b : 0;
    // The same comparison in CPU time, which other load on the machine sways less.
    const double cpu_a = cpu_ms_per_frame(a_total);
    const double cpu_ratio = cpu_a > 0 ? cpu_ms_per_frame(b_total) / cpu_a : 0;
    std::printf(
        "\nframe loop %.2f frames/s, bare loop %.2f frames/s\n"
        "ratio frame loop / bare loop = %.4f (%+.2f %%); the bar is -2 %%\n"
        "CPU per frame: frame loop %.2f ms, bare loop %.2f ms; "
        "bare / frame loop = %.4f (%+.2f %%)\n",
        a, b, ratio, (ratio - 1) * 100, cpu_a, cpu_ms_per_frame(b_total), cpu_ratio,
        (cpu_ratio - 1) * 100);
    // The loop's own share of a frame, free of the noise in the rates above.
    const double idle_us = idle_check_sum_us / bare_runs;
    std::printf("idle check between frames %.2f us = %.4f %% of a bare frame\n", idle_us,
                b > 0 ? idle_us * b / 1e4 : 0);
    return 0;
}
