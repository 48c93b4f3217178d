/*
 * Holds the store's schema as numbered SQL steps and the helpers that opening a store and reading
 * machines lean on. plan_migration decides whether a database may be opened and from which
 * version; the caller then runs schema_step from that version up to store_schema_version.
 * fill_in_version_2 fills the columns and tables that step 1 adds for data stored under version 1,
 * and it uses count_in_peer_buckets to count each latest rate. order_expression gives the sort
 * text that matches the leading columns of step 1's machine indexes.
 */
#include "fleet/schema.h"

#include <iterator>
#include <map>

#include "fleet/peers.h"

namespace {

// One step per version: step i brings version i to i + 1. The types are
// those PostgreSQL has too (BLOB is its BYTEA). Times are UTC text to the
// millisecond (2026-12-01T01:00:00.000Z), whose text order is their time
// order.
const char* const steps[] = {
    // 0 to 1: the first schema. Each table is keyed for the rows that are
    // read together (a machine's runs, a machine's figures of one test, in
    // time order); WITHOUT ROWID keeps such a table in one b-tree, so that a
    // commit touches fewer pages. The documents stay in an ordinary table:
    // they are large.
    R"sql(
CREATE TABLE tokens (
    name TEXT PRIMARY KEY,
    scope TEXT NOT NULL,
    digest TEXT NOT NULL UNIQUE,
    created TEXT NOT NULL,
    revoked TEXT
);

-- One row a machine, with what its latest run says kept at write time, so
-- that a list of machines never reads their reports.
CREATE TABLE machines (
    machine_key TEXT PRIMARY KEY,
    machine_id TEXT,
    hardware_id TEXT,
    label TEXT,
    cpu_model TEXT,
    logical_processors BIGINT NOT NULL,
    memory_bytes BIGINT NOT NULL,
    os TEXT,
    os_version TEXT,
    gl_renderer TEXT,
    first_seen TEXT NOT NULL,
    last_seen TEXT NOT NULL,
    run_count BIGINT NOT NULL,
    latest_report TEXT,
    latest_run INTEGER,
    latest_run_time TEXT,
    latest_fps DOUBLE PRECISION,
    latest_total DOUBLE PRECISION,
    latest_marks TEXT
) WITHOUT ROWID;

-- Each hardware a machine was seen with, from the earliest run on it.
CREATE TABLE configurations (
    machine_key TEXT NOT NULL,
    hardware_key TEXT NOT NULL,
    hardware_id TEXT,
    first_seen TEXT NOT NULL,
    PRIMARY KEY (machine_key, hardware_key)
) WITHOUT ROWID;

-- The documents byte for byte as they were uploaded.
CREATE TABLE reports (
    id TEXT PRIMARY KEY,
    sha256 TEXT NOT NULL,
    kind TEXT NOT NULL,
    machine_key TEXT NOT NULL,
    hardware_key TEXT NOT NULL,
    run_time TEXT NOT NULL,
    received TEXT NOT NULL,
    token TEXT NOT NULL,
    size BIGINT NOT NULL,
    document BLOB NOT NULL
);
CREATE INDEX reports_by_received ON reports (received, id);

-- A row per run: one for a report, one for each run of a series.
CREATE TABLE runs (
    machine_key TEXT NOT NULL,
    run_time TEXT NOT NULL,
    report TEXT NOT NULL,
    run INTEGER NOT NULL,
    run_id TEXT,
    hardware_key TEXT NOT NULL,
    started TEXT,
    fps DOUBLE PRECISION,
    total DOUBLE PRECISION,
    marks TEXT NOT NULL,
    PRIMARY KEY (machine_key, run_time, report, run)
) WITHOUT ROWID;

-- A row per run and test, for charts and exports without the documents;
-- a run's figures side by side, after the machine's earlier runs.
CREATE TABLE figures (
    machine_key TEXT NOT NULL,
    run_time TEXT NOT NULL,
    report TEXT NOT NULL,
    run INTEGER NOT NULL,
    test TEXT NOT NULL,
    unit TEXT NOT NULL,
    ms DOUBLE PRECISION,
    monotonic_ms DOUBLE PRECISION,
    rate DOUBLE PRECISION,
    marks TEXT NOT NULL,
    PRIMARY KEY (machine_key, run_time, report, run, test)
) WITHOUT ROWID;

-- Each machine's latest run's figures, replaced whole when a newer run
-- comes.
CREATE TABLE machine_latest (
    machine_key TEXT NOT NULL,
    test TEXT NOT NULL,
    unit TEXT NOT NULL,
    rate DOUBLE PRECISION,
    marks TEXT NOT NULL,
    PRIMARY KEY (machine_key, test)
) WITHOUT ROWID;
)sql",
    // 1 to 2: what the pages, the read API and the export need without
    // reading the documents. A store of version 1 has its documents' runs
    // and figures filled in from the documents themselves (fill_in_version_2).
    R"sql(
-- Each run's machine as its document gives it, each figure's place in its
-- run: the export's rows, as the document's own CSV has them.
ALTER TABLE runs ADD COLUMN cpu_model TEXT;
ALTER TABLE runs ADD COLUMN machine_id TEXT;
ALTER TABLE runs ADD COLUMN hardware_id TEXT;
ALTER TABLE runs ADD COLUMN label TEXT;
ALTER TABLE figures ADD COLUMN position INTEGER;

-- The peer group of each latest figure: its machine's CPU model.
ALTER TABLE machine_latest ADD COLUMN cpu_model TEXT;
UPDATE machine_latest SET cpu_model =
    (SELECT cpu_model FROM machines WHERE machines.machine_key = machine_latest.machine_key);

-- The fleet's counts, one row kept at write time.
CREATE TABLE fleet_totals (
    machines BIGINT NOT NULL,
    reports BIGINT NOT NULL
);
INSERT INTO fleet_totals VALUES ((SELECT count(*) FROM machines), (SELECT count(*) FROM reports));

-- The tests of the machines' latest runs: the fleet page's columns, in the
-- place documents list them (the lowest seen), and how many have each.
CREATE TABLE tests (
    test TEXT PRIMARY KEY,
    unit TEXT NOT NULL,
    position INTEGER,
    machines BIGINT NOT NULL
) WITHOUT ROWID;
INSERT INTO tests (test, unit, machines)
    SELECT test, min(unit), count(*) FROM machine_latest GROUP BY test;

-- The latest rates of each test counted by peer group ('' the whole fleet,
-- else a CPU model) and bucket (fleet/peers.h).
CREATE TABLE peer_buckets (
    peer_group TEXT NOT NULL,
    test TEXT NOT NULL,
    bucket BIGINT NOT NULL,
    machines BIGINT NOT NULL,
    PRIMARY KEY (peer_group, test, bucket)
) WITHOUT ROWID;

-- Every CPU model and GPU renderer the machines have had: a text filter
-- reads these few rather than every machine.
CREATE TABLE hardware_names (
    kind TEXT NOT NULL,
    name TEXT NOT NULL,
    PRIMARY KEY (kind, name)
) WITHOUT ROWID;
INSERT INTO hardware_names
    SELECT DISTINCT 'cpu_model', cpu_model FROM machines WHERE cpu_model IS NOT NULL;
INSERT INTO hardware_names
    SELECT DISTINCT 'gl_renderer', gl_renderer FROM machines WHERE gl_renderer IS NOT NULL;

-- A list of machines in the order of any of its columns, a page at a time.
CREATE INDEX machines_by_name ON machines (coalesce(label, machine_key), machine_key);
CREATE INDEX machines_by_cpu_model ON machines (cpu_model, machine_key);
CREATE INDEX machines_by_gl_renderer ON machines (gl_renderer, machine_key);
CREATE INDEX machines_by_processors ON machines (logical_processors, machine_key);
CREATE INDEX machines_by_memory ON machines (memory_bytes, machine_key);
CREATE INDEX machines_by_last_seen ON machines (last_seen, machine_key);
CREATE INDEX machines_by_run_count ON machines (run_count, machine_key);
CREATE INDEX machines_by_total ON machines (latest_total, machine_key);
CREATE INDEX machines_by_fps ON machines (latest_fps, machine_key);
CREATE INDEX machines_labelled ON machines (label) WHERE label IS NOT NULL;
CREATE INDEX latest_by_rate ON machine_latest (test, rate, machine_key);
CREATE INDEX latest_by_peers ON machine_latest (cpu_model, test, rate);
CREATE INDEX reports_by_machine ON reports (machine_key, received, id);
)sql",
};
// Ties the number of steps to the version this program writes: adding a step without raising
// store_schema_version, or the other way round, fails to compile. It also keeps every index from 0
// to store_schema_version - 1 a valid step.
static_assert(std::size(steps) == store_schema_version);

}  // namespace

