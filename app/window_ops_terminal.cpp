/*
 * Serves the main-window operations on a terminal: status texts become printed lines, each timed
 * test and the graphics test get a progress bar, and the results print as a score table with the
 * marks under it. open_terminal must come first: it makes the shared state afresh and, when the
 * stream is a terminal, starts the bars' thread, which redraws the timed bar every half second.
 * The operations, the observer calls and the bars' thread all write under the one lock. Showing
 * the results or closing the window marks the terminal ended, and from then on every operation
 * does nothing. wait_for_terminal blocks until that mark, then stops and joins the bars' thread.
 */
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/console.h"
#include "app/resource_ids.h"
#include "app/terminal.h"
#include "gfx/frame_rate.h"
#include "platform/clock.h"
#include "report/text.h"

namespace {

constexpr int bar_width = 30;
// The timed bar's moving block is six of the thirty cells, so it has 24 positions to travel.
constexpr int sweep_width = 6;
constexpr auto redraw_period = std::chrono::milliseconds(500);

enum class Bar { none, timed, ticks };

// The terminal's state, made afresh by open_terminal. Everything but the
// bars' thread is guarded by `lock`: the run thread, the graphics thread
// and the bars' thread all write lines.
struct TerminalState {
    std::mutex lock;
    std::condition_variable changed;
    std::FILE* out = stdout;
    const CompletedRun* results = nullptr;  // what the results window would show
    bool live = false;                      // bars drawn and redrawn in place
    Bar bar = Bar::none;
    int64_t bar_start_ms = 0;
    unsigned ticks = 0;
    std::string tick_text;
    bool bar_on_screen = false;  // a bar's line has not been ended yet
    bool ended = false;          // results shown or the main window closed
    bool stopping = false;
    std::thread bars;
};
std::optional<TerminalState> terminal{std::in_place};

void end_bar_line() {
    if (terminal->bar_on_screen) {
        std::fputc('\n', terminal->out);
        terminal->bar_on_screen = false;
    }
}

void print_line(const std::string& text) {
    end_bar_line();
    std::fputs(text.c_str(), terminal->out);
    std::fputc('\n', terminal->out);
    std::fflush(terminal->out);
}

// The timed bar sweeps a block to and fro, a step each period, beside the
// seconds that have passed; the ticks' bar fills by thirtieths.
void draw_bar(bool finished) {
    // The leading carriage return puts each draw back at the start of the line, over the previous
    // one.
    std::string line = "\r  [";
    if (terminal->bar == Bar::timed) {
        const int64_t elapsed_ms = monotonic_ms() - terminal->bar_start_ms;
        const int span = bar_width - sweep_width;
        int at = static_cast<int>(elapsed_ms / redraw_period.count() % (2 * span));
        at = at > span ? 2 * span - at : at;
        for (int i = 0; i < bar_width; ++i) {
            line += finished || (i >= at && i < at + sweep_width) ? '#' : ' ';
        }
        // Whole seconds while it runs, tenths once it is over.
        line += "] " +
                (finished ? fixed_text(static_cast<double>(elapsed_ms) / 1000.0, 1)
                          : std::to_string(elapsed_ms / 1000)) +
                " s   ";
    } else {
        // With ticks at half of ticks_per_test, 30 / 2 = 15 cells are filled.
        const unsigned filled = terminal->ticks * bar_width / ticks_per_test;
        line.append(filled, '#');
        line.append(bar_width - filled, '.');
        line += "] " + std::to_string(terminal->ticks) + "/" + std::to_string(ticks_per_test) + "  " +
                terminal->tick_text + "   ";
    }
    std::fputs(line.c_str(), terminal->out);
    std::fflush(terminal->out);
    terminal->bar_on_screen = true;
    if (finished) {
        end_bar_line();
    }
}

void redraw_bars() {
    std::unique_lock guard(terminal->lock);
    // Waiting releases the lock, and the predicate ends the loop once stopping is set. Each
    // timeout redraws only a timed bar; a ticks bar is drawn when its status text arrives.
    while (!terminal->changed.wait_for(guard, redraw_period, [] { return terminal->stopping; })) {
        if (terminal->bar == Bar::timed) {
            draw_bar(false);
        }
    }
}

void start_bar(Bar kind) {
    std::lock_guard guard(terminal->lock);
    if (terminal->ended) {
        return;
    }
    terminal->bar = kind;
    // The timed bar's elapsed seconds and sweep position are both measured from this start.
    terminal->bar_start_ms = monotonic_ms();
    terminal->ticks = 0;
    terminal->tick_text.clear();
    if (terminal->live) {
        draw_bar(false);
    }
}

void finish_bar() {
    std::lock_guard guard(terminal->lock);
    if (!terminal->ended && terminal->live && terminal->bar != Bar::none) {
        draw_bar(true);
    }
    // The bar is reset even when nothing was drawn, so later status texts print as plain lines.
    terminal->bar = Bar::none;
}

void before_test(TimedTest) {
    start_bar(Bar::timed);
}
void after_test(TimedTest, uint32_t) {
    finish_bar();
}
void before_graphics() {
    start_bar(Bar::ticks);
}
void after_graphics() {
    finish_bar();
}

// The labels of the results window's rows, which it shows in its picture,
// and their width in columns (a Chinese character takes two).
struct ScoreRow {
    const char16_t* label;
    int columns;
};
// terminal_score_row pads each label by its column count, not by its character count.
constexpr ScoreRow score_rows[score_count] = {
    {u"CPU综合得分", 11},  {u"内存综合得分", 12}, {u"硬盘综合得分", 12},
    {u"显示综合得分", 12}, {u"总体得分", 8},
};

void print_results() {
    const CompletedRun& run = *terminal->results;
    print_line("");
    for (size_t i = 0; i < score_count; ++i) {
        if (run.input.scores[i].empty()) {
            continue;  // not measured
        }
        print_line(terminal_score_row(static_cast<ScoreSlot>(i), run.input.scores[i]));
    }
    print_line("");
    if (run.marks.empty()) {
        print_line("No confidence marks: nothing seen that makes these figures doubtful.");
        return;
    }
    print_line("Confidence marks (figures of this run not to be trusted as they stand):");
    for (const Mark& mark : run.marks) {
        print_line("  " + mark.kind + " (" + mark.test + "): " + mark.reason);
    }
}

void end_terminal() {
    // The caller holds the lock. The notification wakes wait_for_terminal.
    terminal->ended = true;
    terminal->changed.notify_all();
}

namespace served {

void set_status_text(const char16_t* text) {
    std::lock_guard guard(terminal->lock);
    if (terminal->ended) {
        return;  // the main window has closed: nothing shows any more
    }
    // During the graphics test each status text counts one tick. On a non-terminal stream the text
    // still prints as its own line.
    if (terminal->bar == Bar::ticks) {
        ++terminal->ticks;
        terminal->tick_text = to_utf8(text);
        if (terminal->live) {
            draw_bar(false);
            return;
        }
    }
    print_line(to_utf8(text));
}

void show_message_box(BoxOwner, const char16_t* text, const char16_t* caption, BoxIcon) {
    std::lock_guard guard(terminal->lock);
    if (terminal->ended) {
        return;
    }
    // Ending the bar's line and flushing first keeps the box, which goes to standard error, after
    // everything already written.
    end_bar_line();
    std::fflush(terminal->out);
    print_box(caption, text);
}

// This does not check ended: a second close only marks the terminal ended again.
void close_main_window() {
    std::lock_guard guard(terminal->lock);
    end_bar_line();
    std::fflush(terminal->out);
    end_terminal();
}

void open_results_window() {
    std::lock_guard guard(terminal->lock);
    if (terminal->ended) {
        return;
    }
    // Once the results are printed, the terminal is ended, so any later line, box or results call
    // does nothing.
    print_results();
    end_terminal();
}

}  // namespace served
}  // namespace

