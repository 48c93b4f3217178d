#include "fleet/schema.h"

#include <iterator>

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
};
static_assert(std::size(steps) == store_schema_version);

}  // namespace

const char* schema_step(int step) {
    return steps[step];
}

bool plan_migration(int tables, bool versioned, int version, int& from, std::string& refusal) {
    if (tables > 0 && !versioned) {
        refusal = "not a quickbench-fleet store: a database with other tables";
        return false;
    }
    if (version > store_schema_version) {
        refusal = "a store of schema version " + std::to_string(version) +
                  ", newer than this quickbench-fleet knows (" +
                  std::to_string(store_schema_version) + "): use a newer quickbench-fleet";
        return false;
    }
    from = version;
    return true;
}
