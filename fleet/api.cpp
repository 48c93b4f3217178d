/*
 * Answers the fleet service's JSON API: a page of machines, one machine with its hardware
 * configurations and per-test statistics, a machine's reports page by page, and a CSV export
 * handed out in pieces. Each handler first checks its query parameters and refuses with 400 on an
 * error, then reads from the Store. Any store failure becomes a 503 through store_refusal. Bodies
 * are built as key-ordered JSON and sent through json_answer. Handlers for one machine go through
 * find_machine, which checks the key's form before it asks the store. CsvExport keeps a cursor and
 * a header flag across calls to next: the first call writes only the header, and each later call
 * appends one batch of rows until the cursor reports finished.
 */
#include "fleet/api.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "fleet/intake.h"
#include "report/identity.h"
#include "results/views.h"

namespace {

// Keys in the order they are written, for people who read the answers.
using Json = nlohmann::ordered_json;

// The answer is always status 200 with its reason left empty, and json_refusal overwrites both.
// The dump is compact (-1, no indent), and non-ASCII is written as is. With the default strict
// handler, nlohmann's dump would throw on invalid UTF-8 instead of replacing it.
Answer json_answer(const Json& body) {
    // Texts from documents are UTF-8 already; anything else is replaced.
    return {200,
            "application/json",
            body.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n",
            {}};
}

// An empty text is sent as JSON null rather than "", so a reader can tell an unknown field by null
// alone.
Json text_or_null(const std::string& text) {
    return text.empty() ? Json() : Json(text);
}

// An absent optional is sent as null, while a present 0 stays 0.
Json number_or_null(const std::optional<double>& value) {
    return value ? Json(*value) : Json();
}

// The stored marks text is sent as the array of kinds that mark_kinds reads out of it.
Json kinds_json(const std::string& marks) {
    return Json(mark_kinds(marks));
}

// The latest figures go out in the order of the vector passed in, so callers sort them with
// in_tests_order first. Each rate and each nullable text becomes null when it is missing.
Json machine_json(const MachineRecord& machine, const std::vector<LatestFigure>& latest) {
    Json tests = Json::array();
    for (const LatestFigure& figure : latest) {
        tests.push_back({{"test", figure.test},
                         {"unit", figure.unit},
                         {"rate", number_or_null(figure.rate)},
                         {"marks", kinds_json(figure.marks)}});
    }
    return {{"key", machine.key},
            {"label", text_or_null(machine.label)},
            {"machine_id", text_or_null(machine.machine_id)},
            {"hardware_id", text_or_null(machine.hardware_id)},
            {"cpu_model", text_or_null(machine.cpu_model)},
            {"gl_renderer", text_or_null(machine.gl_renderer)},
            {"logical_processors", machine.logical_processors},
            {"memory_bytes", machine.memory_bytes},
            {"os", text_or_null(machine.os)},
            {"os_version", text_or_null(machine.os_version)},
            {"first_seen", machine.first_seen},
            {"last_seen", machine.last_seen},
            {"runs", machine.run_count},
            {"latest",
             {{"report", machine.latest_report},
              {"run", machine.latest_run},
              {"run_time", machine.latest_run_time},
              {"fps", number_or_null(machine.latest_fps)},
              {"total", number_or_null(machine.latest_total)},
              {"marks", kinds_json(machine.latest_marks)},
              {"tests", tests}}}};
}

// cv is null when spread_of could not work it out (cv_known false). The other five fields are
// always written.
Json spread_json(const Spread& spread) {
    return {{"runs", spread.n},    {"median", spread.median},
            {"mean", spread.mean}, {"min", spread.min},
            {"max", spread.max},   {"cv", spread.cv_known ? Json(spread.cv) : Json()}};
}

// The machine the path names, or the answer that says why there is none.
bool find_machine(Store& store, const std::string& key, std::optional<MachineRecord>& machine,
                  Answer& refusal) {
    // There are three outcomes before success: a malformed key gives 404 without touching the
    // store, a store failure gives 503, and a well-formed key with no machine gives 404.
    StoreError failure;
    if (!is_identity_digest(key)) {
        refusal = json_refusal(
            404, "no machine with the key " + key + " (a key is 32 lowercase hexadecimal digits)");
        return false;
    }
    if (!store.machine(key, machine, failure)) {
        refusal = store_refusal(failure);
        return false;
    }
    if (!machine) {
        refusal = json_refusal(404, "no machine with the key " + key);
        return false;
    }
    return true;
}

}  // namespace

// The line serves twice: as the body's "error" text, and as the reason kept with the answer.
Answer json_refusal(int status, const std::string& line) {
    Answer answer = json_answer(Json{{"error", line}});
    answer.status = status;
    answer.reason = line;
    return answer;
}

// The status is 503 because the request itself may be fine. Only the reason differs from
// json_refusal, so logs keep the store's text while the body stays generic.
Answer store_refusal(const StoreError& error) {
    // The reader hears a plain line; the log has the store's own.
    Answer answer = json_refusal(503, "the store is unavailable: try again later");
    answer.reason = error.line;
    return answer;
}

