/*
 * Whole-store operations: copying one store into an empty one, pruning old reports, and checking
 * stored reports against their documents. copy_store moves every table inside one read of the
 * source and one write transaction of the target, then counts rows and compares an order-free
 * fingerprint of report ids and digests. prune_store deletes reports in batches, each in its own
 * transaction, keeping each machine's run count, latest run, latest figures and the fleet's
 * counters in step. check_store re-reads each stored document as an upload and compares the rows
 * it would make with those stored.
 */
#include "fleet/operations.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "fleet/digest.h"
#include "fleet/intake.h"
#include "fleet/schema.h"

namespace {

// Rows handed to the target at once while copying.
constexpr size_t copy_chunk = 2000;
// Reports removed in one transaction: short enough that a collector's
// writer, waiting its turn meanwhile, hardly notices.
constexpr size_t prune_batch = 200;

// One number for a set of (id, digest) pairs, whatever their order: the
// sum of the first 64 bits of each pair's own digest.
uint64_t pair_fingerprint(const std::string& id, const std::string& sha256) {
    // Sixteen hex digits are the first 64 bits. Callers sum them with unsigned wraparound, so the
    // total ignores row order, and two stores agree only if they hold the same pairs the same
    // number of times.
    return std::stoull(sha256_hex(id + " " + sha256).substr(0, 16), nullptr, 16);
}

// The store's tables in name order.
bool table_names(StoreSession& session, std::vector<std::string>& names, StoreError& error) {
    names.clear();
    const bool read = session.query(
        session.table_names_sql(), {},
        [&](const CellRow& row) {
            names.push_back(row[0].bytes);
            return true;
        },
        error);
    // Sorted here, so that two stores' lists compare equal whatever order the query returns them
    // in.
    std::sort(names.begin(), names.end());
    return read;
}

bool table_rows(StoreSession& session, const std::string& table, int64_t& rows, StoreError& error) {
    return session.query(
        "SELECT count(*) FROM " + table, {},
        [&](const CellRow& row) {
            rows = row[0].integer;
            return true;
        },
        error);
}

// The fingerprint of a store's reports and their count; with `documents`,
// each document read back against its own digest, the ids of those that
// do not agree in `mismatched`.
bool report_fingerprint(StoreSession& session, bool documents, uint64_t& fingerprint,
                        std::vector<std::string>& mismatched, StoreError& error) {
    fingerprint = 0;
    return session.query(
        documents ? "SELECT id, sha256, document FROM reports" : "SELECT id, sha256 FROM reports",
        {},
        [&](const CellRow& row) {
            // The scan keeps going past a mismatched document, so every such id is gathered in one
            // pass.
            fingerprint += pair_fingerprint(row[0].bytes, row[1].bytes);
            if (documents && sha256_hex(row[2].bytes) != row[1].bytes) {
                mismatched.push_back(row[0].bytes);
            }
            return true;
        },
        error);
}

std::string text_of(const Cell& cell) {
    // A NULL cell reads as empty text, the same as an empty string.
    return cell.kind == Cell::Kind::null ? std::string() : cell.bytes;
}

std::optional<double> real_of(const Cell& cell) {
    // Integers widen to double, so a rate stored as an integer compares equal to the same number
    // in the document; any other kind, NULL included, gives no value.
    if (cell.kind == Cell::Kind::real) {
        return cell.real;
    }
    if (cell.kind == Cell::Kind::integer) {
        return static_cast<double>(cell.integer);
    }
    return std::nullopt;
}

std::string shown(const std::optional<double>& value) {
    if (!value) {
        return "null";
    }
    char text[32];
    // Seventeen significant digits tell any two doubles apart, so a number read back from the
    // store matches the document's text only if it is the same double.
    std::snprintf(text, sizeof text, "%.17g", *value);
    return text;
}

// A run or a figure as one text, from the document or from the store's
// rows alike, so that the two compare as texts.
std::string run_text(int64_t run, const std::string& run_time, const std::optional<double>& fps,
                     const std::optional<double>& total) {
    return "run " + std::to_string(run) + " at " + run_time + ": fps " + shown(fps) + ", total " +
           shown(total);
}
std::string figure_text(int64_t run, const std::string& test, const std::optional<double>& rate,
                        const std::string& unit, const std::optional<double>& ms,
                        const std::optional<double>& monotonic_ms, const std::string& marks) {
    // A figure without marks ends after its monotonic ms, with no trailing marks part.
    return "run " + std::to_string(run) + " " + test + ": " + shown(rate) + " " + unit + ", " +
           shown(ms) + " ms, " + shown(monotonic_ms) + " monotonic ms" +
           (marks.empty() ? "" : ", marks " + marks);
}

// Counts a machine's latest figures in (`delta` 1) or out of (-1) the
// fleet's tests and its peers' buckets, as a write does: in the whole
// fleet's group ('') and in its CPU model's.
bool count_latest(StoreSession& db, const std::string& machine, int64_t delta,
                  StoreError& error) {
    // Rows are gathered first and written afterwards, so no statement runs while the query over
    // machine_latest is still open.
    std::vector<CellRow> latest;
    if (!db.query(
            "SELECT test, unit, rate, cpu_model FROM machine_latest WHERE machine_key = ?1",
            {Cell::of_text(machine)},
            [&](const CellRow& row) {
                latest.push_back(row);
                return true;
            },
            error)) {
        return false;
    }
    int64_t changed = 0;
    for (const CellRow& row : latest) {
        // A test not yet listed is inserted with no position and machines equal to delta; an
        // existing one has delta added, so -1 followed by +1 leaves it unchanged.
        if (!db.execute("INSERT INTO tests (test, unit, position, machines) VALUES (?1, ?2, "
                        "NULL, ?3) ON CONFLICT (test) DO UPDATE SET machines = tests.machines "
                        "+ excluded.machines",
                        {row[0], row[1], Cell::of_integer(delta)}, changed, error)) {
            return false;
        }
        // Only a rate stored as a real goes into the peer buckets; a NULL or integer rate changes
        // only the test's machine count.
        if (row[2].kind == Cell::Kind::real &&
            !count_in_peer_buckets(db, row[0], row[2].real, row[3].bytes, delta, error)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool copy_store(Store& from, Store& to, const OperationLog& say, std::string& error) {
    StoreError failure;
    // The target session is opened only when the source's was, so `failure` holds whichever one
    // failed first.
    std::unique_ptr<StoreSession> source = from.session(failure);
    std::unique_ptr<StoreSession> target = source ? to.session(failure) : nullptr;
    if (!target) {
        error = failure.line;
        return false;
    }
    const auto failed = [&](const std::string& where) {
        error = where + ": " + failure.line;
        return false;
    };
    std::vector<std::string> tables;
    std::vector<std::string> target_tables;
    if (!table_names(*source, tables, failure)) {
        return failed(from.name());
    }
    if (!table_names(*target, target_tables, failure)) {
        return failed(to.name());
    }
    // The sorted name lists must match exactly: an extra or missing table in either store stops
    // the copy before anything is written.
    if (tables != target_tables) {
        error = to.name() + " does not have the tables of " + from.name() +
                ": a store of another version of quickbench-fleet?";
        return false;
    }
    // The row of totals that a new store starts with is the source's to
    // give.
    const auto made_with_store = [](const std::string& table) { return table == "fleet_totals"; };
    // Every table but fleet_totals must be empty in the target; fleet_totals is instead emptied
    // inside the transaction and refilled from the source.
    for (const std::string& table : tables) {
        int64_t rows = 0;
        if (made_with_store(table)) {
            continue;
        }
        if (!table_rows(*target, table, rows, failure)) {
            return failed(to.name());
        }
        if (rows > 0) {
            error = to.name() + " holds " + std::to_string(rows) + " rows of " + table +
                    " already: copy fills only an empty store";
            return false;
        }
    }

    // One moment of the source, all of it or nothing in the target.
    std::map<std::string, int64_t> copied;
    uint64_t source_fingerprint = 0;
    std::vector<std::string> unused;
    if (!source->begin(false, failure)) {
        return failed(from.name());
    }
    if (!target->begin(true, failure)) {
        return failed(to.name());
    }
    for (const std::string& table : tables) {
        int64_t changed = 0;
        if (made_with_store(table) &&
            !target->execute("DELETE FROM " + table, {}, changed, failure)) {
            return failed(to.name());
        }
        std::vector<CellRow> chunk;
        bool written = true;
        StoreError writing;
        // Rows go out in chunks as they are read: every 2000th row triggers an insert and the
        // chunk starts over, and a failed insert makes the callback return false to stop the read.
        const bool read = source->query(
            "SELECT * FROM " + table, {},
            [&](const CellRow& row) {
                chunk.push_back(row);
                ++copied[table];
                if (chunk.size() == copy_chunk) {
                    written = target->insert_rows(table, chunk, writing);
                    chunk.clear();
                }
                return written;
            },
            failure);
        if (!read) {
            return failed(from.name());
        }
        // The remainder, fewer than copy_chunk rows and possibly none, is inserted after the read
        // ends.
        if (!written || !target->insert_rows(table, chunk, writing)) {
            failure = writing;
            return failed(to.name());
        }
    }
    // Read inside the same source transaction as the tables, so the fingerprint describes exactly
    // the rows that were copied.
    if (!report_fingerprint(*source, false, source_fingerprint, unused, failure)) {
        return failed(from.name());
    }
    // The source was only read from, so it is rolled back rather than committed.
    source->rollback();
    if (!target->commit(failure)) {
        return failed(to.name());
    }

    // Read back as it now is.
    std::string summary;
    // Counts are taken from the target itself after the commit; fleet_totals is compared too,
    // since its copied rows were counted like any other.
    for (const std::string& table : tables) {
        int64_t rows = 0;
        if (!table_rows(*target, table, rows, failure)) {
            return failed(to.name());
        }
        if (rows != copied[table]) {
            error = to.name() + " has " + std::to_string(rows) + " rows of " + table + " where " +
                    std::to_string(copied[table]) + " were copied";
            return false;
        }
        summary += (summary.empty() ? "" : ", ") + std::to_string(rows) + " " + table;
    }
    uint64_t target_fingerprint = 0;
    std::vector<std::string> mismatched;
    // Unlike the source's fingerprint, the target's rereads each document and hashes it again
    // against its stored digest.
    if (!report_fingerprint(*target, true, target_fingerprint, mismatched, failure)) {
        return failed(to.name());
    }
    if (!mismatched.empty()) {
        error = to.name() + ": " + std::to_string(mismatched.size()) +
                " documents do not match their digests after the copy, " + mismatched.front() +
                " the first";
        return false;
    }
    if (target_fingerprint != source_fingerprint) {
        error = to.name() + ": the documents' ids and digests differ from " + from.name() +
                "'s after the copy";
        return false;
    }
    say("copied " + from.name() + " to " + to.name() + ": " + summary);
    say("read back: every table's rows counted, every document's digest checked");
    return true;
}

bool prune_store(Store& store, const std::string& before, bool keep_latest, PruneTotals& totals,
                 std::string& error) {
    StoreError failure;
    std::unique_ptr<StoreSession> session = store.session(failure);
    if (!session) {
        error = failure.line;
        return false;
    }
    StoreSession& db = *session;
    // Each failure rolls back only the batch in progress; batches already committed stay pruned,
    // and `totals` still counts them.
    const auto failed = [&] {
        db.rollback();
        error = store.name() + ": " + failure.line;
        return false;
    };
    // The last report looked at: those kept stay behind it.
    std::string after_received;
    std::string after_id;
    // Keyset paging by (received, id): each query starts strictly after the last row returned, so
    // no report is read twice and the cursor does not depend on what was deleted. With
    // keep_latest, a report that is some machine's latest_report fails the join's IS NULL test and
    // is passed over.
    const std::string candidates =
        std::string("SELECT r.id, r.machine_key, r.received FROM reports r ") +
        (keep_latest ? "LEFT JOIN machines m ON m.machine_key = r.machine_key AND "
                       "m.latest_report = r.id "
                     : "") +
        "WHERE r.received < ?1 AND (r.received > ?2 OR (r.received = ?2 AND r.id > ?3)) " +
        (keep_latest ? "AND m.machine_key IS NULL " : "") + "ORDER BY r.received, r.id LIMIT " +
        std::to_string(prune_batch);
    // Each pass prunes at most prune_batch reports in its own transaction; the loop ends only when
    // a query finds none left, or on a failure.
    for (;;) {
        if (!db.begin(true, failure)) {
            return failed();
        }
        std::vector<std::pair<std::string, std::string>> batch;  // id, machine
        if (!db.query(
                candidates,
                {Cell::of_text(before), Cell::of_text(after_received), Cell::of_text(after_id)},
                [&](const CellRow& row) {
                    batch.emplace_back(row[0].bytes, row[1].bytes);
                    after_received = row[2].bytes;
                    after_id = row[0].bytes;
                    return true;
                },
                failure)) {
            return failed();
        }
        // When nothing is left before the cutoff, the empty transaction is rolled back and the
        // pruning ends.
        if (batch.empty()) {
            db.rollback();
            return true;
        }
        std::vector<std::string> machines;
        for (const auto& [id, machine] : batch) {
            machines.push_back(machine);
        }
        // The fleet's totals first, as a collector's commit takes them.
        int64_t changed = 0;
        if (!db.lock_machines(machines, failure) ||
            !db.execute("UPDATE fleet_totals SET reports = reports - ?1",
                        {Cell::of_integer(static_cast<int64_t>(batch.size()))}, changed,
                        failure)) {
            return failed();
        }
        std::set<std::string> gone;
        int64_t machines_gone = 0;
        for (const auto& [id, machine] : batch) {
            const CellRow keys = {Cell::of_text(machine), Cell::of_text(id)};
            int64_t runs = 0;
            // A report's figures and runs are deleted before the report itself; the runs deleted
            // are counted and taken off the machine's run_count, so a report of 3 runs lowers it
            // by 3.
            if (!db.execute("DELETE FROM figures WHERE machine_key = ?1 AND report = ?2", keys,
                            changed, failure) ||
                !db.execute("DELETE FROM runs WHERE machine_key = ?1 AND report = ?2", keys, runs,
                            failure) ||
                !db.execute("DELETE FROM reports WHERE id = ?1", {Cell::of_text(id)}, changed,
                            failure) ||
                !db.execute("UPDATE machines SET run_count = run_count - ?2 WHERE machine_key = ?1",
                            {Cell::of_text(machine), Cell::of_integer(runs)}, changed, failure)) {
                return failed();
            }
            gone.insert(id);
            ++totals.reports;
            totals.runs += runs;
        }
        // A machine whose latest report went: the latest of what is left.
        std::sort(machines.begin(), machines.end());
        machines.erase(std::unique(machines.begin(), machines.end()), machines.end());
        for (const std::string& machine : machines) {
            const CellRow key = {Cell::of_text(machine)};
            std::string latest;
            if (!db.query(
                    "SELECT latest_report FROM machines WHERE machine_key = ?1", key,
                    [&](const CellRow& row) {
                        latest = text_of(row[0]);
                        return true;
                    },
                    failure)) {
                return failed();
            }
            // A machine whose latest report survived needs nothing more: its latest rows still
            // stand.
            if (gone.count(latest) == 0) {
                continue;
            }
            std::optional<CellRow> newest;
            // The newest remaining run: the latest run_time first, then the latest arrival, then
            // the highest run number to break ties.
            if (!db.query(
                    "SELECT r.report, r.run, r.run_time, r.fps, r.total, r.marks FROM runs r "
                    "JOIN reports d ON d.id = r.report WHERE r.machine_key = ?1 "
                    "ORDER BY r.run_time DESC, d.received DESC, r.run DESC LIMIT 1",
                    key,
                    [&](const CellRow& row) {
                        newest = row;
                        return true;
                    },
                    failure)) {
                return failed();
            }
            // The old latest figures are uncounted while machine_latest still holds them; after
            // the delete below there would be nothing left to count.
            if (!count_latest(db, machine, -1, failure)) {
                return failed();
            }
            // With no run left, the machine's row goes with its latest and configuration rows, and
            // it counts toward the machines taken off fleet_totals before the commit.
            if (!newest) {
                if (!db.execute("DELETE FROM machine_latest WHERE machine_key = ?1", key, changed,
                                failure) ||
                    !db.execute("DELETE FROM configurations WHERE machine_key = ?1", key, changed,
                                failure) ||
                    !db.execute("DELETE FROM machines WHERE machine_key = ?1", key, changed,
                                failure)) {
                    return failed();
                }
                ++totals.machines;
                ++machines_gone;
                continue;
            }
            // The machine key followed by the newest row's six columns binds ?1 to ?7, with
            // report, run, run_time, fps, total and marks as ?2 to ?7.
            CellRow latest_row = {Cell::of_text(machine)};
            latest_row.insert(latest_row.end(), newest->begin(), newest->end());
            // machine_latest is rebuilt from that run's figures, with the machine's cpu_model, and
            // then counted back in with +1.
            if (!db.execute("UPDATE machines SET latest_report = ?2, latest_run = ?3, "
                            "latest_run_time = ?4, latest_fps = ?5, latest_total = ?6, "
                            "latest_marks = ?7 WHERE machine_key = ?1",
                            latest_row, changed, failure) ||
                !db.execute("DELETE FROM machine_latest WHERE machine_key = ?1", key, changed,
                            failure) ||
                !db.execute("INSERT INTO machine_latest (machine_key, test, unit, rate, marks, "
                            "cpu_model) SELECT f.machine_key, f.test, f.unit, f.rate, f.marks, "
                            "m.cpu_model FROM figures f JOIN machines m ON m.machine_key = "
                            "f.machine_key WHERE f.machine_key = ?1 AND f.report = ?2 AND f.run "
                            "= ?3",
                            {Cell::of_text(machine), (*newest)[0], (*newest)[1]}, changed,
                            failure) ||
                !count_latest(db, machine, 1, failure)) {
                return failed();
            }
        }
        // Machines removed in this batch leave fleet_totals in the same transaction that deletes
        // their rows.
        if (!db.execute("UPDATE fleet_totals SET machines = machines - ?1",
                        {Cell::of_integer(machines_gone)}, changed, failure) ||
            !db.commit(failure)) {
            return failed();
        }
    }
}

bool check_store(Store& store, const OperationLog& say, int64_t& reports, int64_t& faults,
                 std::string& error) {
    StoreError failure;
    // Two sessions: one holds a read over reports while the other queries each report's runs and
    // figures from inside the callback.
    std::unique_ptr<StoreSession> documents = store.session(failure);
    std::unique_ptr<StoreSession> rows = documents ? store.session(failure) : nullptr;
    if (!rows) {
        error = failure.line;
        return false;
    }
    reports = 0;
    faults = 0;
    // `faults` counts the disagreements found; the function still returns true when there are
    // faults, and keeps false for a store it could not read.
    const auto fault = [&](const std::string& id, const std::string& line) {
        ++faults;
        say("report " + id + ": " + line);
    };
    StoreError inner;
    bool inner_failed = false;
    // Each failed check records one fault and moves on to the next report; only a failing read of
    // the store's rows makes the callback return false.
    const auto check_document = [&](const CellRow& row) {
        ++reports;
        const std::string& id = row[0].bytes;
        const std::string& machine = row[2].bytes;
        const std::string& document = row[5].bytes;
        if (sha256_hex(document) != row[1].bytes) {
            fault(id, "its document does not match its digest");
            return true;
        }
        std::chrono::system_clock::time_point received;
        if (!read_store_time(row[3].bytes, received)) {
            fault(id, "its time of arrival is not a time: " + row[3].bytes);
            return true;
        }
        Intake intake;
        std::string line;
        // The stored document is parsed again as an upload would be, with its stored arrival time
        // and token name, so run times come from the same arrival time.
        if (take_in(document, received, row[4].bytes, intake, line) != 0) {
            fault(id, "its document no longer reads as an upload: " + line);
            return true;
        }
        // The document must yield the same id and machine key that it is stored under.
        if (intake.id != id || intake.machine.key != machine) {
            fault(id, "its document says it is " + intake.id + " of machine " + intake.machine.key);
            return true;
        }
        // What the document says, as the store keeps it: run, test, unit,
        // rate, ms, monotonic ms, marks.
        std::vector<std::string> expected;
        // Runs are numbered from 0 by their place in the document; the stored run column must use
        // the same numbering for the texts to match.
        for (size_t r = 0; r < intake.runs.size(); ++r) {
            const RunRow& run = intake.runs[r];
            const auto number = static_cast<int64_t>(r);
            expected.push_back(run_text(number, run.run_time, run.fps, run.total));
            for (const FigureRow& figure : run.figures) {
                expected.push_back(figure_text(number, figure.test, figure.rate, figure.unit,
                                               figure.ms, figure.monotonic_ms, figure.marks));
            }
        }
        std::vector<std::string> stored;
        const CellRow keys = {Cell::of_text(machine), Cell::of_text(id)};
        inner_failed =
            !rows->query(
                "SELECT run, run_time, fps, total FROM runs WHERE machine_key = ?1 AND report = ?2",
                keys,
                [&](const CellRow& run) {
                    stored.push_back(
                        run_text(run[0].integer, run[1].bytes, real_of(run[2]), real_of(run[3])));
                    return true;
                },
                inner) ||
            !rows->query(
                "SELECT run, test, rate, unit, ms, monotonic_ms, marks FROM figures "
                "WHERE machine_key = ?1 AND report = ?2",
                keys,
                [&](const CellRow& figure) {
                    stored.push_back(figure_text(
                        figure[0].integer, figure[1].bytes, real_of(figure[2]), figure[3].bytes,
                        real_of(figure[4]), real_of(figure[5]), figure[6].bytes));
                    return true;
                },
                inner);
        if (inner_failed) {
            return false;
        }
        // Both lists are sorted and compared as multisets, so row order in the store does not
        // matter, and a duplicate row still shows as a difference.
        std::sort(expected.begin(), expected.end());
        std::sort(stored.begin(), stored.end());
        if (expected != stored) {
            std::vector<std::string> missing;
            std::vector<std::string> extra;
            // Only the first missing text and the first extra text are named, so one report gives
            // one fault however many of its rows disagree.
            std::set_difference(expected.begin(), expected.end(), stored.begin(), stored.end(),
                                std::back_inserter(missing));
            std::set_difference(stored.begin(), stored.end(), expected.begin(), expected.end(),
                                std::back_inserter(extra));
            fault(id,
                  "its figures tables disagree with the document: " +
                      (missing.empty() ? "the store has " + extra.front()
                                       : "the document says " + missing.front() +
                                             (extra.empty() ? ", not in the store"
                                                            : "; the store has " + extra.front())));
        }
        return true;
    };
    // Each report row is checked as the query reads it, inside a single read transaction of the
    // documents session.
    if (!documents->begin(false, failure) ||
        !documents->query("SELECT id, sha256, machine_key, received, token, document FROM reports",
                          {}, check_document, failure)) {
        error = store.name() + ": " + failure.line;
        return false;
    }
    if (inner_failed) {
        error = store.name() + ": " + inner.line;
        return false;
    }
    documents->rollback();
    // Each machine's run_count must equal its rows in runs; a difference counts as a fault, not a
    // failure, and the check goes on.
    const bool counted = rows->query(
        "SELECT m.machine_key, m.run_count, (SELECT count(*) FROM runs r "
        "WHERE r.machine_key = m.machine_key) FROM machines m",
        {},
        [&](const CellRow& row) {
            if (row[1].integer != row[2].integer) {
                ++faults;
                say("machine " + row[0].bytes + ": a count of " + std::to_string(row[1].integer) +
                    " runs, and " + std::to_string(row[2].integer) + " runs stored");
            }
            return true;
        },
        failure);
    if (!counted) {
        error = store.name() + ": " + failure.line;
        return false;
    }
    return true;
}
