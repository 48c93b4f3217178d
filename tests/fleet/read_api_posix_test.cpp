// The real collector's read API and pages as a client meets them: who may
// read, each wrong parameter's status and line, the headers every answer
// carries, lists a page at a time, a machine with its configurations and
// documents, and the export as a stream.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "collector_process.h"
#include "fleet/store.h"
#include "fleet_documents.h"
#include "load_client.h"
#include "temp_directory.h"
#include "test_stores.h"

namespace {

using Json = nlohmann::json;

// A collector on a fresh store, holding `count` documents of `machines`
// machines, with an upload and a read token.
struct ReadFixture : FreshCollector {
    // Builds the collector through FreshCollector and uploads every generated document with four
    // clients; a failure to start or any refused upload is recorded in started, not thrown, so
    // each test can assert on it and print the collector's log.
    explicit ReadFixture(StoreKind kind, size_t count = 40, size_t machines = 6)
        : FreshCollector(kind), documents(fleet_documents(count, machines, 31)) {
        // When the collector never came up there is nothing to upload to, so the constructor
        // returns with started false.
        started = collector.started();
        if (!started) {
            return;
        }
        LoadSettings settings;
        settings.url = collector.url();
        settings.token = upload_token;
        settings.clients = 4;
        for (const UploadAnswer& answer : upload_all(settings, documents)) {
            // Stays true only if every upload answered 201; a 200 for a document already stored
            // would also count as a failure here.
            started = started && answer.status == 201;
        }
    }
    // An empty authorization sends no Authorization header at all, which is how the cases without
    // a token are made; each request is a single GET with Connection: close.
    RawAnswer get(const std::string& path, const std::string& authorization) const {
        std::vector<std::string> headers = {"Connection: close"};
        if (!authorization.empty()) {
            headers.push_back("Authorization: " + authorization);
        }
        return http_exchange(collector.port(), http_request("GET", path, headers, ""));
    }
    // The usual way in for the read tests: the fixture's read token as a Bearer header.
    RawAnswer read(const std::string& path) const { return get(path, "Bearer " + read_token); }

    // Filled in the initializer list, before the constructor body uploads it; tests take ids from
    // it and recount runs and figures from its texts.
    std::vector<FleetDocument> documents;
    bool started = false;
};

// Standard base64 with '=' padding, enough to build Basic credentials; e.g. "M" gives bits
// 0x4D0000, indexes 19 and 16, so "TQ==".
std::string base64(const std::string& text) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each pass takes up to three bytes into a 24-bit group; a short final group writes '=' for
    // each byte it lacks.
    for (size_t i = 0; i < text.size(); i += 3) {
        uint32_t bits = static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << 16;
        if (i + 1 < text.size()) {
            bits |= static_cast<uint32_t>(static_cast<unsigned char>(text[i + 1])) << 8;
        }
        if (i + 2 < text.size()) {
            bits |= static_cast<unsigned char>(text[i + 2]);
        }
        out += alphabet[bits >> 18 & 63];
        out += alphabet[bits >> 12 & 63];
        out += i + 1 < text.size() ? alphabet[bits >> 6 & 63] : '=';
        out += i + 2 < text.size() ? alphabet[bits & 63] : '=';
    }
    return out;
}

// The header must fill a whole line between CRLFs, so a longer value or a header on the status
// line does not count.
bool has_header(const RawAnswer& answer, const std::string& header) {
    return answer.headers.find("\r\n" + header + "\r\n") != std::string::npos;
}

// Yields the text a case's line is searched in: an HTML page's whole body, or the "error" member
// of a JSON body; a body that is JSON but lacks "error" gives an empty string, so any expected
// line then fails to be found.
std::string error_of(const RawAnswer& answer) {
    if (answer.headers.find("Content-Type: text/html") != std::string::npos) {
        return answer.body;  // a page: the line is in it, escaped
    }
    // Parsing without exceptions turns a body that is not JSON into a discarded value, which is
    // not an object and takes the "(not JSON" branch.
    const Json body = Json::parse(answer.body, nullptr, false);
    return body.is_object() ? body.value("error", std::string())
                            : "(not JSON: " + answer.body + ")";
}

// Each case against a collector on a SQLite file and on a PostgreSQL
// database.
class ReadApi : public testing::TestWithParam<StoreKind> {};