// Has no bounds check. The caller passes a step below store_schema_version: a store at version 1
// runs only schema_step(1), and an empty one runs 0 and then 1.
const char* schema_step(int step) {
    return steps[step];
}

// Goes by three cases. A database with tables but no version is refused. A version above
// store_schema_version is refused. Anything else sets `from` to the version as given: with version
// 0 both steps run, and with 2 none does.
bool plan_migration(int tables, bool versioned, int version, int& from, std::string& refusal) {
    // Tables without a version record belong to some other program's database. It is refused
    // rather than altered.
    if (tables > 0 && !versioned) {
        refusal = "not a quickbench-fleet store: a database with other tables";
        return false;
    }
    // A newer store is refused rather than read or written with a schema this program does not
    // know. The line tells the user which version was found and which this program knows.
    if (version > store_schema_version) {
        refusal = "a store of schema version " + std::to_string(version) +
                  ", newer than this quickbench-fleet knows (" +
                  std::to_string(store_schema_version) + "): use a newer quickbench-fleet";
        return false;
    }
    from = version;
    return true;
}

// The returned text is spliced into SQL, so it is the raw column expression. name must stay word
// for word the expression of machines_by_name, and each other one is the first column of its
// machines_by_* index, so that a sorted page can be read through that index.
const char* order_expression(MachineOrder order) {
    switch (order) {
        case MachineOrder::name:
            return "coalesce(label, machine_key)";
        case MachineOrder::cpu_model:
            return "cpu_model";
        case MachineOrder::gl_renderer:
            return "gl_renderer";
        case MachineOrder::logical_processors:
            return "logical_processors";
        case MachineOrder::memory_bytes:
            return "memory_bytes";
        case MachineOrder::last_seen:
            return "last_seen";
        case MachineOrder::run_count:
            return "run_count";
        case MachineOrder::total:
            return "latest_total";
        case MachineOrder::fps:
            return "latest_fps";
        case MachineOrder::rate:
            break;
    }
    // rate breaks out of the switch and lands here. So does any value outside the enumeration.
    // "rate" is a column of machine_latest, read through latest_by_rate, not a column of machines.
    return "rate";
}