// The fleet's tests are fetched before the request is read, because read_list_request takes them.
// The echoed "q", "sort", "order", "page" and "per_page" fields show the request as it was read,
// with its defaults filled in.
Answer api_machines(Store& store, const Parameters& parameters) {
    std::vector<FleetTest> tests;
    StoreError failure;
    if (!store.fleet_tests(tests, failure)) {
        return store_refusal(failure);
    }
    ListRequest request;
    std::string error;
    if (!read_list_request(parameters, tests, true, request, error)) {
        return json_refusal(400, error);
    }
    MachinePage page;
    if (!store.machines(request.query, page, failure)) {
        return store_refusal(failure);
    }
    Json machines = Json::array();
    for (MachineListing& listing : page.machines) {
        // Each machine's latest figures are put into the fleet's test order before they are
        // written.
        in_tests_order(listing.latest, tests);
        machines.push_back(machine_json(listing.machine, listing.latest));
    }
    return json_answer({{"q", request.text},
                        {"sort", request.sort},
                        {"order", request.descending ? "desc" : "asc"},
                        {"page", request.page},
                        {"per_page", request.per_page},
                        {"total", page.total},
                        {"machines", machines}});
}

// This endpoint takes no parameters, so any parameter at all is refused with 400 by
// check_parameters.
Answer api_machine(Store& store, const std::string& key, const Parameters& parameters) {
    std::string error;
    if (!check_parameters(parameters, {}, {}, error)) {
        return json_refusal(400, error);
    }
    std::optional<MachineRecord> machine;
    Answer refusal;
    if (!find_machine(store, key, machine, refusal)) {
        return refusal;
    }
    std::vector<LatestFigure> latest;
    std::vector<ConfigurationRecord> configurations;
    std::vector<FigureRecord> figures;
    std::vector<StoredRun> runs;
    std::vector<FleetTest> tests;
    StoreError failure;
    // The five reads are chained with ||, so the first failure stops the rest and its StoreError
    // is the one reported. Runs are asked from offset 0 for run_count of them, which means all the
    // machine's runs.
    if (!store.latest_figures(key, latest, failure) ||
        !store.configurations(key, configurations, failure) ||
        !store.figures(key, "", figures, failure) ||
        !store.runs(key, 0, machine->run_count, runs, failure) ||
        !store.fleet_tests(tests, failure)) {
        return store_refusal(failure);
    }
    in_tests_order(latest, tests);
    Json hardware = Json::array();
    for (const ConfigurationRecord& configuration : configurations) {
        hardware.push_back({{"hardware_key", configuration.hardware_key},
                            {"hardware_id", text_or_null(configuration.hardware_id)},
                            {"first_seen", configuration.first_seen}});
    }
    // Every test the machine ran: the fleet's in their order, then any
    // other by name.
    std::map<std::string, std::pair<std::string, std::vector<double>>> values;
    for (const FigureRecord& figure : figures) {
        // operator[] creates the test's entry on first sight. The unit is overwritten by every
        // figure, so the last figure's unit is kept. A test whose figures all lack a rate still
        // gets an entry, with an empty list.
        auto& [unit, rates] = values[figure.test];
        unit = figure.unit;
        if (figure.rate) {
            rates.push_back(*figure.rate);
        }
    }
    std::vector<std::string> order;
    for (const FleetTest& test : tests) {
        if (values.count(test.test) > 0) {
            order.push_back(test.test);
        }
    }
    // The map iterates in ascending name order, so tests the fleet does not list follow the
    // fleet's tests alphabetically.
    for (const auto& [test, unused] : values) {
        if (std::find(order.begin(), order.end(), test) == order.end()) {
            order.push_back(test);
        }
    }
    Json statistics = Json::array();
    for (const std::string& test : order) {
        Json entry = {{"test", test}, {"unit", values[test].first}};
        entry.update(spread_json(spread_of(values[test].second)));
        statistics.push_back(entry);
    }
    std::vector<double> fps;
    std::vector<double> totals;
    for (const StoredRun& run : runs) {
        if (run.fps) {
            fps.push_back(*run.fps);
        }
        if (run.total) {
            totals.push_back(*run.total);
        }
    }
    // Frame rate and total come from the runs, not the figures. Each gets a statistics entry only
    // when at least one run has it, unlike tests, which always get one.
    for (const auto& [name, unit, list] :
         {std::tuple{"fps", "frames per second", &fps}, std::tuple{"total", "score", &totals}}) {
        if (!list->empty()) {
            Json entry = {{"test", name}, {"unit", unit}};
            entry.update(spread_json(spread_of(*list)));
            statistics.push_back(entry);
        }
    }
    return json_answer({{"machine", machine_json(*machine, latest)},
                        {"configurations", hardware},
                        {"statistics", statistics}});
}

