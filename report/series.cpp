/*
 * Gathers several runs into a series. series_run keeps each run's report text together with its
 * rates, frame rate, scores and marks; summarize_series turns these into a median, a range, a
 * standard deviation and a coefficient of variation for each figure, and marks the figures that
 * move too much. series_json and series_table then write that summary, as JSON and as aligned text
 * lines. Each run's rates are parsed back from its report's rate texts rather than computed again.
 */
#include "report/series.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>

#include "report/json.h"
#include "report/rates.h"
#include "report/text.h"

namespace {

constexpr const char* score_keys[score_count] = {"cpu", "memory", "disk", "display", "total"};

// The figures are the texts the reports write, read back whatever the
// locale, so the series agrees with its runs to the last digit.
bool number_of(const std::string& text, double& value) {
    // The whole text must be consumed: an empty text or "12.5x" fails, so a malformed figure is
    // dropped rather than half read.
    const char* end = text.data() + text.size();
    const std::from_chars_result read = std::from_chars(text.data(), end, value);
    return read.ec == std::errc() && read.ptr == end;
}

SeriesFigure figure(std::string name, std::string unit, std::string mark_test) {
    SeriesFigure made{};
    made.name = std::move(name);
    made.unit = std::move(unit);
    made.mark_test = std::move(mark_test);
    return made;
}

void unsteady_mark(const SeriesFigure& figure, std::vector<Mark>& marks) {
    // A steady figure, or one with too few runs, adds no mark.
    if (!unsteady(figure.spread)) {
        return;
    }
    // The spread and the bar both appear as percentages with one decimal, with the run count that
    // gave the spread.
    marks.push_back({figure.mark_test, "unsteady",
                     figure.name + " moved " + fixed_text(figure.spread.cv * 100, 1) +
                         " % (coefficient of variation) over " + std::to_string(figure.spread.n) +
                         " runs, more than " + fixed_text(unsteady_bar * 100, 1) +
                         " %: the figure moves more between runs than a comparison can bear"});
}

void number_or_null(JsonWriter& json, bool known, double value, int decimals) {
    if (known) {
        json.number_text(fixed_text(value, decimals));
    } else {
        json.null();
    }
}

void write_figure(JsonWriter& json, const SeriesFigure& figure) {
    const Spread& spread = figure.spread;
    // With no values n is 0, every statistic is null and the rates array is empty.
    const bool any = spread.n > 0;
    json.begin_object();
    json.key("name");
    json.string(figure.name);
    json.key("unit");
    json.string(figure.unit);
    json.key("n");
    json.number(spread.n);
    json.key("median");
    number_or_null(json, any, spread.median, 3);
    json.key("mean");
    number_or_null(json, any, spread.mean, 3);
    json.key("min");
    number_or_null(json, any, spread.min, 3);
    json.key("max");
    number_or_null(json, any, spread.max, 3);
    json.key("stdev");
    // stdev needs at least two values, and cv also needs a positive mean; each has its own known
    // flag.
    number_or_null(json, spread.stdev_known, spread.stdev, 3);
    json.key("cv");
    number_or_null(json, spread.cv_known, spread.cv, 6);
    json.key("rates");
    json.begin_array(true);
    for (const double value : figure.values) {
        json.number_text(fixed_text(value, 3));
    }
    json.end_array();
    json.end_object();
}

void write_summary(JsonWriter& json, const SeriesSummary& summary) {
    json.key("summary");
    json.begin_object();
    json.key("tests");
    json.begin_array();
    for (const SeriesFigure& test : summary.tests) {
        write_figure(json, test);
    }
    json.end_array();
    json.key("fps");
    write_figure(json, summary.fps);
    json.key("scores");
    json.begin_object();
    for (size_t i = 0; i < score_count; ++i) {
        json.key(score_keys[i]);
        // A slot that no run could read back gives null; otherwise the median appears both as a
        // number and as the text it came from.
        if (summary.score_texts[i].empty()) {
            json.null();
            continue;
        }
        json.begin_object();
        json.key("median");
        json.number_text(summary.score_texts[i]);
        json.key("text");
        json.string(summary.score_texts[i]);
        json.end_object();
    }
    json.end_object();
    json.end_object();
}

// Left-aligned in `width` columns, or as it is when longer.
std::string padded(std::string text, size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

std::string right_aligned(const std::string& text, size_t width) {
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

}  // namespace

Spread spread_of(const std::vector<double>& values) {
    Spread spread{};
    spread.n = values.size();
    if (values.empty()) {
        return spread;
    }
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    // An odd count takes the middle value and an even count averages the middle two: 3, 5, 8, 10
    // gives (5 + 8) / 2 = 6.5.
    spread.median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    spread.min = sorted.front();
    spread.max = sorted.back();
    double sum = 0;
    for (const double value : sorted) {
        sum += value;
    }
    spread.mean = sum / static_cast<double>(n);
    // With a single value stdev and cv stay zero and their known flags stay false.
    if (n < 2) {
        return spread;  // one value has no spread to speak of
    }
    double squares = 0;
    for (const double value : sorted) {
        squares += (value - spread.mean) * (value - spread.mean);
    }
    // The sample deviation divides by n - 1: values 2 and 4 give a mean of 3, squares summing to
    // 2, and a stdev of sqrt(2), about 1.414.
    spread.stdev = std::sqrt(squares / static_cast<double>(n - 1));
    spread.stdev_known = true;
    // A mean of zero or below leaves cv unknown, and unsteady never flags such a figure.
    if (spread.mean > 0) {
        spread.cv = spread.stdev / spread.mean;
        spread.cv_known = true;
    }
    return spread;
}

bool unsteady(const Spread& spread) {
    // All three must hold: enough runs, a known cv, and a cv strictly above the bar.
    return spread.n >= unsteady_min_runs && spread.cv_known && spread.cv > unsteady_bar;
}

SeriesRun series_run(const ReportInput& input, const std::vector<Mark>& marks) {
    SeriesRun run{};
    run.report = report_json(input, marks);
    run.ended = input.ended;
    for (size_t i = 0; i < timed_test_count; ++i) {
        std::string rate;
        // A test counts in a run only when its report wrote a rate and that text parses back;
        // otherwise that run adds no value for the test.
        run.rated[i] = rate_text(*input.record, static_cast<TimedTest>(i), rate) &&
                       number_of(rate, run.rates[i]);
    }
    run.graphics_measured = input.graphics_measured;
    run.fps = input.results.gfx_fps;
    // Scores stay texts here and are parsed only in the summary, where an empty or unreadable text
    // drops out.
    std::copy(std::begin(input.scores), std::end(input.scores), std::begin(run.scores));
    run.marks = marks;
    return run;
}

SeriesSummary summarize_series(const std::vector<SeriesRun>& runs) {
    SeriesSummary summary{};
    for (size_t i = 0; i < timed_test_count; ++i) {
        const TimedTest test = static_cast<TimedTest>(i);
        SeriesFigure& figure_of_test = summary.tests[i];
        // A test's figure is named and marked under its report name, while the frame rate below is
        // marked under graphics.
        figure_of_test = figure(test_name(test), rate_unit(test), test_name(test));
        for (const SeriesRun& run : runs) {
            if (run.rated[i]) {
                figure_of_test.values.push_back(run.rates[i]);
            }
        }
        figure_of_test.spread = spread_of(figure_of_test.values);
        unsteady_mark(figure_of_test, summary.marks);
    }
    summary.fps = figure("fps", "FPS", "graphics");
    for (const SeriesRun& run : runs) {
        if (run.graphics_measured) {
            // Runs without graphics add no frame rate, so fps.spread.n counts only the runs that
            // drew.
            summary.fps.values.push_back(run.fps);
        }
    }
    summary.fps.spread = spread_of(summary.fps.values);
    unsteady_mark(summary.fps, summary.marks);
    for (size_t i = 0; i < score_count; ++i) {
        std::vector<double> scores;
        for (const SeriesRun& run : runs) {
            if (double score = 0; number_of(run.scores[i], score)) {
                scores.push_back(score);
            }
        }
        // A score gets only a median; a slot with no readable score in any run keeps an empty
        // text.
        if (!scores.empty()) {
            summary.score_medians[i] = spread_of(scores).median;
            // The results window's "%f".
            summary.score_texts[i] = fixed_text(summary.score_medians[i], 6);
        }
    }
    return summary;
}

std::string series_json(const std::string& series_id, const ReportInput& first,
                        const std::vector<SeriesRun>& runs, bool complete,
                        const std::string& reason) {
    const SeriesSummary summary = summarize_series(runs);
    JsonWriter json;
    json.begin_object();
    json.key("format");
    json.string(series_format);
    json.key("series_id");
    json.string_or_null(series_id);
    // The program section spans the whole series: its start comes from the first run's record and
    // its end from the last run, or from the first run when the list is empty.
    write_report_program(json, first, runs.empty() ? first.ended : runs.back().ended);
    write_report_system(json, first);
    json.key("runs");
    json.begin_array();
    for (const SeriesRun& run : runs) {
        // Each run's report goes in as a finished document, unchanged.
        json.document(run.report);
    }
    json.end_array();
    json.key("complete");
    json.boolean(complete);
    json.key("reason");
    // A complete series writes an empty reason, whatever reason was passed.
    json.string_or_null(complete ? std::string() : reason);
    write_summary(json, summary);
    json.key("marks");
    json.begin_array();
    for (size_t i = 0; i < runs.size(); ++i) {
        // Marks name their runs from 1, and the summary's own marks follow with run 0, written as
        // null.
        write_report_marks(json, runs[i].marks, static_cast<int>(i + 1));
    }
    write_report_marks(json, summary.marks, 0);
    json.end_array();
    json.end_object();
    json.text += '\n';
    return json.text;
}

std::vector<std::string> series_table(const SeriesSummary& summary, size_t runs) {
    std::vector<std::string> lines;
    lines.push_back("Over " + std::to_string(runs) + (runs == 1 ? " run" : " runs") +
                    ": median, lowest to highest, spread between runs (CV)");
    std::vector<const SeriesFigure*> figures;
    for (const SeriesFigure& test : summary.tests) {
        figures.push_back(&test);
    }
    figures.push_back(&summary.fps);
    for (const SeriesFigure* shown : figures) {
        const Spread& spread = shown->spread;
        std::string line = "  " + padded(shown->name, 20);
        // A figure that no run measured shows only its name and "not measured".
        if (spread.n == 0) {
            lines.push_back(line + "not measured");
            continue;
        }
        // The columns are the name in 20, the median right-aligned in 12, the unit in 14, the
        // range, then the cv as a percentage in 8, or "-" when unknown.
        line += right_aligned(fixed_text(spread.median, 3), 12) + " " + padded(shown->unit, 14) +
                right_aligned(fixed_text(spread.min, 3), 12) + " to " +
                padded(fixed_text(spread.max, 3), 12) +
                right_aligned(spread.cv_known ? fixed_text(spread.cv * 100, 1) + " %" : "-", 8);
        // A figure measured in fewer runs than the series has gives its own count.
        if (spread.n != runs) {
            line += "  (" + std::to_string(spread.n) + " runs)";
        }
        lines.push_back(line);
    }
    return lines;
}
