// The store's tables, written once for every database that keeps them, and
// how a store's schema is brought to this program's version.
#pragma once

#include <string>

#include "fleet/store.h"

// The schema version this program writes; a store with a higher one is
// refused.
inline constexpr int store_schema_version = 2;

// The statements that bring version `step` to `step + 1`, in SQLite's
// words; other databases read them through a few substitutions of their
// own (a database without WITHOUT ROWID drops it, and so on).
const char* schema_step(int step);

// What opening a store does with the schema it finds there: `tables` the
// count of its tables, `versioned` whether one of them records a version,
// `version` that version. False with `refusal` for a database that is no
// store of this program, or a newer one; else `from` is the version to
// bring up to date from (store_schema_version: nothing to do).
bool plan_migration(int tables, bool versioned, int version, int& from, std::string& refusal);

// A machine's row as MachineRecord has it, from the machines table as `m`.
inline constexpr char machine_columns[] =
    "m.machine_key, m.label, m.cpu_model, m.first_seen, m.last_seen, m.run_count, "
    "m.latest_report, m.latest_run_time, m.latest_total, m.machine_id, m.hardware_id, "
    "m.logical_processors, m.memory_bytes, m.os, m.os_version, m.gl_renderer, m.latest_run, "
    "m.latest_fps, m.latest_marks";

// The expression each order sorts machines by; the index machines_by_name
// has the first one word for word.
const char* order_expression(MachineOrder order);

// Counts a latest rate in (`delta` 1) or out of (-1) its test's buckets of
// peers: the whole fleet's ('') and its CPU model's (none when empty).
bool count_in_peer_buckets(StoreSession& db, const Cell& test, double rate,
                           const std::string& cpu_model, int64_t delta, StoreError& error);

// What version 2 keeps that version 1 did not, filled in from the stored
// documents and the latest figures, within the transaction that brought
// the schema up: each run's machine, each figure's place, the tests'
// places and the peers' buckets.
bool fill_in_version_2(StoreSession& db, StoreError& error);
