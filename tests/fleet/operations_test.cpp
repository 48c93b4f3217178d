// The operations verbs on both stores: a copy moves everything and proves
// it, prune keeps each machine's latest run and counts right, check finds
// what was spoilt.
#include <gtest/gtest.h>

#include "fleet/command.h"
#include "fleet/operations.h"
#include "fleet/store.h"
#include "fleet_documents.h"
#include "temp_directory.h"
#include "test_stores.h"

namespace {

using Json = nlohmann::json;
using std::chrono::system_clock;

// Opens the store text, making the store when it is not there yet; on failure it records the error
// line and returns the null pointer.
std::unique_ptr<Store> opened(const std::string& text) {
    std::string error;
    std::unique_ptr<Store> store = open_store(text, StoreOpening::create, error);
    EXPECT_TRUE(store) << error;
    return store;
}

// Returns noon UTC of that day in 2026; the tests write their arrival times with it.
system_clock::time_point day(int month, int day_of_month) {
    using namespace std::chrono;
    return sys_days(year(2026) / month / day_of_month) + hours(12);
}

// Writes the document as received at `received`; its id.
std::string write(Store& store, const std::string& text, system_clock::time_point received) {
    // Accepts the text as arriving at received, then writes it in a transaction of its own; the &&
    // stops at the first failing step, and the write's outcome is not examined.
    Intake intake;
    std::string line;
    EXPECT_EQ(take_in(text, received, "office", intake, line), 0) << line;
    StoreError error;
    WriteOutcome outcome;
    EXPECT_TRUE(store.begin(error) && store.write(intake, outcome, error) && store.commit(error))
        << error.line;
    return intake.id;
}

// A report of the machine `machine` that started at `started`, its CPU rate
// `rate`.
std::string report(char machine, const std::string& id, const std::string& started, double rate) {
    // machine_id becomes 32 copies of the letter, which is the key the machine is then looked up
    // by; tests[0] is the cpu test, so rate becomes the cpu figure.
    Json document = fixture_json("office-a.json");
    document["report_id"] = id;
    document["system"]["machine_id"] = std::string(32, machine);
    document["program"]["started"] = started;
    document["tests"][0]["rate"] = rate;
    return document.dump();
}

// Builds a UUID-shaped id ending in n, zero-padded to 12 digits, so id_of(3) ends in 000000000003;
// its 36 characters and the terminator fit in 40.
std::string id_of(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
}

StoreCounts counts_of(Store& store) {
    StoreCounts counts;
    StoreError error;
    EXPECT_TRUE(store.counts(counts, error)) << error.line;
    return counts;
}

// Runs check_store, handing each fault line to lines when one is given; the count of reports
// checked is dropped.
int64_t faults_of(Store& store, std::vector<std::string>* lines = nullptr) {
    int64_t reports = 0;
    int64_t faults = 0;
    std::string error;
    EXPECT_TRUE(check_store(
        store, [&](const std::string& line) { lines ? lines->push_back(line) : void(); }, reports,
        faults, error))
        << error;
    return faults;
}

// Runs each case once per store kind, each in a temporary directory of its own; fresh gives the
// text of a new store with that name there, of the suite's kind unless another is asked for.
class Operations : public testing::TestWithParam<StoreKind> {
  protected:
    std::string fresh(const std::string& name, StoreKind kind) {
        return fresh_store_text(kind, directory_.path().string(), name);
    }
    std::string fresh(const std::string& name) { return fresh(name, GetParam()); }

