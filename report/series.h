// A series of whole runs in one process: each run's report kept as it is,
// the spread of every figure over the runs, and the marks of the series.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "report/report.h"

inline constexpr char series_format[] = "quickbench-series/1";
inline constexpr unsigned max_series_runs = 99;
// The pause between two runs of a series, so that each starts from the same
// state.
inline constexpr unsigned series_pause_ms = 5000;

// A figure whose coefficient of variation is above this over at least
// unsteady_min_runs runs is marked unsteady.
inline constexpr double unsteady_bar = 0.035;
inline constexpr size_t unsteady_min_runs = 3;

// The spread of one figure over the runs that measured it. The sample
// standard deviation needs two values, and the coefficient of variation
// (stdev / mean) a mean above zero; without them they are unknown.
struct Spread {
    size_t n = 0;
    double median = 0;
    double mean = 0;
    double min = 0;
    double max = 0;
    bool stdev_known = false;
    double stdev = 0;  // 0 while unknown
    bool cv_known = false;
    double cv = 0;  // 0 while unknown
};

// All zero for no values.
Spread spread_of(const std::vector<double>& values);

// Whether the spread is too wide for a comparison to bear.
bool unsteady(const Spread& spread);

// What a series keeps of one completed run.
struct SeriesRun {
    std::string report;  // its whole quickbench-report/1 document
    std::string ended;
    bool rated[timed_test_count];
    double rates[timed_test_count];  // as its report writes them
    bool graphics_measured;
    uint32_t fps;
    std::string scores[score_count];  // the results window's texts; empty where not measured
    std::vector<Mark> marks;
};

SeriesRun series_run(const ReportInput& input, const std::vector<Mark>& marks);

// One figure over the runs: a timed test's rate, or the frame rate.
struct SeriesFigure {
    std::string name;  // the test's name in the report, or "fps"
    std::string unit;
    std::string mark_test;  // the test a mark of it names
    std::vector<double> values;
    Spread spread;
};

struct SeriesSummary {
    SeriesFigure tests[timed_test_count];
    SeriesFigure fps;
    // Each score's median, and its text as the results window writes a
    // score; empty where no run measured it.
    double score_medians[score_count];
    std::string score_texts[score_count];
    std::vector<Mark> marks;  // the series' own
};

SeriesSummary summarize_series(const std::vector<SeriesRun>& runs);

// The whole document. `series_id` is the series' own id (empty: null), made
// as it starts. `first` is the first run's input: the program and the
// system come from it, the end from the last run. `reason` says why an
// incomplete series ended.
std::string series_json(const std::string& series_id, const ReportInput& first,
                        const std::vector<SeriesRun>& runs, bool complete,
                        const std::string& reason);

// The terminal's table of the tests and the frame rate: each figure's median
// and unit, its range and its coefficient of variation, under a heading that
// says how many runs it stands on.
std::vector<std::string> series_table(const SeriesSummary& summary, size_t runs);
