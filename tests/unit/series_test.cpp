// The statistics of a series against figures worked out by hand, the bar of
// the unsteady mark, and the series document from runs made by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "json_document.h"
#include "report/series.h"

namespace {

// Each case gives the figures worked out by hand. The deviation is the sample one, divided by n -
// 1, so a single value has none. The cv is the deviation over the mean, so it is unknown when the
// mean is zero. For {4, 6}: mean 5, deviations -1 and 1, squares 2, and 2 / (2 - 1) = 2, giving
// sqrt(2) and a cv of sqrt(2) / 5. For {4, 1, 3, 2}: sorted 1 2 3 4, so the median is (2 + 3) / 2
// = 2.5, and the squares sum to 5, giving 5 / 3.
TEST(Series, SpreadOfHandComputedFigures) {
    const struct {
        std::vector<double> values;
        double median, mean, min, max;
        bool stdev_known;
        double stdev;
        bool cv_known;
        double cv;
    } cases[] = {
        {{5}, 5, 5, 5, 5, false, 0, false, 0},
        {{4, 6}, 5, 5, 4, 6, true, std::sqrt(2.0), true, std::sqrt(2.0) / 5},
        // Out of order: deviations -3, -1, 4 give 26 / (3 - 1) = 13.
        {{9, 2, 4}, 4, 5, 2, 9, true, std::sqrt(13.0), true, std::sqrt(13.0) / 5},
        {{7, 7, 7}, 7, 7, 7, 7, true, 0, true, 0},
        {{4, 1, 3, 2}, 2.5, 2.5, 1, 4, true, std::sqrt(5.0 / 3), true, std::sqrt(5.0 / 3) / 2.5},
        {{0, 0}, 0, 0, 0, 0, true, 0, false, 0},  // no mean to relate the spread to
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.values));
        const Spread spread = spread_of(c.values);
        EXPECT_EQ(spread.n, c.values.size());
        EXPECT_DOUBLE_EQ(spread.median, c.median);
        EXPECT_DOUBLE_EQ(spread.mean, c.mean);
        // Min and max are picked from the inputs rather than computed, so they are compared
        // exactly.
        EXPECT_EQ(spread.min, c.min);
        EXPECT_EQ(spread.max, c.max);
        EXPECT_EQ(spread.stdev_known, c.stdev_known);
        // Where the deviation or cv is unknown, the expected figure is 0, so these checks also pin
        // what the unknown fields hold.
        EXPECT_NEAR(spread.stdev, c.stdev, 1e-12);
        EXPECT_EQ(spread.cv_known, c.cv_known);
        EXPECT_NEAR(spread.cv, c.cv, 1e-12);
    }
    // An empty series still returns, with n of zero; none of its other figures are checked.
    EXPECT_EQ(spread_of({}).n, 0u);
}

// Each case sits just on one side of one condition: at least three runs, a known cv, and a cv
// strictly above 0.035.
TEST(Series, UnsteadyOnlyAboveTheBarFromThreeRuns) {
    const struct {
        size_t n;
        bool cv_known;
        double cv;
        bool unsteady;
    } cases[] = {
        {3, true, 0.035, false},  // at the bar is not above it
        {3, true, 0.0351, true}, {99, true, 0.0349, false},
        {2, true, 0.5, false},  // two runs say too little
        {3, false, 0, false},
    };
    for (const auto& c : cases) {
        // The value-initialization zeroes every field, and only the three that the cases vary are
        // then set.
        Spread spread{};
        spread.n = c.n;
        spread.cv_known = c.cv_known;
        spread.cv = c.cv;
        EXPECT_EQ(unsteady(spread), c.unsteady) << c.n << " runs, cv " << c.cv;
    }
}

// Runs of the product's plan, every test 100 ms, without a display; the
// memory read of one run takes longer, and the CPU score differs from run to
// run.
struct Runs {
    // Every run points at this one zeroed record of system facts.
    SystemFacts system{};
    std::vector<SeriesRun> runs;
    // Copies of the first run's record and input, which series_json receives as `first`. The
    // record in add is local, so first.record is repointed at this copy before add returns.
    RunRecord first_record{};
    ReportInput first{};

