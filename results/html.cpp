// The page is mailed and opened anywhere: everything it shows is in the one
// file (inline CSS and SVG) and it fetches nothing. It has no script, so it
// reads the same wherever scripts are off.
#include <algorithm>

#include "report/text.h"
#include "results/compare.h"
#include "results/files.h"
#include "results/tables.h"
#include "results/views.h"

// Inlined into each page's head. The classes faster, slower and same are the strings verdict_class
// returns. Number cells are right-aligned with tabular figures so that values line up down a
// column.
const char* const html_page_style = R"(
body { font: 14px/1.4 system-ui, sans-serif; color: #222; margin: 24px; max-width: 1100px; }
h1 { font-size: 22px; } h2 { font-size: 18px; margin-top: 32px; } h3 { font-size: 15px; }
table { border-collapse: collapse; margin: 8px 0; }
th, td { border: 1px solid #ccc; padding: 3px 8px; text-align: left; vertical-align: top; }
th { background: #f0f0f0; }
table.comparison td:nth-child(2) { white-space: nowrap; }
td.number { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
.faster { color: #1d7a35; font-weight: 600; } .slower { color: #b3261e; font-weight: 600; }
.same { color: #555; } .marks { color: #8a5a00; font-size: 12px; }
.charts { display: flex; flex-wrap: wrap; gap: 16px; }
figure { margin: 0; } figcaption { font-weight: 600; margin-bottom: 4px; }
svg text { font: 11px system-ui, sans-serif; fill: #222; }
.swatch { display: inline-block; width: 12px; height: 12px; margin-right: 6px; vertical-align: middle; }
.rule { color: #555; font-size: 12px; }
.machine { font-weight: normal; color: #555; }
)";

namespace {

// Bars: the base, and each other document by its verdict against it.
const char* const base_colour = "#3b6ea8";
// Colours of the non-base bars in bar_chart: faster, slower, and same_colour for every other
// verdict, unknown included.
const char* const faster_colour = "#2e9e4f";
const char* const slower_colour = "#d0453b";
const char* const same_colour = "#9aa5b1";
// Frame-rate lines, one colour per document, in turn.
const char* const line_colours[] = {"#3b6ea8", "#d0453b", "#2e9e4f", "#8e5bb5",
                                    "#d98b1c", "#1c9aa6", "#a6761d", "#666666"};

// At most `limit` characters, cut between whole UTF-8 sequences.
std::string shortened(const std::string& text, size_t limit) {
    // Counts only lead bytes, since continuation bytes match 10xxxxxx. Once the count passes
    // limit, the text is cut before that lead byte and an ellipsis is added. For "héllo" with
    // limit 2: 'h' makes 1, 'é' makes 2, and at 'l' (byte 3) the count equals 2, giving "hé…".
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == limit) {
            return text.substr(0, i) + "…";
        }
    }
    return text;
}

// A document by its file's name alone, for headings and chart labels; the
// machines' table gives the whole name.
std::string label(const Document& document, size_t limit = SIZE_MAX) {
    // The round trip through path keeps only the last component, so "runs/a.json" gives "a.json".
    // Shortening comes before escaping so an entity such as &amp; is never cut in half. The
    // default SIZE_MAX limit is never reached, so the name stays whole.
    return html_escaped(shortened(utf8_from_path(path_from_utf8(document.name).filename()), limit));
}

// Every SVG coordinate and size is written with one decimal.
std::string number(double value) {
    return fixed_text(value, 1);
}

// One row per document, giving the document's full name rather than the short label used in
// headings and charts.
std::string machines_table(const std::vector<Document>& documents) {
    // The label and short id where any document has them.
    const bool named = std::any_of(documents.begin(), documents.end(), [](const Document& d) {
        return !machine_name(d.machine).empty();
    });
    // The machine column appears only when at least one document yields a non-empty machine_name;
    // otherwise the columns would hold nothing but blanks.
    std::string out = "<table class=\"machines\"><tr><th>document</th>" +
                      std::string(named ? "<th>machine</th>" : "") +
                      "<th>what</th><th>CPU</th><th>processors</th><th>memory</th><th>OS</th>"
                      "<th>GL renderer</th><th>started</th></tr>\n";
    for (const Document& document : documents) {
        const Machine& machine = document.machine;
        out += "<tr><td>" + html_escaped(document.name) + "</td>";
        if (named) {
            out += "<td>" + html_escaped(machine_name(machine)) + "</td>";
        }
        // runs.front() requires every document to hold at least one run; the started column is
        // that first run's start.
        out += "<td>" + document_kind(document) + "</td><td>" + html_escaped(machine.cpu_model) +
               "</td><td class=\"number\">" + std::to_string(machine.logical_processors) +
               "</td><td class=\"number\">" + memory_text(machine.memory_bytes) + "</td><td>" +
               html_escaped(os_text(machine)) + "</td><td>" + html_escaped(gl_text(machine)) +
               "</td><td>" + html_escaped(document.runs.front().started) + "</td></tr>\n";
    }
    return out + "</table>\n";
}

// Two header rows. The first gives each document's label and machine name, the base over one
// column and every other document over three. The second names those columns: median for a series
// or rate for a single report, then change and verdict. test and unit span both rows.
std::string comparison_table(const std::vector<Document>& documents,
                             const std::vector<ComparisonRow>& rows) {
    std::string out =
        "<table class=\"comparison\"><tr><th rowspan=\"2\">test</th>"
        "<th rowspan=\"2\">unit</th>";
    std::string figures = "<tr>";
    for (size_t i = 0; i < documents.size(); ++i) {
        std::string name = label(documents[i]);
        if (const std::string machine = machine_name(documents[i].machine); !machine.empty()) {
            name += "<br><span class=\"machine\">" + html_escaped(machine) + "</span>";
        }
        // The base takes one column because it is compared against nothing; the others need room
        // for change and verdict.
        out += i == 0 ? "<th>" + name + " (base)</th>" : "<th colspan=\"3\">" + name + "</th>";
        figures += documents[i].series ? "<th>median</th>" : "<th>rate</th>";
        if (i > 0) {
            figures += "<th>change</th><th>verdict</th>";
        }
    }
    out += "</tr>\n" + figures + "</tr>\n";
    for (const ComparisonRow& row : rows) {
        out += "<tr><td>" + html_escaped(row.key.name) + "</td><td>" + html_escaped(row.key.unit) +
               "</td>";
        for (size_t i = 0; i < row.cells.size(); ++i) {
            const ComparisonCell& cell = row.cells[i];
            // row.cells is indexed like documents. A cell with no values (n == 0) shows a dash,
            // and the base cell (i == 0) stops after its figure.
            out += "<td class=\"number\">" +
                   (cell.spread.n > 0 ? figure_text(row.key, cell.spread.median) : "-") + "</td>";
            if (i == 0) {
                continue;
            }
            out += "<td class=\"number\">" + change_text(cell.change) + "</td><td><span class=\"" +
                   verdict_class(cell.change.verdict) + "\">" + verdict_text(cell.change) +
                   "</span>";
            // Marks on a cell go inside the verdict cell, after the verdict, in the marks style.
            if (!cell.marks.empty()) {
                out +=
                    " <span class=\"marks\">" + html_escaped(joined(cell.marks, ", ")) + "</span>";
            }
            out += "</td>";
        }
        out += "</tr>\n";
    }
    return out + "</table>\n";
}

// Horizontal bars of the documents' figures, min-to-max whiskers for a
// series.
std::string bar_chart(const std::vector<Document>& documents, const ComparisonRow& row) {
    // Layout: 200 for the label, 330 for the bars and 110 for the value text, 640 wide in all.
    // Each document takes a 22-high row with a 16-high bar.
    const double label_width = 200;
    const double bar_area = 330;
    const double value_width = 110;
    const double bar_height = 16;
    const double pitch = 22;
    double top = 0;
    for (const ComparisonCell& cell : row.cells) {
        top = std::max(top, cell.spread.max);
    }
    // The longest bar or whisker is the largest max over all cells. With a top of 66, scale is 330
    // / 66 = 5, so a median of 33 draws 165 long. If nothing is above zero, scale is 0 and every
    // bar falls to its minimum width.
    const double scale = top > 0 ? bar_area / top : 0;
    const double width = label_width + bar_area + value_width;
    // Three documents give 22 × 3 + 6 = 72; the 6 leaves 3 above the first row and room below the
    // last.
    const double height = pitch * static_cast<double>(row.cells.size()) + 6;
    std::string out = "<figure><figcaption>" + html_escaped(row.key.name) + " (" +
                      html_escaped(row.key.unit) +
                      ")</figcaption><svg xmlns=\"http://www.w3.org/2000/svg\" "
                      "class=\"bars\" width=\"" +
                      number(width) + "\" height=\"" + number(height) + "\" viewBox=\"0 0 " +
                      number(width) + " " + number(height) + "\">\n";
    for (size_t i = 0; i < row.cells.size(); ++i) {
        const ComparisonCell& cell = row.cells[i];
        // The 3 is the top margin; text sits on a baseline 12 below the row's top so it lines up
        // with the bar.
        const double y = 3 + pitch * static_cast<double>(i);
        out += "<text x=\"0\" y=\"" + number(y + 12) + "\">" + label(documents[i], 30) + "</text>";
        if (cell.spread.n == 0) {
            out += "<text x=\"" + number(label_width) + "\" y=\"" + number(y + 12) +
                   "\">not measured</text>\n";
            continue;
        }
        // The base (i == 0) is always drawn in the base colour; the others are coloured by their
        // verdict against it.
        const char* colour = base_colour;
        if (i > 0) {
            const Verdict verdict = cell.change.verdict;
            colour = verdict == Verdict::faster   ? faster_colour
                     : verdict == Verdict::slower ? slower_colour
                                                  : same_colour;
        }
        // Drawn at least 1 wide, so a zero or tiny median still leaves a visible bar carrying its
        // tooltip.
        const double length = cell.spread.median * scale;
        out += "<rect x=\"" + number(label_width) + "\" y=\"" + number(y) + "\" width=\"" +
               number(std::max(length, 1.0)) + "\" height=\"" + number(bar_height) + "\" fill=\"" +
               colour + "\"><title>" + label(documents[i]) + ": " +
               figure_text(row.key, cell.spread.median) + "</title></rect>";
        // Only when there are two or more values: a horizontal line from min to max at the bar's
        // middle, plus an end tick at each side from y + 3 to y + 13.
        if (cell.spread.n > 1) {
            const double low = label_width + cell.spread.min * scale;
            const double high = label_width + cell.spread.max * scale;
            const std::string middle = number(y + bar_height / 2);
            out += "<path class=\"whisker\" d=\"M" + number(low) + " " + middle + "H" +
                   number(high) + "M" + number(low) + " " + number(y + 3) + "V" +
                   number(y + bar_height - 3) + "M" + number(high) + " " + number(y + 3) + "V" +
                   number(y + bar_height - 3) + "\" stroke=\"#222\" stroke-width=\"1.5\"/>";
        }
        // The median as text, 6 to the right of the bar area.
        out += "<text x=\"" + number(label_width + bar_area + 6) + "\" y=\"" + number(y + 12) +
               "\">" + figure_text(row.key, cell.spread.median) + "</text>\n";
    }
    return out + "</svg></figure>\n";
}

// Every run's frames in each of the 30 seconds, a line per run.
std::string frame_chart(const std::vector<Document>& documents) {
    // A 560 × 200 plot, starting 40 from the left edge to leave room for the y labels, with 10
    // above it.
    const double left = 40;
    const double plot_width = 560;
    const double plot_height = 200;
    const double top_margin = 10;
    // Both start at 1, so x_step and y_scale have no zero divisor even when no run has frames.
    size_t seconds = 1;
    double highest = 1;
    for (const Document& document : documents) {
        for (const Run& run : document.runs) {
            seconds = std::max(seconds, run.fps_per_second.size());
            for (double frames : run.fps_per_second) {
                highest = std::max(highest, frames);
            }
        }
    }
    // Points are spread over the whole width by the longest run. For 30 seconds the step is 560 /
    // 29 ≈ 19.3; with a single second the divisor is held at 1.
    const double x_step = plot_width / static_cast<double>(std::max<size_t>(seconds - 1, 1));
    // All runs share one y scale topped by the highest second seen. With highest 120, a second of
    // 60 frames sits at 210 − 60 × 200 / 120 = 110.
    const double y_scale = plot_height / highest;
    const double bottom = top_margin + plot_height;
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"frames\" width=\"" +
                      number(left + plot_width + 20) + "\" height=\"" + number(bottom + 30) +
                      "\">\n<path d=\"M" + number(left) + " " + number(top_margin) + "V" +
                      number(bottom) + "H" + number(left + plot_width) +
                      "\" stroke=\"#888\" fill=\"none\"/>";
    // The y axis is labelled only at its ends: the highest value, rounded to a whole number, and
    // 0. The x axis likewise shows only 1 s and the longest run's length.
    out += "<text x=\"" + number(left - 6) + "\" y=\"" + number(top_margin + 8) +
           "\" text-anchor=\"end\">" + fixed_text(highest, 0) + "</text><text x=\"" +
           number(left - 6) + "\" y=\"" + number(bottom) + "\" text-anchor=\"end\">0</text>";
    out += "<text x=\"" + number(left) + "\" y=\"" + number(bottom + 16) +
           "\">1 s</text><text x=\"" + number(left + plot_width) + "\" y=\"" + number(bottom + 16) +
           "\" text-anchor=\"end\">" + std::to_string(seconds) + " s</text>\n";
    for (size_t d = 0; d < documents.size(); ++d) {
        // Colours cycle by document, not by run, so all of a document's runs share one colour, and
        // a ninth document reuses the first colour.
        const char* colour = line_colours[d % std::size(line_colours)];
        for (size_t r = 0; r < documents[d].runs.size(); ++r) {
            const std::vector<double>& frames = documents[d].runs[r].fps_per_second;
            // A run without frames draws nothing; the legend below still names its document.
            if (frames.empty()) {
                continue;
            }
            std::string points;
            // Second s sits at left + s × x_step, so the first second lies on the y axis.
            for (size_t s = 0; s < frames.size(); ++s) {
                points += number(left + x_step * static_cast<double>(s)) + "," +
                          number(bottom - frames[s] * y_scale) + " ";
            }
            out += "<polyline fill=\"none\" stroke-width=\"1.5\" stroke=\"" + std::string(colour) +
                   "\" points=\"" + points + "\"><title>" + label(documents[d]) + ", run " +
                   std::to_string(r + 1) + "</title></polyline>\n";
        }
    }
    out += "</svg>\n<p>";
    for (size_t d = 0; d < documents.size(); ++d) {
        // A document counts as drawn when any of its runs has frames; otherwise its legend entry
        // says the graphics test was not run.
        const bool drawn = std::any_of(documents[d].runs.begin(), documents[d].runs.end(),
                                       [](const Run& run) { return !run.fps_per_second.empty(); });
        out += "<span class=\"swatch\" style=\"background:" +
               std::string(line_colours[d % std::size(line_colours)]) + "\"></span>" +
               label(documents[d]) + (drawn ? "" : " (graphics test not run)") + "<br>";
    }
    return out + "</p>\n";
}

// For each document, a heading with its full name followed by either a list of its numbered marks
// or a sentence saying it has none.
std::string marks_list(const std::vector<Document>& documents) {
    std::string out;
    for (const Document& document : documents) {
        out += "<h3>" + html_escaped(document.name) + "</h3>\n";
        const std::vector<NumberedMark> marks = numbered_marks(document);
        if (marks.empty()) {
            out += "<p>No marks: nothing bent the figures that the program could see.</p>\n";
            continue;
        }
        out += "<ul>\n";
        for (const NumberedMark& numbered : marks) {
            std::string where = html_escaped(numbered.mark.test);
            // Only a series says where a mark belongs: a run number above 0 names that run, and 0
            // marks one on the series itself.
            if (document.series) {
                where += numbered.run > 0 ? ", run " + std::to_string(numbered.run) : ", series";
            }
            out += "<li><b>" + html_escaped(numbered.mark.kind) + "</b> (" + where +
                   "): " + html_escaped(numbered.mark.reason) + "</li>\n";
        }
        out += "</ul>\n";
    }
    return out;
}

}  // namespace

// Gives the CSS class for a verdict. unknown, and any value outside the enumerators, gets an empty
// class, so its text takes no colour.
const char* verdict_class(Verdict verdict) {
    switch (verdict) {
        case Verdict::faster:
            return "faster";
        case Verdict::slower:
            return "slower";
        case Verdict::same:
            return "same";
        case Verdict::unknown:
            break;
    }
    return "";
}

// Escapes all five of & < > " ', so the result can stand in element text and in attribute values
// quoted either way. The text first passes through printable.
std::string html_escaped(const std::string& text) {
    std::string out;
    for (char c : printable(text)) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string html_page(const std::vector<Document>& documents) {
    // Computed once and shared by the comparison table and the bar charts, both of which read each
    // row's cells in the same order as documents.
    const std::vector<ComparisonRow> rows = compare_documents(documents);
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>quickbench results</title>\n<style>" +
        std::string(html_page_style) + "</style>\n</head>\n<body>\n<h1>quickbench results</h1>\n";
    // The first document is the base for every change and verdict on the page.
    out += "<p>" + std::to_string(documents.size()) +
           " documents; the first is the base of the comparison.</p>\n";
    out += "<h2>Machines</h2>\n" + machines_table(documents);
    out += "<h2>Comparison</h2>\n" + comparison_table(documents, rows);
    out += "<p class=\"rule\">" + std::string(compare_rule_text) + "</p>\n";
    // The hint is added only when any_single_run finds it applies to the rows.
    if (any_single_run(rows)) {
        out += "<p class=\"rule\">" + std::string(single_run_hint_text) + "</p>\n";
    }
    out += "<h2>Rates</h2>\n<div class=\"charts\">\n";
    for (const ComparisonRow& row : rows) {
        // Score rows appear in the comparison table but get no bar chart.
        if (row.key.kind != RowKind::score) {
            out += bar_chart(documents, row);
        }
    }
    out += "</div>\n<h2>Frames per second</h2>\n" + frame_chart(documents);
    out += "<h2>Marks</h2>\n" + marks_list(documents);
    return out + "</body>\n</html>\n";
}