// Walks a table of requests, each with its label, path, authorization, status and a part of its
// error line, then checks the authentication challenges and the ten-document limit of a
// comparison.
TEST_P(ReadApi, ReadersNeedAReadTokenAndEachWrongParameterIsRefusedWithItsLine) {
    ReadFixture fixture(GetParam());
    ASSERT_TRUE(fixture.started) << fixture.collector.log();
    const std::string bearer = "Bearer " + fixture.read_token;
    // Has the shape of a key (32 lowercase hexadecimal digits) but matches no stored machine, so
    // it reaches the 404 paths instead of the 400 ones.
    const std::string unknown = std::string(32, '0');
    const struct {
        const char* label;
        std::string path;
        std::string authorization;
        int status;
        std::string line;  // a part of the error's line; empty for a success
    } cases[] = {
        {"no token", "/api/v1/machines", "", 401, "no valid token"},
        {"an upload token", "/api/v1/machines", "Bearer " + fixture.upload_token, 403,
         "token office has the scope upload, and this needs read"},
        {"a read token", "/api/v1/machines", bearer, 200, ""},
        {"a read token as Basic's password", "/api/v1/machines",
         "Basic " + base64("anyone:" + fixture.read_token), 200, ""},
        {"a page without a token", "/", "", 401, "need a read token: give it as the password"},
        {"a page with Basic", "/", "Basic " + base64("admin:" + fixture.read_token), 200, ""},
        {"an unknown parameter", "/api/v1/machines?colour=red", bearer, 400,
         "unknown parameter colour (this takes q, sort, order, page, per_page)"},
        {"a parameter twice", "/api/v1/machines?sort=runs&sort=total", bearer, 400,
         "the parameter sort is given more than once"},
        {"no such column", "/api/v1/machines?sort=weight", bearer, 400,
         "sort=weight is not a column: label, cpu_model, gl_renderer, logical_processors, "
         "memory_bytes, last_seen, runs, total, fps, cpu, memory_read, disk_read"},
        {"a wrong order", "/api/v1/machines?order=up", bearer, 400, "order=up: asc or desc"},
        {"page 0", "/api/v1/machines?page=0", bearer, 400,
         "page=0: a whole number from 1 to 1000000000"},
        {"a page that is no number", "/api/v1/machines?page=2x", bearer, 400,
         "page=2x: a whole number"},
        {"a page beyond any", "/api/v1/machines?page=99999999999", bearer, 400,
         "page=99999999999: a whole number"},
        {"501 a page", "/api/v1/machines?per_page=501", bearer, 400,
         "per_page=501: a whole number from 1 to 500"},
        {"a long filter", "/api/v1/machines?q=" + std::string(201, 'x'), bearer, 400,
         "q is longer than 200 bytes"},
        {"a page past the end", "/api/v1/machines?page=9", bearer, 200, ""},
        {"not a key", "/api/v1/machines/lab-pc", bearer, 404,
         "no machine with the key lab-pc (a key is 32 lowercase hexadecimal digits)"},
        {"no such machine", "/api/v1/machines/" + unknown, bearer, 404,
         "no machine with the key " + unknown},
        {"a machine with a parameter", "/api/v1/machines/" + unknown + "?page=2", bearer, 400,
         "unknown parameter page"},
        {"documents of no machine", "/api/v1/machines/" + unknown + "/reports", bearer, 404,
         "no machine with the key"},
        {"documents, 0 a page", "/api/v1/machines/" + unknown + "/reports?per_page=0", bearer, 400,
         "per_page=0: a whole number from 1 to 500"},
        {"an export since no time", "/api/v1/export.csv?since=yesterday", bearer, 400,
         "since=yesterday: a day (2026-12-01) or a time with its offset"},
        {"an export of no key", "/api/v1/export.csv?machine=lab", bearer, 400,
         "machine=lab: a machine's key, 32 lowercase hexadecimal digits"},
        {"an export of no machine", "/api/v1/export.csv?machine=" + unknown, bearer, 404,
         "no machine with the key"},
        {"an export without a token", "/api/v1/export.csv", "", 401, "no valid token"},
        {"a page of no machine", "/machines/" + unknown, bearer, 404,
         "no machine with the key " + unknown},
        {"a comparison without its base", "/compare?with=" + fixture.documents[0].id, bearer, 400,
         "base is missing: /compare?base=ID&amp;with=ID"},
        {"a comparison of no id", "/compare?base=%3Cb%3E", bearer, 400,
         "&quot;&lt;b&gt;&quot; is not a document&#39;s id"},
        {"a comparison of no document", "/compare?base=" + unknown, bearer, 404,
         "no document with the id " + unknown},
    };
    // Every case runs against the same collector and store; none of them changes what is stored.
    for (const auto& c : cases) {
        const RawAnswer answer = fixture.get(c.path, c.authorization);
        EXPECT_EQ(answer.status, c.status) << c.label << "\n" << answer.headers << answer.body;
        // Successes carry an empty line, so only refusals have their error text looked into.
        if (c.status != 200 && !c.line.empty()) {
            EXPECT_NE(error_of(answer).find(c.line), std::string::npos)
                << c.label << ": " << error_of(answer);
        }
        // Every answer, page or not, forbids scripts and sniffing.
        EXPECT_TRUE(has_header(answer,
                               "Content-Security-Policy: default-src 'none'; "
                               "style-src 'unsafe-inline'; img-src data:"))
            << c.label << "\n"
            << answer.headers;
        // Checked on every answer, refusals and 401s included.
        EXPECT_TRUE(has_header(answer, "X-Content-Type-Options: nosniff")) << c.label;
    }
    // A browser is asked for a user name and password; an API client for
    // its bearer token.
    EXPECT_TRUE(
        has_header(fixture.get("/", ""),
                   "WWW-Authenticate: Basic realm=\"quickbench-fleet\", charset=\"UTF-8\""));
    // The API's challenge has to be exactly "Bearer" on its own line, unlike the page's Basic
    // challenge with its realm.
    EXPECT_TRUE(has_header(fixture.get("/api/v1/machines", ""), "WWW-Authenticate: Bearer"));
    // Ten documents at most on one comparison.
    std::string eleven = "/compare?base=" + fixture.documents[0].id;
    // A base and ten withs make eleven documents, one more than a comparison may hold; this needs
    // at least eleven uploaded documents.
    for (size_t i = 1; i <= 10; ++i) {
        eleven += "&with=" + fixture.documents[i].id;
    }
    EXPECT_EQ(fixture.read(eleven).status, 400);
    // Dropping the last &with leaves ten documents, which is accepted.
    EXPECT_EQ(fixture.read(eleven.substr(0, eleven.rfind("&with="))).status, 200);
    EXPECT_EQ(fixture.collector.stop(), 0) << fixture.collector.log();
}

