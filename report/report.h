// The report of a completed run: one JSON document for scripts, and the
// confidence marks, the figures of this run that the program does not fully
// trust, each with the test it concerns and the reason in plain words.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench.h"
#include "bench/direct_disk.h"
#include "report/facts.h"
#include "report/record.h"

inline constexpr char report_format[] = "quickbench-report/1";
inline constexpr size_t report_fps_seconds = 30;

struct GlFacts {
    std::string vendor;
    std::string renderer;
    std::string version;
};

// The five scores in the results window's order and text.
enum ScoreSlot { score_cpu, score_memory, score_disk, score_display, score_total, score_count };

// Everything a report says, gathered once a run has completed.
struct ReportInput {
    const RunRecord* record;
    const SystemFacts* system;
    RunResults results;
    // False when the run had no display to draw on: no frame rate, no GL
    // facts, no display or total score.
    bool graphics_measured;
    GlFacts gl;
    uint32_t fps_per_second[report_fps_seconds];
    // The texts the results window shows; display and total are empty when
    // the graphics test was not measured.
    std::string scores[score_count];
    std::string ended;  // local time, ISO 8601
    // The direct disk tests' probe; not tried when they were not asked for.
    DirectDiskOutcome direct;
};

struct Mark {
    std::string test;  // a test's name, "graphics", or "all"
    std::string kind;
    std::string reason;
    bool operator==(const Mark&) const = default;
};

// llvmpipe, softpipe, swrast, SwiftShader, GDI Generic and their kin.
bool is_software_renderer(std::string_view renderer);

// Other processes busier than this share of one processor during a test
// mark it.
inline constexpr double background_load_bar = 0.1;
// The shown and the monotonic figure of a test further apart than this mark it.
inline constexpr double clock_change_bar_ms = 1000;
// An average frame rate at least this high and within this share of the
// display's refresh rate looks held to it.
inline constexpr double vsync_min_fps = 30;
inline constexpr double vsync_share = 0.02;

// Other processes busier than this share of one processor in the second
// before the first test mark the run.
inline constexpr double busy_at_start_bar = 0.2;

// Whether other processes used more than `bar` of a processor between two
// samples `interval_us` apart, beyond what the counters can resolve; `share`
// is what they used, in processors.
bool others_above(const LoadSample& before, const LoadSample& after, int64_t interval_us,
                  double bar, double& share);

// The busy-at-start mark, when the record's quiet-machine check calls for it.
bool busy_at_start(const RunRecord& record, Mark& mark);

std::vector<Mark> collect_marks(const ReportInput& input);

// A completed run as its report and its marks.
struct CompletedRun {
    ReportInput input;
    std::vector<Mark> marks;
};

std::string report_json(const ReportInput& input, const std::vector<Mark>& marks);

// Pieces of the report for documents that carry them too.
struct JsonWriter;
// "program", with the given end.
void write_report_program(JsonWriter& json, const ReportInput& input, std::string_view ended);
// "system".
void write_report_system(JsonWriter& json, const ReportInput& input);
// The marks as the members of an array; with `run` 0 or more, each also
// names it ("run", null for 0), otherwise not.
void write_report_marks(JsonWriter& json, const std::vector<Mark>& marks, int run);
// The test's rate as its report writes it; false where it writes null.
bool rate_text(const RunRecord& record, TimedTest test, std::string& text);
