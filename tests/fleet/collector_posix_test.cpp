// The real quickbench-fleet serve on a loopback port with a store of its
// own, a SQLite file or a PostgreSQL database: what each request is answered
// and what the store then holds, as a PC and an administrator see it; a
// collector killed in the middle of a fleet's uploads; a full disk; a stop;
// TLS.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "collector_process.h"
#include "fleet/digest.h"
#include "fleet/store.h"
#include "fleet_documents.h"
#include "load_client.h"
#include "temp_directory.h"
#include "test_stores.h"

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// Only the bearer Authorization line; callers add Content-Type themselves.
std::string json_headers(const std::string& token) {
    return "Authorization: Bearer " + token;
}

// An upload with the token; `more` headers beside, a Content-Type among
// them in place of JSON's.
std::string upload(const std::string& token, const std::string& body,
                   std::vector<std::string> more = {}) {
    // A caller's own Content-Type is recognised by its exact, case-sensitive prefix.
    const bool typed = std::any_of(more.begin(), more.end(), [](const std::string& header) {
        return header.rfind("Content-Type:", 0) == 0;
    });
    // The token and Connection: close come first, and JSON's type comes last only when no type was
    // given. For example, more = {"Content-Encoding: gzip"} yields Authorization, Connection:
    // close, Content-Encoding: gzip, then Content-Type: application/json.
    more.insert(more.begin(), {json_headers(token), "Connection: close"});
    if (!typed) {
        more.push_back("Content-Type: application/json");
    }
    return http_request("POST", "/api/v1/reports", more, body);
}

// Opens without creating. On failure it records a non-fatal test failure with the store's error
// line and returns null.
std::unique_ptr<Store> existing_store(const std::string& path) {
    std::string error;
    std::unique_ptr<Store> store = open_store(path, StoreOpening::existing, error);
    EXPECT_TRUE(store) << error;
    return store;
}

// On failure the result holds the default counts, after a non-fatal test failure; the && keeps
// counts from being called on a null store.
StoreCounts counts_of(const std::string& path) {
    StoreCounts counts;
    StoreError error;
    std::unique_ptr<Store> store = existing_store(path);
    EXPECT_TRUE(store && store->counts(counts, error)) << error.line;
    return counts;
}

