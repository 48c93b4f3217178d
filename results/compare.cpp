#include "results/compare.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "report/text.h"

namespace {

// A single run's noise per test and for the frame rate: the change that 19
// pairs in 20 of twelve runs of one busy 2-core machine stayed within,
// rounded up to 5 %. docs/results.md gives the runs. The scores' follow
// from these.
struct NoiseFloor {
    RowKind kind;
    const char* name;
    double noise;
};
constexpr NoiseFloor single_run_noise_floors[] = {
    {RowKind::test, "cpu", 2.05},
    {RowKind::test, "memory_write", 2.90},
    {RowKind::test, "memory_read", 1.85},
    {RowKind::test, "memory_random_write", 1.50},
    {RowKind::test, "memory_random_read", 1.15},
    {RowKind::test, "disk_write", 0.95},
    {RowKind::test, "disk_read", 1.45},
    {RowKind::test, "disk_write_direct", 0.35},
    {RowKind::test, "disk_read_direct", 0.75},
    {RowKind::fps, "fps", 1.00},
};

// The scores' slots, as document.h names them.
enum ScoreSlot : size_t { cpu_score, memory_score, disk_score, display_score, total_score };

// Whether the score in slot `score` is made of the test's figure (or, for
// "graphics", the frame rate's), as the results window adds them up.
bool part_of_score(const std::string& test, size_t score) {
    switch (score) {
        case cpu_score:
            return test == "cpu";
        case memory_score:
            return test.rfind("memory_", 0) == 0;
        case disk_score:
            return test == "disk_write" || test == "disk_read";
        case display_score:
            return test == "graphics";
        default:
            return test == "graphics" || part_of_score(test, cpu_score) ||
                   part_of_score(test, memory_score) || part_of_score(test, disk_score);
    }
}

double floor_of(RowKind kind, const std::string& name) {
    double widest = 0;
    for (const NoiseFloor& floor : single_run_noise_floors) {
        if (floor.kind == kind && floor.name == name) {
            return floor.noise;
        }
        widest = std::max(widest, floor.noise);
    }
    return widest;
}

// The CPU, memory and disk scores are what is left of a day after their
// tests' summed time, in units of 10 s, as the results window counts them:
// they move by tenths of a per cent however much the time does, so they are
// judged by that time.
constexpr double score_day_ms = 86'400'000;
constexpr double score_unit_ms = 10'000;

bool time_based(const RowKey& row) {
    return row.kind == RowKind::score && row.score <= disk_score;
}

// Its tests' summed time behind a time-based score.
double score_time(double score) {
    return score_day_ms - score * score_unit_ms;
}

// A sum of times moves by no larger a factor than its widest part.
double time_noise(size_t score) {
    double widest = 0;
    for (const NoiseFloor& floor : single_run_noise_floors) {
        if (floor.kind == RowKind::test && part_of_score(floor.name, score)) {
            widest = std::max(widest, floor.noise);
        }
    }
    return widest;
}

// The noise of the total as a fraction of it: a sum moves by no more than
// its parts' noises weighted by their shares of it, a time-based part's
// carried through its formula from the base's time.
double total_noise(const Document& base) {
    double sum = 0;
    double moved = 0;
    for (size_t part = cpu_score; part < total_score; ++part) {
        // Weighed by size: a document may hold any number as a score.
        const double score =
            std::fabs(spread_of(row_values(base, {RowKind::score, "", "", part})).median);
        double noise = floor_of(RowKind::fps, "fps");  // the display score is fps x 1000
        if (part != display_score) {
            // The time grown by its noise; one that could grow past the day,
            // or a score beyond a day's, bounds the score no better than its
            // time.
            const double time = score_time(score);
            const double left = score_day_ms - time * (1 + time_noise(part));
            noise = time > 0 && left > 0 ? time * time_noise(part) / left : time_noise(part);
        }
        sum += score;
        moved += score * noise;
    }
    return sum > 0 ? moved / sum : 0;
}

// The figures a row is judged by in each run: a time-based score's as the
// inverse of its time, better higher like every other.
std::vector<double> judged_values(const Document& document, const RowKey& row) {
    std::vector<double> values = row_values(document, row);
    if (time_based(row)) {
        std::vector<double> inverse;
        for (double score : values) {
            // A time of 0 or below is no time at all (a hostile score).
            if (score_time(score) > 0) {
                inverse.push_back(1 / score_time(score));
            }
        }
        values = inverse;
    }
    return values;
}

}  // namespace

double single_run_noise(const Document& base, const RowKey& row) {
    if (time_based(row)) {
        return time_noise(row.score);
    }
    if (row.kind == RowKind::score && row.score == total_score) {
        return total_noise(base);
    }
    if (row.kind == RowKind::score) {
        return floor_of(RowKind::fps, "fps");
    }
    return floor_of(row.kind, row.name);
}

Change compare_row(const Document& base, const Document& other, const RowKey& row) {
    Change change =
        compare_spreads(spread_of(judged_values(base, row)), spread_of(judged_values(other, row)),
                        single_run_noise(base, row));
    if (time_based(row) && change.verdict != Verdict::unknown) {
        // The change shown is the score's own.
        const double from = spread_of(row_values(base, row)).median;
        change.fraction = (spread_of(row_values(other, row)).median - from) / from;
    }
    return change;
}

Change compare_figures(double base, double other, double noise) {
    Change change;
    if (base <= 0) {
        return change;
    }
    change.bar = std::max(noise, 0.0);
    change.fraction = (other - base) / base;
    // The noise is a factor either way, so that A against B and B against A
    // agree however wide it is: a per cent of the base alone would let
    // nothing be slower once the noise reached 100 %.
    const double factor = 1 + change.bar;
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
    // "15 %", "3.4 %"; below 1 % (as a machine's long history may give) two
    // significant digits: "0.86 %", "0.0021 %".
    const double percent = change.bar * 100;
    const int decimals =
        percent >= 1 || percent <= 0 ? 1 : 1 - static_cast<int>(std::floor(std::log10(percent)));
    std::string noise = fixed_text(percent, decimals);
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

// Whether a mark on `test` bends the row's figure: a score bends with the
// tests it is made of.
bool mark_bends(const std::string& test, const RowKey& row) {
    if (row.kind == RowKind::test) {
        return test == row.name;
    }
    if (row.kind == RowKind::fps) {
        return test == "graphics";
    }
    return part_of_score(test, row.score);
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
                cell.change = compare_row(documents.front(), documents[i], key);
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