  private:
    TempDirectory directory_;
};

// Copies from the suite's kind into the other kind and back again, then compares the end with the
// start.
TEST_P(Operations, CopyMovesAWholeStoreToTheOtherKindAndBackTokensIncluded) {
    const StoreKind other =
        GetParam() == StoreKind::sqlite ? StoreKind::postgres : StoreKind::sqlite;
    const std::string source_text = fresh("source");
    const std::string middle_text = fresh("middle", other);
    const std::string back_text = fresh("back");
    std::vector<FleetDocument> documents = fleet_documents(30, 6, 17);
    {
        std::unique_ptr<Store> source = opened(source_text);
        for (size_t i = 0; i < documents.size(); ++i) {
            // Arrivals are a minute apart, so arrival follows the order of the documents.
            write(*source, documents[i].text, day(12, 1) + std::chrono::minutes(i));
        }
        bool taken = false;
        StoreError error;
        // Two tokens, the second revoked, so the copy must carry revocation times as well.
        ASSERT_TRUE(source->add_token(
            {"office", Scope::upload, "digest-1", "2026-12-01T00:00:00.000Z", ""}, taken, error));
        ASSERT_TRUE(source->add_token(
            {"old", Scope::admin, "digest-2", "2026-11-01T00:00:00.000Z", ""}, taken, error));
        bool found = false;
        ASSERT_TRUE(source->revoke_token("old", "2026-11-02T00:00:00.000Z", found, error));
    }
    // Both hops must print identical counts, so neither kind loses or adds rows; the tables are
    // named in alphabetical order.
    for (const auto& [from, to] :
         {std::pair{source_text, middle_text}, std::pair{middle_text, back_text}}) {
        std::string out;
        std::vector<std::string> said;
        EXPECT_EQ(fleet_main({"copy", "--from", from, "--to", to}, out,
                             [&](const std::string& line) { said.push_back(line); }),
                  0);
        ASSERT_EQ(said.size(), 2u);
        EXPECT_EQ(said[0], "copied " + from + " to " + to +
                               ": 8 configurations, 132 figures, 1 fleet_totals, 3 hardware_names, "
                               "22 machine_latest, 6 machines, 153 peer_buckets, 30 reports, 36 "
                               "runs, 5 tests, 2 tokens");
        EXPECT_EQ(said[1],
                  "read back: every table's rows counted, every document's digest checked");
    }

    std::unique_ptr<Store> source = opened(source_text);
    std::unique_ptr<Store> back = opened(back_text);
    StoreError error;
    std::vector<TokenEntry> before;
    std::vector<TokenEntry> after;
    ASSERT_TRUE(source->tokens(before, error) && back->tokens(after, error));
    ASSERT_EQ(after.size(), 2u);
    // Index 1 is the token old, whose revocation time comes through to the millisecond.
    EXPECT_EQ(after[1].revoked, "2026-11-02T00:00:00.000Z");
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(after[i].digest, before[i].digest);
        EXPECT_EQ(after[i].scope, before[i].scope);
    }
    // Each document comes back byte for byte, and each machine's latest report, latest total and
    // run count match the source.
    for (const FleetDocument& document : documents) {
        std::optional<StoredReport> stored;
        ASSERT_TRUE(back->report(document.id, stored, error) && stored);
        EXPECT_TRUE(stored->document == document.text) << document.id;
        std::optional<MachineRecord> there;
        std::optional<MachineRecord> here;
        ASSERT_TRUE(source->machine(stored->machine_key, there, error) &&
                    back->machine(stored->machine_key, here, error));
        EXPECT_EQ(here->latest_report, there->latest_report);
        EXPECT_EQ(here->latest_total, there->latest_total);
        EXPECT_EQ(here->run_count, there->run_count);
    }
    EXPECT_EQ(faults_of(*back), 0);

    // Only into an empty store: the one just filled is refused and left as
    // it is.
    std::string out;
    std::vector<std::string> said;
    // The target must be empty: a table holding rows, here configurations with 8, is named, the
    // exit code is 1, and the count below shows the store unchanged.
    EXPECT_EQ(fleet_main({"copy", "--from", source_text, "--to", middle_text}, out,
                         [&](const std::string& line) { said.push_back(line); }),
              1);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], middle_text +
                           " holds 8 rows of configurations already: copy fills only "
                           "an empty store");
    std::unique_ptr<Store> middle = opened(middle_text);
    EXPECT_EQ(counts_of(*middle).reports, 30);
}