// The bytes exactly as on disk, so a token such as 1e999, which a parsed document could not hold
// as a number, can be spliced into the text.
std::string fixture_text(const std::string& name) {
    std::ifstream in(std::string(QUICKBENCH_RESULTS_FIXTURES) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces only the first occurrence. A missing `from` fails the test and returns the text
// unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Parsing without exceptions turns a non-JSON body into a visible message instead of a throw; an
// object without "error" gives an empty line.
std::string error_line(const RawAnswer& answer) {
    const Json body = Json::parse(answer.body, nullptr, false);
    return body.is_object() ? body.value("error", std::string())
                            : "(not JSON: " + answer.body + ")";
}

using Fixture = FreshCollector;

// Each TEST_P below runs once per store kind, as instantiated at the end of the file.
class Collector : public testing::TestWithParam<StoreKind> {};

TEST_P(Collector, RefusesEachBadRequestWithItsStatusAndStoresNothing) {
    Fixture fixture(GetParam());
    ASSERT_TRUE(fixture.collector.started()) << fixture.collector.log();
    const int port = fixture.collector.port();
    const std::string& token = fixture.upload_token;
    const std::string report = fixture_json("office-a.json").dump(1);
    // Kept unparsed for the 1e999 case below.
    const std::string raw = fixture_text("office-a.json");

    // A body at one byte a second, beside everything below.
    RawAnswer slow;
    const auto slow_start = std::chrono::steady_clock::now();
    // Runs beside the table of refusals; the collector must go on answering them while this body
    // is still arriving.
    std::thread trickle([&] {
        const std::string request =
            http_request("POST", "/api/v1/reports",
                         {json_headers(token), "Content-Type: application/json"}, report);
        // The body is sent one byte a second with a 40-second limit, so the collector's own
        // 30-second limit is reached first.
        slow = http_exchange(port, request, std::chrono::seconds(40), std::chrono::seconds(1));
    });

    // Each call edits a fresh copy of the fixture, so cases never see one another's changes.
    const auto changed = [&](const std::function<void(Json&)>& change) {
        Json document = fixture_json("office-a.json");
        change(document);
        return document.dump(1);
    };
    Json series = fixture_json("office-a-series.json");
    // Only the second run's first test is broken, so the error line must name runs[1].tests[0].
    series["runs"][1]["tests"][0]["rate"] = "fast";
    const struct {
        const char* label;
        std::string request;
        int status;
        const char* line;
    } cases[] = {
        {"no token",
         http_request("POST", "/api/v1/reports",
                      {"Content-Type: application/json", "Connection: close"}, report),
         401, "no valid token: send Authorization: Bearer TOKEN with a token of this collector"},
        {"an unknown token", upload("qbf_" + std::string(43, 'A'), report), 401, "no valid token"},
        {"not a bearer token",
         http_request("POST", "/api/v1/reports",
                      {"Authorization: Basic b2ZmaWNlOng=", "Content-Type: application/json",
                       "Connection: close"},
                      report),
         401, "no valid token"},
        {"a read token", upload(fixture.read_token, report), 403,
         "token reader has the scope read, and this needs upload"},
        {"in chunks", upload(token, "5\r\nhello\r\n0\r\n\r\n", {"Transfer-Encoding: chunked"}), 411,
         "send the document with a Content-Length, not in chunks"},
        {"no length", upload(token, ""), 411, "send the document with a Content-Length"},
        // Only the head is sent: the answer must not wait for the body.
        {"5 MiB", upload(token, "", {"Content-Length: 5242880"}), 413,
         "the document has 5242880 bytes, more than the 4 MiB a document may have"},
        {"not JSON by its type", upload(token, report, {"Content-Type: text/plain"}), 415,
         "send the document as Content-Type: application/json"},
        {"compressed", upload(token, report, {"Content-Encoding: gzip"}), 415,
         "send the document as it is, not compressed"},
        {"malformed JSON", upload(token, "{\"format\": \"quickbench-report/1\" \"tests\": []}"),
         400, "not JSON: syntax error at line 1"},
        {"10,000 levels", upload(token, std::string(10000, '[') + std::string(10000, ']')), 400,
         "nested deeper than 16 levels: not a report"},
        {"a rate that is a string",
         upload(token, changed([](Json& d) { d["tests"][0]["rate"] = "1000"; })), 400,
         "tests[0].rate is a string, not a number"},
        {"a negative rate", upload(token, changed([](Json& d) { d["tests"][0]["rate"] = -1000; })),
         400, "tests[0].rate is negative"},
        {"1e999", upload(token, replaced(raw, "\"rate\": 1000.0", "\"rate\": 1e999")), 400,
         "a number beyond the range of a double"},
        {"an absurd rate", upload(token, changed([](Json& d) { d["tests"][2]["rate"] = 1e9; })),
         422, "tests[2].rate is 1e+09 MB/s, not below 1e+06 MB/s"},
        {"a wrong format",
         upload(token, changed([](Json& d) { d["format"] = "quickbench-report/2"; })), 400,
         "format \"quickbench-report/2\" is not one this program reads"},
        {"a series with one broken run", upload(token, series.dump()), 400,
         "runs[1].tests[0].rate is a string, not a number"},
        {"nowhere", http_request("GET", "/api/v1/nothing", {"Connection: close"}, ""), 404,
         "nothing here: the fleet's pages start at /, its API at /api/v1/machines, and uploads "
         "go to POST /api/v1/reports"},
        {"a health check with a body", http_request("GET", "/healthz", {}, "hello"), 400,
         "GET /healthz takes no body"},
    };
    // Every refusal must be JSON and must close the connection, so no unread body is ever taken as
    // a further request.
    for (const auto& c : cases) {
        const RawAnswer answer = http_exchange(port, c.request);
        EXPECT_EQ(answer.status, c.status) << c.label << "\n" << answer.headers << answer.body;
        EXPECT_NE(error_line(answer).find(c.line), std::string::npos)
            << c.label << ": " << error_line(answer);
        EXPECT_NE(answer.headers.find("Content-Type: application/json"), std::string::npos)
            << c.label;
        EXPECT_TRUE(answer.closed) << c.label;
    }

    // A body refused unread cannot pass for a second request: one answer,
    // then the connection ends.
    const RawAnswer smuggled = http_exchange(
        port, http_request("POST", "/api/v1/reports", {"Content-Type: application/json"},
                           http_request("GET", "/healthz", {}, "")));
    EXPECT_EQ(smuggled.status, 401);
    EXPECT_TRUE(smuggled.closed);

    // All of that while the slow body was still coming.
    EXPECT_LT(std::chrono::steady_clock::now() - slow_start, std::chrono::seconds(25));
    trickle.join();
    EXPECT_EQ(slow.status, 408);
    EXPECT_EQ(error_line(slow), "the document did not arrive whole within 30 seconds");
    // The 408 came no sooner than the collector's 30-second limit.
    EXPECT_GE(std::chrono::steady_clock::now() - slow_start, std::chrono::seconds(30));

    // None of the refused requests, the slow one included, left anything in the store.
    const StoreCounts counts = counts_of(fixture.store);
    EXPECT_EQ(counts.reports, 0);
    EXPECT_EQ(counts.machines, 0);
    EXPECT_EQ(counts.figures, 0);
    // One line per request, with the token's name and never the token.
    const std::string log = fixture.collector.log();
    EXPECT_NE(log.find("POST /api/v1/reports 403 "), std::string::npos) << log;
    EXPECT_NE(log.find(" ms reader: token reader has the scope read"), std::string::npos) << log;
    // The token past its first four characters must not appear anywhere in the log.
    EXPECT_EQ(log.find(token.substr(4)), std::string::npos);
    EXPECT_EQ(fixture.collector.stop(), 0) << fixture.collector.log();
}

TEST_P(Collector, StoresEachDocumentOnceAndGivesItBackByteForByte) {
    Fixture fixture(GetParam());
    ASSERT_TRUE(fixture.collector.started()) << fixture.collector.log();
    const int port = fixture.collector.port();
    const std::string& token = fixture.upload_token;
    const std::vector<FleetDocument> documents = fleet_documents(10, 2, 11);
    const FleetDocument& report = documents[0];
    const FleetDocument& series = documents[9];  // the tenth is a series
    Json machine_of_report = Json::parse(report.text)["system"];

    const auto answer_of = [&](const std::string& body) {
        const RawAnswer answer = http_exchange(port, upload(token, body));
        return std::make_pair(answer.status, Json::parse(answer.body, nullptr, false));
    };
    // A first upload answers 201 with the document's id, the machine_id from its system object,
    // and new set to true.
    auto [status, body] = answer_of(report.text);
    EXPECT_EQ(status, 201);
    EXPECT_EQ(
        body,
        (Json{{"id", report.id}, {"machine", machine_of_report["machine_id"]}, {"new", true}}));
    // The same bytes again are accepted without being stored twice: 200 with new false.
    std::tie(status, body) = answer_of(report.text);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body["new"], false);
    // One more trailing newline is different content under the same id, so the comparison is by
    // bytes, not by parsed JSON.
    std::tie(status, body) = answer_of(report.text + "\n");
    EXPECT_EQ(status, 409);
    EXPECT_EQ(body["error"],
              "the id " + report.id + " is already taken by a document with other content");
    std::tie(status, body) = answer_of(series.text);
    EXPECT_EQ(status, 201);
    EXPECT_EQ(body["id"], series.id);
    // An older document without an id is known by its digest.
    Json without_id = fixture_json("office-b.json");
    without_id.erase("report_id");
    const std::string older = without_id.dump(2);
    std::tie(status, body) = answer_of(older);
    EXPECT_EQ(status, 201);
    EXPECT_EQ(body["id"], sha256_hex(older));

    // Labels are stored as the text they are.
    const std::string labels[] = {"<script>alert(1)</script>", "x'; DROP TABLE reports; --"};
    for (size_t i = 0; i < 2; ++i) {
        Json labelled = Json::parse(documents[1 + i].text);
        labelled["system"]["label"] = labels[i];
        // Machine ids of 32 'a's and 32 'b's, so the labels can be looked up below.
        labelled["system"]["machine_id"] = std::string(32, static_cast<char>('a' + i));
        std::tie(status, body) = answer_of(labelled.dump());
        EXPECT_EQ(status, 201) << body;
    }

    // Read back byte for byte with a read token; not with an upload one.
    const auto read_back = [&](const std::string& id, const std::string& with) {
        return http_exchange(port, http_request("GET", "/api/v1/reports/" + id,
                                                {json_headers(with), "Connection: close"}, ""));
    };
    // Each of the three ids must give back exactly the uploaded text.
    for (const auto& [id, text] :
         {std::pair{report.id, report.text}, std::pair{series.id, series.text},
          std::pair{sha256_hex(older), older}}) {
        const RawAnswer back = read_back(id, fixture.read_token);
        EXPECT_EQ(back.status, 200);
        EXPECT_TRUE(back.body == text) << id;
    }
    // The upload token lacks read scope (403); an id that was never uploaded is 404.
    EXPECT_EQ(read_back(report.id, token).status, 403);
    EXPECT_EQ(read_back("0f8fad5b-d9cb-469f-a165-70867728950e", fixture.read_token).status, 404);
    const RawAnswer health =
        http_exchange(port, http_request("GET", "/healthz", {"Connection: close"}, ""));
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, "ok\n");

    std::unique_ptr<Store> store = existing_store(fixture.store);
    StoreCounts counts;
    StoreError error;
    ASSERT_TRUE(store->counts(counts, error));
    // The report, the series, the older document and the two labelled ones make 5 reports. Their
    // runs are 1 + 3 + 1 + 2 (one run for each labelled document).
    EXPECT_EQ(counts.reports, 5);
    EXPECT_EQ(counts.runs, 1 + 3 + 1 + 2);
    for (size_t i = 0; i < 2; ++i) {
        std::optional<MachineRecord> machine;
        ASSERT_TRUE(store->machine(std::string(32, static_cast<char>('a' + i)), machine, error));
        ASSERT_TRUE(machine);
        EXPECT_EQ(machine->label, labels[i]);
    }

    // Revoked while the collector serves: refused at the next request.
    EXPECT_EQ(run_fleet({"token", "revoke", "office", "--store", fixture.store}).code, 0);
    EXPECT_EQ(answer_of(documents[5].text).first, 401);
    // A second collector on the same SQLite file is refused (several on one
    // database are the business of their own tests).
    if (GetParam() == StoreKind::sqlite) {
        const ProgramRun second =
            run_fleet({"serve", "--listen", "127.0.0.1:0", "--store", fixture.store});
        EXPECT_EQ(second.code, 1);
        EXPECT_EQ(second.err, "quickbench-fleet: " + fixture.store +
                                  ": another quickbench-fleet serve has this store; one "
                                  "collector serves a SQLite store at a time\n");
    }
    EXPECT_EQ(fixture.collector.stop(), 0) << fixture.collector.log();
}