    // Builds one run of product_plan on two CPU workers. Every test is measured at 100 ms shown
    // and 100000 us monotonic, except the memory read's monotonic time. The run is passed through
    // series_run with the marks collect_marks finds for it.
    void add(int64_t memory_read_us, const char* cpu_score, const char* ended) {
        RunRecord record{};
        record.plan = product_plan;
        record.cpu_workers = 2;
        // The run's index becomes the last digit of its start time and of its report id, which the
        // document test matches per run.
        record.started = "2026-12-13T06:00:0" + std::to_string(runs.size()) + "+00:00";
        record.report_id = "00000000-0000-4000-8000-00000000000" + std::to_string(runs.size());
        for (TestRecord& test : record.tests) {
            test.measured = true;
            test.shown_ms = 100;
            test.monotonic_us = 100'000;
        }
        record.tests[static_cast<size_t>(TimedTest::memory_read)].monotonic_us = memory_read_us;
        ReportInput input{};
        input.record = &record;
        input.system = &system;
        // With graphics unmeasured, collect_marks gives every run its own skipped-graphics mark.
        input.graphics_measured = false;
        input.scores[score_cpu] = cpu_score;
        input.scores[score_memory] = "5.000000";
        input.ended = ended;
        runs.push_back(series_run(input, collect_marks(input)));
        if (runs.size() == 1) {
            first_record = record;
            first = input;
            first.record = &first_record;
        }
    }
    // series_json's text is parsed back, so the tests check fields, key order and types rather
    // than formatting.
    Json document(bool complete, const std::string& reason) {
        return parsed_json(series_json(series_id, first, runs, complete, reason));
    }
    std::string series_id = "5e71e5e5-0000-4000-8000-000000000000";
};

TEST(Series, DocumentKeepsEachRunWholeAndSummarizesTheirRates) {
    Runs r;
    // The memory read takes 100, 125 and 100 ms, so its rates are 1, 0.8 and 1 times one figure.
    // The CPU scores are 10, 30 and 20.
    r.add(100'000, "10.000000", "2026-12-13T06:01:00+00:00");
    r.add(125'000, "30.000000", "2026-12-13T06:02:00+00:00");
    r.add(100'000, "20.000000", "2026-12-13T06:03:00+00:00");
    // Since the series is complete, the reason given is dropped and comes out as null.
    Json json = r.document(true, "ignored when complete");

    // The key order is compared as well as the key set.
    EXPECT_EQ(keys_of(json),
              (std::vector<std::string>{"format", "series_id", "program", "system", "runs",
                                        "complete", "reason", "summary", "marks"}));
    EXPECT_EQ(json["series_id"], r.series_id);
    EXPECT_EQ(json["format"], "quickbench-series/1");
    EXPECT_EQ(json["program"]["started"], "2026-12-13T06:00:00+00:00");
    // The program section takes its start from the first run and its end from the last run's
    // `ended`.
    EXPECT_EQ(json["program"]["ended"], "2026-12-13T06:03:00+00:00");
    EXPECT_EQ(json["system"]["processors_used"], 2);
    EXPECT_EQ(json["complete"], true);
    EXPECT_TRUE(json["reason"].is_null());

    Json& runs = json["runs"];
    ASSERT_EQ(runs.size(), 3u);
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i]["format"], "quickbench-report/1");
        // Each run keeps its own id beside the series'.
        EXPECT_EQ(runs[i]["report_id"], "00000000-0000-4000-8000-00000000000" + std::to_string(i));
    }
    // Index 2 of the tests is the memory read, the third timed test; its 125000 us comes out as
    // 125.0 ms.
    EXPECT_EQ(runs[1]["tests"][2]["monotonic_ms"], 125.0);

    Json& summary = json["summary"];
    ASSERT_EQ(summary["tests"].size(), timed_test_count);
    Json& read = summary["tests"][2];
    EXPECT_EQ(keys_of(read), (std::vector<std::string>{"name", "unit", "n", "median", "mean", "min",
                                                       "max", "stdev", "cv", "rates"}));
    EXPECT_EQ(read["name"], "memory_read");
    EXPECT_EQ(read["n"], 3);
    ASSERT_EQ(read["rates"].size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read["rates"][i], runs[i]["tests"][2]["rate"]);
    }
    // Two runs share the top rate, so the median and the max are both run 0's rate, and run 1's
    // slower read is the min.
    EXPECT_EQ(read["median"], runs[0]["tests"][2]["rate"]);
    EXPECT_EQ(read["max"], runs[0]["tests"][2]["rate"]);
    EXPECT_EQ(read["min"], runs[1]["tests"][2]["rate"]);
    // Rates of 1, 1 and 0.8 times one figure: a cv of sqrt(0.04 / 3) / 0.9333.
    EXPECT_NEAR(read["cv"].get<double>(), std::sqrt(0.04 / 3) / (2.8 / 3), 1e-5);
    Json& cpu = summary["tests"][0];
    // Every run's CPU test took the same 100 ms, so its rate has no spread even though the CPU
    // scores differ.
    EXPECT_EQ(cpu["cv"], 0.0);
    EXPECT_EQ(cpu["stdev"], 0.0);

    // No run measured frames, so the fps entry has a count of zero, a null median and no rates.
    Json& fps = summary["fps"];
    EXPECT_EQ(fps["n"], 0);
    EXPECT_TRUE(fps["median"].is_null());
    EXPECT_TRUE(fps["rates"].empty());

    // The median of 10, 30 and 20 is 20. Its text is formatted to six decimals like the per-run
    // scores.
    EXPECT_EQ(summary["scores"]["cpu"]["median"], 20.0);
    EXPECT_EQ(summary["scores"]["cpu"]["text"], "20.000000");
    EXPECT_EQ(summary["scores"]["memory"]["text"], "5.000000");
    EXPECT_TRUE(summary["scores"]["display"].is_null());

    // Each run's own mark with its number, then the series' own.
    std::vector<std::string> marks;
    // A run's mark carries its run number from 1, printed by dump(); the series' own marks have a
    // null run. Only the memory read is unsteady, with a cv of about 0.124 over three runs.
    for (Json& mark : json["marks"]) {
        marks.push_back((mark["run"].is_null() ? std::string("series") : mark["run"].dump()) + " " +
                        mark["kind"].get<std::string>() + " " + mark["test"].get<std::string>());
    }
    EXPECT_EQ(marks,
              (std::vector<std::string>{"1 skipped graphics", "2 skipped graphics",
                                        "3 skipped graphics", "series unsteady memory_read"}));
}