Answer api_machine_reports(Store& store, const std::string& key, const Parameters& parameters) {
    std::string error;
    int64_t page = 1;
    int64_t per_page = default_per_page;
    // Page numbers are read only after check_parameters has refused any unknown parameter. Either
    // failure answers 400.
    if (!check_parameters(parameters, {"page", "per_page"}, {}, error) ||
        !read_page_number(parameters, "page", 1, 1'000'000'000, page, error) ||
        !read_page_number(parameters, "per_page", default_per_page, max_per_page, per_page,
                          error)) {
        return json_refusal(400, error);
    }
    std::optional<MachineRecord> machine;
    Answer refusal;
    if (!find_machine(store, key, machine, refusal)) {
        return refusal;
    }
    std::vector<ReportRecord> reports;
    int64_t total = 0;
    StoreError failure;
    // The offset counts whole pages: for example, page 3 with 50 per page skips 100 reports. total
    // is the machine's full report count and does not depend on the page.
    if (!store.machine_reports(key, (page - 1) * per_page, per_page, reports, total, failure)) {
        return store_refusal(failure);
    }
    Json list = Json::array();
    for (const ReportRecord& report : reports) {
        list.push_back({{"id", report.id},
                        {"kind", report.kind},
                        {"run_time", report.run_time},
                        {"received", report.received},
                        {"hardware_key", report.hardware_key},
                        {"size", report.size},
                        {"sha256", report.sha256},
                        {"url", "/api/v1/reports/" + report.id}});
    }
    return json_answer({{"machine", key},
                        {"page", page},
                        {"per_page", per_page},
                        {"total", total},
                        {"reports", list}});
}

// The query is reset before it is filled, so a failed read leaves no values from an earlier use.
bool read_export_query(const Parameters& parameters, ExportQuery& query, std::string& error) {
    if (!check_parameters(parameters, {"machine", "since"}, {}, error)) {
        return false;
    }
    query = ExportQuery{};
    query.machine_key = parameter(parameters, "machine");
    // The key is checked only when "machine" is given, so leaving it out is accepted.
    if (parameters.count("machine") > 0 && !is_identity_digest(query.machine_key)) {
        error =
            "machine=" + query.machine_key + ": a machine's key, 32 lowercase hexadecimal digits";
        return false;
    }
    if (parameters.count("since") > 0) {
        const std::string since = parameter(parameters, "since");
        // A day alone is its first moment in UTC.
        const std::string time = since.size() == 10 ? since + "T00:00:00Z" : since;
        std::chrono::system_clock::time_point at;
        if (!read_iso_time(time, at)) {
            error = "since=" + since +
                    ": a day (2026-12-01) or a time with its offset (2026-12-01T09:00:00+08:00)";
            return false;
        }
        // The time is stored in the store's own text form, so the export compares like with like.
        query.since = store_time_text(at);
    }
    return true;
}

CsvExport::CsvExport(Store& store, ExportQuery query) : store_(store), query_(std::move(query)) {}

// The first call appends only the header line and returns, leaving the store untouched. Once the
// cursor is finished, a call returns true and appends nothing. A false return leaves the error in
// error.
bool CsvExport::next(std::string& out, StoreError& error) {
    if (!header_sent_) {
        std::vector<std::string> header = csv_header();
        header.push_back("machine");
        out += csv_line(header);
        header_sent_ = true;
        return true;
    }
    if (cursor_.finished) {
        return true;
    }
    if (!store_.export_rows(query_, cursor_, export_batch_runs, rows_, error)) {
        return false;
    }
    // One Run a run of the batch, for the row code quickbench-results csv
    // makes its rows with.
    Run run;
    // run_of points into rows_ and is reset on every call, so each batch starts a fresh Run from
    // its first row.
    const ExportRow* run_of = nullptr;
    TestFigures test;
    for (const ExportRow& row : rows_) {
        // Consecutive rows with the same run number, report and machine share one Run. A change in
        // any of the three starts a new one, so the machine fields are copied once per run rather
        // than once per row.
        if (run_of == nullptr || row.run != run_of->run || row.report != run_of->report ||
            row.machine_key != run_of->machine_key) {
            run.report_id = row.run_id;
            run.started = row.started;
            run.machine.cpu_model = row.cpu_model;
            run.machine.machine_id = row.machine_id;
            run.machine.hardware_id = row.hardware_id;
            run.machine.label = row.label;
            run_of = &row;
        }
        test.name = row.test;
        test.unit = row.unit;
        test.ms = row.ms;
        test.monotonic_ms = row.monotonic_ms;
        test.rate = row.rate;
        // The stored run number is passed one higher, so a stored 0 is numbered 1 in the CSV. The
        // machine key is appended after the usual fields, matching the header's extra "machine"
        // column.
        std::vector<std::string> fields =
            csv_row(row.report, static_cast<size_t>(row.run) + 1, run, test, row.marks);
        fields.push_back(row.machine_key);
        out += csv_line(fields);
    }
    return true;
}