// 2000 documents across 300 machines, as the counts at the end expect.
TEST_P(Collector, KilledInTheMiddleOfAFleetsUploadsLosesNothingAcknowledged) {
    Fixture fixture(GetParam());
    ASSERT_TRUE(fixture.collector.started()) << fixture.collector.log();
    const int port = fixture.collector.port();
    const std::vector<FleetDocument> documents = fleet_documents(2000, 300, 5);

    LoadSettings settings;
    settings.url = fixture.collector.url();
    settings.token = fixture.upload_token;
    // Sixteen clients retry with delays growing from 50 ms up to 1 s, so the twelve attempts span
    // the kill and the restart.
    settings.clients = 16;
    // Enough retries to outlast the restart below.
    settings.attempts = 12;
    settings.first_delay_ms = 50;
    settings.longest_delay_ms = 1000;
    std::mutex mutex;
    std::set<std::string> acknowledged;
    std::atomic<size_t> answered{0};
    std::thread fleet([&] {
        const std::vector<UploadAnswer> answers =
            upload_all(settings, documents, [&](size_t index, const UploadAnswer& answer) {
                if (answer.status == 200 || answer.status == 201) {
                    std::lock_guard lock(mutex);
                    acknowledged.insert(documents[index].id);
                }
                ++answered;
            });
        for (size_t i = 0; i < answers.size(); ++i) {
            EXPECT_TRUE(answers[i].status == 201 || answers[i].status == 200)
                << i << ": " << answers[i].status << " " << answers[i].body;
        }
    });
    // The kill comes once 600 documents have been answered, in the middle of the load.
    while (answered < 600) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    fixture.collector.kill_hard();
    std::set<std::string> before_kill;
    {
        std::lock_guard lock(mutex);
        // A snapshot taken at the kill; later acknowledgements may come from the restarted
        // collector.
        before_kill = acknowledged;
    }
    // Restarted on the same port and store, so the clients' retries reach it without any change.
    CollectorProcess restarted(
        {"--listen", "127.0.0.1:" + std::to_string(port), "--store", fixture.store},
        (fixture.directory.path() / "restart.log").string());
    ASSERT_TRUE(restarted.started()) << restarted.log();

    // Whatever was acknowledged before the kill is there, whole.
    {
        std::unique_ptr<Store> store = existing_store(fixture.store);
        std::map<std::string, std::string> texts;
        for (const FleetDocument& document : documents) {
            texts[document.id] = document.text;
        }
        size_t missing = 0;
        for (const std::string& id : before_kill) {
            std::optional<StoredReport> stored;
            StoreError error;
            ASSERT_TRUE(store->report(id, stored, error)) << error.line;
            // A document counts as missing when it is absent or its stored bytes differ from what
            // was sent.
            missing += !stored || stored->document != texts[id];
        }
        EXPECT_EQ(missing, 0u) << "of " << before_kill.size() << " acknowledged before the kill";
    }
    fleet.join();
    EXPECT_EQ(restarted.stop(), 0) << restarted.log();

    // Once the fleet is done, every document is there once, with its runs
    // and figures once and each machine's runs counted once.
    const DocumentRows rows = rows_of(documents);
    const StoreCounts counts = counts_of(fixture.store);
    // Every one of the 2000 documents was acknowledged in the end.
    EXPECT_EQ(acknowledged.size(), documents.size());
    EXPECT_EQ(counts.reports, 2000);
    EXPECT_EQ(counts.runs, rows.runs);
    EXPECT_EQ(counts.figures, rows.figures);
    // The per-machine run counts add up to the stored runs, so retried uploads were not counted
    // twice.
    EXPECT_EQ(counts.run_count_sum, counts.runs);
    EXPECT_EQ(counts.machines, 300);
}

