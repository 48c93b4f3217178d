// What the pages and the read API get from the store, held against the same
// answers worked out the slow way from the machines' own figures: standings
// among peers, lists in every order a page at a time, the export's rows
// beside quickbench-results csv, a version 1 store brought up to date; and
// the latest run's verdict against its history.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "fleet/api.h"
#include "fleet/reading.h"
#include "fleet/store.h"
#include "fleet_documents.h"
#include "results/views.h"
#include "temp_directory.h"
#include "test_stores.h"

namespace {

using Json = nlohmann::json;
using std::chrono::system_clock;

// What the test decides of a machine; its documents are made from it.
struct Machine {
    std::string key;
    std::string label;
    std::string cpu_model;
    std::string gl_renderer;  // empty: not measured
    int processors = 4;
    // Written as the text of std::to_string into scores.total, or as null when absent.
    std::optional<double> total;
    std::optional<double> fps;
    // A test present here with no value is still reported, with a null rate.
    std::map<std::string, std::optional<double>> rates;  // absent: the test not run
};

// Formats i * 7919 + 11 as 32 zero-padded lowercase hex digits, so keys are distinct and rise with
// i, and key order is index order. For example, i = 1 gives 7930, which is "…1efa" with 28 leading
// zeros.
std::string key_of(size_t i) {
    char text[40];
    std::snprintf(text, sizeof text, "%032zx", i * 7919 + 11);
    return text;
}

// A report of the machine from office-a.json, started on `day`.
std::string report_of(const Machine& machine, int day, const std::string& id) {
    // Starts from the fixture and overwrites only the machine's identity, start time, figures and
    // tests, so all other fields stay as the fixture has them.
    Json report = fixture_json("office-a.json");
    report["report_id"] = id;
    char started[40];
    // Only the day varies, as two digits. The peers test uses days 10 and 20 to make one run the
    // later one.
    std::snprintf(started, sizeof started, "2026-10-%02dT09:00:00+00:00", day);
    report["program"]["started"] = started;
    Json& system = report["system"];
    system["machine_id"] = machine.key;
    system["hardware_id"] = machine.key;
    // An empty label or renderer is written as JSON null, not as an empty string.
    system["label"] = machine.label.empty() ? Json() : Json(machine.label);
    system["cpu_model"] = machine.cpu_model;
    system["logical_processors"] = machine.processors;
    if (machine.gl_renderer.empty()) {
        system["gl"] = nullptr;
    } else {
        system["gl"]["renderer"] = machine.gl_renderer;
    }
    report["scores"]["total"] = machine.total ? Json(std::to_string(*machine.total)) : Json();
    report["fps"] = machine.fps ? Json(*machine.fps) : Json();
    Json tests = Json::array();
    // Keeps only the fixture's tests that the machine names in rates. A test left out of rates is
    // dropped from the report, not sent with a null rate.
    for (Json test : report["tests"]) {
        const auto rate = machine.rates.find(test["name"]);
        if (rate != machine.rates.end()) {
            test["rate"] = rate->second ? Json(*rate->second) : Json();
            tests.push_back(test);
        }
    }
    report["tests"] = tests;
    return report.dump(1);
}

// UUID-shaped text with n in its last twelve hex digits, so each n gives a distinct report id.
std::string id_of(size_t n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012zx", n);
    return text;
}

// Opens the store in create mode. On failure the error is recorded as a test failure and a null
// pointer is returned.
std::unique_ptr<Store> opened(const std::string& text) {
    std::string error;
    std::unique_ptr<Store> store = open_store(text, StoreOpening::create, error);
    EXPECT_TRUE(store) << error;
    return store;
}

// Each case on a SQLite file and on a PostgreSQL database.
class StoreReading : public testing::TestWithParam<StoreKind> {
  protected:
    // Declared before text because members initialise in declaration order, and text is built from
    // this directory's path.
    TempDirectory directory;
    const std::string text = fresh_store_text(GetParam(), directory.path().string());
};

// Writes the documents in one transaction.
void write_all(Store& store, const std::vector<std::string>& documents) {
    // Every document goes through take_in, as the collector's input would, before the store writes
    // it. All of them are committed together.
    StoreError error;
    ASSERT_TRUE(store.begin(error)) << error.line;
    for (const std::string& text : documents) {
        Intake intake;
        std::string line;
        ASSERT_EQ(take_in(text, system_clock::now(), "office", intake, line), 0) << line;
        WriteOutcome outcome;
        ASSERT_TRUE(store.write(intake, outcome, error)) << error.line;
        // Each document must be new to the store, so a repeated report id or a rejected document
        // fails the helper here.
        ASSERT_EQ(outcome, WriteOutcome::stored);
    }
    ASSERT_TRUE(store.commit(error)) << error.line;
}

// The three tests kept from office-a.json. Every machine in the peers test is given a rate or a
// missing value for each.
const char* const tests_of_fixture[] = {"cpu", "memory_read", "disk_read"};

TEST_P(StoreReading, APeersStandingIsWhatCountingEveryMachinesLatestRateGives) {
    std::unique_ptr<Store> store = opened(text);
    // 150 machines of three CPU models, rates near 100 so that many share
    // a bucket and some are equal, a few not timed; each machine's earlier
    // run comes after its later one for every third, so that its latest is
    // counted in, out and in again.
    std::mt19937_64 random(3);
    // 150 machines over three CPU models gives 50 peers per model.
    std::vector<Machine> machines(150);
    std::vector<std::string> documents;
    size_t ids = 0;
    for (size_t i = 0; i < machines.size(); ++i) {
        Machine& machine = machines[i];
        machine.key = key_of(i);
        machine.cpu_model = "CPU " + std::to_string(i % 3);
        // Copied after the key and CPU model are set, so the earlier run belongs to the same
        // machine and hardware but gets its own rates.
        Machine earlier = machine;
        for (const char* test : tests_of_fixture) {
            // About one draw in twenty is untimed. Otherwise the rate is 95 plus k/20 for k in
            // 0..199, which gives 200 steps of 0.05 from 95 to 104.95. With 150 machines many
            // rates collide exactly.
            const auto rate = [&]() -> std::optional<double> {
                if (random() % 20 == 0) {
                    return std::nullopt;
                }
                return 95 + static_cast<double>(random() % 200) / 20;
            };
            machine.rates[test] = rate();
            earlier.rates[test] = rate();
        }
        // The day-20 report is the latest whatever the writing order. Ids are taken in pairs, so
        // every report id is distinct.
        const std::string later_text = report_of(machine, 20, id_of(++ids));
        const std::string earlier_text = report_of(earlier, 10, id_of(++ids));
        if (i % 3 == 0) {
            documents.insert(documents.end(), {later_text, earlier_text});
        } else {
            documents.insert(documents.end(), {earlier_text, later_text});
        }
    }
    write_all(*store, documents);

    // Counts over every machine's day-20 rate, including the machine's own, which makes equal at
    // least 1. An empty cpu means the whole fleet. For example, a rate of 96 among {95, 96, 96,
    // 100} gives count 4, below 1, equal 2.
    const auto expected = [&](const std::string& test, double rate, const std::string& cpu) {
        PeerStanding standing;
        std::vector<double> values;
        for (const Machine& machine : machines) {
            const std::optional<double>& other = machine.rates.at(test);
            if (other && (cpu.empty() || machine.cpu_model == cpu)) {
                values.push_back(*other);
                standing.below += *other < rate;
                standing.equal += *other == rate;
            }
        }
        standing.count = static_cast<int64_t>(values.size());
        standing.median = spread_of(values).median;
        return standing;
    };
    size_t compared = 0;
    for (const Machine& machine : machines) {
        std::vector<PeerRow> rows;
        StoreError error;
        // One row per test of the machine's latest run, with its standing in the fleet and among
        // its CPU model.
        ASSERT_TRUE(store->peers(machine.key, rows, error)) << error.line;
        ASSERT_EQ(rows.size(), 3u);
        for (const PeerRow& row : rows) {
            // The row must carry the day-20 rate even for the machines whose day-10 report arrived
            // last.
            ASSERT_EQ(row.rate, machine.rates.at(row.test)) << machine.key << " " << row.test;
            if (!row.rate) {
                EXPECT_EQ(row.fleet.count, 0);
                continue;
            }
            // The fleet standing is checked against an empty CPU filter, and the CPU standing
            // against the machine's own model.
            for (const auto& [got, cpu] :
                 {std::pair{row.fleet, std::string()}, std::pair{row.cpu, machine.cpu_model}}) {
                const PeerStanding want = expected(row.test, *row.rate, cpu);
                EXPECT_EQ(got.count, want.count) << machine.key << " " << row.test << " " << cpu;
                EXPECT_EQ(got.below, want.below) << machine.key << " " << row.test << " " << cpu;
                EXPECT_EQ(got.equal, want.equal) << machine.key << " " << row.test << " " << cpu;
                // Compared exactly, so the store's median must come out bit for bit as spread_of
                // computes it.
                EXPECT_EQ(got.median, want.median) << machine.key << " " << row.test << " " << cpu;
                ++compared;
            }
        }
    }
    // At most 150 × 3 × 2 = 900 comparisons, fewer by the untimed rates. Needing over 700 shows
    // the untimed cases did not swallow the check.
    EXPECT_GT(compared, 700u);
    // Half a machine level with it counts below: the only one is the 50th.
    EXPECT_EQ(percentile({1, 0, 1, 5.0}), 50);
    // Three below and one level out of four gives (3 + 0.5) / 4 = 87.5.
    EXPECT_EQ(percentile({4, 3, 1, 5.0}), 87.5);
    // A standing with no machines counted has no percentile at all.
    EXPECT_FALSE(percentile({}));
}

// The list's order as the store documents it: a missing value lowest, the
// key breaking ties, the whole turned around for descending.
std::vector<std::string> ordered_keys(std::vector<const Machine*> machines, MachineOrder order,
                                      const std::string& test, bool descending) {
    using Value = std::variant<std::monostate, double, std::string>;
    // Alternatives of a variant compare by index first, so a missing value (monostate) sorts below
    // any number. The name always has a value, falling back to the key when there is no label.
    const auto value_of = [&](const Machine& m) -> Value {
        const auto text = [](const std::string& t) { return t.empty() ? Value() : Value(t); };
        const auto number = [](const std::optional<double>& v) { return v ? Value(*v) : Value(); };
        switch (order) {
            case MachineOrder::name:
                return m.label.empty() ? m.key : m.label;
            case MachineOrder::cpu_model:
                return text(m.cpu_model);
            case MachineOrder::gl_renderer:
                return text(m.gl_renderer);
            case MachineOrder::logical_processors:
                return static_cast<double>(m.processors);
            case MachineOrder::total:
                return number(m.total);
            case MachineOrder::fps:
                return number(m.fps);
            case MachineOrder::rate:
                return number(m.rates.at(test));
            default:
                return Value();
        }
    };
    // Text compares byte by byte, so upper case sorts before lower case: "AMD Ryzen 5" < "Intel
    // Core i5" < "office CPU".
    std::sort(machines.begin(), machines.end(), [&](const Machine* a, const Machine* b) {
        const Value va = value_of(*a);
        const Value vb = value_of(*b);
        return va != vb ? va < vb : a->key < b->key;
    });
    // Reversing after the sort puts ties in descending key order too, and puts missing values
    // last.
    if (descending) {
        std::reverse(machines.begin(), machines.end());
    }
    std::vector<std::string> keys;
    for (const Machine* machine : machines) {
        keys.push_back(machine->key);
    }
    return keys;
}

TEST_P(StoreReading, EachOrderOfTheMachinesGivesEveryMatchOncePageByPage) {
    std::unique_ptr<Store> store = opened(text);
    // Ties and missing values in every column: the key must decide.
    std::vector<Machine> machines(37);
    std::vector<std::string> documents;
    for (size_t i = 0; i < machines.size(); ++i) {
        Machine& m = machines[i];
        m.key = key_of(i);
        // Every third machine has no label and is listed by its key. Machines 5, 10, 20, 25 and 35
        // are "Lab PC". The rest share seven "desk" labels.
        m.label = i % 3 == 0 ? "" : (i % 5 == 0 ? "Lab PC" : "desk " + std::to_string(i % 7));
        // Indexed by i % 3 like the label, so every unlabelled machine has "Intel Core i5".
        m.cpu_model = std::vector<std::string>{"Intel Core i5", "AMD Ryzen 5", "office CPU"}[i % 3];
        // Every fourth machine has no renderer. The others alternate by parity between "Mesa Intel
        // UHD" and "llvmpipe".
        m.gl_renderer = i % 4 == 0 ? "" : (i % 2 == 0 ? "Mesa Intel UHD" : "llvmpipe");
        // 2, 4 or 8 processors, so each value is shared by about a dozen machines.
        m.processors = 2 << (i % 3);
        m.total = i % 6 == 0 ? std::nullopt : std::optional<double>(70000 + 1000.0 * (i % 4));
        m.fps = i % 5 == 0 ? std::nullopt : std::optional<double>(5 + i % 3);
        // A present key with no value keeps the machine in the cpu rate order, sorted as a missing
        // value.
        m.rates["cpu"] = i % 7 == 0 ? std::nullopt : std::optional<double>(900 + 10.0 * (i % 5));
        // The same rate everywhere, so under this test the key alone would decide.
        m.rates["memory_read"] = 2.0;
        // Odd machines never run disk_read, so ordering by it must leave them out entirely.
        if (i % 2 == 0) {
            m.rates["disk_read"] = 500 + 25.0 * (i % 3);
        }
        // One report per machine, so each report is that machine's latest.
        documents.push_back(report_of(m, 1 + static_cast<int>(i % 20), id_of(i)));
    }
    write_all(*store, documents);

    const struct {
        MachineOrder order;
        const char* test;
    } orders[] = {
        {MachineOrder::name, ""},
        {MachineOrder::cpu_model, ""},
        {MachineOrder::gl_renderer, ""},
        {MachineOrder::logical_processors, ""},
        {MachineOrder::total, ""},
        {MachineOrder::fps, ""},
        {MachineOrder::rate, "cpu"},
        {MachineOrder::rate, "disk_read"},  // only the machines that ran it
    };
    // Filters on the label, on the CPU in another case, on the GPU, and one
    // that matches nothing.
    const struct {
        const char* text;
        // The expectation treats the search as case-insensitive over label, CPU model and
        // renderer. For example, "intel" must find both the CPU "Intel Core i5" and the renderer
        // "Mesa Intel UHD".
        std::function<bool(const Machine&)> matches;
    } filters[] = {
        {"", [](const Machine&) { return true; }},
        {"lab", [](const Machine& m) { return m.label == "Lab PC"; }},
        {"intel",
         [](const Machine& m) {
             return m.cpu_model == "Intel Core i5" || m.gl_renderer == "Mesa Intel UHD";
         }},
        {"llvm", [](const Machine& m) { return m.gl_renderer == "llvmpipe"; }},
        {"nowhere", [](const Machine&) { return false; }},
    };
    // 5 filters × 8 orders × 2 directions give 80 listings, each read in full.
    for (const auto& filter : filters) {
        for (const auto& o : orders) {
            for (const bool descending : {false, true}) {
                std::vector<const Machine*> matching;
                for (const Machine& m : machines) {
                    // For a rate order, only machines that ran the test are expected. Machines
                    // with a null rate still count.
                    if (filter.matches(m) &&
                        (o.order != MachineOrder::rate || m.rates.count(o.test) > 0)) {
                        matching.push_back(&m);
                    }
                }
                const std::vector<std::string> expected =
                    ordered_keys(matching, o.order, o.test, descending);
                MachineQuery query;
                query.text = filter.text;
                query.order = o.order;
                query.test = o.test;
                query.descending = descending;
                // Four per page puts many ties across page boundaries. A skipped or repeated key
                // would show in the final comparison.
                query.limit = 4;
                std::vector<std::string> got;
                MachinePage page;
                do {
                    StoreError error;
                    ASSERT_TRUE(store->machines(query, page, error)) << error.line;
                    // The total is every match, not the size of the page, on each page including
                    // the last empty one.
                    EXPECT_EQ(page.total, static_cast<int64_t>(expected.size()));
                    for (const MachineListing& listing : page.machines) {
                        got.push_back(listing.machine.key);
                    }
                    query.offset += query.limit;
                } while (!page.machines.empty() && query.offset < 100);
                EXPECT_EQ(got, expected)
                    << "q=" << filter.text << " order " << static_cast<int>(o.order) << " "
                    << o.test << (descending ? " desc" : " asc");
            }
        }
    }
    // A listing carries the machine's latest figures.
    MachineQuery query;
    // The default query under a limit of one gives the first machine in the default order.
    query.limit = 1;
    MachinePage page;
    StoreError error;
    ASSERT_TRUE(store->machines(query, page, error));
    ASSERT_EQ(page.machines.size(), 1u);
    // Machine 0 ran cpu (with no value), memory_read and disk_read, so its latest has three
    // entries, counting the one with no rate. Its key begins with zeros, which sort before "Lab
    // PC" and "desk".
    EXPECT_EQ(page.machines[0].latest.size(),
              machines[0].rates.size());  // machine 0 is first: no label, the lowest key
}

// The rows of the export, without its header.
std::vector<std::string> exported(Store& store, const ExportQuery& query) {
    // The exporter hands back the CSV in parts. Each call to next appends to text until done
    // reports the end.
    CsvExport exporter(store, query);
    std::string text;
    StoreError error;
    size_t parts = 0;
    while (!exporter.done()) {
        EXPECT_TRUE(exporter.next(text, error)) << error.line;
        // Bounds the loop should done never become true.
        EXPECT_LT(++parts, 1000u);
    }
    std::vector<std::string> lines;
    size_t at = 0;
    // Each line keeps its trailing CRLF so that it compares equal to what csv_line gives.
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at + 2));
        at = end + 2;
    }
    EXPECT_FALSE(lines.empty());
    if (!lines.empty()) {
        // The export's header is the single-run CSV header with a machine column added.
        std::vector<std::string> header = csv_header();
        header.push_back("machine");
        EXPECT_EQ(lines.front(), csv_line(header));
        lines.erase(lines.begin());
    }
    return lines;
}