// Recounts each machine's documents, runs, figures and hardware from the uploaded texts, then
// checks the machine list, one machine's details, its reports and the CSV export against those
// counts.
TEST_P(ReadApi, GivesTheFleetAPageAtATimeAndEachMachineWithItsHistory) {
    ReadFixture fixture(GetParam(), 40, 6);
    ASSERT_TRUE(fixture.started) << fixture.collector.log();
    // Each machine's documents and runs, from the documents themselves.
    std::map<std::string, std::set<std::string>> documents_of;
    std::map<std::string, size_t> runs_of;
    std::map<std::string, size_t> figures_of;
    std::map<std::string, std::set<std::string>> hardware_of;
    for (const FleetDocument& document : fixture.documents) {
        const Json json = Json::parse(document.text);
        const std::string key = json["system"]["machine_id"];
        documents_of[key].insert(document.id);
        // A document with "runs" holds several runs; one without is treated as a single run,
        // itself.
        for (const Json& run : json.contains("runs") ? json["runs"] : Json::array({json})) {
            ++runs_of[key];
            // A figure is one test result of a run, plain or extra; the export is expected to hold
            // one CSV row per figure.
            figures_of[key] += run["tests"].size() + run.value("extra_tests", Json::array()).size();
        }
        hardware_of[key].insert(json["system"]["hardware_id"].get<std::string>());
    }

    // Two pages of four by the total, highest first: every machine once.
    std::vector<std::string> keys;
    // Six machines at four a page: page 1 holds four, page 2 two, page 3 none, so keys ends with
    // exactly six entries.
    for (const int page : {1, 2, 3}) {
        const RawAnswer answer = fixture.read(
            "/api/v1/machines?sort=total&order=desc&per_page=4&page=" + std::to_string(page));
        ASSERT_EQ(answer.status, 200) << answer.body;
        const Json body = Json::parse(answer.body);
        // total is the count of all machines, not of those on the page.
        EXPECT_EQ(body["total"], 6);
        EXPECT_EQ(body["page"], page);
        // Reset for each page, so descending order is checked within a page only.
        double last_total = 1e300;
        for (const Json& machine : body["machines"]) {
            keys.push_back(machine["key"]);
            EXPECT_EQ(machine["runs"], runs_of[machine["key"]]);
            // A machine without a total comes last.
            const Json& latest_total = machine["latest"]["total"];
            // A missing total counts as -1, so it must come after the machines whose totals are
            // present.
            const double total = latest_total.is_null() ? -1 : latest_total.get<double>();
            EXPECT_LE(total, last_total);
            last_total = total;
            EXPECT_EQ(machine["latest"]["tests"][0]["test"], "cpu");
        }
    }
    // Six distinct keys together with six keys in all means no machine was repeated or left out
    // across the pages.
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 6u);
    EXPECT_EQ(keys.size(), 6u);
    // A filter on the label, in another case.
    const Json labelled = Json::parse(fixture.read("/api/v1/machines?q=LAB-").body);
    EXPECT_EQ(labelled["total"], 2);  // machines 0 and 3 of six have labels

    // A machine that changed hardware: both configurations in order, and
    // the statistics of every test over all its runs.
    const std::string key = *std::find_if(
        keys.begin(), keys.end(), [&](const std::string& k) { return hardware_of[k].size() == 2; });
    // The find_if above assumes at least one generated machine has two hardware ids.
    const Json machine = Json::parse(fixture.read("/api/v1/machines/" + key).body);
    EXPECT_EQ(machine["machine"]["key"], key);
    ASSERT_EQ(machine["configurations"].size(), 2u);
    EXPECT_LT(machine["configurations"][0]["first_seen"],
              machine["configurations"][1]["first_seen"]);
    // The later configuration is the machine's current hardware.
    EXPECT_EQ(machine["configurations"][1]["hardware_id"], machine["machine"]["hardware_id"]);
    ASSERT_FALSE(machine["statistics"].empty());
    EXPECT_EQ(machine["statistics"][0]["test"], "cpu");
    // The cpu statistic must cover every run of the machine, not just its latest document.
    EXPECT_EQ(machine["statistics"][0]["runs"], runs_of[key]);
    EXPECT_LE(machine["statistics"][0]["min"], machine["statistics"][0]["median"]);

    // Its documents, the last received first, two a page.
    std::set<std::string> ids;
    // "9" sorts after any received string that begins with a lower digit, so the first report
    // always passes the ordering check.
    std::string last_received = "9";
    // Five pages of two cover at most ten documents; the set comparison after the loop fails if
    // the machine holds more.
    for (int page = 1; page <= 5; ++page) {
        const Json reports =
            Json::parse(fixture
                            .read("/api/v1/machines/" + key +
                                  "/reports?per_page=2&page=" + std::to_string(page))
                            .body);
        // total is the machine's document count, the same on every page.
        EXPECT_EQ(reports["total"], documents_of[key].size());
        for (const Json& report : reports["reports"]) {
            ids.insert(report["id"].get<std::string>());
            // Compared across page boundaries as well, since last_received is carried from page to
            // page.
            EXPECT_LE(report["received"].get<std::string>(), last_received);
            last_received = report["received"];
            EXPECT_EQ(report["url"], "/api/v1/reports/" + report["id"].get<std::string>());
        }
    }
    EXPECT_EQ(ids, documents_of[key]);

    // The export: streamed in chunks, every run's figures, one machine's
    // alone when asked.
    const RawAnswer all = fixture.read("/api/v1/export.csv");
    EXPECT_EQ(all.status, 200);
    EXPECT_TRUE(all.complete);
    EXPECT_TRUE(has_header(all, "Transfer-Encoding: chunked")) << all.headers;
    EXPECT_TRUE(has_header(all, "Content-Type: text/csv; charset=utf-8")) << all.headers;
    // The CSV header is the text before the first CRLF.
    EXPECT_EQ(all.body.substr(0, all.body.find("\r\n")),
              "document,run,cpu_model,started,test,ms,monotonic_ms,rate,unit,marks,report_id,"
              "machine_id,hardware_id,label,machine");
    // The whole fleet's figures, summed from the per-machine counts.
    size_t figures = 0;
    for (const auto& [unused, count] : figures_of) {
        figures += count;
    }
    // Counts newline characters, so each CSV row, header included, must end with one.
    const auto lines = [](const std::string& text) {
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    };
    // One header row plus one row per figure.
    EXPECT_EQ(lines(all.body), 1 + figures);
    const RawAnswer one = fixture.read("/api/v1/export.csv?machine=" + key);
    // Filtered by machine, the export keeps the header and only that machine's figures.
    EXPECT_EQ(lines(one.body), 1 + figures_of[key]);
    EXPECT_EQ(fixture.collector.stop(), 0) << fixture.collector.log();
}

// Runs every ReadApi test once per store kind that each_store_kind yields, named by
// store_kind_test_name.
INSTANTIATE_TEST_SUITE_P(EachStore, ReadApi, each_store_kind(), store_kind_test_name);

}  // namespace
