// Each store, SQLite and PostgreSQL: documents once and byte for byte, each
// machine's latest run whatever the order of uploads, the schema's
// versions, and how many collectors may serve one store.
#include <gtest/gtest.h>

#include <fstream>

#include "fleet/store.h"
#include "fleet_documents.h"
#include "temp_directory.h"
#include "test_stores.h"

namespace {

using Json = nlohmann::json;

Intake taken_in(const std::string& text) {
    Intake intake;
    std::string error;
    EXPECT_EQ(take_in(text, std::chrono::system_clock::now(), "office", intake, error), 0) << error;
    return intake;
}

std::unique_ptr<Store> opened(const std::string& text) {
    std::string error;
    std::unique_ptr<Store> store = open_store(text, StoreOpening::create, error);
    EXPECT_TRUE(store) << error;
    return store;
}

// Writes each intake in a transaction of its own; the outcomes.
std::vector<WriteOutcome> write_each(Store& store, const std::vector<Intake>& intakes) {
    std::vector<WriteOutcome> outcomes;
    for (const Intake& intake : intakes) {
        StoreError error;
        WriteOutcome outcome = WriteOutcome::stored;
        EXPECT_TRUE(store.begin(error) && store.write(intake, outcome, error) &&
                    store.commit(error))
            << error.line;
        outcomes.push_back(outcome);
    }
    return outcomes;
}

class StoreTest : public testing::TestWithParam<StoreKind> {
  protected:
    // A store of this test's kind that holds nothing yet.
    std::string fresh(const std::string& name = "fleet") {
        return fresh_store_text(GetParam(), directory_.path().string(), name);
    }

  private:
    TempDirectory directory_;
};

TEST_P(StoreTest, ADocumentIsStoredOnceAndReadBackByteForByte) {
    std::unique_ptr<Store> store = opened(fresh());
    const std::vector<FleetDocument> documents = fleet_documents(2, 1, 7);
    const Intake first = taken_in(documents[0].text);
    // The same id with other bytes: one space more.
    const Intake other = taken_in(documents[0].text + " ");
    EXPECT_EQ(write_each(*store, {first, first, other, taken_in(documents[1].text)}),
              (std::vector<WriteOutcome>{WriteOutcome::stored, WriteOutcome::already_there,
                                         WriteOutcome::conflict, WriteOutcome::stored}));

    std::optional<StoredReport> stored;
    StoreError error;
    ASSERT_TRUE(store->report(documents[0].id, stored, error)) << error.line;
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->document, documents[0].text);
    EXPECT_EQ(stored->sha256, first.sha256);
    StoreCounts counts;
    ASSERT_TRUE(store->counts(counts, error));
    EXPECT_EQ(counts.reports, 2);
    EXPECT_EQ(counts.machines, 1);
    EXPECT_EQ(counts.runs, 2);
    EXPECT_EQ(counts.run_count_sum, 2);
    EXPECT_EQ(counts.figures, 6);

    // A rolled-back transaction leaves nothing.
    const Intake third = taken_in(fleet_documents(3, 1, 7)[2].text);
    WriteOutcome outcome;
    ASSERT_TRUE(store->begin(error) && store->write(third, outcome, error));
    store->rollback();
    ASSERT_TRUE(store->counts(counts, error));
    EXPECT_EQ(counts.reports, 2);
    EXPECT_EQ(counts.figures, 6);
}

TEST_P(StoreTest, TheLatestRunIsTheOneThatStartedLastWhateverTheOrderOfUploads) {
    std::unique_ptr<Store> store = opened(fresh());
    Json report = fixture_json("office-a.json");
    report["system"]["machine_id"] = std::string(32, 'a');
    report["system"]["hardware_id"] = std::string(32, 'b');
    const auto run = [&](const char* id, const char* started, double cpu_rate, bool with_disk) {
        Json changed = report;
        changed["report_id"] = id;
        changed["program"]["started"] = started;
        changed["tests"][0]["rate"] = cpu_rate;
        if (!with_disk) {
            changed["tests"].erase(2);
        }
        return taken_in(changed.dump());
    };
    const std::string later = "00000000-0000-4000-8000-000000000002";
    const std::string earlier = "00000000-0000-4000-8000-000000000001";
    // The later run comes first, the earlier one from a PC that was
    // offline for a week after it.
    write_each(*store, {run(later.c_str(), "2026-12-08T09:00:00+08:00", 2000, false),
                        run(earlier.c_str(), "2026-12-01T09:00:00+08:00", 1000, true)});
    std::optional<MachineRecord> machine;
    std::vector<LatestFigure> figures;
    StoreError error;
    ASSERT_TRUE(store->machine(std::string(32, 'a'), machine, error) && machine);
    EXPECT_EQ(machine->latest_report, later);
    EXPECT_EQ(machine->latest_run_time, "2026-12-08T01:00:00.000Z");
    EXPECT_EQ(machine->run_count, 2);
    ASSERT_TRUE(store->latest_figures(machine->key, figures, error));
    // The later run's figures, and not the disk test it did not have.
    ASSERT_EQ(figures.size(), 2u);
    EXPECT_EQ(figures[0].test, "cpu");
    EXPECT_EQ(figures[0].rate, 2000);

    // New hardware under the same machine: a second configuration, and
    // the latest run again.
    report["system"]["hardware_id"] = std::string(32, 'c');
    write_each(*store, {run("00000000-0000-4000-8000-000000000003", "2026-12-09T09:00:00+08:00",
                            3000, true)});
    ASSERT_TRUE(store->latest_figures(machine->key, figures, error));
    ASSERT_EQ(figures.size(), 3u);
    EXPECT_EQ(figures[0].rate, 3000);
    StoreCounts counts;
    ASSERT_TRUE(store->counts(counts, error));
    EXPECT_EQ(counts.machines, 1);
    EXPECT_EQ(counts.configurations, 2);
}

