#include "results/compare.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "report/text.h"

Change compare_spreads(const Spread& base, const Spread& other) {
    Change change;
    if (base.n == 0 || other.n == 0 || base.median <= 0) {
        return change;
    }
    change.single_run = base.n == 1 || other.n == 1;
    change.bar = change.single_run ? single_run_bar : 2 * std::max(base.cv, other.cv);
    change.fraction = (other.median - base.median) / base.median;
    if (std::fabs(change.fraction) <= change.bar) {
        change.verdict = Verdict::same;
    } else {
        change.verdict = change.fraction > 0 ? Verdict::faster : Verdict::slower;
    }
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
    return change.single_run ? std::string(word) + " (single run)" : std::string(word);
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
    bool any_fps = false;
    bool any_score[score_slots] = {};
    for (const Document& document : documents) {
        for (const Run& run : document.runs) {
            for (const TestFigures& test : run.tests) {
                const bool listed = std::any_of(rows.begin(), rows.end(), [&](const RowKey& row) {
                    return row.name == test.name;
                });
                if (!listed) {
                    rows.push_back({RowKind::test, test.name, test.unit, 0});
                }
            }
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

std::vector<double> row_values(const Document& document, const RowKey& row) {
    std::vector<double> values;
    for (const Run& run : document.runs) {
        switch (row.kind) {
            case RowKind::test:
                for (const TestFigures& test : run.tests) {
                    if (test.name == row.name && test.rate) {
                        values.push_back(*test.rate);
                    }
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
    return mark_kinds(document, [&](const std::string& test) { return mark_bends(test, row); });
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
                cell.change = compare_spreads(row.cells.front().spread, cell.spread);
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

std::string joined(const std::vector<std::string>& texts, const char* separator) {
    std::string out;
    for (const std::string& text : texts) {
        out += out.empty() ? "" : separator;
        out += text;
    }
    return out;
}
