// What each verb makes of the documents it has read.
#pragma once

#include <string>
#include <vector>

#include "results/document.h"

// The machine, the tests, the scores and the marks of one document.
std::string show_text(const Document& document);

// One table, a row per test and score, a column per document, each after
// the first with its change against the first and the verdict.
std::string compare_text(const std::vector<Document>& documents);

// One row per test per run; RFC 4180.
std::string csv_text(const std::vector<Document>& documents);

// One self-contained page: machines, comparison, charts, marks.
std::string html_page(const std::vector<Document>& documents);

// "a report of one run", "a series of 5 runs", "a series of 2 runs, ended early"
std::string document_kind(const Document& document);
// "llvmpipe (LLVM 15.0.6, 256 bits)"; "not measured"
std::string gl_text(const Machine& machine);
// "Debian GNU/Linux 12 (bookworm), Linux 6.18.44"
std::string os_text(const Machine& machine);

// The rule behind the verdicts, in a line or two, under every comparison.
inline constexpr char compare_rule_text[] =
    "A change beyond the noise is faster or slower, one within it the same. The noise of two\n"
    "series is twice the larger of their CVs; a single run has none known: 5 % stands for it.\n";