TEST_P(StoreReading, TheExportHasTheRowsOfCsvForEachDocumentWithItsMachine) {
    std::unique_ptr<Store> store = opened(text);
    // More runs than an export's batch, series among them, and a document
    // with the direct disk tests beside the seven.
    std::vector<FleetDocument> documents = fleet_documents(330, 40, 17);
    // Only document 3 gets direct disk figures, so the export must carry one run's extra rows
    // beside the others.
    Json extra = Json::parse(documents[3].text);
    extra["extra_tests"] = Json::array({{{"name", "disk_write_direct"},
                                         {"ms", 1000},
                                         {"monotonic_ms", 1000.25},
                                         {"rate", 512.5},
                                         {"unit", "MB/s"}}});
    documents[3].text = extra.dump(1);
    std::vector<std::string> texts;
    std::vector<std::string> expected;
    std::map<std::string, std::vector<std::string>> by_machine;
    // A run's rows by its document and number, the first two fields.
    const auto run_of = [](const std::string& line) {
        // Everything before the second comma. For example, "d,2,cpu,…" gives "d,2".
        return line.substr(0, line.find(',', line.find(',') + 1));
    };
    std::map<std::string, std::vector<std::string>> by_run;
    for (const FleetDocument& document : documents) {
        texts.push_back(document.text);
        Document read;
        std::string error;
        ASSERT_TRUE(parse_document(document.text, read, error)) << error;
        // csv_rows takes the run's name from the document, so it is set to the id the store knows
        // the document by.
        read.name = document.id;
        // Each expected row is the CSV row with the machine id appended, kept three ways: in full,
        // by machine and by run.
        for (std::vector<std::string> row : csv_rows(read)) {
            row.push_back(read.machine.machine_id);
            expected.push_back(csv_line(row));
            by_machine[read.machine.machine_id].push_back(expected.back());
            by_run[run_of(expected.back())].push_back(expected.back());
        }
    }
    write_all(*store, texts);

    std::vector<std::string> all = exported(*store, {});
    // Each run's rows together, in its document's order.
    for (size_t at = 0; at < all.size();) {
        const std::string run = run_of(all[at]);
        size_t end = at;
        while (end < all.size() && run_of(all[end]) == run) {
            ++end;
        }
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(at),
                                           all.begin() + static_cast<std::ptrdiff_t>(end)),
                  by_run[run]);
        at = end;
    }
    // Machine by machine.
    std::vector<std::string> machines_in_order;
    for (const std::string& line : all) {
        // Machine ids are 32 characters, so this skips the trailing CRLF.
        const std::string machine = line.substr(line.rfind(',') + 1, 32);
        if (machines_in_order.empty() || machines_in_order.back() != machine) {
            machines_in_order.push_back(machine);
        }
    }
    // Ascending order, plus one entry per distinct machine, means each machine's rows come
    // together and machines come in id order.
    EXPECT_TRUE(std::is_sorted(machines_in_order.begin(), machines_in_order.end()));
    EXPECT_EQ(machines_in_order.size(), by_machine.size());
    // Sorted both ways, the lists must match as multisets: every expected row once, nothing extra.
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);

    // One machine's; the runs since a time.
    const std::string machine = by_machine.begin()->first;
    // Only the rows of the first machine by id.
    std::vector<std::string> one = exported(*store, {machine, ""});
    std::vector<std::string> want = by_machine.begin()->second;
    std::sort(one.begin(), one.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(one, want);
    ExportQuery since;
    std::string error;
    // A bare date becomes midnight UTC in the store's time text, milliseconds and "Z" included.
    ASSERT_TRUE(read_export_query({{"since", "2026-01-05"}}, since, error)) << error;
    EXPECT_EQ(since.since, "2026-01-05T00:00:00.000Z");
    const std::vector<std::string> later = exported(*store, since);
    EXPECT_GT(later.size(), 0u);
    // Strictly between none and all, so the date really splits the runs.
    EXPECT_LT(later.size(), expected.size());
    for (const std::string& line : later) {
        // The started column, in local time with its offset.
        system_clock::time_point started;
        // The start time's text is 25 characters: ten for the date, "T", eight for the time and
        // six for the offset.
        const size_t at = line.find(",2026-");
        ASSERT_TRUE(read_iso_time(line.substr(at + 1, 25), started)) << line;
        // Compared as text, which works because store_time_text writes the same fixed-width UTC
        // form as since.
        EXPECT_GE(store_time_text(started), since.since) << line;
    }
}