// An unprivileged developer cannot mount; CI runs as root and skips nothing.
bool may_mount() {
    // Only an effective uid of 0 can mount.
    return geteuid() == 0;
}

// SQLite's file on a full disk: a database server answers for its own disk.
TEST(SqliteCollector, AFullDiskIsAnswered507WithNothingHalfWritten) {
    if (!may_mount()) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    TempDirectory directory;
    const fs::path disk = directory.path() / "disk";
    fs::create_directory(disk);
    // A 2 MiB tmpfs stands in for a disk that can really fill.
    ASSERT_EQ(mount("quickbench-fleet-test", disk.c_str(), "tmpfs", 0, "size=2m"), 0)
        << std::strerror(errno);
    struct Unmount {
        fs::path path;
        // A lazy unmount on scope exit, which runs even when an ASSERT returns early.
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk};
    const std::string store = (disk / "fleet.db").string();
    const std::string token = make_token(store, "office", "upload");
    CollectorProcess collector({"--listen", "127.0.0.1:0", "--store", store},
                               (directory.path() / "serve.log").string());
    ASSERT_TRUE(collector.started()) << collector.log();
    // The disk filled but for a little room.
    {
        std::ofstream filler(disk / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        // Writes 4 KiB blocks until a write fails, that is, until the tmpfs is full.
        while (filler.write(block.data(), block.size())) {
        }
    }
    // Then frees 256 KiB, enough for some uploads but not for all 200.
    fs::resize_file(disk / "filler", fs::file_size(disk / "filler") - 256 * 1024);

    const std::vector<FleetDocument> documents = fleet_documents(200, 200, 3);
    std::vector<std::string> stored;
    RawAnswer full;
    // Uploads until the first answer other than 201; that answer must be the 507.
    for (const FleetDocument& document : documents) {
        const RawAnswer answer = http_exchange(collector.port(), upload(token, document.text));
        if (answer.status == 201) {
            stored.push_back(document.id);
            continue;
        }
        full = answer;
        break;
    }
    EXPECT_EQ(full.status, 507) << full.body;
    EXPECT_EQ(error_line(full), "the collector's disk is full: the document was not stored");
    // At least one document fitted before the disk filled.
    EXPECT_FALSE(stored.empty());
    // The collector is still serving after the failure.
    const RawAnswer health =
        http_exchange(collector.port(), http_request("GET", "/healthz", {"Connection: close"}, ""));
    EXPECT_EQ(health.status, 200);

    // What was acknowledged is whole, and nothing else is there.
    {
        std::unique_ptr<Store> reader = existing_store(store);
        StoreCounts counts;
        StoreError error;
        ASSERT_TRUE(reader->counts(counts, error)) << error.line;
        EXPECT_EQ(counts.reports, static_cast<int64_t>(stored.size()));
        EXPECT_EQ(counts.runs, counts.run_count_sum);
        for (const std::string& id : stored) {
            std::optional<StoredReport> report;
            ASSERT_TRUE(reader->report(id, report, error));
            ASSERT_TRUE(report);
            // Each acknowledged document's stored bytes still hash to its stored digest, so
            // nothing was written in part.
            EXPECT_EQ(sha256_hex(report->document), report->sha256);
        }
    }
    // Room again: the same collector takes the next upload.
    fs::remove(disk / "filler");
    // The first document that was not stored, the one refused with 507, is now sent again.
    const FleetDocument& next = documents[stored.size()];
    EXPECT_EQ(http_exchange(collector.port(), upload(token, next.text)).status, 201);
    EXPECT_EQ(collector.stop(), 0) << collector.log();
}

// 2000 old reports from 200 machines are written straight into the store as received on
// 2026-01-01. Pruning before 2026-02-01 while keeping each machine's latest should remove 2000 -
// 200 = 1800 of them.
TEST_P(Collector, PrunesWhileItServesWithoutHoldingUploadsBack) {
    Fixture fixture(GetParam());
    // A year's old reports of 200 machines, received long ago, written
    // straight into the store.
    const std::vector<FleetDocument> old = fleet_documents(2000, 200, 21, false);
    {
        std::unique_ptr<Store> store = existing_store(fixture.store);
        std::vector<Intake> intakes(old.size());
        std::vector<const Intake*> pointers;
        for (size_t i = 0; i < old.size(); ++i) {
            std::string line;
            // take_in returns 0 on success, and `line` holds its error otherwise.
            ASSERT_EQ(take_in(old[i].text, std::chrono::sys_days(std::chrono::year(2026) / 1 / 1),
                              "office", intakes[i], line),
                      0)
                << line;
            pointers.push_back(&intakes[i]);
        }
        std::vector<WriteOutcome> outcomes;
        StoreError error;
        // All old reports go in one transaction; the && stops at the first failing step.
        ASSERT_TRUE(store->begin(error) && store->write_all(pointers, outcomes, error) &&
                    store->commit(error))
            << error.line;
    }
    ASSERT_TRUE(fixture.collector.started()) << fixture.collector.log();

    // New reports of other machines from 16 clients, while prune takes the
    // old ones away but each machine's latest.
    const std::vector<FleetDocument> fresh = fleet_documents(1000, 100, 22, false);
    LoadSettings settings;
    settings.url = fixture.collector.url();
    settings.token = fixture.upload_token;
    settings.clients = 16;
    std::vector<UploadAnswer> answers;
    std::thread fleet([&] { answers = upload_all(settings, fresh); });
    // Runs while the fleet thread uploads, so pruning and uploads overlap.
    const ProgramRun prune =
        run_fleet({"prune", "--before", "2026-02-01", "--keep-latest", "--store", fixture.store});
    fleet.join();
    EXPECT_EQ(prune.code, 0) << prune.err;
    EXPECT_EQ(prune.err,
              "quickbench-fleet: removed 1800 reports (1800 runs) received before 2026-02-01 UTC, "
              "each machine's latest kept; 0 machines had none left\n");
    // Every upload taken at its first attempt: none was held back long
    // enough to be refused.
    for (const UploadAnswer& answer : answers) {
        EXPECT_EQ(answer.status, 201) << answer.body;
        EXPECT_EQ(answer.attempts, 1);
    }
    EXPECT_EQ(fixture.collector.stop(), 0) << fixture.collector.log();
    const StoreCounts counts = counts_of(fixture.store);
    // The 1000 fresh reports plus one kept report for each of the 200 old machines; likewise 100
    // fresh machines plus 200 old ones.
    EXPECT_EQ(counts.reports, 1000 + 200);
    EXPECT_EQ(counts.machines, 100 + 200);
    EXPECT_EQ(counts.runs, counts.run_count_sum);
    // The store's own check passes after the concurrent prune.
    EXPECT_EQ(run_fleet({"check", "--store", fixture.store}).code, 0);
}

TEST_P(Collector, StopsOnSigtermAnsweringWhatIsUnderWay) {
    Fixture fixture(GetParam());
    ASSERT_TRUE(fixture.collector.started()) << fixture.collector.log();
    const std::string report = fleet_documents(1, 1, 1)[0].text;
    RawAnswer slow;
    std::thread trickle([&] {
        // The upload is paced at 200 ms a byte with a 20-second limit, so it is still arriving
        // when stop is asked.
        slow = http_exchange(fixture.collector.port(), upload(fixture.upload_token, report),
                             std::chrono::seconds(20), std::chrono::milliseconds(200));
    });
    // One second lets the slow upload connect and start sending before the stop.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(fixture.collector.stop(), 0) << fixture.collector.log();
    // Stopping must not wait for the slow body to finish.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
    trickle.join();
    // The upload that was under way is answered 503 with a Retry-After header, and the log shows
    // no upload was stored.
    EXPECT_EQ(slow.status, 503) << slow.headers << slow.body << fixture.collector.log();
    EXPECT_EQ(error_line(slow), "the collector is stopping: send the document again later");
    EXPECT_NE(slow.headers.find("Retry-After: "), std::string::npos);
    const std::string log = fixture.collector.log();
    EXPECT_NE(log.find("quickbench-fleet: stopping: no new connections"), std::string::npos);
    EXPECT_NE(log.find("quickbench-fleet: stopped: 0 uploads in 0 transactions\n"),
              std::string::npos)
        << log;
}

// A self-signed certificate for 127.0.0.1 and its key, as PEM files.
void make_certificate(const std::string& cert_path, const std::string& key_path) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // The version field counts from 0, so 2 means an X.509 v3 certificate, which the extension
    // below needs.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX context;
    // The certificate is both issuer and subject, which is what makes it self-signed.
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* names =
        X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1");
    X509_add_ext(cert, names, -1);
    X509_EXTENSION_free(names);
    X509_sign(cert, key, EVP_sha256());
    FILE* out = std::fopen(cert_path.c_str(), "w");
    PEM_write_X509(out, cert);
    std::fclose(out);
    out = std::fopen(key_path.c_str(), "w");
    PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(out);
    X509_free(cert);
    EVP_PKEY_free(key);
}

