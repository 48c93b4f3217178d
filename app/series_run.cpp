#include "app/series_run.h"

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/interrupt.h"
#include "app/report_file.h"
#include "app/terminal.h"
#include "report/identity.h"
#include "report/series.h"
#include "report/text.h"

unsigned series_pause = series_pause_ms;

namespace {

// Made afresh by set_up_series. Written on the run thread while the series
// lasts; read by the entry point's thread once the main window has closed.
struct SeriesState {
    ProgramOptions options;
    WindowOps shell{};
    RunLauncher run{};  // one plain run
    std::atomic<bool> running{false};
    bool run_completed = false;
    std::vector<SeriesRun> runs;
    RunRecord first_record{};
    ReportInput first{};
    std::string reason;  // why the series ended early
    bool report_failed = false;
    std::string series_id;  // made as the series starts
    std::string written_document;
};
// The atomic is not assignable.
std::optional<SeriesState> series{std::in_place};

std::string of_runs(unsigned run) {
    return std::to_string(run) + " of " + std::to_string(series->options.repeat);
}

// Between runs the main window keeps its running look: the start button
// must not come back while the series goes on.
void keep_status_line(bool shown) {
    if (shown || !series->running) {
        series->shell.show_status_line(shown);
    }
}
void keep_start_button_hidden(bool shown) {
    if (!shown || !series->running) {
        series->shell.show_start_button(shown);
    }
}
void keep_start_button_disabled(bool enabled) {
    if (!enabled || !series->running) {
        series->shell.enable_start_button(enabled);
    }
}
// A run's failure or stop ends it, not the program.
void end_run() {
    if (!series->running) {
        series->shell.close_main_window();
    }
}

void show_summary() {
    const SeriesSummary summary = summarize_series(series->runs);
    std::vector<std::string> lines = {""};
    const std::vector<std::string> table = series_table(summary, series->runs.size());
    lines.insert(lines.end(), table.begin(), table.end());
    lines.push_back("");
    for (size_t i = 0; i < score_count; ++i) {
        if (!summary.score_texts[i].empty()) {
            lines.push_back(terminal_score_row(static_cast<ScoreSlot>(i), summary.score_texts[i]) +
                            "  (median)");
        }
    }
    lines.push_back("");
    if (series->runs.size() < unsteady_min_runs) {
        lines.push_back("Too few runs to judge the spread: the unsteady mark needs " +
                        std::to_string(unsteady_min_runs) + " or more.");
    } else if (summary.marks.empty()) {
        lines.push_back("No series marks: no figure moved more than " +
                        fixed_text(unsteady_bar * 100, 1) + " % between runs.");
    } else {
        lines.push_back("Series marks (figures that move too much between runs to compare):");
        for (const Mark& mark : summary.marks) {
            lines.push_back("  " + mark.kind + " (" + mark.test + "): " + mark.reason);
        }
    }
    print_terminal_lines(lines);
}

void end_series() {
    const bool complete = series->runs.size() == series->options.repeat;
    if (series->options.terminal && !series->runs.empty()) {
        show_summary();
    }
    // Nothing is written for a series without a single complete run, as for
    // a failed plain run.
    if (!series->options.report_path.empty() && !series->runs.empty()) {
        std::string document =
            series_json(series->series_id, series->first, series->runs, complete, series->reason);
        series->report_failed = !write_report_file(series->options.report_path, document);
        if (!series->report_failed) {
            series->written_document = std::move(document);
        }
    }
    series->running = false;
    series->shell.close_main_window();
}

// Held over the whole series, the pauses between its runs too, around the
// holds of the runs themselves.
void keep_series_awake(bool awake) {
    if (run_services.keep_awake != nullptr) {
        run_services.keep_awake(awake);
    }
}

void run_series(void*) {
    series->series_id = random_uuid();
    keep_series_awake(true);
    const unsigned total = series->options.repeat;
    for (unsigned run = 1; run <= total; ++run) {
        if (run > 1 && !pause_unless_stopped(series_pause, interrupted)) {
            series->reason = "interrupted after run " + of_runs(run - 1);
            break;
        }
        series->run_completed = false;
        if (series->options.terminal) {
            const std::string heading = "run " + of_runs(run);
            print_terminal_lines(run > 1 ? std::vector<std::string>{"", heading}
                                         : std::vector<std::string>{heading});
        }
        series->run.body(series->run.argument);
        if (!series->run_completed) {
            series->reason = interrupted() ? "interrupted during run " + of_runs(run)
                                           : "run " + of_runs(run) + " failed";
            break;
        }
    }
    keep_series_awake(false);
    end_series();
}

}  // namespace

void take_down_series() {
    if (run_launcher.body == run_series) {
        run_launcher = series->run;
    }
}

void set_up_series(const ProgramOptions& options, WindowOps& ops) {
    // Set up a second time (as tests do), it goes on wrapping the plain run.
    take_down_series();
    const RunLauncher plain = run_launcher;
    series.emplace();
    series->options = options;
    series->shell = ops;
    series->run = plain;
    series->running = true;
    run_launcher.body = run_series;
    ops.show_status_line = keep_status_line;
    ops.show_start_button = keep_start_button_hidden;
    ops.enable_start_button = keep_start_button_disabled;
    ops.close_main_window = end_run;
}

void series_run_completed(const ReportInput& input, const std::vector<Mark>& marks) {
    if (series->runs.empty()) {
        series->first_record = *input.record;
        series->first = input;
        series->first.record = &series->first_record;
    }
    series->runs.push_back(series_run(input, marks));
    series->run_completed = true;
    if (series->options.terminal) {
        show_terminal_results();
    }
}

const std::string& series_written_document() {
    return series->written_document;
}

int series_exit_code() {
    if (series->runs.size() < series->options.repeat) {
        std::fprintf(stderr, "quickbench: the series ended early: %s; %zu complete %s kept\n",
                     series->reason.c_str(), series->runs.size(),
                     series->runs.size() == 1 ? "run" : "runs");
        return 1;
    }
    return series->report_failed ? 1 : 0;
}