// Every rate is counted in the whole fleet's group, and also in its CPU model's group when the
// model is not empty. For example, a rate in bucket 7 with model "X" and delta 1 adds 1 to ('',
// test, 7) and to ("X", test, 7). A delta of -1 subtracts from the same rows and leaves them in
// place.
bool count_in_peer_buckets(StoreSession& db, const Cell& test, double rate,
                           const std::string& cpu_model, int64_t delta, StoreError& error) {
    int64_t changed = 0;
    // The empty group name stands for the whole fleet, as peer_buckets' comment in step 1 has it.
    std::vector<std::string> groups = {std::string()};
    if (!cpu_model.empty()) {
        groups.push_back(cpu_model);
    }
    for (const std::string& group : groups) {
        // The upsert adds `delta` to an existing row's count, through excluded.machines. Otherwise
        // it inserts `delta` as the first count. The bucket is whatever rate_bucket gives for the
        // rate.
        if (!db.execute("INSERT INTO peer_buckets (peer_group, test, bucket, machines) "
                        "VALUES (?1, ?2, ?3, ?4) ON CONFLICT (peer_group, test, bucket) DO "
                        "UPDATE SET machines = peer_buckets.machines + excluded.machines",
                        {Cell::of_text(group), test, Cell::of_integer(rate_bucket(rate)),
                         Cell::of_integer(delta)},
                        changed, error)) {
            return false;
        }
    }
    return true;
}

