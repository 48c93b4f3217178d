#include "results/compare.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "report/text.h"

namespace {

// A single run's noise per figure: three times the coefficient of variation
// of twelve single runs of one busy 2-core machine, rounded up to a whole
// per cent. docs/results.md gives the runs behind each.
struct NoiseFloor {
    RowKind kind;
    const char* name;
    double noise;
};
constexpr NoiseFloor single_run_noise_floors[] = {
    {RowKind::test, "cpu", 0.10},
    {RowKind::test, "memory_write", 0.15},
    {RowKind::test, "memory_read", 0.15},
    {RowKind::test, "memory_random_write", 0.15},
    {RowKind::test, "memory_random_read", 0.15},
    {RowKind::test, "disk_write", 0.30},
    {RowKind::test, "disk_read", 0.30},
    {RowKind::test, "disk_write_direct", 0.30},
    {RowKind::test, "disk_read_direct", 0.30},
    {RowKind::fps, "fps", 0.15},
    {RowKind::score, "cpu", 0.001},
    {RowKind::score, "memory", 0.001},
    {RowKind::score, "disk", 0.001},
    {RowKind::score, "display", 0.15},
    {RowKind::score, "total", 0.05},
};

}  // namespace

double single_run_noise(const RowKey& row) {
    double widest = 0;
    for (const NoiseFloor& floor : single_run_noise_floors) {
        if (floor.kind == row.kind && floor.name == row.name) {
            return floor.noise;
        }
        widest = std::max(widest, floor.noise);
    }
    return widest;
}

Change compare_figures(double base, double other, double noise) {
    Change change;
    if (base <= 0) {
        return change;
    }
    change.bar = noise;
    change.fraction = (other - base) / base;
    // The noise is a factor either way, so that A against B and B against A
    // agree however wide it is: a per cent of the base alone would let
    // nothing be slower once the noise reached 100 %.
    const double factor = 1 + noise;
    if (other > base * factor) {
        change.verdict = Verdict::faster;
    } else if (other * factor < base) {
        change.verdict = Verdict::slower;
    } else {
        change.verdict = Verdict::same;
    }
    return change;
}

Change compare_spreads(const Spread& base, const Spread& other, double single_run_noise) {
    if (base.n == 0 || other.n == 0) {
        return {};
    }
    const double series_noise = 2 * std::max(base.cv, other.cv);
    const bool single_run = base.n == 1 || other.n == 1;
    Change change =
        compare_figures(base.median, other.median,
                        single_run ? std::max(single_run_noise, series_noise) : series_noise);
    change.single_run = single_run;
    return change;
}

std::string verdict_text(const Change& change) {
    const char* word = "";
    switch (change.verdict) {
        case Verdict::faster:
            word = "faster";
            break;
        case Verdict::slower:
            word = "slower";
            break;
        case Verdict::same:
            word = "same";
            break;
        case Verdict::unknown:
            return {};
    }
    if (!change.single_run) {
        return word;
    }
    // "15 %", "3.4 %"; the scores' noises are below 1 %: "0.05 %".
    std::string noise = fixed_text(change.bar * 100, change.bar < 0.01 ? 2 : 1);
    noise.erase(noise.find_last_not_of('0') + 1);
    if (noise.back() == '.') {
        noise.pop_back();
    }
    return std::string(word) + " (single run, noise " + noise + " %)";
}

std::string change_text(const Change& change) {
    if (change.verdict == Verdict::unknown) {
        return {};
    }
    const std::string percent = fixed_text(change.fraction * 100, 1);
    // A change that rounds to nothing has no sign.
    if (percent == "-0.0" || percent == "0.0") {
        return "0.0 %";
    }
    return (percent[0] == '-' ? "" : "+") + percent + " %";
}

std::vector<RowKey> comparison_rows(const std::vector<Document>& documents) {
    std::vector<RowKey> rows;
    const auto add_tests = [&](const std::vector<TestFigures> Run::*list) {
        for (const Document& document : documents) {
            for (const Run& run : document.runs) {
                for (const TestFigures& test : run.*list) {
                    const bool listed =
                        std::any_of(rows.begin(), rows.end(),
                                    [&](const RowKey& row) { return row.name == test.name; });
                    if (!listed) {
                        rows.push_back({RowKind::test, test.name, test.unit, 0});
                    }
                }
            }
        }
    };
    // The extra tests after all the seven, whichever document lists them.
    add_tests(&Run::tests);
    add_tests(&Run::extra_tests);
    bool any_fps = false;
    bool any_score[score_slots] = {};
    for (const Document& document : documents) {
        for (const Run& run : document.runs) {
            any_fps = any_fps || run.fps.has_value();
            for (size_t i = 0; i < score_slots; ++i) {
                any_score[i] = any_score[i] || !run.scores[i].empty();
            }
        }
    }
    if (any_fps) {
        rows.push_back({RowKind::fps, "fps", "frames/s", 0});
    }
    for (size_t i = 0; i < score_slots; ++i) {
        if (any_score[i]) {
            rows.push_back({RowKind::score, score_names[i], "score", i});
        }
    }
    return rows;
}