TEST_P(Operations, PruneKeepsEachMachinesLatestRunAndItsCountsRight) {
    std::unique_ptr<Store> store = opened(fresh("fleet"));
    // Machine a: three reports received a few days apart; b: one old one;
    // c: a run from a PC that was offline, received after a later run.
    write(*store, report('a', id_of(1), "2026-12-01T09:00:00+08:00", 1001), day(12, 1));
    write(*store, report('a', id_of(2), "2026-12-05T09:00:00+08:00", 1002), day(12, 5));
    write(*store, report('a', id_of(3), "2026-12-10T09:00:00+08:00", 1003), day(12, 10));
    write(*store, report('b', id_of(4), "2026-12-01T09:00:00+08:00", 2000), day(12, 1));
    write(*store, report('c', id_of(5), "2026-12-03T09:00:00+08:00", 3005), day(12, 3));
    // c's second write started weeks before its first but arrives last, which separates when a run
    // started from when it arrived.
    write(*store, report('c', id_of(6), "2026-11-20T09:00:00+08:00", 3006), day(12, 10));

    // Reads a machine's latest report, its run count and the rate of its first latest figure, the
    // cpu one; a machine the store no longer holds reads as gone, 0, 0.
    const auto latest_of = [&](char machine) {
        std::optional<MachineRecord> record;
        std::vector<LatestFigure> figures;
        StoreError error;
        EXPECT_TRUE(store->machine(std::string(32, machine), record, error)) << error.line;
        if (!record) {
            return std::make_tuple(std::string("gone"), int64_t{0}, 0.0);
        }
        EXPECT_TRUE(store->latest_figures(record->key, figures, error)) << error.line;
        return std::make_tuple(record->latest_report, record->run_count,
                               figures.empty() ? 0.0 : figures[0].rate.value_or(0));
    };
    using Latest = std::tuple<std::string, int64_t, double>;

    // Before 6 December, each machine's latest kept: a's first two go, c's
    // latest (started 3 December) stays, b's only one stays.
    PruneTotals totals;
    std::string error;
    // With true, pruning goes by arrival and spares each machine's latest by start time. a's ids 1
    // and 2 arrived before the cutoff and go. b's id 4 and c's id 5 arrived before it too but are
    // their machines' latest, and c's id 6 arrived after it. So 2 reports go and c keeps 2 runs.
    ASSERT_TRUE(prune_store(*store, "2026-12-06T00:00:00.000Z", true, totals, error)) << error;
    EXPECT_EQ(totals.reports, 2);
    EXPECT_EQ(totals.machines, 0);
    EXPECT_EQ(latest_of('a'), (Latest{id_of(3), 1, 1003}));
    EXPECT_EQ(latest_of('b'), (Latest{id_of(4), 1, 2000}));
    EXPECT_EQ(latest_of('c'), (Latest{id_of(5), 2, 3005}));

    // Without it: b has nothing left and goes; c's latest goes, and the run
    // received later but started earlier becomes its latest.
    totals = {};
    // With false, ids 4 and 5 go as well: b is left without reports and goes, c falls back to id
    // 6, and the store holds ids 3 and 6.
    ASSERT_TRUE(prune_store(*store, "2026-12-06T00:00:00.000Z", false, totals, error)) << error;
    EXPECT_EQ(totals.reports, 2);
    EXPECT_EQ(totals.machines, 1);
    EXPECT_EQ(latest_of('b'), (Latest{"gone", 0, 0}));
    EXPECT_EQ(latest_of('c'), (Latest{id_of(6), 1, 3006}));
    const StoreCounts counts = counts_of(*store);
    EXPECT_EQ(counts.reports, 2);
    EXPECT_EQ(counts.machines, 2);
    // The machines' run_count values add up to the runs stored, and each kept report holds its 3
    // figures.
    EXPECT_EQ(counts.runs, counts.run_count_sum);
    EXPECT_EQ(counts.figures, 2 * 3);
    EXPECT_EQ(faults_of(*store), 0);
    // What the pages read, kept at write time, follows the prune.
    {
        // Expected here: 2 machines and 2 reports in the summary, each of the 3 tests counted on 2
        // machines, and a fleet count of 2 in each of c's peer rows.
        FleetSummary summary;
        std::vector<FleetTest> tests;
        std::vector<PeerRow> peers;
        StoreError failure;
        ASSERT_TRUE(store->summary(summary, failure) && store->fleet_tests(tests, failure) &&
                    store->peers(std::string(32, 'c'), peers, failure))
            << failure.line;
        EXPECT_EQ(summary.machines, 2);
        EXPECT_EQ(summary.reports, 2);
        EXPECT_EQ(tests.size(), 3u);
        for (const FleetTest& test : tests) {
            EXPECT_EQ(test.machines, 2) << test.test;
        }
        EXPECT_EQ(peers.size(), 3u);
        for (const PeerRow& row : peers) {
            EXPECT_EQ(row.fleet.count, 2) << row.test;
        }
    }
}