// Reads every stored report in id order, 200 at a time, and parses each one. It sets each run's
// machine columns and each figure's position, and keeps the lowest position seen for each test.
// After all documents it writes those positions to tests, then counts every non-null latest rate
// into peer_buckets. The first failing statement returns false at once.
bool fill_in_version_2(StoreSession& db, StoreError& error) {
    std::map<std::string, int64_t> lowest_place;  // of each test
    int64_t changed = 0;
    // A few hundred documents at a time: a statement cannot run while the
    // rows of another still come.
    std::string after;
    // Keyset paging: `after` holds the last id of the previous batch. id > after with ORDER BY id
    // resumes just past it, so each report is read exactly once, without OFFSET.
    for (;;) {
        std::vector<CellRow> documents;
        if (!db.query("SELECT id, machine_key, document FROM reports WHERE id > ?1 ORDER BY id "
                      "LIMIT 200",
                      {Cell::of_text(after)},
                      [&](const CellRow& row) {
                          documents.push_back(row);
                          return true;
                      },
                      error)) {
            return false;
        }
        // A batch with no rows means every report has been read.
        if (documents.empty()) {
            break;
        }
        // The last id is taken before the batch is processed, so the next query starts after this
        // whole batch.
        after = documents.back()[0].bytes;
        for (const CellRow& row : documents) {
            const Cell& id = row[0];
            const Cell& key = row[1];
            Document document;
            std::string unreadable;
            // Every stored document was read when it came; one that no
            // longer reads keeps its rows as they are.
            if (!parse_document(row[2].bytes, document, unreadable)) {
                continue;
            }
            // r is the run's index within its document, and it is matched against runs.run. The
            // second run of a document updates the row whose run is 1.
            for (size_t r = 0; r < document.runs.size(); ++r) {
                const Run& run = document.runs[r];
                const Cell number = Cell::of_integer(static_cast<int64_t>(r));
                // An empty field of the document gives a default Cell rather than empty text.
                const auto text_or_null = [](const std::string& text) {
                    return text.empty() ? Cell{} : Cell::of_text(text);
                };
                // The run is found by machine, report and run number alone; run_time is not part
                // of the match. The seven parameters bind in the order key, id, number, cpu_model,
                // machine_id, hardware_id, label.
                if (!db.execute("UPDATE runs SET cpu_model = ?4, machine_id = ?5, hardware_id = "
                                "?6, label = ?7 WHERE machine_key = ?1 AND report = ?2 AND run = "
                                "?3",
                                {key, id, number, text_or_null(run.machine.cpu_model),
                                 text_or_null(run.machine.machine_id),
                                 text_or_null(run.machine.hardware_id),
                                 text_or_null(run.machine.label)},
                                changed, error)) {
                    return false;
                }
                // Places run on from the tests into the extra tests. With three tests and two
                // extra ones, the extras get places 3 and 4.
                int64_t place = 0;
                for (const std::vector<TestFigures>* list : {&run.tests, &run.extra_tests}) {
                    for (const TestFigures& test : *list) {
                        // emplace leaves an existing entry alone, and min keeps the lowest place.
                        // A test at place 2 in one document and 0 in another ends with 0.
                        const auto lowest = lowest_place.emplace(test.name, place).first;
                        lowest->second = std::min(lowest->second, place);
                        if (!db.execute("UPDATE figures SET position = ?5 WHERE machine_key = ?1 "
                                        "AND report = ?2 AND run = ?3 AND test = ?4",
                                        {key, id, number, Cell::of_text(test.name),
                                         Cell::of_integer(place)},
                                        changed, error)) {
                            return false;
                        }
                        ++place;
                    }
                }
            }
        }
    }
    // Written only after every document is read, so each position is the lowest over the whole
    // store. A test that no document lists keeps the NULL position it got when step 1 inserted it.
    // A test missing from the tests table updates no row.
    for (const auto& [test, place] : lowest_place) {
        if (!db.execute("UPDATE tests SET position = ?2 WHERE test = ?1",
                        {Cell::of_text(test), Cell::of_integer(place)}, changed, error)) {
            return false;
        }
    }
    // The rows are collected before any write, for the same reason as the documents above. Latest
    // figures without a rate get no bucket.
    std::vector<CellRow> latest;
    if (!db.query("SELECT test, rate, cpu_model FROM machine_latest WHERE rate IS NOT NULL", {},
                  [&](const CellRow& row) {
                      latest.push_back(row);
                      return true;
                  },
                  error)) {
        return false;
    }
    for (const CellRow& row : latest) {
        // Each latest figure counts once, with delta 1. A CPU model whose bytes are empty is
        // counted only in the whole fleet's group.
        if (!count_in_peer_buckets(db, row[0], row[1].real, row[2].bytes, 1, error)) {
            return false;
        }
    }
    return true;
}
