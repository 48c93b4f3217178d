// The figures of a document's runs, their spread, and the rule that calls a
// change between two documents faster, slower or the same.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "report/series.h"
#include "results/document.h"

enum class Verdict { faster, slower, same, unknown };

struct Change {
    Verdict verdict = Verdict::unknown;
    double fraction = 0;  // (other - base) / base
    double bar = 0;       // the noise the change is held against
    bool single_run = false;
};

// The compare rule, made here and nowhere else: `other` is faster than
// `base` above base x (1 + noise), slower below base / (1 + noise), and the
// same between them, the bounds included. Every figure is better higher.
// Unknown for a base of 0 or below, which no change can be a fraction of.
Change compare_figures(double base, double other, double noise);

// A row of a comparison: a timed test, the frame rate or a score.
enum class RowKind { test, fps, score };
struct RowKey {
    RowKind kind = RowKind::test;
    std::string name;  // the test's name; "fps"; the score's name
    std::string unit;
    size_t score = 0;
};

// How far a single run's figure moves from one run to the next on its own,
// as a fraction: measured per test, since each moves by its own amount on a
// busy machine; a figure this program does not know gets the widest. The
// CPU, memory and disk scores take the noise of the time they are made of
// (they are judged by it), the display score the frame rate's, and the
// total its parts' weighted by their shares in `base`.
double single_run_noise(const Document& base, const RowKey& row);

// Two documents' spreads of one figure. The noise of two series is twice
// the larger of their CVs; where either side is a single run it is
// `single_run_noise`, or twice the series' CV where that is wider.
Change compare_spreads(const Spread& base, const Spread& other, double single_run_noise);

// The row's verdict of `other` against `base`: compare_spreads of their
// figures with the row's noise, a time-based score judged by its time.
Change compare_row(const Document& base, const Document& other, const RowKey& row);

// "faster", "same (single run, noise 15 %)"; empty for an unknown change.
std::string verdict_text(const Change& change);
// "+8.5 %"
std::string change_text(const Change& change);

// The tests in the order the documents list them, the frame rate, the five
// scores.
std::vector<RowKey> comparison_rows(const std::vector<Document>& documents);

// The run's test of that name, among its tests and its extra tests; null
// where it has none.
const TestFigures* find_test(const Run& run, const std::string& name);

// The row's figure in each run that has it.
std::vector<double> row_values(const Document& document, const RowKey& row);
// A figure as the tables show it.
std::string figure_text(const RowKey& row, double value);

// The kinds of the document's marks that bend the row's figure, each once.
std::vector<std::string> row_mark_kinds(const Document& document, const RowKey& row);
// The kinds of the marks on the whole run ("all"), each once.
std::vector<std::string> whole_run_mark_kinds(const Document& document);
// The document's marks with the run they belong to (0 for the series' own).
struct NumberedMark {
    size_t run;
    DocumentMark mark;
};
std::vector<NumberedMark> numbered_marks(const Document& document);

struct ComparisonCell {
    Spread spread;
    Change change;                   // against the first document; unknown for it
    std::vector<std::string> marks;  // kinds in this document or the first
};

struct ComparisonRow {
    RowKey key;
    std::vector<ComparisonCell> cells;  // one per document
};

// The first document is the base.
std::vector<ComparisonRow> compare_documents(const std::vector<Document>& documents);

// Whether any verdict of the comparison stands on a single run.
bool any_single_run(const std::vector<ComparisonRow>& rows);

// "background-load, page-cache"
std::string joined(const std::vector<std::string>& texts, const char* separator);
