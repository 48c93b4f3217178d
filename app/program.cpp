#include "app/program.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "app/app.h"
#include "gfx/gfx.h"
#include "app/terminal.h"
#include "report/text.h"

CompletedRun completed_run;

namespace {

ProgramOptions options;
WindowOps shell{};
bool graphics_wired = false;
SystemFacts system_facts;
std::atomic<bool> main_window_closed{false};
std::atomic<bool> run_completed{false};
std::atomic<bool> report_failed{false};

bool unattended() {
    return options.run || options.terminal;
}

bool write_report(const std::string& json) {
    const std::string& path = options.report_path;
    bool written = false;
    if (path == "-") {
        written = std::fwrite(json.data(), 1, json.size(), stdout) == json.size() &&
                  std::fflush(stdout) == 0;
    } else if (std::FILE* file = std::fopen(path.c_str(), "wb"); file != nullptr) {
        written = std::fwrite(json.data(), 1, json.size(), file) == json.size();
        written = std::fclose(file) == 0 && written;
    }
    if (!written) {
        std::fprintf(stderr, "quickbench: cannot write the report to %s: %s\n", path.c_str(),
                     std::strerror(errno));
    }
    return written;
}

// The operations the flags put around the shell's.

void print_box(BoxOwner, const char16_t* text, const char16_t* caption, BoxIcon) {
    std::fprintf(stderr, "%s: %s\n", to_utf8(caption).c_str(), to_utf8(text).c_str());
    std::fflush(stderr);
}

void close_window() {
    main_window_closed = true;
    shell.close_main_window();
}

void show_results() {
    // A failure has closed the main window and the run goes on to nothing,
    // as it would against a closed window.
    if (main_window_closed) {
        return;
    }
    completed_run.input = gather_report(system_facts, graphics_wired);
    completed_run.marks = collect_marks(completed_run.input);
    if (!options.report_path.empty() &&
        !write_report(report_json(completed_run.input, completed_run.marks))) {
        report_failed = true;
    }
    run_completed = true;
    if (options.run) {
        close_window();  // the run has ended, and the program with it
    } else {
        shell.open_results_window();
    }
}

// The run's watchers in the order they hear of a start; they hear of a stop
// in the reverse order, so the report's readings sit closest to the
// stopwatch on both sides.
RunObserver watchers[2];
size_t watcher_count = 0;

// Tells every watcher that has the call, first to last or last to first.
template <auto call, typename... Arguments>
void tell(bool last_first, Arguments... arguments) {
    for (size_t n = 0; n < watcher_count; ++n) {
        const RunObserver& watcher = watchers[last_first ? watcher_count - 1 - n : n];
        if (watcher.*call != nullptr) {
            (watcher.*call)(arguments...);
        }
    }
}

constexpr RunObserver all_watchers{
    .run_started =
        [](const RunPlan& plan, unsigned cpu_workers) {
            tell<&RunObserver::run_started, const RunPlan&>(false, plan, cpu_workers);
        },
    .before_test = [](TimedTest test) { tell<&RunObserver::before_test>(false, test); },
    .after_test = [](TimedTest test,
                     uint32_t shown_ms) { tell<&RunObserver::after_test>(true, test, shown_ms); },
    .before_graphics = [] { tell<&RunObserver::before_graphics>(false); },
    .after_graphics = [] { tell<&RunObserver::after_graphics>(true); },
};

}  // namespace

ReportInput gather_report(const SystemFacts& system, bool graphics_measured) {
    ReportInput input{};
    input.record = &run_record;
    input.system = &system;
    input.results = run_results;
    input.graphics_measured = graphics_measured;
    if (graphics_measured) {
        input.gl = {gl_strings.vendor, gl_strings.renderer, gl_strings.version};
        std::copy(std::begin(frames_per_tick), std::end(frames_per_tick), input.fps_per_second);
    }
    // Exactly as the results window computes and writes them.
    const Scores scores = compute_scores(run_results);
    for (size_t i = 0; i < std::size(score_fields); ++i) {
        if (!graphics_measured && (i == score_display || i == score_total)) {
            continue;
        }
        char16_t text[score_text_capacity];
        format_score(text, scores.*score_fields[i].score);
        input.scores[i] = to_utf8(text);
    }
    input.ended = local_time_text();
    return input;
}

void set_up_program(const ProgramOptions& program_options, const WindowOps& shell_ops,
                    bool display) {
    options = program_options;
    shell = shell_ops;
    graphics_wired = display;
    main_window_closed = false;
    run_completed = false;
    report_failed = false;
    run_services = program_run_services();
    if (!display) {
        run_services.graphics_thread = nullptr;
        run_services.frame_rate_result = nullptr;
    }
    const bool flags = options.run || options.terminal || !options.report_path.empty();
    if (!flags) {
        use_window_ops(shell);
        return;
    }
    system_facts = read_system_facts();
    watcher_count = 0;
    if (options.terminal) {
        watchers[watcher_count++] = terminal_observer();
    }
    watchers[watcher_count++] = record_observer();
    run_services.observer = all_watchers;
    WindowOps ops = shell;
    if (options.run) {
        ops.show_message_box = print_box;
    }
    ops.close_main_window = close_window;
    ops.open_results_window = show_results;
    use_window_ops(ops);
}

int program_exit_code() {
    if (!unattended()) {
        return 0;
    }
    if (!run_completed) {
        std::fprintf(stderr, "quickbench: the run did not complete\n");
        return 1;
    }
    return report_failed ? 1 : 0;
}

int run_in_terminal(const ProgramOptions& program_options, bool display) {
    set_up_program(program_options, terminal_window_ops, display);
    // The report alone on standard output, if it goes there.
    std::FILE* lines = options.report_path == "-" ? stderr : stdout;
    open_terminal(lines);
    start_run();
    wait_for_terminal();
    return program_exit_code();
}
