// The SQLite store: documents once and byte for byte, each machine's latest
// run whatever the order of uploads, the schema's versions, and one
// collector per store.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "fleet/store.h"
#include "fleet_documents.h"
#include "temp_directory.h"

namespace {

using Json = nlohmann::json;

Intake taken_in(const std::string& text) {
    Intake intake;
    std::string error;
    EXPECT_EQ(take_in(text, std::chrono::system_clock::now(), "office", intake, error), 0) << error;
    return intake;
}

std::unique_ptr<Store> opened(const std::string& path = "fleet.db") {
    std::string error;
    std::unique_ptr<Store> store = open_store(path, StoreOpening::create, error);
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

void execute(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

TEST(SqliteStore, ADocumentIsStoredOnceAndReadBackByteForByte) {
    TempDirectory directory;
    std::unique_ptr<Store> store = opened();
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

TEST(SqliteStore, TheLatestRunIsTheOneThatStartedLastWhateverTheOrderOfUploads) {
    TempDirectory directory;
    std::unique_ptr<Store> store = opened();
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

TEST(SqliteStore, AStoreOfAnotherKindOrANewerSchemaIsRefusedWithALine) {
    TempDirectory directory;
    opened("newer.db");
    execute("newer.db", "UPDATE schema_version SET version = 99");
    std::ofstream("text.db") << "not a database, a note that happens to end in .db\n";
    execute("other.db", "CREATE TABLE customers (name TEXT)");
    const struct {
        const char* path;
        StoreOpening opening;
        const char* line;
    } cases[] = {
        {"newer.db", StoreOpening::create,
         "newer.db: a store of schema version 99, newer than this quickbench-fleet knows (2): use "
         "a newer quickbench-fleet"},
        {"text.db", StoreOpening::create, "text.db: not a quickbench-fleet store (not a database)"},
        {"other.db", StoreOpening::create,
         "other.db: not a quickbench-fleet store: a database with other tables"},
        {"absent.db", StoreOpening::existing,
         "absent.db: no store there (serve or token add makes one)"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(open_store(c.path, c.opening, error)) << c.path;
        EXPECT_EQ(error, c.line);
    }
    EXPECT_FALSE(std::filesystem::exists("absent.db"));
}

TEST(SqliteStore, ASchemaStepThatFailsLeavesTheStoreAsItWas) {
    TempDirectory directory;
    // Version 0 with a table in the way of the first step's fourth table.
    execute("old.db",
            "CREATE TABLE schema_version (version INTEGER NOT NULL);"
            "INSERT INTO schema_version VALUES (0);"
            "CREATE TABLE reports (id TEXT)");
    std::string error;
    EXPECT_FALSE(open_store("old.db", StoreOpening::create, error));
    EXPECT_NE(error.find("bringing the schema to version 1 failed"), std::string::npos) << error;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open("old.db", &db), SQLITE_OK);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT (SELECT count(*) FROM sqlite_master WHERE name = 'tokens'), "
                       "(SELECT version FROM schema_version)",
                       -1, &query, nullptr);
    ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(query, 0), 0);  // the first step's first table is not there
    EXPECT_EQ(sqlite3_column_int(query, 1), 0);
    sqlite3_finalize(query);
    sqlite3_close(db);
}

TEST(SqliteStore, OneCollectorServesAStoreAndTheTokenVerbsWorkBesideIt) {
    TempDirectory directory;
    std::unique_ptr<Store> serving = opened();
    std::string error;
    ASSERT_TRUE(serving->claim_for_serving(error)) << error;
    std::unique_ptr<Store> second = opened();
    EXPECT_FALSE(second->claim_for_serving(error));
    EXPECT_EQ(error,
              "fleet.db: another quickbench-fleet serve has this store; one collector serves a "
              "SQLite store at a time");

    // A token made and revoked by another process's store is seen by the
    // serving one on its next read.
    TokenEntry entry{"office", Scope::upload, token_digest("qbf_x"), "2026-12-01T00:00:00.000Z",
                     ""};
    bool taken = true;
    StoreError failure;
    ASSERT_TRUE(second->add_token(entry, taken, failure)) << failure.line;
    EXPECT_FALSE(taken);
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

}  // namespace