TEST(Series, IncompleteSeriesSaysWhyAndJudgesNothingBelowThreeRuns) {
    Runs r;
    r.add(100'000, "10.000000", "2026-12-13T06:01:00+00:00");
    r.add(150'000, "30.000000", "2026-12-13T06:02:00+00:00");
    // Being incomplete, the series keeps the reason it was given.
    Json json = r.document(false, "run 3 of 3 failed");
    EXPECT_EQ(json["complete"], false);
    EXPECT_EQ(json["reason"], "run 3 of 3 failed");
    EXPECT_EQ(json["runs"].size(), 2u);
    EXPECT_EQ(json["summary"]["tests"][2]["n"], 2);
    // Two runs whose memory-read rates differ by a third still bring no unsteady mark, since fewer
    // than three runs are judged.
    for (Json& mark : json["marks"]) {
        EXPECT_NE(mark["kind"], "unsteady");
    }
    // With an even count the median is the midpoint, (10 + 30) / 2 = 20.
    EXPECT_EQ(json["summary"]["scores"]["cpu"]["text"], "20.000000");  // between the two

    const std::vector<std::string> table = series_table(summarize_series(r.runs), r.runs.size());
    // The table has one heading line, one line per timed test, and the fps line.
    ASSERT_EQ(table.size(), 1 + timed_test_count + 1);
    EXPECT_EQ(table[0].rfind("Over 2 runs: median", 0), 0u) << table[0];
    EXPECT_EQ(table[3].rfind("  memory_read", 0), 0u) << table[3];
    EXPECT_NE(table[3].find(" GB/s "), std::string::npos) << table[3];
    EXPECT_NE(table[3].find(" to "), std::string::npos) << table[3];
    // The rates are 1 and 100 / 150 = 0.667 times one figure. The mean is 0.833, the deviations
    // are plus and minus 0.167, and the stdev is sqrt(0.0556 / 1) = 0.236, so the cv is 0.236 /
    // 0.833 = 28.3 %.
    EXPECT_EQ(table[3].substr(table[3].size() - 6), "28.3 %") << table[3];  // sqrt(2) / 5
    EXPECT_EQ(table.back(), "  fps                 not measured");
}

}  // namespace
