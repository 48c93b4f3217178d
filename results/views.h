// What each verb makes of the documents it has read.
#pragma once

#include <string>
#include <vector>

#include "results/compare.h"
#include "results/document.h"

// The machine, the tests, the scores and the marks of one document.
std::string show_text(const Document& document);

// One table, a row per test and score, a column per document, each after
// the first with its change against the first and the verdict.
std::string compare_text(const std::vector<Document>& documents);

// One row per test per run, extra tests included; RFC 4180 with a header.
std::string csv_text(const std::vector<Document>& documents);
// The same in parts, for a caller that writes documents one at a time and
// adds columns of its own: the header's fields, one document's rows of
// fields, and a row of fields as one line (quoted, ending CRLF).
std::vector<std::string> csv_header();
std::vector<std::vector<std::string>> csv_rows(const Document& document);
// One row: the test of the run numbered `run_number` (from 1) in the
// document, with its marks' kinds joined by ";". csv_rows makes each of
// its rows with it.
std::vector<std::string> csv_row(const std::string& document, size_t run_number, const Run& run,
                                 const TestFigures& test, const std::string& marks);
std::string csv_line(const std::vector<std::string>& fields);
// The kinds of the marks on the run's test `test`: the run's own, then the
// series' own on that test; as the CSV's marks column has them.
std::vector<std::string> test_mark_kinds(const Document& document, const Run& run,
                                         const std::string& test);

// One self-contained page: machines, comparison, charts, marks.
std::string html_page(const std::vector<Document>& documents);
// Its style sheet, for other pages that should look like it.
extern const char* const html_page_style;
// Text for HTML, in an element or a quoted attribute: control characters
// made printable, and & < > " ' as references.
std::string html_escaped(const std::string& text);
// The style sheet's class of a verdict: faster, slower, same; empty for an
// unknown one.
const char* verdict_class(Verdict verdict);

// "a report of one run", "a series of 5 runs", "a series of 2 runs, ended early"
std::string document_kind(const Document& document);
// "llvmpipe (LLVM 15.0.6, 256 bits)"; "not measured"
std::string gl_text(const Machine& machine);
// A machine id is 32 hex digits; people tell machines apart by the first 8.
inline constexpr size_t short_machine_id_digits = 8;
// "lab PC 3 (0123abcd)", the label or the short id alone where the document
// has only one of them; empty where it has neither.
std::string machine_name(const Machine& machine);
// "Debian GNU/Linux 12 (bookworm), Linux 6.18.44"
std::string os_text(const Machine& machine);

// The rule behind the verdicts, in a few lines, under every comparison.
inline constexpr char compare_rule_text[] =
    "A change beyond the noise is faster or slower, one within it the same; the noise is a\n"
    "factor either way. The noise of two series is twice the larger of their CVs; a single\n"
    "run's is how far its test moves from run to run on its own (measured per test), or a\n"
    "series' spread where that is wider. The CPU, memory and disk scores are judged by the\n"
    "time they are made of.\n";
// Under a comparison with a single run in it.
inline constexpr char single_run_hint_text[] =
    "A single run is one sample: series of three runs (quickbench --terminal --repeat 3\n"
    "--report FILE) on both sides tell for certain.\n";