TEST_P(Collector, ListensBeyondLoopbackOnlyWithTlsOrSayingItIsUnencryptedAndReadsOpenlyWhenAsked) {
    TempDirectory directory;
    const std::string store = fresh_store_text(GetParam(), directory.path().string());
    const std::string cert = (directory.path() / "cert.pem").string();
    const std::string key = (directory.path() / "key.pem").string();
    make_certificate(cert, key);
    const std::string token = make_token(store, "office", "upload");
    {
        CollectorProcess tls(
            {"--listen", "127.0.0.1:0", "--store", store, "--tls-cert", cert, "--tls-key", key},
            (directory.path() / "tls.log").string());
        ASSERT_TRUE(tls.started()) << tls.log();
        EXPECT_NE(tls.log().find("listening on https://127.0.0.1:"), std::string::npos);
        LoadSettings settings;
        settings.url = "https://127.0.0.1:" + std::to_string(tls.port());
        settings.token = token;
        // The certificate is its own CA, so the client trusts it.
        settings.ca_file = cert;
        settings.clients = 1;
        const std::vector<UploadAnswer> answers = upload_all(settings, fleet_documents(2, 1, 9));
        EXPECT_EQ(answers[0].status, 201) << answers[0].body;
        EXPECT_EQ(answers[1].status, 201) << answers[1].body;
        EXPECT_EQ(tls.stop(), 0) << tls.log();
    }
    // Key and certificate that do not go together: a line, exit code 2.
    std::ofstream(key) << "not a key\n";
    const ProgramRun wrong = run_fleet({"serve", "--listen", "127.0.0.1:0", "--store", store,
                                        "--tls-cert", cert, "--tls-key", key});
    EXPECT_EQ(wrong.code, 2);
    EXPECT_NE(wrong.err.find("not a certificate and its private key in PEM"), std::string::npos)
        << wrong.err;

    // Plain HTTP on every interface is accepted only with --insecure-http, which must be announced
    // in the log.
    CollectorProcess plain(
        {"--listen", "0.0.0.0:0", "--store", store, "--insecure-http", "--public-read"},
        (directory.path() / "plain.log").string());
    ASSERT_TRUE(plain.started()) << plain.log();
    EXPECT_NE(plain.log().find("quickbench-fleet: --insecure-http: tokens and reports travel "
                               "unencrypted to 0.0.0.0\n"),
              std::string::npos)
        << plain.log();
    EXPECT_EQ(
        http_exchange(plain.port(), http_request("GET", "/healthz", {"Connection: close"}, ""))
            .status,
        200);
    // --public-read: documents, the API and the pages without a token.
    const std::string stored = fleet_documents(2, 1, 9)[0].id;
    for (const std::string& path :
         {"/api/v1/reports/" + stored, std::string("/api/v1/machines"), std::string("/")}) {
        const RawAnswer back =
            http_exchange(plain.port(), http_request("GET", path, {"Connection: close"}, ""));
        EXPECT_EQ(back.status, 200) << path << "\n" << back.body;
    }
    EXPECT_EQ(plain.stop(), 0) << plain.log();
}

// Runs every Collector test once for each store kind, named by store_kind_test_name.
INSTANTIATE_TEST_SUITE_P(EachStore, Collector, each_store_kind(), store_kind_test_name);

}  // namespace
