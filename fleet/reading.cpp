/*
 * Validates the query parameters of a machine-list request and shapes stored runs and figures into
 * what pages show: verdicts for the latest run, per-test charts, hardware change times, display
 * times, staleness, mark kinds and machine titles. The list path runs read_list_request, which
 * calls check_parameters and then read_page_number for per_page and page, and fills both the
 * request and its store query. Sorting resolves to a fixed column first and falls back to a test
 * name. latest_verdicts treats the first run in its vector as the latest and compares it only
 * against earlier runs that have the same hardware.
 */
#include "fleet/reading.h"

#include <algorithm>
#include <chrono>

#include "fleet/intake.h"
#include "report/identity.h"
#include "results/tables.h"
#include "results/views.h"

namespace {

// True only for a non-empty string of ASCII digits, so signs, spaces and decimal points are all
// rejected.
bool is_digits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Thirty days.
constexpr auto stale_after = std::chrono::hours(24 * 30);

}  // namespace

// Maps each sort= value to a store order; test names are also accepted as sort values, and
// read_list_request handles them separately.
const SortColumn sort_columns[9] = {
    {"label", MachineOrder::name},
    {"cpu_model", MachineOrder::cpu_model},
    {"gl_renderer", MachineOrder::gl_renderer},
    {"logical_processors", MachineOrder::logical_processors},
    {"memory_bytes", MachineOrder::memory_bytes},
    {"last_seen", MachineOrder::last_seen},
    {"runs", MachineOrder::run_count},
    {"total", MachineOrder::total},
    {"fps", MachineOrder::fps},
};

// The loop visits each distinct name once, because upper_bound skips that name's repeats. It fails
// on the first name that is not in known, or that appears more than once without being listed in
// repeatable. An empty known rejects every parameter and leaves the list of accepted names out of
// the message.
bool check_parameters(const Parameters& parameters, const std::vector<std::string>& known,
                      const std::vector<std::string>& repeatable, std::string& error) {
    for (auto at = parameters.begin(); at != parameters.end();
         at = parameters.upper_bound(at->first)) {
        const std::string& name = at->first;
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            error = "unknown parameter " + name;
            if (!known.empty()) {
                error += " (this takes " + joined(known, ", ") + ")";
            }
            return false;
        }
        if (parameters.count(name) > 1 &&
            std::find(repeatable.begin(), repeatable.end(), name) == repeatable.end()) {
            error = "the parameter " + name + " is given more than once";
            return false;
        }
    }
    return true;
}

// Returns the first value stored under the name, or an empty string when the name is absent, so a
// name given with an empty value reads the same as a missing one.
std::string parameter(const Parameters& parameters, const std::string& name) {
    const auto found = parameters.find(name);
    return found == parameters.end() ? std::string() : found->second;
}

// An absent name yields the fallback; a present value must be digits between 1 and highest, so
// page=0 fails and page=007 yields 7.
bool read_page_number(const Parameters& parameters, const std::string& name, int64_t fallback,
                      int64_t highest, int64_t& page, std::string& error) {
    if (parameters.count(name) == 0) {
        page = fallback;
        return true;
    }
    const std::string text = parameter(parameters, name);
    // Ten digits are past any highest, without overflowing.
    if (!is_digits(text) || text.size() > 10 || std::stoll(text) < 1 ||
        std::stoll(text) > highest) {
        error = name + "=" + text + ": a whole number from 1 to " + std::to_string(highest);
        return false;
    }
    page = std::stoll(text);
    return true;
}

