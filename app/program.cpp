#include "app/program.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <optional>

#include "app/app.h"
#include "app/console.h"
#include "app/interrupt.h"
#include "app/report_file.h"
#include "app/series_run.h"
#include "app/terminal.h"
#include "gfx/gfx.h"
#include "gfx/refresh.h"
#include "report/text.h"

// The report keeps one count per tick of the graphics test.
static_assert(report_fps_seconds == ticks_per_test);

namespace {

// Everything the program keeps from set_up_program to its end.
struct ProgramState {
    ProgramOptions options;
    WindowOps shell{};
    bool graphics_measured = false;
    SystemFacts system_facts;
    // The run's watchers in the order they hear of a start; they hear of a
    // stop in the reverse order, so the report's readings sit closest to
    // the stopwatch on both sides.
    std::array<RunObserver, 3> watchers{};
    size_t watcher_count = 0;
    // The run that completed last, filled on the run thread before the
    // shell's results are shown.
    CompletedRun completed_run;
    // Written by the run thread, read by the entry point after the main
    // window has closed.
    std::atomic<bool> main_window_closed{false};
    std::atomic<bool> run_completed{false};
    std::atomic<bool> report_failed{false};
    // The report as it was written, for --upload; set before run_completed.
    std::string written_report;
};
// Made afresh by set_up_program: the atomics are not assignable.
std::optional<ProgramState> program{std::in_place};

bool unattended() {
    return program->options.run || program->options.terminal;
}

// The operations the flags put around the shell's.

void print_message_box(BoxOwner, const char16_t* text, const char16_t* caption, BoxIcon) {
    print_box(caption, text);
}

void close_window() {
    program->main_window_closed = true;
    program->shell.close_main_window();
}

void show_results() {
    // A failure has closed the main window and the run goes on to nothing,
    // as it would against a closed window.
    if (program->main_window_closed) {
        return;
    }
    CompletedRun& run = program->completed_run;
    run.input = gather_report(program->system_facts, program->graphics_measured);
    run.marks = collect_marks(run.input);
    if (program->options.repeat != 0) {
        series_run_completed(run.input, run.marks);
        return;  // the series goes on, or ends the program itself
    }
    if (!program->options.report_path.empty()) {
        std::string report = report_json(run.input, run.marks);
        if (write_report_file(program->options.report_path, report)) {
            program->written_report = std::move(report);
        } else {
            program->report_failed = true;
        }
    }
    program->run_completed = true;
    if (program->options.run) {
        close_window();  // the run has ended, and the program with it
    } else {
        program->shell.open_results_window();
    }
}

// Tells every watcher that has the call, first to last or last to first.
template <auto call, typename... Arguments>
void tell(bool last_first, Arguments... arguments) {
    const size_t count = program->watcher_count;
    for (size_t n = 0; n < count; ++n) {
        const RunObserver& watcher = program->watchers[last_first ? count - 1 - n : n];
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

// Where the quiet-machine check says that the machine is busy.
void say_on_terminal(const std::string& line) {
    print_terminal_lines({line});
}
void say_on_stderr(const std::string& line) {
    std::fprintf(stderr, "quickbench: %s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace

ReportInput gather_report(const SystemFacts& system, bool graphics_measured) {
    ReportInput input{};
    input.record = &run_record;
    input.system = &system;
    input.results = run_results;
    input.graphics_measured = graphics_measured;
    if (graphics_measured) {
        input.gl = {gfx.gl_strings.vendor, gfx.gl_strings.renderer, gfx.gl_strings.version};
        std::copy(std::begin(gfx.frames_per_tick), std::end(gfx.frames_per_tick),
                  input.fps_per_second);
    }
    // Exactly as the results window shows them.
    const ScoreTexts texts = score_texts(run_results);
    for (size_t i = 0; i < score_count; ++i) {
        if (graphics_measured || (i != score_display && i != score_total)) {
            input.scores[i] = to_utf8(texts.slots[i]);
        }
    }
    input.ended = local_time_text();
    if (program->options.direct_disk) {
        input.direct = direct_disk_outcome;  // this run's: each run probes afresh
    }
    return input;
}

void set_up_program(const ProgramOptions& options, const WindowOps& shell,
                    bool graphics_measured) {
    program.emplace();
    take_down_series();
    program->options = options;
    program->shell = shell;
    program->graphics_measured = graphics_measured;
    run_services = program_run_services();
    if (!graphics_measured) {
        run_services.graphics_thread = nullptr;
        run_services.frame_rate_result = nullptr;
    }
    const bool flags = options.run || options.terminal || !options.report_path.empty();
    if (!flags) {
        use_window_ops(shell);
        return;
    }
    program->system_facts = read_system_facts();
    program->system_facts.label = options.label;
    if (graphics_measured) {
        program->system_facts.refresh_hz = read_refresh_rate();
    }
    run_services.direct_disk = options.direct_disk;
    if (options.terminal) {
        program->watchers[program->watcher_count++] = terminal_observer();
    }
    program->watchers[program->watcher_count++] = record_observer();
    if (unattended()) {
        start_check.say = options.terminal ? say_on_terminal : say_on_stderr;
        program->watchers[program->watcher_count++] = start_check_observer();
        catch_interrupts();
        run_services.stop_requested = interrupted;
    }
    run_services.observer = all_watchers;
    WindowOps ops = shell;
    if (options.run) {
        ops.show_message_box = print_message_box;
    }
    ops.close_main_window = close_window;
    ops.open_results_window = show_results;
    if (options.repeat != 0) {
        set_up_series(options, ops);
    }
    use_window_ops(ops);
}

int program_exit_code() {
    if (!unattended()) {
        return 0;
    }
    if (interrupted()) {
        std::fprintf(stderr, "quickbench: interrupted; the test files are removed\n");
        interrupt_done();
        return interrupt_exit_code();
    }
    if (program->options.repeat != 0) {
        return series_exit_code();
    }
    if (!program->run_completed) {
        std::fprintf(stderr, "quickbench: the run did not complete\n");
        return 1;
    }
    return program->report_failed ? 1 : 0;
}

int finish_program(const UploadServices& services) {
    const int code = program_exit_code();
    const ProgramOptions& options = program->options;
    if (code != 0 || options.upload_url.empty()) {
        return code;
    }
    const std::string& document =
        options.repeat != 0 ? series_written_document() : program->written_report;
    UploadServices stoppable = services;
    stoppable.stop = interrupted;
    const UploadOutcome outcome = upload_document(options.upload, document, stoppable);
    if (interrupted()) {
        interrupt_done();
    }
    if (outcome.kind == UploadOutcome::stored || outcome.kind == UploadOutcome::already_there) {
        std::fprintf(stderr, "quickbench: %s sent to %s: %s\n", options.report_path.c_str(),
                     options.upload_url.c_str(), stored_text(outcome).c_str());
        return 0;
    }
    std::fprintf(stderr, "quickbench: %s not sent: %s; it stays here: send it later with %s\n",
                 options.report_path.c_str(), outcome.reason.c_str(),
                 later_command(options.upload, options.report_path, options.token_file).c_str());
    return upload_failed_exit_code;
}

int run_in_terminal(const ProgramOptions& options, bool graphics_measured,
                    const UploadServices& upload) {
    set_up_program(options, terminal_window_ops, graphics_measured);
    // The report alone on standard output, if it goes there.
    std::FILE* lines = options.report_path == "-" ? stderr : stdout;
    open_terminal(lines, program->completed_run);
    start_run();
    wait_for_terminal();
    return finish_program(upload);
}
