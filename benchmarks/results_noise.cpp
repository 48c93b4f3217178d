// quickbench-results-noise: how often compare cries wolf. Given the reports
// and series of one machine on which nothing changed between runs, every
// "faster" or "slower" is false. It prints the spread of each figure over
// every run (the measurements behind the single-run noise floors), then
// compares every pair of documents, the earlier as the base, and counts the
// false verdicts by kind of pair, under the floors and, for reference in the
// same run, under the flat 5 % that stood for a single run's noise before.
//   quickbench-results-noise DIR-OR-FILE...

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "report/text.h"
#include "results/compare.h"
#include "results/document.h"
#include "results/tables.h"

namespace {

constexpr double flat_single_run_noise = 0.05;

// Every run of every document as a document of its own: each run of a
// series is a whole plain run.
std::vector<Document> single_runs(const std::vector<Document>& documents) {
    std::vector<Document> runs;
    for (const Document& document : documents) {
        for (const Run& run : document.runs) {
            Document single;
            single.name = document.name;
            single.machine = run.machine;
            single.runs = {run};
            runs.push_back(single);
        }
    }
    return runs;
}

std::string percent(double fraction) {
    return fixed_text(fraction * 100, 1) + " %";
}

// The change that 19 pairs of runs in 20 stayed within, as a factor either
// way less 1: the larger of the two over the smaller.
double within_19_in_20(const std::vector<double>& values) {
    std::vector<double> changes;
    for (size_t i = 0; i < values.size(); ++i) {
        for (size_t k = i + 1; k < values.size(); ++k) {
            const double low = std::min(values[i], values[k]);
            if (low > 0) {
                changes.push_back(std::max(values[i], values[k]) / low - 1);
            }
        }
    }
    if (changes.empty()) {
        return 0;
    }
    std::sort(changes.begin(), changes.end());
    const size_t rank = (changes.size() * 19 + 19) / 20;  // nearest rank, rounded up
    return changes[std::min(rank, changes.size()) - 1];
}

// The tests and the frame rate: the scores have no floors of their own.
std::string floors_table(const std::vector<Document>& documents) {
    const std::vector<Document> runs = single_runs(documents);
    std::vector<TextRow> rows = {
        {"figure", "unit", "runs", "median", "min to max", "CV", "19 pairs in 20 within", "floor"}};
    for (const RowKey& key : comparison_rows(runs)) {
        if (key.kind == RowKind::score) {
            continue;
        }
        std::vector<double> values;
        for (const Document& run : runs) {
            for (double value : row_values(run, key)) {
                values.push_back(value);
            }
        }
        const Spread spread = spread_of(values);
        rows.push_back(
            {key.name, key.unit, std::to_string(spread.n), figure_text(key, spread.median),
             figure_text(key, spread.min) + " to " + figure_text(key, spread.max),
             spread.cv_known ? percent(spread.cv) : "-", percent(within_19_in_20(values)),
             percent(single_run_noise(runs.front(), key))});
    }
    return text_table(rows, 2);
}

struct Tally {
    size_t pairs = 0;
    size_t compared = 0;    // figures with a verdict
    size_t false_now = 0;   // faster or slower under the floors
    size_t false_flat = 0;  // the same under a flat 5 %
};

bool cries_wolf(const Change& change) {
    return change.verdict == Verdict::faster || change.verdict == Verdict::slower;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    std::string error;
    if (argc < 2 || !expand_inputs(std::vector<std::string>(argv + 1, argv + argc), files, error)) {
        std::fprintf(stderr, "usage: quickbench-results-noise DIR-OR-FILE...%s%s\n",
                     error.empty() ? "" : ": ", error.c_str());
        return 2;
    }
    std::vector<Document> documents(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        if (!load_document(files[i], documents[i], error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
    }
    size_t series = 0;
    size_t runs = 0;
    for (const Document& document : documents) {
        series += document.series ? 1 : 0;
        runs += document.runs.size();
    }
    std::printf("%zu runs in %zu documents (%zu reports, %zu series)\n\n", runs, documents.size(),
                documents.size() - series, series);
    std::printf("Each figure over every run, a series' runs counted one by one:\n%s\n",
                floors_table(documents).c_str());

    // By kind of pair, rates (tests and the frame rate) apart from scores.
    const char* const kinds[] = {"two single runs", "a series and a single run", "two series"};
    Tally rates[3];
    Tally scores[3];
    std::string wolves;
    for (size_t i = 0; i < documents.size(); ++i) {
        for (size_t k = i + 1; k < documents.size(); ++k) {
            const Document& base = documents[i];
            const Document& other = documents[k];
            const size_t kind = (base.series ? 1 : 0) + (other.series ? 1 : 0);
            ++rates[kind].pairs;
            ++scores[kind].pairs;
            for (const RowKey& key : comparison_rows({base, other})) {
                const Spread from = spread_of(row_values(base, key));
                const Spread to = spread_of(row_values(other, key));
                const Change now = compare_row(base, other, key);
                if (now.verdict == Verdict::unknown) {
                    continue;
                }
                Tally& tally = key.kind == RowKind::score ? scores[kind] : rates[kind];
                ++tally.compared;
                tally.false_now += cries_wolf(now) ? 1 : 0;
                // The rule before the floors: a flat 5 % wherever a single run
                // is compared.
                const bool single_run = from.n == 1 || to.n == 1;
                const Change flat =
                    single_run ? compare_figures(from.median, to.median, flat_single_run_noise)
                               : now;
                tally.false_flat += cries_wolf(flat) ? 1 : 0;
                if (cries_wolf(now)) {
                    wolves += "  " + base.name + " -> " + other.name + ": " + key.name +
                              (key.kind == RowKind::score ? " score " : " ") + change_text(now) +
                              ", " + verdict_text(now) + "\n";
                }
            }
        }
    }
    std::vector<TextRow> table = {
        {"pairs", "", "figures", "false (floors)", "", "false (flat 5 %)", ""}};
    const auto add = [&](const char* what, const char* kind, const Tally& tally) {
        const double compared = static_cast<double>(tally.compared > 0 ? tally.compared : 1);
        table.push_back({std::string(kind) + ", " + what, std::to_string(tally.pairs),
                         std::to_string(tally.compared), std::to_string(tally.false_now),
                         percent(static_cast<double>(tally.false_now) / compared),
                         std::to_string(tally.false_flat),
                         percent(static_cast<double>(tally.false_flat) / compared)});
    };
    for (size_t kind = 0; kind < 3; ++kind) {
        if (rates[kind].pairs > 0) {
            add("rates", kinds[kind], rates[kind]);
            add("scores", kinds[kind], scores[kind]);
        }
    }
    std::printf("Every pair compared, the earlier the base; every faster or slower is false:\n%s",
                text_table(table, 2).c_str());
    std::printf("\nThe false verdicts under the floors:\n%s",
                wolves.empty() ? "  none\n" : wolves.c_str());
    return 0;
}
