/*
 * Builds the plain-text views and the short phrases that the HTML page shares. show_text describes
 * one document in a fixed order: a header line, the machine, the figures per test, the scores,
 * then the marks. compare_text lays every document beside the first, using the rows from
 * compare_documents and the verdicts they carry. Both use text_table for alignment, pass document
 * text through printable, and show "-" wherever a value is missing.
 */
#include <cmath>

#include "report/text.h"
#include "results/compare.h"
#include "results/tables.h"
#include "results/views.h"

namespace {

const char* const none = "-";

// An empty text shows as "-", so a table cell is never blank.
std::string or_none(const std::string& text) {
    return text.empty() ? none : printable(text);
}

std::string machine_text(const Document& document) {
    const Machine& machine = document.machine;
    std::vector<TextRow> rows;
    // The machine row appears only when the document has a label or a machine id.
    if (const std::string name = machine_name(machine); !name.empty()) {
        rows.push_back({"machine", printable(name)});
    }
    rows.insert(rows.end(), {
                                {"CPU", or_none(machine.cpu_model)},
                                {"processors", std::to_string(machine.logical_processors) + " (" +
                                                   std::to_string(machine.processors_used) +
                                                   " used by the CPU test)"},
                                {"memory", memory_text(machine.memory_bytes)},
                                {"OS", printable(os_text(machine))},
                                {"GL", printable(gl_text(machine))},
                            });
    return text_table(rows, 2);
}

// Collects the shown time (ms) of each run that has the test and a time for it. A run lacking
// either is skipped, so the count can be smaller than the number of runs.
std::vector<double> shown_times(const Document& document, const std::string& name) {
    std::vector<double> times;
    for (const Run& run : document.runs) {
        if (const TestFigures* test = find_test(run, name); test && test->ms) {
            times.push_back(*test->ms);
        }
    }
    return times;
}

// A series gets seven columns (median, range, CV and number of runs) and a single report four.
// Score rows are left to scores_text. Times are shown as whole milliseconds.
std::string figures_text(const Document& document) {
    std::vector<TextRow> rows;
    if (document.series) {
        rows.push_back({"test", "time (ms)", "median", "min to max", "CV", "unit", "runs"});
    } else {
        rows.push_back({"test", "time (ms)", "rate", "unit"});
    }
    for (const RowKey& key : comparison_rows({document})) {
        if (key.kind == RowKind::score) {
            continue;
        }
        const Spread rate = spread_of(row_values(document, key));
        const Spread time = spread_of(shown_times(document, key.name));
        const std::string time_text = time.n > 0 ? fixed_text(time.median, 0) : none;
        const std::string rate_text = rate.n > 0 ? figure_text(key, rate.median) : none;
        if (!document.series) {
            rows.push_back({printable(key.name), time_text, rate_text, printable(key.unit)});
            continue;
        }
        const std::string range =
            rate.n > 0 ? figure_text(key, rate.min) + " to " + figure_text(key, rate.max) : none;
        // CV is shown only from two values on, as a percentage: a cv of 0.034 shows as "3.4 %".
        const std::string cv = rate.n > 1 ? fixed_text(rate.cv * 100, 1) + " %" : none;
        rows.push_back({printable(key.name), time_text, rate_text, range, cv, printable(key.unit),
                        std::to_string(rate.n)});
    }
    return text_table(rows, 2);
}

// A series shows each score's median through figure_text; a single report shows the results
// window's own text for that score, as the report holds it.
std::string scores_text(const Document& document) {
    std::vector<TextRow> rows = {{document.series ? "score (median)" : "score", ""}};
    for (const RowKey& key : comparison_rows({document})) {
        if (key.kind != RowKind::score) {
            continue;
        }
        const Spread score = spread_of(row_values(document, key));
        // A single run's score is shown as its text, exactly.
        const std::string& text = document.runs.front().scores[key.score];
        rows.push_back({key.name, document.series ? figure_text(key, score.median) : text});
    }
    return text_table(rows, 2);
}

// Numbers a mark by run only for a series, where a run of 0 stands for a mark on the series
// itself.
std::string marks_text(const Document& document) {
    const std::vector<NumberedMark> marks = numbered_marks(document);
    if (marks.empty()) {
        return "  no marks: nothing bent the figures that the program could see\n";
    }
    std::string out = "  marks\n";
    for (const NumberedMark& numbered : marks) {
        std::string where;
        if (document.series) {
            where = numbered.run > 0 ? "run " + std::to_string(numbered.run) + ": " : "series: ";
        }
        out += "    " + where + printable(numbered.mark.kind) + " (" +
               printable(numbered.mark.test) + "): " + printable(numbered.mark.reason) + "\n";
    }
    return out;
}

}  // namespace