// per_page is accepted only when per_page_given is set; otherwise check_parameters rejects it and
// the default applies. On failure, request may be left partly filled.
bool read_list_request(const Parameters& parameters, const std::vector<FleetTest>& tests,
                       bool per_page_given, ListRequest& request, std::string& error) {
    std::vector<std::string> known = {"q", "sort", "order", "page"};
    if (per_page_given) {
        known.push_back("per_page");
    }
    if (!check_parameters(parameters, known, {}, error)) {
        return false;
    }
    // Resetting the request first keeps fields from an earlier request from carrying over.
    request = ListRequest{};
    request.text = parameter(parameters, "q");
    if (request.text.size() > max_filter_bytes) {
        error = "q is longer than " + std::to_string(max_filter_bytes) + " bytes";
        return false;
    }
    // The stored query matches on lowercased text, while request.text keeps the text as it was
    // typed.
    request.query.text = ascii_lowercase(request.text);

    // A fixed column takes precedence over a test that has the same name.
    request.sort = parameters.count("sort") > 0 ? parameter(parameters, "sort") : "label";
    const auto column = std::find_if(std::begin(sort_columns), std::end(sort_columns),
                                     [&](const SortColumn& c) { return request.sort == c.name; });
    if (column != std::end(sort_columns)) {
        request.query.order = column->order;
    } else if (std::any_of(tests.begin(), tests.end(),
                           [&](const FleetTest& test) { return test.test == request.sort; })) {
        // Sorting by a test orders the machines by their rate on that test.
        request.query.order = MachineOrder::rate;
        request.query.test = request.sort;
    } else {
        std::vector<std::string> names;
        for (const SortColumn& c : sort_columns) {
            names.push_back(c.name);
        }
        for (const FleetTest& test : tests) {
            names.push_back(test.test);
        }
        error = "sort=" + request.sort + " is not a column: " + joined(names, ", ");
        return false;
    }

    const std::string order =
        parameters.count("order") > 0 ? parameter(parameters, "order") : "asc";
    if (order != "asc" && order != "desc") {
        error = "order=" + order + ": asc or desc";
        return false;
    }
    request.descending = order == "desc";
    request.query.descending = request.descending;

    if (!read_page_number(parameters, "per_page", default_per_page, max_per_page, request.per_page,
                          error) ||
        !read_page_number(parameters, "page", 1, 1'000'000'000, request.page, error)) {
        return false;
    }
    request.query.limit = request.per_page;
    // For example, page=3 with per_page=50 gives offset 100.
    request.query.offset = (request.page - 1) * request.per_page;
    return true;
}

// Stable-sorts the figures by the position of their test in tests; figures for unknown tests get
// tests.size() and move to the end in their original order.
void in_tests_order(std::vector<LatestFigure>& figures, const std::vector<FleetTest>& tests) {
    const auto place = [&](const LatestFigure& figure) {
        const auto found = std::find_if(tests.begin(), tests.end(), [&](const FleetTest& test) {
            return test.test == figure.test;
        });
        return found - tests.begin();
    };
    std::stable_sort(
        figures.begin(), figures.end(),
        [&](const LatestFigure& a, const LatestFigure& b) { return place(a) < place(b); });
}

// The figures of a run are found by matching report, run and run_time together.
std::vector<LatestVerdict> latest_verdicts(const std::vector<StoredRun>& runs,
                                           const std::vector<FigureRecord>& figures,
                                           const std::vector<FleetTest>& tests) {
    std::vector<LatestVerdict> verdicts;
    if (runs.empty()) {
        return verdicts;
    }
    const StoredRun& latest = runs.front();
    const auto same_run = [](const StoredRun& run, const FigureRecord& figure) {
        return figure.report == run.report && figure.run == run.run &&
               figure.run_time == run.run_time;
    };
    // The earlier runs on the latest's hardware.
    std::vector<const StoredRun*> earlier;
    for (size_t i = 1; i < runs.size(); ++i) {
        if (runs[i].hardware_key == latest.hardware_key) {
            earlier.push_back(&runs[i]);
        }
    }
    // A change is set only when there is a latest value, at least verdict_min_runs earlier values
    // and a known cv; the threshold is twice that cv. The verdict is pushed whether or not a
    // change was set.
    const auto judge = [&](LatestVerdict& verdict, std::vector<double> values) {
        verdict.earlier = spread_of(values);
        if (verdict.latest && verdict.earlier.n >= verdict_min_runs && verdict.earlier.cv_known) {
            verdict.change =
                compare_figures(verdict.earlier.median, *verdict.latest, 2 * verdict.earlier.cv);
            // One run against the history: the verdict says its noise.
            verdict.change.single_run = true;
        }
        verdicts.push_back(std::move(verdict));
    };
    for (const FleetTest& test : tests) {
        LatestVerdict verdict;
        verdict.row = {RowKind::test, test.test, test.unit, 0};
        // A test gets a verdict only when the latest run has a figure for it, even if that figure
        // has no rate, in which case latest stays empty.
        bool present = false;
        std::vector<double> values;
        for (const FigureRecord& figure : figures) {
            if (figure.test != test.test) {
                continue;
            }
            if (same_run(latest, figure)) {
                present = true;
                verdict.latest = figure.rate;
            } else if (figure.rate &&
                       std::any_of(earlier.begin(), earlier.end(),
                                   [&](const StoredRun* run) { return same_run(*run, figure); })) {
                values.push_back(*figure.rate);
            }
        }
        if (present) {
            judge(verdict, values);
        }
    }
    // fps and total are read from the runs themselves; total uses the last score slot.
    const struct {
        RowKind kind;
        const char* name;
        const char* unit;
        std::optional<double> StoredRun::*figure;
        size_t score;
    } run_figures[] = {
        {RowKind::fps, "fps", "frames per second", &StoredRun::fps, 0},
        {RowKind::score, "total", "score", &StoredRun::total, score_slots - 1},
    };
    for (const auto& figure : run_figures) {
        // A figure that the latest run lacks gets no verdict.
        if (!(latest.*figure.figure)) {
            continue;
        }
        LatestVerdict verdict;
        verdict.row = {figure.kind, figure.name, figure.unit, figure.score};
        verdict.latest = latest.*figure.figure;
        std::vector<double> values;
        for (const StoredRun* run : earlier) {
            if (run->*figure.figure) {
                values.push_back(*(run->*figure.figure));
            }
        }
        judge(verdict, values);
    }
    return verdicts;
}

// Makes one chart for each test that has at least one rated figure. Points are ordered by
// comparing run_time as strings, and points with equal times keep the order of the figures.
std::vector<TestChart> test_charts(const std::vector<FigureRecord>& figures,
                                   const std::vector<FleetTest>& tests) {
    std::vector<TestChart> charts;
    for (const FleetTest& test : tests) {
        TestChart chart{test.test, test.unit, {}};
        for (const FigureRecord& figure : figures) {
            if (figure.test == test.test && figure.rate) {
                chart.points.push_back({figure.run_time, *figure.rate});
            }
        }
        std::stable_sort(
            chart.points.begin(), chart.points.end(),
            [](const ChartPoint& a, const ChartPoint& b) { return a.run_time < b.run_time; });
        if (!chart.points.empty()) {
            charts.push_back(std::move(chart));
        }
    }
    return charts;
}

// Walks adjacent pairs from the back and, for each pair whose hardware differs, records the time
// of the run at the lower index. For keys A, A, B, the pass with i=2 compares runs[1] and runs[2]
// and records runs[1].run_time.
std::vector<std::string> hardware_changes(const std::vector<StoredRun>& runs) {
    std::vector<std::string> changes;
    for (size_t i = runs.size(); i-- > 1;) {
        if (runs[i - 1].hardware_key != runs[i].hardware_key) {
            changes.push_back(runs[i - 1].run_time);
        }
    }
    return changes;
}

std::string shown_time(const std::string& store_time) {
    // 2026-12-01T01:00:00.000Z
    if (store_time.size() < 16 || store_time[10] != 'T') {
        return store_time;
    }
    // Joins the first ten characters, a space, the five characters after the T and " UTC"; a
    // string that is shorter or lacks the T is returned unchanged.
    return store_time.substr(0, 10) + " " + store_time.substr(11, 5) + " UTC";
}

bool is_stale(const std::string& last_seen, const std::string& now) {
    std::chrono::system_clock::time_point seen;
    std::chrono::system_clock::time_point at;
    // False when either time cannot be read; a machine is stale only after more than thirty days.
    return read_iso_time(last_seen, seen) && read_iso_time(now, at) && at - seen > stale_after;
}

// Splits on ';' and drops empty pieces, so "a;;b;" gives a and b.
std::vector<std::string> mark_kinds(const std::string& marks) {
    std::vector<std::string> kinds;
    size_t at = 0;
    while (at < marks.size()) {
        const size_t end = std::min(marks.find(';', at), marks.size());
        if (end > at) {
            kinds.push_back(marks.substr(at, end - at));
        }
        at = end + 1;
    }
    return kinds;
}

std::string machine_title(const MachineRecord& machine) {
    // A key shorter than short_machine_id_digits is returned whole.
    return machine.label.empty() ? machine.key.substr(0, short_machine_id_digits) : machine.label;
}
