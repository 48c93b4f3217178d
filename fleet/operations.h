// What an administrator does to a store beside serving it: copy it whole
// into another (SQLite to PostgreSQL or back), prune old reports, and check
// that every document agrees with its digest and its figures. Each works on
// any store, through sessions of its own, while collectors serve from it.
#pragma once

#include <functional>
#include <string>

#include "fleet/store.h"

// Takes one line for people; each operation says what it did through it.
using OperationLog = std::function<void(const std::string&)>;

// Copies every table of `from` into `to`, which must hold nothing yet, in
// one transaction of `to`; then reads `to` back: each table's rows counted
// against `from`'s, and every document against its digest and `from`'s
// digest of it. False with `error` when anything does not agree.
bool copy_store(Store& from, Store& to, const OperationLog& say, std::string& error);

// Removes the reports received before `before` (a store time,
// 2026-12-01T00:00:00.000Z) with their runs and figures, but each
// machine's latest when `keep_latest`, in transactions of a few hundred
// reports so that uploads go on meanwhile. A machine whose latest report
// goes gets the latest of those left; one with none left goes.
struct PruneTotals {
    int64_t reports = 0;
    int64_t runs = 0;
    int64_t machines = 0;  // that had no report left
};
bool prune_store(Store& store, const std::string& before, bool keep_latest, PruneTotals& totals,
                 std::string& error);

// Reads every document back: its bytes against its digest, then read again
// as an upload is, its runs and figures against the rows the store keeps of
// them; and each machine's count of runs against its runs. Each fault is a
// line to `say`; `faults` counts them.
bool check_store(Store& store, const OperationLog& say, int64_t& reports, int64_t& faults,
                 std::string& error);