TEST_P(StoreReading, AVersion1StoreGivesTheSameAnswersOnceBroughtToVersion2) {
    const std::vector<FleetDocument> documents = fleet_documents(60, 12, 23);
    std::vector<std::string> texts;
    for (const FleetDocument& document : documents) {
        texts.push_back(document.text);
    }
    // The machine of the first document, whose peers are compared before and after.
    const std::string key = Json::parse(texts[0])["system"]["machine_id"];
    struct Answers {
        FleetSummary summary;
        std::vector<FleetTest> tests;
        std::vector<PeerRow> peers;
        std::vector<std::string> rows;
        std::vector<std::string> by_total;
    };
    const auto answers_of = [&](Store& store) {
        Answers answers;
        StoreError error;
        // The && stops at the first failed call, so error.line describes that call.
        EXPECT_TRUE(store.summary(answers.summary, error) &&
                    store.fleet_tests(answers.tests, error) &&
                    store.peers(key, answers.peers, error))
            << error.line;
        answers.rows = exported(store, {});
        MachineQuery query;
        query.order = MachineOrder::total;
        // Only labelled machines matching "lab", ordered by total. The later check that this is
        // non-empty keeps the comparison from passing on two empty lists.
        query.text = "lab";
        MachinePage page;
        EXPECT_TRUE(store.machines(query, page, error)) << error.line;
        for (const MachineListing& listing : page.machines) {
            answers.by_total.push_back(listing.machine.key);
        }
        return answers;
    };
    Answers before;
    {
        std::unique_ptr<Store> store = opened(text);
        write_all(*store, texts);
        before = answers_of(*store);
    }
    // Version 1's tables, as its collector left them.
    execute_on_store(text,
        "DROP INDEX machines_by_name; DROP INDEX machines_by_cpu_model; "
        "DROP INDEX machines_by_gl_renderer; DROP INDEX machines_by_processors; "
        "DROP INDEX machines_by_memory; DROP INDEX machines_by_last_seen; "
        "DROP INDEX machines_by_run_count; DROP INDEX machines_by_total; "
        "DROP INDEX machines_by_fps; DROP INDEX machines_labelled; DROP INDEX latest_by_rate; "
        "DROP INDEX latest_by_peers; DROP INDEX reports_by_machine; "
        "DROP TABLE fleet_totals; DROP TABLE tests; DROP TABLE peer_buckets; "
        "DROP TABLE hardware_names; "
        "ALTER TABLE runs DROP COLUMN cpu_model; ALTER TABLE runs DROP COLUMN machine_id; "
        "ALTER TABLE runs DROP COLUMN hardware_id; ALTER TABLE runs DROP COLUMN label; "
        "ALTER TABLE figures DROP COLUMN position; ALTER TABLE machine_latest DROP COLUMN "
        "cpu_model; UPDATE schema_version SET version = 1");

    // Opening a version 1 store is expected to rebuild what was dropped and bring it to version 2.
    std::unique_ptr<Store> store = opened(text);
    const Answers after = answers_of(*store);
    EXPECT_EQ(after.summary.machines, before.summary.machines);
    EXPECT_EQ(after.summary.reports, before.summary.reports);
    EXPECT_EQ(after.summary.last_received, before.summary.last_received);
    ASSERT_EQ(after.tests.size(), before.tests.size());
    for (size_t i = 0; i < after.tests.size(); ++i) {
        EXPECT_EQ(after.tests[i].test, before.tests[i].test);
        EXPECT_EQ(after.tests[i].machines, before.tests[i].machines);
    }
    ASSERT_EQ(after.peers.size(), before.peers.size());
    for (size_t i = 0; i < after.peers.size(); ++i) {
        // Only these fields of each peer row are compared.
        EXPECT_EQ(after.peers[i].fleet.below, before.peers[i].fleet.below);
        EXPECT_EQ(after.peers[i].cpu.count, before.peers[i].cpu.count);
        EXPECT_EQ(after.peers[i].cpu.median, before.peers[i].cpu.median);
    }
    // The export must give the same rows in the same order.
    EXPECT_EQ(after.rows, before.rows);
    EXPECT_EQ(after.by_total, before.by_total);
    EXPECT_FALSE(after.by_total.empty());
}

