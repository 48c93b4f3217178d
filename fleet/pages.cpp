/*
 * Renders the fleet service's HTML pages: the list of machines, one machine's page, a comparison
 * of documents, and the refusal pages. Each public page reads and checks its query parameters,
 * reads what it needs from the Store, and answers 400 on bad parameters, 404 on an unknown key or
 * id, and 503 through page_store_refusal when any store read fails. Otherwise it builds the body
 * as one string from page_head, the table helpers and page_end, and html_answer sends it with
 * status 200. Values from the store or the request go through text() before they enter markup, and
 * addresses are built by link(), which percent-encodes each value and then escapes the whole
 * address.
 */
#include "fleet/pages.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "fleet/intake.h"
#include "report/identity.h"
#include "report/text.h"
#include "results/tables.h"
#include "results/views.h"

namespace {

// page_head puts these rules after html_page_style and before a page's own style, so where two
// rules tie, the later one wins.
const char* const fleet_style = R"(
body { max-width: none; }
table.fleet th, table.fleet td { white-space: nowrap; }
table.fleet th a { color: inherit; }
.badge { display: inline-block; padding: 0 6px; margin: 1px 2px 1px 0; border-radius: 8px;
  background: #f3e3c3; color: #6b4500; font-size: 12px; }
.badge.stale { background: #f6d5d2; color: #8c1d13; }
nav.pages a, nav.pages span { margin-right: 10px; }
form.filter input[type=search] { width: 24em; }
.note { color: #555; font-size: 12px; }
svg.history .hardware-change { stroke: #d98b1c; stroke-dasharray: 4 3; }
)";

const char* const line_colour = "#3b6ea8";

// The one escaping step for markup; fleet_table's headings are escaped when they are built, so
// they are inserted as they stand.
std::string text(const std::string& value) {
    return html_escaped(value);
}

// Percent-encoding for a query's value: all but the unreserved characters.
std::string url_encoded(const std::string& value) {
    // Indexed by each half of a byte: the high four bits, then the low four.
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : value) {
        // Unsigned so that a byte above 0x7F gives a high half of 8 to F and not a sign-extended
        // index: byte 0xC3 becomes "%C3", and a space becomes "%20".
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
        }
    }
    return out;
}

// A link's address from its path and parameters (empty values left out),
// ready for an attribute.
std::string link(const std::string& path,
                 const std::vector<std::pair<std::string, std::string>>& parameters) {
    std::string out = path;
    char separator = '?';
    for (const auto& [name, value] : parameters) {
        // Leaving out empty values keeps page 1 and an empty filter out of the address: {{"q",
        // ""}, {"sort", "cpu_model"}} gives "/?sort=cpu_model".
        if (!value.empty()) {
            out += separator + name + "=" + url_encoded(value);
            // The separator turns to '&' only after a parameter has been written, so skipped
            // values never leave a stray '?' or '&'.
            separator = '&';
        }
    }
    // The whole address is escaped, not only the values, so the '&' between parameters can sit
    // inside an href attribute.
    return text(out);
}

std::string page_head(const std::string& title, const std::string& style = {}) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
           text(title) + "</title>\n<style>" + std::string(html_page_style) + fleet_style + style +
           "</style>\n</head>\n<body>\n";
}

const char* const page_end = "</body>\n</html>\n";

Answer html_answer(std::string body) {
    // The fourth field is the reason, which page_refusal fills with its line; a page that succeeds
    // leaves it empty.
    return {200, "text/html; charset=utf-8", std::move(body), {}};
}

// One badge for each kind mark_kinds finds in the marks; no marks give an empty cell.
std::string badges(const std::string& marks) {
    std::string out;
    for (const std::string& kind : mark_kinds(marks)) {
        out += "<span class=\"badge\">" + text(kind) + "</span>";
    }
    return out;
}

// Absent figures show as "-" in every numeric cell: rates to three decimals, totals to none.
std::string rate_text(const std::optional<double>& rate) {
    return rate ? fixed_text(*rate, 3) : "-";
}

std::string fps_text(const std::optional<double>& fps) {
    // A row is built on the spot so that fps is formatted as figure_text formats any fps row.
    return fps ? figure_text({RowKind::fps, "fps", "", 0}, *fps) : "-";
}

std::string total_text(const std::optional<double>& total) {
    return total ? fixed_text(*total, 0) : "-";
}

std::string last_seen_cell(const MachineRecord& machine, const std::string& now) {
    std::string out = text(shown_time(machine.last_seen));
    // Whether a machine is stale is judged against the `now` the caller passes, not the clock.
    if (is_stale(machine.last_seen, now)) {
        out += " <span class=\"badge stale\">stale</span>";
    }
    return out;
}

std::string machine_link(const MachineRecord& machine) {
    // The key is escaped inside the href as well as in the text.
    return "<a href=\"/machines/" + text(machine.key) + "\">" + text(machine_title(machine)) +
           "</a>";
}

// 1,234,567: counts are never negative.
std::string number_with_commas(int64_t value) {
    const std::string digits = std::to_string(value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit whose count of digits still to come, itself included, is
        // a multiple of three: for 1234567, before i=1 (6 left) and i=4 (3 left), giving
        // 1,234,567. The '-' check keeps -123 from becoming -,123.
        if (i > 0 && (digits.size() - i) % 3 == 0 && digits[i - 1] != '-') {
            out += ',';
        }
        out += digits[i];
    }
    return out;
}

// ---- the fleet ----

struct FleetColumn {
    // Compared with request.sort to find the current column, and sent back as sort= in its
    // heading's link.
    std::string sort;     // its name for sort=
    std::string heading;  // as HTML
    // Chooses the first order when the table switches to this column: numeric columns start
    // descending, names ascending.
    bool numeric;
};

std::string fleet_table(const ListRequest& request, const std::vector<FleetTest>& tests,
                        const MachinePage& page, const std::string& now) {
    // Eight fixed columns, then one for each fleet test, then fps; the cells of each row below are
    // written in this same order.
    std::vector<FleetColumn> columns = {
        {"label", "machine", false},
        {"cpu_model", "CPU", false},
        {"gl_renderer", "GPU renderer", false},
        {"logical_processors", "processors", true},
        {"memory_bytes", "memory", true},
        {"last_seen", "last seen", false},
        {"runs", "runs", true},
        {"total", "total", true},
    };
    for (const FleetTest& test : tests) {
        columns.push_back({test.test, text(test.test) + "<br>" + text(test.unit), true});
    }
    columns.push_back({"fps", "fps", true});
    std::string out = "<table class=\"fleet\"><tr>";
    for (const FleetColumn& column : columns) {
        // The column in use turns around; another starts with its figures'
        // highest or its names' first.
        const bool current = column.sort == request.sort;
        // For example, when the table is sorted ascending by label, the label heading links to
        // descending, the memory heading to descending and the CPU heading to ascending.
        const bool descending = current ? !request.descending : column.numeric;
        // The arrow shows the order in use now, which is the opposite of what the current column's
        // link asks for.
        const std::string arrow = current ? (request.descending ? " ▼" : " ▲") : "";
        // The filter text goes along with the new order, but no page number does, so each new
        // order starts on page 1.
        out += "<th><a href=\"" +
               link("/", {{"q", request.text},
                          {"sort", column.sort},
                          {"order", descending ? "desc" : "asc"}}) +
               "\">" + column.heading + arrow + "</a></th>";
    }
    // The marks column takes no sort link.
    out += "<th>marks</th></tr>\n";
    for (const MachineListing& listing : page.machines) {
        const MachineRecord& machine = listing.machine;
        out += "<tr><td>" + machine_link(machine) + "</td><td>" + text(machine.cpu_model) +
               "</td><td>" + text(machine.gl_renderer) + "</td><td class=\"number\">" +
               std::to_string(machine.logical_processors) + "</td><td class=\"number\">" +
               memory_text(static_cast<uint64_t>(machine.memory_bytes)) + "</td><td>" +
               last_seen_cell(machine, now) + "</td><td class=\"number\">" +
               std::to_string(machine.run_count) + "</td><td class=\"number\">" +
               total_text(machine.latest_total) + "</td>";
        // A test missing from the machine's latest run leaves its cell empty; a figure found
        // without a rate shows "-".
        for (const FleetTest& test : tests) {
            const auto figure =
                std::find_if(listing.latest.begin(), listing.latest.end(),
                             [&](const LatestFigure& f) { return f.test == test.test; });
            out += "<td class=\"number\">" +
                   (figure == listing.latest.end() ? std::string() : rate_text(figure->rate)) +
                   "</td>";
        }
        out += "<td class=\"number\">" + fps_text(machine.latest_fps) + "</td><td>" +
               badges(machine.latest_marks) + "</td></tr>\n";
    }
    return out + "</table>\n";
}

// First, previous, next and last, around "page 3 of 10".
std::string page_links(const std::string& path,
                       std::vector<std::pair<std::string, std::string>> parameters, int64_t page,
                       int64_t pages) {
    // One page or none (a total of 0 gives 0 pages) means no navigation at all.
    if (pages <= 1) {
        return {};
    }
    const auto to = [&](int64_t number, const char* label) {
        auto with = parameters;
        // Page 1 is sent as an empty value, which link drops, so the first page's address carries
        // no page=.
        with.emplace_back("page", number > 1 ? std::to_string(number) : std::string());
        return "<a href=\"" + link(path, with) + "\">" + label + "</a>";
    };
    std::string out = "<nav class=\"pages\">";
    // first and previous only after page 1, next and last only before the last page.
    if (page > 1) {
        out += to(1, "first") + to(page - 1, "previous");
    }
    out +=
        "<span>page " + number_with_commas(page) + " of " + number_with_commas(pages) + "</span>";
    if (page < pages) {
        out += to(page + 1, "next") + to(pages, "last");
    }
    return out + "</nav>\n";
}

// ---- a machine ----

std::string facts_table(const MachineRecord& machine, const std::string& now) {
    // Every value here is already HTML, escaped field by field; the OS version follows after a
    // comma only when it is known.
    const std::vector<std::pair<const char*, std::string>> rows = {
        {"key", text(machine.key)},
        {"label", text(machine.label)},
        {"machine id", text(machine.machine_id)},
        {"hardware id", text(machine.hardware_id)},
        {"CPU", text(machine.cpu_model)},
        {"processors", std::to_string(machine.logical_processors)},
        {"memory", memory_text(static_cast<uint64_t>(machine.memory_bytes))},
        {"OS",
         text(machine.os) + (machine.os_version.empty() ? "" : ", " + text(machine.os_version))},
        {"GPU renderer", text(machine.gl_renderer)},
        {"first seen", text(shown_time(machine.first_seen))},
        {"last seen", last_seen_cell(machine, now)},
        {"runs", std::to_string(machine.run_count)},
    };
    std::string out = "<table class=\"facts\">\n";
    for (const auto& [name, value] : rows) {
        out += "<tr><th>" + std::string(name) + "</th><td>" + value + "</td></tr>\n";
    }
    return out + "</table>\n";
}

std::string configurations_table(const std::vector<ConfigurationRecord>& configurations) {
    std::string out =
        "<table class=\"configurations\"><tr><th>configuration</th><th>hardware id</th>"
        "<th>first run</th></tr>\n";
    // Configurations are numbered from 1 by their position; the runs table on the machine page
    // numbers its hardware column the same way.
    for (size_t i = 0; i < configurations.size(); ++i) {
        const ConfigurationRecord& configuration = configurations[i];
        out += "<tr><td>" + std::to_string(i + 1) + "</td><td>" +
               text(configuration.hardware_id.empty() ? configuration.hardware_key + " (digest)"
                                                      : configuration.hardware_id) +
               "</td><td>" + text(shown_time(configuration.first_seen)) + "</td></tr>\n";
    }
    return out + "</table>\n";
}

std::string verdicts_table(const std::vector<LatestVerdict>& verdicts) {
    std::string out =
        "<table class=\"verdicts\"><tr><th>test</th><th>unit</th><th>latest run</th>"
        "<th>earlier runs</th><th>their median</th><th>change</th><th>verdict</th></tr>\n";
    for (const LatestVerdict& verdict : verdicts) {
        // An unknown verdict gets a note about how many earlier runs are needed instead of a
        // verdict.
        const bool judged = verdict.change.verdict != Verdict::unknown;
        const auto shown = [&](double value) {
            // Scores are shown as whole numbers; every other kind is shown as figure_text formats
            // its row.
            return verdict.row.kind == RowKind::score ? fixed_text(value, 0)
                                                      : figure_text(verdict.row, value);
        };
        out += "<tr><td>" + text(verdict.row.name) + "</td><td>" + text(verdict.row.unit) +
               "</td><td class=\"number\">" + (verdict.latest ? shown(*verdict.latest) : "-") +
               "</td><td class=\"number\">" + std::to_string(verdict.earlier.n) +
               "</td><td class=\"number\">" +
               (verdict.earlier.n > 0 ? shown(verdict.earlier.median) : "-") +
               "</td><td class=\"number\">" + change_text(verdict.change) + "</td><td>";
        if (judged) {
            out += "<span class=\"" + std::string(verdict_class(verdict.change.verdict)) + "\">" +
                   text(verdict_text(verdict.change)) + "</span>";
        } else {
            out += "<span class=\"note\">needs " + std::to_string(verdict_min_runs) +
                   " earlier runs on this hardware</span>";
        }
        out += "</td></tr>\n";
    }
    return out + "</table>\n";
}

std::string standing_cells(const PeerStanding& standing) {
    const std::optional<double> rank = percentile(standing);
    // Without a percentile, the count and median are hidden too, so the three cells are all "-".
    if (!rank) {
        return "<td class=\"number\">-</td><td class=\"number\">-</td><td "
               "class=\"number\">-</td>";
    }
    return "<td class=\"number\">" + number_with_commas(standing.count) +
           "</td><td class=\"number\">" + rate_text(standing.median) +
           "</td><td class=\"number\">" + fixed_text(*rank, 0) + "</td>";
}

std::string peers_table(const MachineRecord& machine, const std::vector<PeerRow>& peers,
                        const std::vector<FleetTest>& tests) {
    std::string out =
        "<table class=\"peers\"><tr><th rowspan=\"2\">test</th><th rowspan=\"2\">unit</th>"
        "<th rowspan=\"2\">rate</th><th colspan=\"3\">same CPU: " +
        (machine.cpu_model.empty() ? std::string("not known") : text(machine.cpu_model)) +
        "</th><th colspan=\"3\">the whole fleet</th></tr>\n<tr>"
        "<th>machines</th><th>median</th><th>percentile</th>"
        "<th>machines</th><th>median</th><th>percentile</th></tr>\n";
    // Rows come out in the order of `tests`; a peer row whose test is not in `tests` is not shown.
    std::vector<const PeerRow*> ordered;
    for (const FleetTest& test : tests) {
        for (const PeerRow& row : peers) {
            if (row.test == test.test) {
                ordered.push_back(&row);
            }
        }
    }
    for (const PeerRow* row : ordered) {
        out += "<tr><td>" + text(row->test) + "</td><td>" + text(row->unit) +
               "</td><td class=\"number\">" + rate_text(row->rate) + "</td>" +
               standing_cells(row->cpu) + standing_cells(row->fleet) + "</tr>\n";
    }
    return out + "</table>\n";
}

// Seconds since the epoch, as a double; a time that does not read gives 0.
double seconds_of(const std::string& store_time) {
    std::chrono::system_clock::time_point time;
    if (!read_iso_time(store_time, time)) {
        return 0;
    }
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

// A test's rate over time, with a dashed line where the hardware changed.
std::string history_chart(const TestChart& chart, const std::vector<std::string>& changes) {
    // Plot area in pixels: x from 56 to 476 and y from 10 to 160; the SVG is 492 wide and 184
    // high, leaving room for the labels.
    const double left = 56;
    const double width = 420;
    const double top = 10;
    const double height = 150;
    const double bottom = top + height;
    // Needs at least one point; the x scale runs from the time of the first point to the time of
    // the last.
    const double first = seconds_of(chart.points.front().run_time);
    const double last = seconds_of(chart.points.back().run_time);
    double highest = 0;
    for (const ChartPoint& point : chart.points) {
        highest = std::max(highest, point.rate);
    }
    // Ten per cent of headroom above the highest rate; with no rate above zero the scale is 1, so
    // y_of never divides by zero. For example, a highest rate of 40 gives a scale of 44, and a
    // rate of 22 is drawn at y = 160 - 22/44 * 150 = 85.
    highest = highest > 0 ? highest * 1.1 : 1;
    const auto x_of = [&](const std::string& time) {
        // A point halfway through the span sits at 56 + 210 = 266; when all points share one time,
        // every point is drawn there, at the centre.
        return last > first ? left + (seconds_of(time) - first) / (last - first) * width
                            : left + width / 2;
    };
    const auto y_of = [&](double rate) { return bottom - rate / highest * height; };
    const auto number = [](double value) { return fixed_text(value, 1); };
    std::string out = "<figure><figcaption>" + text(chart.test) + " (" + text(chart.unit) +
                      ")</figcaption><svg xmlns=\"http://www.w3.org/2000/svg\" class=\"history\" "
                      "width=\"" +
                      number(left + width + 16) + "\" height=\"" + number(bottom + 24) + "\">\n";
    out += "<path d=\"M" + number(left) + " " + number(top) + "V" + number(bottom) + "H" +
           number(left + width) + "\" stroke=\"#888\" fill=\"none\"/>";
    // The top label gives the scaled maximum, with two decimals when it is under 100.
    out += "<text x=\"" + number(left - 6) + "\" y=\"" + number(top + 8) +
           "\" text-anchor=\"end\">" + fixed_text(highest, highest >= 100 ? 0 : 2) +
           "</text><text x=\"" + number(left - 6) + "\" y=\"" + number(bottom) +
           "\" text-anchor=\"end\">0</text>";
    out += "<text x=\"" + number(left) + "\" y=\"" + number(bottom + 16) + "\">" +
           text(chart.points.front().run_time.substr(0, 10)) + "</text><text x=\"" +
           number(left + width) + "\" y=\"" + number(bottom + 16) + "\" text-anchor=\"end\">" +
           text(chart.points.back().run_time.substr(0, 10)) + "</text>\n";
    for (const std::string& change : changes) {
        // Store times are compared as strings, which matches their order in time for times of one
        // fixed format; changes outside the charted span are not drawn.
        if (change < chart.points.front().run_time || change > chart.points.back().run_time) {
            continue;
        }
        const std::string x = number(x_of(change));
        out += "<line class=\"hardware-change\" x1=\"" + x + "\" y1=\"" + number(top) + "\" x2=\"" +
               x + "\" y2=\"" + number(bottom) + "\"><title>new hardware from " +
               text(shown_time(change)) + "</title></line>";
    }
    std::string points;
    for (const ChartPoint& point : chart.points) {
        // The polyline takes "x,y" pairs separated by spaces, in the order of the points.
        points += number(x_of(point.run_time)) + "," + number(y_of(point.rate)) + " ";
    }
    out += "<polyline fill=\"none\" stroke-width=\"1.5\" stroke=\"" + std::string(line_colour) +
           "\" points=\"" + points + "\"/>\n";
    for (const ChartPoint& point : chart.points) {
        // Each point also gets a circle whose title shows its time and rate when hovered.
        out += "<circle r=\"2.5\" cx=\"" + number(x_of(point.run_time)) + "\" cy=\"" +
               number(y_of(point.rate)) + "\" fill=\"" + line_colour + "\"><title>" +
               text(shown_time(point.run_time)) + ": " + fixed_text(point.rate, 3) + " " +
               text(chart.unit) + "</title></circle>";
    }
    return out + "\n</svg></figure>\n";
}

}  // namespace

Answer page_refusal(int status, const std::string& line) {
    // The status doubles as the heading; the line is escaped on the page and goes unescaped into
    // the answer's reason.
    Answer answer{status, "text/html; charset=utf-8",
                  page_head("quickbench fleet") + "<h1>" + std::to_string(status) + "</h1>\n<p>" +
                      text(line) + "</p>\n<p><a href=\"/\">The fleet</a></p>\n" + page_end,
                  line};
    return answer;
}

Answer page_store_refusal(const StoreError& error) {
    // The page shows only a fixed line; the store's own message goes into the reason and not to
    // the visitor.
    Answer answer = page_refusal(503, "the store is unavailable: try again later");
    answer.reason = error.line;
    return answer;
}

Answer fleet_page(Store& store, const Parameters& parameters, const std::string& now) {
    std::vector<FleetTest> tests;
    FleetSummary summary;
    StoreError failure;
    // Tests are read first because read_list_request needs them to judge the sort names.
    if (!store.fleet_tests(tests, failure) || !store.summary(summary, failure)) {
        return page_store_refusal(failure);
    }
    ListRequest request;
    std::string error;
    if (!read_list_request(parameters, tests, false, request, error)) {
        return page_refusal(400, error);
    }
    // The page size is fixed whatever the request says: if fleet_page_rows were 50, page 3 would
    // read from offset 100.
    request.per_page = fleet_page_rows;
    request.query.limit = fleet_page_rows;
    request.query.offset = (request.page - 1) * fleet_page_rows;
    MachinePage page;
    if (!store.machines(request.query, page, failure)) {
        return page_store_refusal(failure);
    }
    std::string out = page_head("quickbench fleet");
    out += "<h1>quickbench fleet</h1>\n<p class=\"summary\">" +
           number_with_commas(summary.machines) + " machines, " +
           number_with_commas(summary.reports) + " reports" +
           (summary.last_received.empty()
                ? std::string(", nothing uploaded yet")
                : ", the last uploaded " + text(shown_time(summary.last_received))) +
           "</p>\n";
    out +=
        "<form class=\"filter\" method=\"get\" action=\"/\">"
        "<input type=\"search\" name=\"q\" value=\"" +
        text(request.text) +
        "\" placeholder=\"label, CPU or GPU\" aria-label=\"filter\">"
        "<input type=\"hidden\" name=\"sort\" value=\"" +
        text(request.sort) + "\"><input type=\"hidden\" name=\"order\" value=\"" +
        (request.descending ? "desc" : "asc") + "\"> <button type=\"submit\">Filter</button>" +
        (request.text.empty() ? std::string()
                              : " <a href=\"" +
                                    link("/", {{"sort", request.sort},
                                               {"order", request.descending ? "desc" : "asc"}}) +
                                    "\">show all</a>") +
        "</form>\n";
    // Division rounded up: 101 machines at 50 a page make 3 pages, and 0 machines make 0, in which
    // case page_links writes nothing.
    const int64_t pages = (page.total + fleet_page_rows - 1) / fleet_page_rows;
    std::string shown = number_with_commas(page.total) + " machines";
    if (!request.text.empty()) {
        shown += " with &ldquo;" + text(request.text) + "&rdquo; in their label, CPU or GPU";
    }
    // Sorting by a test's rate lists only machines whose latest run has that test, so the line
    // says as much.
    if (request.query.order == MachineOrder::rate) {
        shown += " whose latest run has " + text(request.sort);
    }
    out += "<p class=\"shown\">" + shown + ", by " + text(request.sort) +
           (request.descending ? " from the highest" : " from the lowest") + ".</p>\n";
    // Carried by every paging link so the filter and order survive; page_links adds the page
    // itself.
    const std::vector<std::pair<std::string, std::string>> kept = {
        {"q", request.text},
        {"sort", request.sort},
        {"order", request.descending ? "desc" : "asc"}};
    out += page_links("/", kept, request.page, pages);
    out += fleet_table(request, tests, page, now);
    out += page_links("/", kept, request.page, pages);
    out +=
        "<p class=\"note\">A machine is stale when it has sent nothing for 30 days. Rates of "
        "each machine's latest run; the marks say what bent its figures.</p>\n";
    return html_answer(out + page_end);
}

Answer machine_page(Store& store, const std::string& key, const Parameters& parameters,
                    const std::string& now) {
    std::string error;
    int64_t page_number = 1;
    // No parameter but page is allowed, and it must lie between 1 and a billion.
    if (!check_parameters(parameters, {"page"}, {}, error) ||
        !read_page_number(parameters, "page", 1, 1'000'000'000, page_number, error)) {
        return page_refusal(400, error);
    }
    std::optional<MachineRecord> found;
    StoreError failure;
    if (!store.machine(key, found, failure)) {
        return page_store_refusal(failure);
    }
    if (!found) {
        // The key goes into the line as given; page_refusal escapes it.
        return page_refusal(404, "no machine with the key " + key);
    }
    const MachineRecord& machine = *found;
    std::vector<FleetTest> tests;
    std::vector<ConfigurationRecord> configurations;
    std::vector<StoredRun> recent;
    std::vector<FigureRecord> figures;
    std::vector<PeerRow> peers;
    std::vector<StoredRun> listed;
    // Any failing read refuses the whole page with 503. Figures are read only when there are
    // recent runs, starting from the time of the last of them in the list.
    if (!store.fleet_tests(tests, failure) || !store.configurations(key, configurations, failure) ||
        !store.runs(key, 0, chart_runs, recent, failure) ||
        (!recent.empty() && !store.figures(key, recent.back().run_time, figures, failure)) ||
        !store.peers(key, peers, failure) ||
        !store.runs(key, (page_number - 1) * machine_page_runs, machine_page_runs, listed,
                    failure)) {
        return page_store_refusal(failure);
    }
    // Tests the fleet's latest runs no longer have still have their charts.
    for (const FigureRecord& figure : figures) {
        if (std::none_of(tests.begin(), tests.end(),
                         [&](const FleetTest& test) { return test.test == figure.test; })) {
            // Added with 0 as the third field so that the verdicts and charts still cover these
            // tests.
            tests.push_back({figure.test, figure.unit, 0});
        }
    }
    // Each run's comparison with the document before it: the next run in
    // the list, unless it is of the same document or past the page.
    std::vector<std::string> before(listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
        size_t j = i + 1;
        // Runs of one document are next to each other, so they are skipped to reach a different
        // one. For reports A, A, B, the first two get B; the last run on the page gets its earlier
        // document from document_before.
        while (j < listed.size() && listed[j].report == listed[i].report) {
            ++j;
        }
        if (j < listed.size()) {
            before[i] = listed[j].report;
        } else if (!store.document_before(key, listed[i], before[i], failure)) {
            return page_store_refusal(failure);
        }
    }

    const std::string title = machine_title(machine);
    std::string out = page_head(title + " - quickbench fleet");
    out += "<p><a href=\"/\">&larr; the fleet</a></p>\n<h1>" + text(title) +
           " <span class=\"machine\">" + text(machine.key) + "</span></h1>\n";
    out += facts_table(machine, now);
    out += "<h2>Hardware configurations</h2>\n" + configurations_table(configurations);

    out += "<h2>The latest run against its history</h2>\n" +
           verdicts_table(latest_verdicts(recent, figures, tests));
    out +=
        "<p class=\"rule\">The latest run against the median of the earlier runs on the same "
        "hardware (among the " +
        std::to_string(chart_runs) +
        " latest); the noise is twice their coefficient of variation, so that a change within "
        "it is the same.</p>\n";

    out += "<h2>Among its peers</h2>\n" + peers_table(machine, peers, tests);
    out +=
        "<p class=\"rule\">Each latest rate against the latest runs of the machines with the "
        "same CPU model and of the whole fleet, this one among them: the percentile is the "
        "share of them with a lower rate, those level with it counted as half.</p>\n";

    out += "<h2>Rates over time</h2>\n";
    const std::vector<std::string> changes = hardware_changes(recent);
    out += "<p class=\"note\">The " + std::to_string(recent.size()) +
           " latest runs; a dashed line where the hardware changed.</p>\n<div class=\"charts\">\n";
    for (const TestChart& chart : test_charts(figures, tests)) {
        out += history_chart(chart, changes);
    }
    out += "</div>\n";

    out += "<h2>Runs</h2>\n";
    // Division rounded up, over all of the machine's runs and not only this page's.
    const int64_t pages = (machine.run_count + machine_page_runs - 1) / machine_page_runs;
    const std::string path = "/machines/" + machine.key;
    out += page_links(path, {}, page_number, pages);
    out +=
        "<table class=\"runs\"><tr><th>started (UTC)</th><th>document</th><th>run</th>"
        "<th>hardware</th><th>total</th><th>fps</th><th>marks</th><th>compare</th></tr>\n";
    for (size_t i = 0; i < listed.size(); ++i) {
        const StoredRun& run = listed[i];
        // The run's hardware number is its configuration's position plus one, as in
        // configurations_table; "-" when no configuration matches.
        const auto configuration = std::find_if(
            configurations.begin(), configurations.end(),
            [&](const ConfigurationRecord& c) { return c.hardware_key == run.hardware_key; });
        out += "<tr><td>" + text(shown_time(run.run_time)) + "</td><td><a href=\"" +
               link("/api/v1/reports/" + run.report, {}) + "\">" + text(run.report) +
               "</a></td><td class=\"number\">" + std::to_string(run.run + 1) +
               "</td><td class=\"number\">" +
               (configuration == configurations.end()
                    ? std::string("-")
                    : std::to_string(configuration - configurations.begin() + 1)) +
               "</td><td class=\"number\">" + total_text(run.total) + "</td><td class=\"number\">" +
               fps_text(run.fps) + "</td><td>" + badges(run.marks) + "</td><td>";
        if (!before[i].empty()) {
            // The earlier document is the base and this run's document is compared with it.
            out += "<a href=\"" + link("/compare", {{"base", before[i]}, {"with", run.report}}) +
                   "\">with the one before</a>";
        }
        out += "</td></tr>\n";
    }
    out += "</table>\n" + page_links(path, {}, page_number, pages);
    return html_answer(out + page_end);
}

Answer compare_page(Store& store, const Parameters& parameters) {
    std::string error;
    // Only base and with are allowed; with may appear several times and is read through
    // equal_range.
    if (!check_parameters(parameters, {"base", "with"}, {"with"}, error)) {
        return page_refusal(400, error);
    }
    if (parameters.count("base") == 0) {
        return page_refusal(400, "base is missing: /compare?base=ID&with=ID");
    }
    std::vector<std::string> ids = {parameter(parameters, "base")};
    const auto with = parameters.equal_range("with");
    for (auto at = with.first; at != with.second; ++at) {
        ids.push_back(at->second);
    }
    // The base counts toward the limit.
    if (ids.size() > max_compared) {
        return page_refusal(
            400, "at most " + std::to_string(max_compared) + " documents on one comparison");
    }
    std::vector<Document> documents;
    for (const std::string& given : ids) {
        // Lowercased before it is checked: an id must be 1 to 64 characters of hex digits and '-'.
        const std::string id = ascii_lowercase(given);
        std::optional<StoredReport> found;
        StoreError failure;
        if (id.empty() || id.size() > 64 ||
            id.find_first_not_of("0123456789abcdef-") != std::string::npos) {
            return page_refusal(400, "\"" + given + "\" is not a document's id");
        }
        if (!store.report(id, found, failure)) {
            return page_store_refusal(failure);
        }
        if (!found) {
            return page_refusal(404, "no document with the id " + id);
        }
        Document document;
        if (!parse_document(found->document, document, error)) {
            // A stored document that no longer parses gives 500, with the parser's error only in
            // the reason.
            Answer answer = page_refusal(500, "the document " + id + " no longer reads");
            answer.reason += ": " + error;
            return answer;
        }
        // Each document is named by its id, so the comparison labels it that way.
        document.name = id;
        documents.push_back(std::move(document));
    }
    return html_answer(html_page(documents));
}
