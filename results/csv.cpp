#include <charconv>
#include <optional>

#include "results/compare.h"
#include "results/views.h"

namespace {

// Quoted when it holds a comma, a quote or a line break; quotes doubled.
std::string csv_field(const std::string& text) {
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
    if (!value) {
        return {};
    }
    char text[352];  // room for any double in fixed notation
    const std::to_chars_result written =
        std::to_chars(text, text + sizeof text, *value, std::chars_format::fixed);
    return std::string(text, written.ptr);
}

void add_row(std::string& out, const std::vector<std::string>& fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
        out += (i > 0 ? "," : "") + csv_field(fields[i]);
    }
    out += "\r\n";
}

}  // namespace

std::string csv_text(const std::vector<Document>& documents) {
    std::string out;
    add_row(out, {"document", "run", "cpu_model", "started", "test", "ms", "monotonic_ms", "rate",
                  "unit", "marks"});
    for (const Document& document : documents) {
        for (size_t i = 0; i < document.runs.size(); ++i) {
            const Run& run = document.runs[i];
            for (const TestFigures& test : run.tests) {
                std::vector<std::string> kinds;
                for (const DocumentMark& mark : run.marks) {
                    if (mark.test == test.name) {
                        kinds.push_back(mark.kind);
                    }
                }
                for (const DocumentMark& mark : document.series_marks) {
                    if (mark.test == test.name) {
                        kinds.push_back(mark.kind);
                    }
                }
                add_row(out,
                        {document.name, std::to_string(i + 1), run.machine.cpu_model, run.started,
                         test.name, number_field(test.ms), number_field(test.monotonic_ms),
                         number_field(test.rate), test.unit, joined(kinds, ";")});
            }
        }
    }
    return out;
}
