/*
 * Turns documents into CSV text. There is one row for each test of each run, taken from the run's
 * tests and then its extra tests, with the header line first. csv_rows builds each row's fields
 * through csv_row. The marks column joins the kinds of the run's marks and of the series' own
 * marks that name the test. csv_line then quotes each field where needed and ends the line.
 */
#include <charconv>
#include <optional>

#include "results/compare.h"
#include "results/views.h"

namespace {

// Quoted when it holds a comma, a quote or a line break; quotes doubled.
std::string csv_field(const std::string& text) {
    // A field with none of these characters is written bare. For example, a"b becomes "a""b", and
    // 1,5 becomes "1,5".
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (char c : text) {
        out += c == '"' ? "\"\"" : std::string(1, c);
    }
    return out + "\"";
}

// The shortest text that reads back as the same number, without exponent.
std::string number_field(const std::optional<double>& value) {
    // A figure the document holds as null becomes an empty field, not 0.
    if (!value) {
        return {};
    }
    char text[352];  // room for any double in fixed notation
    const std::to_chars_result written =
        std::to_chars(text, text + sizeof text, *value, std::chars_format::fixed);
    return std::string(text, written.ptr);
}

}  // namespace

// The column order must match the order of the fields in csv_row.
std::vector<std::string> csv_header() {
    return {"document",  "run",          "cpu_model",   "started", "test",
            "ms",        "monotonic_ms", "rate",        "unit",    "marks",
            "report_id", "machine_id",   "hardware_id", "label"};
}

std::vector<std::string> test_mark_kinds(const Document& document, const Run& run,
                                         const std::string& test) {
    std::vector<std::string> kinds;
    // The run's marks come first, then the series' own. Kinds are not deduplicated, so a kind on
    // the test in both lists appears twice.
    for (const std::vector<DocumentMark>* marks : {&run.marks, &document.series_marks}) {
        for (const DocumentMark& mark : *marks) {
            if (mark.test == test) {
                kinds.push_back(mark.kind);
            }
        }
    }
    return kinds;
}

std::vector<std::string> csv_row(const std::string& document, size_t run_number, const Run& run,
                                 const TestFigures& test, const std::string& marks) {
    return {document,
            std::to_string(run_number),
            run.machine.cpu_model,
            run.started,
            test.name,
            number_field(test.ms),
            number_field(test.monotonic_ms),
            number_field(test.rate),
            test.unit,
            marks,
            run.report_id,
            run.machine.machine_id,
            run.machine.hardware_id,
            run.machine.label};
}

std::vector<std::vector<std::string>> csv_rows(const Document& document) {
    std::vector<std::vector<std::string>> rows;
    // Runs are numbered from 1 in the order the document lists them.
    for (size_t i = 0; i < document.runs.size(); ++i) {
        const Run& run = document.runs[i];
        for (const std::vector<TestFigures>* list : {&run.tests, &run.extra_tests}) {
            for (const TestFigures& test : *list) {
                // Kinds are joined with ";" so that they stay one field. A comma inside a kind is
                // handled by csv_field's quoting.
                rows.push_back(csv_row(document.name, i + 1, run, test,
                                       joined(test_mark_kinds(document, run, test.name), ";")));
            }
        }
    }
    return rows;
}

std::string csv_line(const std::vector<std::string>& fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        // A comma goes before every field but the first, so an empty row gives a line with only
        // the line end.
        out += (i > 0 ? "," : "") + csv_field(fields[i]);
    }
    // Every line ends in CR LF, the last one included.
    return out + "\r\n";
}

std::string csv_text(const std::vector<Document>& documents) {
    // The header comes first, then each document's rows in the order the documents are given.
    std::string out = csv_line(csv_header());
    for (const Document& document : documents) {
        for (const std::vector<std::string>& row : csv_rows(document)) {
            out += csv_line(row);
        }
    }
    return out;
}