// Each TEST_P above runs once for every kind of store each_store_kind gives.
INSTANTIATE_TEST_SUITE_P(EachStore, StoreReading, each_store_kind(), store_kind_test_name);

TEST(Reading, TheLatestRunIsJudgedAgainstTheEarlierRunsOnItsOwnHardware) {
    // Runs the newest first: the latest on hardware "a", with earlier runs
    // on "a" and on "b" between them.
    const auto run = [](const char* report, const char* time, const char* hardware,
                        std::optional<double> total) {
        // Only the fields the verdict reads are set. The rest keep their defaults.
        StoredRun r;
        r.report = report;
        r.run_time = time;
        r.hardware_key = hardware;
        r.total = total;
        return r;
    };
    const auto figure = [](const char* report, const char* time, double rate) {
        return FigureRecord{time, report, 0, "cpu", "MFLOPS", rate};
    };
    // The single test judged; the total gets its verdict beside it.
    const std::vector<FleetTest> tests = {{"cpu", "MFLOPS", 1}};
    const struct {
        const char* label;
        double latest;
        std::vector<double> earlier_on_a;
        Verdict verdict;
        // Earlier runs {100, 102, 98} have mean 100 and sample deviation sqrt(8 / 2) = 2, a
        // coefficient of 0.02, so the bar is 0.04. Against it, 150 is faster, 101 the same and 90
        // slower.
        double noise;  // twice the earlier runs' coefficient of variation
    } cases[] = {
        {"well beyond the spread", 150, {100, 102, 98}, Verdict::faster, 0.04},
        {"within it", 101, {100, 102, 98}, Verdict::same, 0.04},
        {"below it", 90, {100, 102, 98}, Verdict::slower, 0.04},
        {"too few earlier runs", 150, {100, 102}, Verdict::unknown, 0},
    };
    for (const auto& c : cases) {
        // The latest run, on 9 December on hardware "a".
        std::vector<StoredRun> runs = {run("latest", "2026-12-09", "a", 80000)};
        std::vector<FigureRecord> figures = {figure("latest", "2026-12-09", c.latest)};
        char time[16];
        for (size_t i = 0; i < c.earlier_on_a.size(); ++i) {
            // Earlier runs on "a" fall on the 8th, 6th and 4th. Those on "b" fall on the 7th, 5th
            // and 3rd, so the list stays newest first with the hardware alternating.
            std::snprintf(time, sizeof time, "2026-12-0%zu", 8 - 2 * i);
            runs.push_back(run("a", time, "a", 80000));
            figures.push_back(figure("a", time, c.earlier_on_a[i]));
            // Another hardware's runs between them count for nothing.
            std::snprintf(time, sizeof time, "2026-12-0%zu", 7 - 2 * i);
            // A rate and total of 10 would pull any median far down if "b" were counted.
            runs.push_back(run("b", time, "b", 10));
            figures.push_back(figure("b", time, 10));
        }
        const std::vector<LatestVerdict> verdicts = latest_verdicts(runs, figures, tests);
        // The cpu verdict comes first and the total second.
        ASSERT_EQ(verdicts.size(), 2u) << c.label;  // cpu and the total
        const LatestVerdict& cpu = verdicts[0];
        EXPECT_EQ(cpu.row.name, "cpu");
        // Only the runs on "a" are counted as earlier.
        EXPECT_EQ(cpu.earlier.n, c.earlier_on_a.size()) << c.label;
        EXPECT_EQ(cpu.change.verdict, c.verdict) << c.label;
        // With two earlier runs the verdict is unknown and the bar is 0. Three are enough to
        // judge.
        EXPECT_NEAR(cpu.change.bar, c.noise, 0.0001) << c.label;
        if (c.verdict != Verdict::unknown) {
            // A judged verdict's text names the noise it was judged against.
            EXPECT_NE(verdict_text(cpu.change).find("(single run, noise"), std::string::npos);
        }
        EXPECT_EQ(verdicts[1].row.name, "total");
        // 80000 only if the "b" totals of 10 are left out.
        EXPECT_EQ(verdicts[1].earlier.median, 80000) << c.label;
    }
    // The charts' markers: where the runs, the oldest first, change hardware.
    std::vector<StoredRun> runs = {run("3", "2026-12-03", "b", {}), run("2", "2026-12-02", "a", {}),
                                   run("1", "2026-12-01", "a", {})};
    EXPECT_EQ(hardware_changes(runs), std::vector<std::string>{"2026-12-03"});
}

}  // namespace