const WindowOps terminal_window_ops{
    .set_status_text = served::set_status_text,
    .show_status_line = [](bool) {},
    .show_start_button = [](bool) {},
    .enable_start_button = [](bool) {},
    .show_message_box = served::show_message_box,
    .close_main_window = served::close_main_window,
    .open_results_window = served::open_results_window,
};

std::string terminal_score_row(ScoreSlot slot, const std::string& text) {
    std::string row = "  " + to_utf8(score_rows[slot].label);
    // For the CPU label (11 columns) this adds 5 spaces, and for the total (8 columns) it adds 8,
    // so every text starts 18 columns in.
    row.append(static_cast<size_t>(16 - score_rows[slot].columns), ' ');
    return row + text;
}

void print_terminal_lines(const std::vector<std::string>& lines) {
    std::lock_guard guard(terminal->lock);
    if (terminal->ended) {
        return;
    }
    for (const std::string& line : lines) {
        print_line(line);
    }
}

void show_terminal_results() {
    std::lock_guard guard(terminal->lock);
    if (!terminal->ended) {
        // The terminal is not ended here, so a series can go on printing after each run's results.
        print_results();
    }
}

RunObserver terminal_observer() {
    return RunObserver{
        .run_started = nullptr,
        .before_test = before_test,
        .after_test = after_test,
        .before_graphics = before_graphics,
        .after_graphics = after_graphics,
    };
}

void open_terminal(std::FILE* stream, const CompletedRun& results) {
    prepare_console();
    terminal.emplace();
    std::lock_guard guard(terminal->lock);
    terminal->out = stream;
    terminal->results = &results;
    terminal->live = is_terminal(stream);
    // The main window's title is the first line.
    print_line(to_utf8(u"" MAIN_WINDOW_TITLE));
    if (terminal->live) {
        terminal->bars = std::thread(redraw_bars);
    }
}

void wait_for_terminal() {
    {
        std::unique_lock guard(terminal->lock);
        terminal->changed.wait(guard, [] { return terminal->ended; });
        // stopping is set under the lock, but the notification is sent after the lock is released;
        // the join then makes sure the bars' thread has ended before this returns.
        terminal->stopping = true;
    }
    terminal->changed.notify_all();
    if (terminal->bars.joinable()) {
        terminal->bars.join();
    }
}