const TestFigures* find_test(const Run& run, const std::string& name) {
    for (const std::vector<TestFigures>* list : {&run.tests, &run.extra_tests}) {
        for (const TestFigures& test : *list) {
            if (test.name == name) {
                return &test;
            }
        }
    }
    return nullptr;
}

std::vector<double> row_values(const Document& document, const RowKey& row) {
    std::vector<double> values;
    for (const Run& run : document.runs) {
        switch (row.kind) {
            case RowKind::test:
                if (const TestFigures* test = find_test(run, row.name); test && test->rate) {
                    values.push_back(*test->rate);
                }
                break;
            case RowKind::fps:
                if (run.fps) {
                    values.push_back(*run.fps);
                }
                break;
            case RowKind::score: {
                // Checked as a number when the document was read.
                const std::string& text = run.scores[row.score];
                double value = 0;
                if (!text.empty()) {
                    std::from_chars(text.data(), text.data() + text.size(), value);
                    values.push_back(value);
                }
                break;
            }
        }
    }
    return values;
}

std::string figure_text(const RowKey& row, double value) {
    switch (row.kind) {
        case RowKind::test:
            return fixed_text(value, 3);
        case RowKind::fps:
            return fixed_text(value, value == std::floor(value) ? 0 : 1);
        case RowKind::score:
            break;
    }
    return fixed_text(value, 6);  // as the results window shows a score
}

namespace {

bool starts_with(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Whether a mark on `test` bends the row's figure: a score bends with the
// tests it is made of.
bool mark_bends(const std::string& test, const RowKey& row) {
    if (row.kind == RowKind::test) {
        return test == row.name;
    }
    if (row.kind == RowKind::fps) {
        return test == "graphics";
    }
    const std::string& score = row.name;
    if (score == "cpu") {
        return test == "cpu";
    }
    if (score == "memory") {
        return starts_with(test, "memory_");
    }
    if (score == "disk") {
        return starts_with(test, "disk_");
    }
    if (score == "display") {
        return test == "graphics";
    }
    return test != "all";
}

void add_once(std::vector<std::string>& kinds, const std::string& kind) {
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) {
        kinds.push_back(kind);
    }
}

}  // namespace

std::vector<NumberedMark> numbered_marks(const Document& document) {
    std::vector<NumberedMark> marks;
    for (size_t i = 0; i < document.runs.size(); ++i) {
        for (const DocumentMark& mark : document.runs[i].marks) {
            marks.push_back({i + 1, mark});
        }
    }
    for (const DocumentMark& mark : document.series_marks) {
        marks.push_back({0, mark});
    }
    return marks;
}

namespace {

// The kinds of the document's marks, runs' and series' own, on the tests
// that `concerns` picks, each once.
template <typename Concerns>
std::vector<std::string> mark_kinds(const Document& document, Concerns concerns) {
    std::vector<std::string> kinds;
    const auto take = [&](const std::vector<DocumentMark>& marks) {
        for (const DocumentMark& mark : marks) {
            if (concerns(mark.test)) {
                add_once(kinds, mark.kind);
            }
        }
    };
    for (const Run& run : document.runs) {
        take(run.marks);
    }
    take(document.series_marks);
    return kinds;
}

}  // namespace

std::vector<std::string> row_mark_kinds(const Document& document, const RowKey& row) {
    // The extra tests make no score, so their marks bend none.
    const auto extra = [&](const std::string& test) {
        return std::any_of(document.runs.begin(), document.runs.end(), [&](const Run& run) {
            return std::any_of(run.extra_tests.begin(), run.extra_tests.end(),
                               [&](const TestFigures& figures) { return figures.name == test; });
        });
    };
    return mark_kinds(document, [&](const std::string& test) {
        return mark_bends(test, row) && (row.kind != RowKind::score || !extra(test));
    });
}

std::vector<std::string> whole_run_mark_kinds(const Document& document) {
    return mark_kinds(document, [](const std::string& test) { return test == "all"; });
}

std::vector<ComparisonRow> compare_documents(const std::vector<Document>& documents) {
    std::vector<ComparisonRow> rows;
    if (documents.empty()) {
        return rows;
    }
    for (const RowKey& key : comparison_rows(documents)) {
        ComparisonRow row{key, {}};
        const std::vector<std::string> base_marks = row_mark_kinds(documents.front(), key);
        for (size_t i = 0; i < documents.size(); ++i) {
            ComparisonCell cell;
            cell.spread = spread_of(row_values(documents[i], key));
            cell.marks = base_marks;
            if (i > 0) {
                cell.change =
                    compare_spreads(row.cells.front().spread, cell.spread, single_run_noise(key));
                for (const std::string& kind : row_mark_kinds(documents[i], key)) {
                    add_once(cell.marks, kind);
                }
            }
            row.cells.push_back(std::move(cell));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

bool any_single_run(const std::vector<ComparisonRow>& rows) {
    return std::any_of(rows.begin(), rows.end(), [](const ComparisonRow& row) {
        return std::any_of(row.cells.begin(), row.cells.end(),
                           [](const ComparisonCell& cell) { return cell.change.single_run; });
    });
}

std::string joined(const std::vector<std::string>& texts, const char* separator) {
    std::string out;
    for (const std::string& text : texts) {
        out += out.empty() ? "" : separator;
        out += text;
    }
    return out;
}
