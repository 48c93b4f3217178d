// The statistics of a series against figures worked out by hand, the bar of
// the unsteady mark, and the series document from runs made by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "json_value.h"
#include "report/series.h"

namespace {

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
        EXPECT_EQ(spread.min, c.min);
        EXPECT_EQ(spread.max, c.max);
        EXPECT_EQ(spread.stdev_known, c.stdev_known);
        EXPECT_NEAR(spread.stdev, c.stdev, 1e-12);
        EXPECT_EQ(spread.cv_known, c.cv_known);
        EXPECT_NEAR(spread.cv, c.cv, 1e-12);
    }
    EXPECT_EQ(spread_of({}).n, 0u);
}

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
    SystemFacts system{};
    std::vector<SeriesRun> runs;
    RunRecord first_record{};
    ReportInput first{};

    void add(int64_t memory_read_us, const char* cpu_score, const char* ended) {
        RunRecord record{};
        record.plan = product_plan;
        record.cpu_workers = 2;
        record.started = "2026-12-13T06:00:0" + std::to_string(runs.size()) + "+00:00";
        for (TestRecord& test : record.tests) {
            test.measured = true;
            test.shown_ms = 100;
            test.monotonic_us = 100'000;
        }
        record.tests[static_cast<size_t>(TimedTest::memory_read)].monotonic_us = memory_read_us;
        ReportInput input{};
        input.record = &record;
        input.system = &system;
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
    JsonValue document(bool complete, const std::string& reason) {
        JsonValue json;
        std::string error;
        const std::string text = series_json(first, runs, complete, reason);
        EXPECT_TRUE(parse_json(text, json, error)) << error << "\n" << text;
        return json;
    }
};

TEST(Series, DocumentKeepsEachRunWholeAndSummarizesTheirRates) {
    Runs r;
    r.add(100'000, "10.000000", "2026-12-13T06:01:00+00:00");
    r.add(125'000, "30.000000", "2026-12-13T06:02:00+00:00");
    r.add(100'000, "20.000000", "2026-12-13T06:03:00+00:00");
    const JsonValue json = r.document(true, "ignored when complete");

    EXPECT_EQ(json.keys(), (std::vector<std::string>{"format", "program", "system", "runs",
                                                     "complete", "reason", "summary", "marks"}));
    EXPECT_EQ(json["format"].text, "quickbench-series/1");
    EXPECT_EQ(json["program"]["started"].text, "2026-12-13T06:00:00+00:00");
    EXPECT_EQ(json["program"]["ended"].text, "2026-12-13T06:03:00+00:00");
    EXPECT_EQ(json["system"]["processors_used"].value, 2);
    EXPECT_TRUE(json["complete"].truth);
    EXPECT_EQ(json["reason"].kind, JsonValue::null);

    const auto& runs = json["runs"].items;
    ASSERT_EQ(runs.size(), 3u);
    for (const JsonValue& run : runs) {
        EXPECT_EQ(run["format"].text, "quickbench-report/1");
    }
    EXPECT_EQ(runs[1]["tests"].items[2]["monotonic_ms"].text, "125.000");

    const JsonValue& summary = json["summary"];
    ASSERT_EQ(summary["tests"].items.size(), timed_test_count);
    const JsonValue& read = summary["tests"].items[2];
    EXPECT_EQ(read.keys(), (std::vector<std::string>{"name", "unit", "n", "median", "mean", "min",
                                                     "max", "stdev", "cv", "rates"}));
    EXPECT_EQ(read["name"].text, "memory_read");
    EXPECT_EQ(read["n"].value, 3);
    ASSERT_EQ(read["rates"].items.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read["rates"].items[i].text, runs[i]["tests"].items[2]["rate"].text);
    }
    EXPECT_EQ(read["median"].text, runs[0]["tests"].items[2]["rate"].text);
    EXPECT_EQ(read["max"].text, runs[0]["tests"].items[2]["rate"].text);
    EXPECT_EQ(read["min"].text, runs[1]["tests"].items[2]["rate"].text);
    // Rates of 1, 1 and 0.8 times one figure: a cv of sqrt(0.04 / 3) / 0.9333.
    EXPECT_NEAR(read["cv"].value, std::sqrt(0.04 / 3) / (2.8 / 3), 1e-5);
    const JsonValue& cpu = summary["tests"].items[0];
    EXPECT_EQ(cpu["cv"].text, "0.000000");
    EXPECT_EQ(cpu["stdev"].text, "0.000");

    const JsonValue& fps = summary["fps"];
    EXPECT_EQ(fps["n"].value, 0);
    EXPECT_EQ(fps["median"].kind, JsonValue::null);
    EXPECT_TRUE(fps["rates"].items.empty());

    EXPECT_EQ(summary["scores"]["cpu"]["median"].text, "20.000000");
    EXPECT_EQ(summary["scores"]["cpu"]["text"].text, "20.000000");
    EXPECT_EQ(summary["scores"]["memory"]["text"].text, "5.000000");
    EXPECT_EQ(summary["scores"]["display"].kind, JsonValue::null);

    // Each run's own mark with its number, then the series' own.
    std::vector<std::string> marks;
    for (const JsonValue& mark : json["marks"].items) {
        marks.push_back(
            (mark["run"].kind == JsonValue::null ? std::string("series") : mark["run"].text) + " " +
            mark["kind"].text + " " + mark["test"].text);
    }
    EXPECT_EQ(marks,
              (std::vector<std::string>{"1 skipped graphics", "2 skipped graphics",
                                        "3 skipped graphics", "series unsteady memory_read"}));
}

TEST(Series, IncompleteSeriesSaysWhyAndJudgesNothingBelowThreeRuns) {
    Runs r;
    r.add(100'000, "10.000000", "2026-12-13T06:01:00+00:00");
    r.add(150'000, "30.000000", "2026-12-13T06:02:00+00:00");
    const JsonValue json = r.document(false, "run 3 of 3 failed");
    EXPECT_FALSE(json["complete"].truth);
    EXPECT_EQ(json["reason"].text, "run 3 of 3 failed");
    EXPECT_EQ(json["runs"].items.size(), 2u);
    EXPECT_EQ(json["summary"]["tests"].items[2]["n"].value, 2);
    for (const JsonValue& mark : json["marks"].items) {
        EXPECT_NE(mark["kind"].text, "unsteady");
    }
    EXPECT_EQ(json["summary"]["scores"]["cpu"]["text"].text, "20.000000");  // between the two

    const std::vector<std::string> table = series_table(summarize_series(r.runs), r.runs.size());
    ASSERT_EQ(table.size(), 1 + timed_test_count + 1);
    EXPECT_EQ(table[0].rfind("Over 2 runs: median", 0), 0u) << table[0];
    EXPECT_EQ(table[3].rfind("  memory_read", 0), 0u) << table[3];
    EXPECT_NE(table[3].find(" GB/s "), std::string::npos) << table[3];
    EXPECT_NE(table[3].find(" to "), std::string::npos) << table[3];
    EXPECT_EQ(table[3].substr(table[3].size() - 6), "28.3 %") << table[3];  // sqrt(2) / 5
    EXPECT_EQ(table.back(), "  fps                 not measured");
}

}  // namespace