// For example, "a series of 1 run" or "a series of 5 runs, ended early"; a single report has
// neither a count nor the ended-early note.
std::string document_kind(const Document& document) {
    if (!document.series) {
        return "a report of one run";
    }
    std::string kind = "a series of " + std::to_string(document.runs.size()) + " run" +
                       (document.runs.size() == 1 ? "" : "s");
    return document.complete ? kind : kind + ", ended early";
}

std::string gl_text(const Machine& machine) {
    if (!machine.gl_measured) {
        return "not measured";
    }
    return machine.gl_renderer.empty() ? "unnamed renderer" : machine.gl_renderer;
}

// The id is cut to short_machine_id_digits. With both parts present, label "lab" and id "0123"
// give "lab (0123)". With one part missing, the other stands alone, and with neither the result is
// empty.
std::string machine_name(const Machine& machine) {
    const std::string id = machine.machine_id.substr(0, short_machine_id_digits);
    if (machine.label.empty() || id.empty()) {
        return machine.label + id;
    }
    return machine.label + " (" + id + ")";
}

// Joins the two with a comma when both are present, shows whichever one exists otherwise, and
// gives "-" when there are neither.
std::string os_text(const Machine& machine) {
    if (machine.os.empty() || machine.os_version.empty()) {
        return machine.os.empty() ? or_none(machine.os_version) : machine.os;
    }
    return machine.os + ", " + machine.os_version;
}

std::string show_text(const Document& document) {
    // runs.front() requires at least one run; the version, build and start come from that first
    // run alone.
    const Run& first = document.runs.front();
    std::string out = printable(document.name) + ": " + document_kind(document) + ", quickbench " +
                      printable(first.version) + " (" + printable(first.build) + "), started " +
                      or_none(first.started) + "\n";
    out += machine_text(document) + "\n";
    out += figures_text(document) + "\n";
    out += scores_text(document) + "\n";
    out += marks_text(document);
    return out;
}

std::string compare_text(const std::vector<Document>& documents) {
    const std::vector<ComparisonRow> rows = compare_documents(documents);
    // Every document after the base takes three columns (figure, change, verdict). The names and
    // machines rows are padded with two empty cells for each of them so that the columns line up.
    TextRow names = {"", ""};
    TextRow header = {"test", "unit"};
    for (size_t i = 0; i < documents.size(); ++i) {
        names.push_back(printable(documents[i].name) + (i == 0 ? " (base)" : ""));
        header.push_back(documents[i].series ? "median" : "rate");
        if (i > 0) {
            names.insert(names.end(), {"", ""});
            header.insert(header.end(), {"change", "verdict"});
        }
    }
    std::vector<TextRow> table = {names};
    TextRow machines = {"", ""};
    bool any_machine = false;
    for (size_t i = 0; i < documents.size(); ++i) {
        machines.push_back(printable(machine_name(documents[i].machine)));
        any_machine = any_machine || !machines.back().empty();
        if (i > 0) {
            machines.insert(machines.end(), {"", ""});
        }
    }
    // The machines row is added only when at least one document has a non-empty machine name.
    if (any_machine) {
        table.push_back(machines);
    }
    table.push_back(header);
    for (const ComparisonRow& row : rows) {
        TextRow line = {printable(row.key.name), printable(row.key.unit)};
        for (size_t i = 0; i < row.cells.size(); ++i) {
            const ComparisonCell& cell = row.cells[i];
            line.push_back(cell.spread.n > 0 ? figure_text(row.key, cell.spread.median) : none);
            if (i == 0) {
                continue;
            }
            std::string verdict = verdict_text(cell.change);
            // Marks follow the verdict in brackets, or stand alone in brackets when there is no
            // verdict text.
            if (!cell.marks.empty()) {
                verdict +=
                    (verdict.empty() ? "[" : " [") + printable(joined(cell.marks, ", ")) + "]";
            }
            // An unknown verdict shows "-" in place of a change.
            line.push_back(cell.change.verdict == Verdict::unknown ? none
                                                                   : change_text(cell.change));
            line.push_back(verdict.empty() ? none : verdict);
        }
        table.push_back(line);
    }
    // Indent 0, since the rows above already provide the table's framing.
    std::string out = text_table(table, 0);
    std::string whole_run;
    // Marks that apply to whole runs are listed under the table, one line per document that has
    // any.
    for (const Document& document : documents) {
        const std::vector<std::string> kinds = whole_run_mark_kinds(document);
        if (!kinds.empty()) {
            whole_run +=
                "  " + printable(document.name) + ": " + printable(joined(kinds, ", ")) + "\n";
        }
    }
    if (!whole_run.empty()) {
        out += "\nmarks on whole runs:\n" + whole_run;
    }
    out += "\n" + std::string(compare_rule_text);
    return any_single_run(rows) ? out + single_run_hint_text : out;
}