TEST_P(StoreTest, AStoreOfAnotherKindOrANewerSchemaIsRefusedWithALine) {
    const std::string newer = fresh("newer");
    opened(newer);
    execute_on_store(newer, "UPDATE schema_version SET version = 99");
    const std::string other = fresh("other");
    execute_on_store(other, "CREATE TABLE customers (name TEXT)");
    const std::string absent = fresh("absent");
    struct Case {
        std::string text;
        StoreOpening opening;
        std::string line;
    };
    std::vector<Case> cases = {
        {newer, StoreOpening::create,
         "a store of schema version 99, newer than this quickbench-fleet knows (2): use a newer "
         "quickbench-fleet"},
        {other, StoreOpening::create, "not a quickbench-fleet store: a database with other tables"},
        {absent, StoreOpening::existing, "no store there (serve or token add makes one)"},
    };
    if (GetParam() == StoreKind::sqlite) {
        std::ofstream("text.db") << "not a database, a note that happens to end in .db\n";
        cases.push_back(
            {"text.db", StoreOpening::create, "not a quickbench-fleet store (not a database)"});
    } else {
        cases.push_back({"postgresql://quickbench@/postgres?host=/nonexistent",
                         StoreOpening::create,
                         "the store cannot be reached: connection to server on socket "
                         "\"/nonexistent/.s.PGSQL.5432\" failed: No such file or directory"});
    }
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(open_store(c.text, c.opening, error)) << c.text;
        // The line names the store, without a password.
        EXPECT_EQ(error, c.text + ": " + c.line);
    }
    // Nothing is made where nothing was to be opened.
    EXPECT_FALSE(std::filesystem::exists("absent.db"));
    std::string error;
    EXPECT_FALSE(open_store(absent, StoreOpening::existing, error));
}

TEST_P(StoreTest, ASchemaStepThatFailsLeavesTheStoreAsItWas) {
    // Version 0 with a table in the way of the first step's fourth table.
    const std::string old = fresh("old");
    execute_on_store(old,
                     "CREATE TABLE schema_version (version INTEGER NOT NULL);"
                     "INSERT INTO schema_version VALUES (0);"
                     "CREATE TABLE reports (id TEXT)");
    std::string error;
    EXPECT_FALSE(open_store(old, StoreOpening::create, error));
    EXPECT_NE(error.find("bringing the schema to version 1 failed"), std::string::npos) << error;
    // Nothing of the step is left (its first table can be made by hand),
    // and the version is 0 still: once the table in the way is gone, the
    // whole step runs and the store works.
    execute_on_store(old, "CREATE TABLE tokens (name TEXT); DROP TABLE tokens; DROP TABLE reports");
    std::unique_ptr<Store> store = opened(old);
    ASSERT_TRUE(store);
    bool taken = true;
    StoreError failure;
    EXPECT_TRUE(store->add_token(
        {"office", Scope::upload, "digest", "2026-12-01T00:00:00.000Z", ""}, taken, failure))
        << failure.line;
}

TEST_P(StoreTest, OneCollectorServesASqliteFileAndAnyNumberADatabaseWithTheTokenVerbsBeside) {
    const std::string text = fresh();
    std::unique_ptr<Store> serving = opened(text);
    std::string error;
    ASSERT_TRUE(serving->claim_for_serving(error)) << error;
    std::unique_ptr<Store> second = opened(text);
    if (GetParam() == StoreKind::sqlite) {
        EXPECT_FALSE(second->claim_for_serving(error));
        EXPECT_EQ(error, text +
                             ": another quickbench-fleet serve has this store; one collector "
                             "serves a SQLite store at a time");
    } else {
        EXPECT_TRUE(second->claim_for_serving(error)) << error;
    }

    // A token made and revoked by another process's store is seen by the
    // serving one on its next read.
    TokenEntry entry{"office", Scope::upload, token_digest("qbf_x"), "2026-12-01T00:00:00.000Z",
                     ""};
    bool taken = true;
    StoreError failure;
    ASSERT_TRUE(second->add_token(entry, taken, failure)) << failure.line;
    EXPECT_FALSE(taken);
    ASSERT_TRUE(second->add_token(entry, taken, failure)) << failure.line;
    EXPECT_TRUE(taken);
    std::vector<TokenEntry> entries;
    ASSERT_TRUE(serving->tokens(entries, failure));
    EXPECT_NE(match_token(entries, token_digest("qbf_x")), nullptr);
    bool found = false;
    ASSERT_TRUE(second->revoke_token("office", "2026-12-02T00:00:00.000Z", found, failure));
    EXPECT_TRUE(found);
    ASSERT_TRUE(serving->tokens(entries, failure));
    EXPECT_EQ(match_token(entries, token_digest("qbf_x")), nullptr);

    // Once the collector is gone, another may serve.
    serving.reset();
    EXPECT_TRUE(second->claim_for_serving(error)) << error;
}

INSTANTIATE_TEST_SUITE_P(EachStore, StoreTest, each_store_kind(), store_kind_test_name);

}  // namespace
