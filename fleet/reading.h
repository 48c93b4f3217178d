// What the collector's pages and its read API share: their parameters read
// and checked, and what they show of the fleet and of one machine, made
// from the store's reads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fleet/store.h"
#include "report/series.h"
#include "results/compare.h"

// A request's query parameters, decoded.
using Parameters = std::multimap<std::string, std::string>;

// At most this many machines a page of the API, and its default.
inline constexpr int64_t max_per_page = 500;
inline constexpr int64_t default_per_page = 100;
// A text filter of at most this many bytes.
inline constexpr size_t max_filter_bytes = 200;

// False with `error` for a parameter not among `known`, or given twice
// unless it is among `repeatable`.
bool check_parameters(const Parameters& parameters, const std::vector<std::string>& known,
                      const std::vector<std::string>& repeatable, std::string& error);

// The text of a parameter given once; empty when it is not given.
std::string parameter(const Parameters& parameters, const std::string& name);

// A page number, 1 and up; `fallback` when not given. False with `error`.
bool read_page_number(const Parameters& parameters, const std::string& name, int64_t fallback,
                      int64_t highest, int64_t& page, std::string& error);

// A list of machines as asked: q, sort, order, page and per_page.
struct ListRequest {
    std::string text;  // as given
    std::string sort;  // the column's name as given, or the default
    bool descending = false;
    int64_t page = 1;
    int64_t per_page = default_per_page;
    MachineQuery query;  // for the store
};

// The names `sort` takes beside the tests': label (the label, else the
// key), cpu_model, gl_renderer, logical_processors, memory_bytes,
// last_seen, runs, total, fps.
struct SortColumn {
    const char* name;
    MachineOrder order;
};
extern const SortColumn sort_columns[9];

// Reads the list's parameters against the fleet's tests; false with a line
// naming the wrong one. `per_page_given` false: the page size is fixed.
bool read_list_request(const Parameters& parameters, const std::vector<FleetTest>& tests,
                       bool per_page_given, ListRequest& request, std::string& error);

// A machine's latest figures in the order of the fleet's tests, any other
// after them.
void in_tests_order(std::vector<LatestFigure>& figures, const std::vector<FleetTest>& tests);

// Runs of a chart and of the verdict's history: the machine's latest.
inline constexpr int64_t chart_runs = 250;
// A machine's latest verdict needs this many earlier runs on its hardware.
inline constexpr size_t verdict_min_runs = 3;

// A figure of the latest run against the earlier runs of the same hardware:
// their median, and the noise twice their coefficient of variation, as for
// a series.
struct LatestVerdict {
    RowKey row;
    std::optional<double> latest;
    Spread earlier;  // of the earlier runs on the same hardware that have it
    Change change;   // unknown below verdict_min_runs earlier runs
};

// `runs` the newest first, `figures` those runs' (any order). The tests in
// `tests`' order, then the frame rate and the total.
std::vector<LatestVerdict> latest_verdicts(const std::vector<StoredRun>& runs,
                                           const std::vector<FigureRecord>& figures,
                                           const std::vector<FleetTest>& tests);

// One test's rates over time for a chart, the oldest first.
struct ChartPoint {
    std::string run_time;
    double rate;
};
struct TestChart {
    std::string test;
    std::string unit;
    std::vector<ChartPoint> points;
};
// The charts of the figures, one a test in `tests`' order; the times at
// which the runs' hardware changed, from `runs` (the newest first).
std::vector<TestChart> test_charts(const std::vector<FigureRecord>& figures,
                                   const std::vector<FleetTest>& tests);
std::vector<std::string> hardware_changes(const std::vector<StoredRun>& runs);

// "2026-12-01 01:00 UTC"
std::string shown_time(const std::string& store_time);

// Whether a machine last seen at `last_seen` counts as stale at `now` (both
// store times): more than 30 days.
bool is_stale(const std::string& last_seen, const std::string& now);

// The kinds of a ";"-joined marks column.
std::vector<std::string> mark_kinds(const std::string& marks);

// A machine as people tell it apart: its label, else the first 8 digits of
// its key.
std::string machine_title(const MachineRecord& machine);