// Spoils four things behind the Store's back (a digest, a figure's rate, a whole figure and a run
// count) and expects exactly one fault line for each.
TEST_P(Operations, CheckNamesEachDocumentFigureAndCountThatDisagrees) {
    const std::string text = fresh("fleet");
    std::unique_ptr<Store> store = opened(text);
    for (int n = 1; n <= 3; ++n) {
        write(*store, report('a', id_of(n), "2026-12-01T09:00:00+08:00", 1000 + n), day(12, n));
    }
    EXPECT_EQ(faults_of(*store), 0);
    // execute_on_store runs the statement on the store text directly, without going through the
    // Store's own writes.
    execute_on_store(text, "UPDATE reports SET sha256 = '" + std::string(64, '0') +
                               "' WHERE id = '" + id_of(1) + "'");
    execute_on_store(
        text, "UPDATE figures SET rate = 1 WHERE report = '" + id_of(2) + "' AND test = 'cpu'");
    execute_on_store(
        text, "DELETE FROM figures WHERE report = '" + id_of(3) + "' AND test = 'disk_read'");
    // Every machine is changed, and machine a is the only one here, so this makes a single fault.
    execute_on_store(text, "UPDATE machines SET run_count = 7");
    std::vector<std::string> lines;
    EXPECT_EQ(faults_of(*store, &lines), 4);
    // Sorted, so the comparison does not depend on the order in which check_store reports.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "machine " + std::string(32, 'a') + ": a count of 7 runs, and 3 runs stored",
                  "report " + id_of(1) + ": its document does not match its digest",
                  "report " + id_of(2) +
                      ": its figures tables disagree with the document: the document says "
                      "run 0 cpu: 1002 MFLOPS, 100000 ms, 100000.5 monotonic ms; the store "
                      "has run 0 cpu: 1 MFLOPS, 100000 ms, 100000.5 monotonic ms",
                  "report " + id_of(3) +
                      ": its figures tables disagree with the document: the document says "
                      "run 0 disk_read: 1000 MB/s, 500 ms, 500.25 monotonic ms, not in the "
                      "store",
              }));
    // Through the command line: the faults on standard output, exit code 1.
    std::string out;
    std::vector<std::string> said;
    // Through the command line: four fault lines on standard output, the summary through the
    // callback, and exit code 1 because faults were found.
    EXPECT_EQ(fleet_main({"check", "--store", text}, out,
                         [&](const std::string& line) { said.push_back(line); }),
              1);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4);
    EXPECT_EQ(said, (std::vector<std::string>{"checked 3 documents of " + text + ": 4 faults"}));
}

// each_store_kind supplies the kinds, and store_kind_test_name names each instance.
INSTANTIATE_TEST_SUITE_P(EachStore, Operations, each_store_kind(), store_kind_test_name);

}  // namespace
