/*
 * Keeps uploaded benchmark documents, and the rows derived from them, in one SQLite file in
 * write-ahead-log mode, and reads them back for the collector's queries. Every write goes through
 * SqliteStore's single writer connection. write() stores the report, the machine, the hardware
 * names, the configuration, the runs and the figures; when the document's run becomes the
 * machine's newest, replace_latest() rebuilds the latest figures, the test counts and the peer
 * buckets. write() begins no transaction of its own: begin(), commit() and rollback() act on that
 * same connection. Reads borrow pooled connections through Reader, whose snapshot() keeps one read
 * transaction across several queries. A hook after each commit passes a long log to a checkpoint
 * thread, and open_sqlite_store() sets up and migrates the file before any store object exists.
 */
#include "fleet/sqlite_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "fleet/file_lock.h"
#include "fleet/schema.h"

namespace {

// How long a statement waits for a lock another process holds (a token
// verb beside the collector) before the store counts as busy.
constexpr int busy_wait_ms = 5000;

// Checkpoints copy the log's pages into the database file. SQLite makes one
// in the commit that takes the log past 1,000 pages, which holds up every
// upload of that commit for as long as the copy and its flush take. Here a
// thread of its own copies the bulk beside the writer; the writer copies
// only the little that came meanwhile, so that its next transaction starts
// the log afresh, and the whole only should the log grow far past that.
constexpr int log_pages_for_checkpoint = 1000;
// From this many log pages on, the committing writer copies the log itself, even when the
// checkpointer already has a request pending or is working.
constexpr int log_pages_for_writer_checkpoint = 25000;
// The writer's cache of pages, in KiB (SQLite's negative form): the
// indexes' upper levels stay in memory however large the store grows.
constexpr const char* writer_cache = "PRAGMA cache_size = -65536";
// Readers map up to this much of the file (SQLite's default is none).
constexpr const char* reader_mapping = "PRAGMA mmap_size = 4294967296";

// Extended result codes are on for every connection (see open_connection), so the low byte gives
// the primary code. An I/O error counts as a full disk only when the system error behind it is
// ENOSPC or EDQUOT.
bool is_disk_full(sqlite3* db, int code) {
    const int primary = code & 0xFF;
    const int system = sqlite3_system_errno(db);
    return primary == SQLITE_FULL ||
           (primary == SQLITE_IOERR && (system == ENOSPC || system == EDQUOT));
}

// Maps a SQLite result onto the store's faults, in this order: a full disk first, then busy or
// locked as unavailable, and anything else as failed with SQLite's own message. `doing` names the
// step in the line.
StoreError fault_of(sqlite3* db, int code, const std::string& doing) {
    StoreError error;
    const int primary = code & 0xFF;
    if (is_disk_full(db, code)) {
        error.fault = StoreFault::full;
        error.line = "the store's disk is full: " + doing + " failed";
    } else if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
        error.fault = StoreFault::unavailable;
        error.line = "the store is busy: " + doing + " waited too long";
    } else {
        error.fault = StoreFault::failed;
        error.line = doing + " failed: " + sqlite3_errmsg(db);
    }
    return error;
}

// A prepared statement, kept for the life of its connection and reset
// after each use.
class Statement {
  public:
    // Takes ownership of the prepared statement. Finalizing in the destructor is why Connection
    // clears its statements before it closes the handle.
    explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // SQLITE_TRANSIENT makes SQLite copy the bytes, so `value` may be destroyed as soon as this
    // returns. The size is passed explicitly, so zero bytes inside the text are kept.
    void text(int at, const std::string& value) {
        sqlite3_bind_text(statement_, at, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
    }
    // An empty text is stored as NULL: the document had null or nothing.
    void text_or_null(int at, const std::string& value) {
        if (value.empty()) {
            sqlite3_bind_null(statement_, at);
        } else {
            text(at, value);
        }
    }
    // The document is bound without a copy: it lives in its intake until
    // the statement has run.
    void blob(int at, const std::string& value) {
        // reset() clears the bindings right after each run, so SQLite holds this pointer only for
        // the one execution in which it is used.
        sqlite3_bind_blob(statement_, at, value.data(), static_cast<int>(value.size()),
                          SQLITE_STATIC);
    }
    void integer(int at, int64_t value) { sqlite3_bind_int64(statement_, at, value); }
    // An empty optional binds NULL, so a missing measurement stays distinct from zero.
    void real(int at, const std::optional<double>& value) {
        if (value) {
            sqlite3_bind_double(statement_, at, *value);
        } else {
            sqlite3_bind_null(statement_, at);
        }
    }

    // Gives SQLITE_ROW for each row, SQLITE_DONE at the end, or an error code that callers pass to
    // fault_of.
    int step() { return sqlite3_step(statement_); }
    // Statements are cached and reused, so the bindings are cleared as well as the statement being
    // reset. A parameter left unbound on the next use is then NULL, never a value left over from
    // an earlier call.
    void reset() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }

    // A NULL column reads as an empty string, which mirrors text_or_null. The length comes from
    // sqlite3_column_bytes, read after the text, so zero bytes inside the value are kept.
    std::string text_at(int column) const {
        const unsigned char* value = sqlite3_column_text(statement_, column);
        return value == nullptr
                   ? std::string()
                   : std::string(reinterpret_cast<const char*>(value),
                                 static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
    }
    // NULL and a zero-length blob both read as an empty string.
    std::string blob_at(int column) const {
        const void* value = sqlite3_column_blob(statement_, column);
        return value == nullptr
                   ? std::string()
                   : std::string(static_cast<const char*>(value),
                                 static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
    }
    int64_t integer_at(int column) const { return sqlite3_column_int64(statement_, column); }
    // The row's every column as the kind of value it holds.
    void cells(CellRow& row) const {
        // The row is resized to the column count and every cell is replaced. This lets query()
        // reuse one CellRow across all the steps of a statement.
        row.resize(static_cast<size_t>(sqlite3_column_count(statement_)));
        for (size_t i = 0; i < row.size(); ++i) {
            const int column = static_cast<int>(i);
            switch (sqlite3_column_type(statement_, column)) {
                case SQLITE_INTEGER:
                    row[i] = Cell::of_integer(integer_at(column));
                    break;
                case SQLITE_FLOAT:
                    row[i] = Cell::of_real(sqlite3_column_double(statement_, column));
                    break;
                case SQLITE_TEXT:
                    row[i] = Cell::of_text(text_at(column));
                    break;
                case SQLITE_BLOB:
                    row[i] = Cell::of_blob(blob_at(column));
                    break;
                // SQLITE_NULL leaves a default-constructed Cell.
                default:
                    row[i] = Cell{};
            }
        }
    }
    // Exposes the handle for checks the wrapper does not offer, such as export_rows testing a
    // column for NULL.
    sqlite3_stmt* raw() const { return statement_; }
    // The column type is tested first because sqlite3_column_double would turn NULL into 0.0.
    std::optional<double> real_at(int column) const {
        if (sqlite3_column_type(statement_, column) == SQLITE_NULL) {
            return std::nullopt;
        }
        return sqlite3_column_double(statement_, column);
    }

  private:
    sqlite3_stmt* statement_;
};

// One connection and the statements prepared on it.
class Connection {
  public:
    explicit Connection(sqlite3* db) : db_(db) {}
    // Finalizing the statements before the close means the handle has none left open when
    // sqlite3_close_v2 runs.
    ~Connection() {
        statements_.clear();
        sqlite3_close_v2(db_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* db() const { return db_; }

    // The statement for `sql`, prepared on first use; null with `error`.
    Statement* statement(const char* sql, StoreError& error) {
        // Statements are keyed by the address of their SQL text, not by its content. The same text
        // at two addresses is prepared twice, and the text must live as long as the connection;
        // literals and static strings do.
        const auto found = statements_.find(sql);
        if (found != statements_.end()) {
            return found->second.get();
        }
        sqlite3_stmt* prepared = nullptr;
        // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be reused many times. -1 makes
        // it read the SQL up to its terminating zero. A failed prepare caches nothing, so the next
        // call tries again.
        const int code =
            sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr);
        if (code != SQLITE_OK) {
            error = fault_of(db_, code, "preparing a statement");
            return nullptr;
        }
        return statements_.emplace(sql, std::make_unique<Statement>(prepared)).first->second.get();
    }
    // The same for a text made at run time: statements are kept by the
    // address of their text, so the text is kept as long as the connection.
    Statement* statement(const std::string& sql, StoreError& error) {
        // texts_ is a std::set: inserting an equal text returns the copy already held, and its
        // c_str() address stays fixed for the set's life. Equal strings therefore always find the
        // same cached statement.
        return statement(texts_.insert(sql).first->c_str(), error);
    }

    // sqlite3_exec runs every statement in `sql`, separated by semicolons, and discards any rows;
    // migrate's version record relies on this.
    bool execute(const char* sql, const std::string& doing, StoreError& error) {
        const int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
        if (code != SQLITE_OK) {
            error = fault_of(db_, code, doing);
            return false;
        }
        return true;
    }

  private:
    sqlite3* db_;
    std::map<const char*, std::unique_ptr<Statement>> statements_;
    std::set<std::string> texts_;
};

// Runs the statement to its end, then resets it; false with `error`.
bool run_to_end(Connection& connection, Statement& statement, const std::string& doing,
                StoreError& error) {
    // The reset comes before the check, so the cached statement is reusable whether or not the
    // step succeeded. A step that yields a row is treated as a failure here, so this is only for
    // statements without results.
    const int code = statement.step();
    statement.reset();
    if (code != SQLITE_DONE) {
        error = fault_of(connection.db(), code, doing);
        return false;
    }
    return true;
}

// Runs a statement that returns no rows, prepared on first use: `bind`
// binds its parameters. False with `error`.
template <typename Bind>
bool change(Connection& connection, const char* sql, const std::string& doing, Bind bind,
            StoreError& error) {
    // Finds or prepares the cached statement, lets `bind` fill its parameters, then runs it once
    // to the end.
    Statement* statement = connection.statement(sql, error);
    if (statement == nullptr) {
        return false;
    }
    bind(*statement);
    return run_to_end(connection, *statement, doing, error);
}

// The machine's facts, in the order both statements that take them list
// them: machine_id, hardware_id, label, cpu_model, logical_processors,
// memory_bytes, os, os_version, gl_renderer.
void bind_facts(Statement& statement, int first, const MachineFacts& machine) {
    statement.text_or_null(first, machine.machine_id);
    statement.text_or_null(first + 1, machine.hardware_id);
    statement.text_or_null(first + 2, machine.label);
    statement.text_or_null(first + 3, machine.cpu_model);
    // The processor count and memory size are always bound as integers, zero included; every text
    // field goes in as NULL when empty.
    statement.integer(first + 4, static_cast<int64_t>(machine.logical_processors));
    statement.integer(first + 5, static_cast<int64_t>(machine.memory_bytes));
    statement.text_or_null(first + 6, machine.os);
    statement.text_or_null(first + 7, machine.os_version);
    statement.text_or_null(first + 8, machine.gl_renderer);
}

std::unique_ptr<Connection> open_connection(const std::string& path, int flags,
                                            std::string& error) {
    sqlite3* db = nullptr;
    // SQLITE_OPEN_NOMUTEX turns off SQLite's locking per connection, so a Connection must be used
    // by one thread at a time. The reader pool keeps to this by handing each connection to one
    // Reader.
    const int code = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    // The handle is wrapped before the result is checked. A handle that SQLite returns from a
    // failed open is then still closed when the wrapper is destroyed on the early return.
    auto connection = std::make_unique<Connection>(db);
    if (code != SQLITE_OK) {
        error =
            db == nullptr ? "cannot open it" : std::string("cannot open it: ") + sqlite3_errmsg(db);
        return nullptr;
    }
    // Extended codes give is_disk_full and fault_of the detail; both mask them with 0xFF to get
    // the primary code.
    sqlite3_extended_result_codes(db, 1);
    // On SQLITE_BUSY, statements on this connection retry for up to busy_wait_ms before they fail.
    sqlite3_busy_timeout(db, busy_wait_ms);
    return connection;
}

// Binds `value` at `at` as the kind of cell it is.
void bind_cell(Statement& statement, int at, const Cell& value) {
    // A null cell goes through text_or_null with an empty string, which binds NULL. Blobs are
    // bound with SQLITE_STATIC, so the cell's bytes must outlive the step.
    switch (value.kind) {
        case Cell::Kind::null:
            statement.text_or_null(at, std::string());
            break;
        case Cell::Kind::integer:
            statement.integer(at, value.integer);
            break;
        case Cell::Kind::real:
            statement.real(at, value.real);
            break;
        case Cell::Kind::text:
            statement.text(at, value.bytes);
            break;
        case Cell::Kind::blob:
            statement.blob(at, value.bytes);
            break;
    }
}

// A session either owns a fresh connection, which is rolled back if it is still in a transaction
// when the session is destroyed, or it borrows another's connection (as migrate does) and leaves
// that connection's transaction to its owner.
class SqliteSession final : public StoreSession {
  public:
    explicit SqliteSession(std::unique_ptr<Connection> connection)
        : owned_(std::move(connection)), db_(owned_.get()) {}
    // On another's connection, within the transaction it has begun.
    explicit SqliteSession(Connection& connection) : db_(&connection) {}
    ~SqliteSession() override {
        if (owned_) {
            rollback();
        }
    }

    // BEGIN IMMEDIATE takes the write lock at once, so a conflict with another writer surfaces
    // here, after the busy wait, rather than partway through the writes.
    bool begin(bool writing, StoreError& error) override {
        // A read transaction sees one moment of the file until it ends.
        return db_->execute(writing ? "BEGIN IMMEDIATE" : "BEGIN", "starting a transaction", error);
    }
    bool commit(StoreError& error) override { return db_->execute("COMMIT", "committing", error); }
    // sqlite3_get_autocommit is nonzero outside a transaction. Checking it first avoids issuing a
    // ROLLBACK when there is nothing to roll back; the ROLLBACK's own result is ignored.
    void rollback() override {
        if (!sqlite3_get_autocommit(db_->db())) {
            sqlite3_exec(db_->db(), "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }

    // Runs the statement through query() with a row callback that always continues, then reads the
    // rows changed by the last INSERT, UPDATE or DELETE. `changed` is left as it was when the
    // statement fails.
    bool execute(const std::string& sql, const CellRow& parameters, int64_t& changed,
                 StoreError& error) override {
        return query(
                   sql, parameters, [](const CellRow&) { return true; }, error) &&
               ((changed = sqlite3_changes64(db_->db())), true);
    }

    bool query(const std::string& sql, const CellRow& parameters,
               const std::function<bool(const CellRow&)>& row, StoreError& error) override {
        // The std::string overload caches by content, so each distinct SQL text an operation sends
        // stays prepared for the life of the connection.
        Statement* statement = db_->statement(sql, error);
        if (statement == nullptr) {
            return false;
        }
        // Parameters are positional: element i binds ?(i + 1). Any further parameters of the
        // statement are NULL, because reset cleared them on the last use.
        for (size_t i = 0; i < parameters.size(); ++i) {
            bind_cell(*statement, static_cast<int>(i + 1), parameters[i]);
        }
        int code;
        CellRow cells;
        while ((code = statement->step()) == SQLITE_ROW) {
            statement->cells(cells);
            // A callback that returns false stops the scan. This counts as success, because the
            // code is forced to SQLITE_DONE before the reset.
            if (!row(cells)) {
                code = SQLITE_DONE;
                break;
            }
        }
        statement->reset();
        if (code != SQLITE_DONE) {
            error = fault_of(db_->db(), code, "running an operation's statement");
            return false;
        }
        return true;
    }

    // One writer at a time holds a SQLite store: its transaction is the lock.
    bool lock_machines(const std::vector<std::string>&, StoreError&) override { return true; }

    // Lists every table except schema_version.
    const char* table_names_sql() const override {
        return "SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'schema_version'";
    }

    // Builds one INSERT per row, with a numbered placeholder for each cell. Three cells give
    // "INSERT INTO t VALUES (?1, ?2, ?3)". Rows of the same width for the same table produce the
    // same text, so they reuse one cached statement.
    bool insert_rows(const std::string& table, const std::vector<CellRow>& rows,
                     StoreError& error) override {
        for (const CellRow& row : rows) {
            std::string sql = "INSERT INTO " + table + " VALUES (";
            for (size_t i = 0; i < row.size(); ++i) {
                sql += (i == 0 ? "?" : ", ?") + std::to_string(i + 1);
            }
            int64_t changed = 0;
            if (!execute(sql + ")", row, changed, error)) {
                return false;
            }
        }
        return true;
    }

  private:
    // Null when the session borrows a connection; db_ points at the connection in use either way.
    std::unique_ptr<Connection> owned_;
    Connection* db_;
};

// A repeated id inserts nothing instead of failing. write() tells the two cases apart by
// sqlite3_changes.
const char* const insert_report_sql =
    "INSERT INTO reports (id, sha256, kind, machine_key, hardware_key, run_time, received, "
    "token, size, document) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
    "ON CONFLICT (id) DO NOTHING";
const char* const report_digest_sql = "SELECT sha256 FROM reports WHERE id = ?1";
// For a new machine, ?11 fills both first_seen and last_seen. For a known key, the seen times
// widen, run_count adds the document's runs, and RETURNING hands back the new total; write() takes
// a total equal to the document's own run count as a machine just created.
const char* const upsert_machine_sql =
    "INSERT INTO machines (machine_key, machine_id, hardware_id, label, cpu_model, "
    "logical_processors, memory_bytes, os, os_version, gl_renderer, first_seen, last_seen, "
    "run_count) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11, ?12) "
    "ON CONFLICT (machine_key) DO UPDATE SET "
    "first_seen = min(first_seen, excluded.first_seen), "
    "last_seen = max(last_seen, excluded.last_seen), "
    "run_count = run_count + excluded.run_count "
    "RETURNING run_count";
// A machine seen before has runs of its own beside the document's.
const char* const count_machine_sql = "UPDATE fleet_totals SET machines = machines + 1";
// fleet_totals keeps running counts, so summary() and the unfiltered machine list read one row
// instead of counting tables.
const char* const count_report_sql = "UPDATE fleet_totals SET reports = reports + 1";
// Each distinct CPU model and GPU renderer name is recorded once. matched_machines searches this
// table instead of every machine row.
const char* const hardware_name_sql =
    "INSERT INTO hardware_names (kind, name) VALUES (?1, ?2) ON CONFLICT (kind, name) DO NOTHING";
// A configuration's first_seen is the earliest run time of the documents that reported it.
const char* const upsert_configuration_sql =
    "INSERT INTO configurations (machine_key, hardware_key, hardware_id, first_seen) "
    "VALUES (?1, ?2, ?3, ?4) ON CONFLICT (machine_key, hardware_key) DO UPDATE SET "
    "first_seen = excluded.first_seen WHERE excluded.first_seen < configurations.first_seen";
// (Only when earlier: an update that changes nothing still writes its page.)
const char* const insert_run_sql =
    "INSERT INTO runs (report, run, run_id, machine_key, hardware_key, started, run_time, fps, "
    "total, marks, cpu_model, machine_id, hardware_id, label) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";
// position is the figure's index within its run; export_rows orders a run's figures by it.
const char* const insert_figure_sql =
    "INSERT INTO figures (report, run, test, machine_key, run_time, unit, ms, monotonic_ms, "
    "rate, marks, position) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
// The run becomes the machine's latest unless the machine has a later one;
// of two that started at the same moment, the one received last.
const char* const make_latest_sql =
    "UPDATE machines SET latest_report = ?2, latest_run = ?3, latest_run_time = ?4, "
    "latest_fps = ?5, latest_total = ?6, latest_marks = ?7, machine_id = ?8, hardware_id = ?9, "
    "label = coalesce(?10, label), cpu_model = ?11, logical_processors = ?12, memory_bytes = ?13, "
    "os = ?14, os_version = ?15, gl_renderer = ?16 "
    "WHERE machine_key = ?1 AND (latest_run_time IS NULL OR latest_run_time <= ?4)";
// The peer group of the whole fleet; every other is a CPU model's.
const std::string empty_group;

// The machine's previous latest figures, which are read before they are deleted so that their
// counts can be taken back out.
const char* const old_latest_sql =
    "SELECT test, rate, cpu_model FROM machine_latest WHERE machine_key = ?1";
const char* const clear_latest_sql = "DELETE FROM machine_latest WHERE machine_key = ?1";
// The CPU model is copied into each latest figure so that peer queries can filter by model without
// a join.
const char* const insert_latest_sql =
    "INSERT INTO machine_latest (machine_key, test, unit, rate, marks, cpu_model) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// A test a machine's latest run has, or no longer has; of two places the
// lower stands.
const char* const test_gained_sql =
    "INSERT INTO tests (test, unit, position, machines) VALUES (?1, ?2, ?3, 1) "
    "ON CONFLICT (test) DO UPDATE SET machines = machines + 1, "
    "position = min(coalesce(position, excluded.position), excluded.position)";
// A test's row stays at zero when no machine has it any longer; fleet_tests shows only tests with
// a count above zero.
const char* const test_lost_sql = "UPDATE tests SET machines = machines - 1 WHERE test = ?1";
// ?4 is +1 or -1. A bucket whose count returns to zero stays as a row, and standing() skips it
// through machines > 0.
const char* const count_peer_sql =
    "INSERT INTO peer_buckets (peer_group, test, bucket, machines) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT (peer_group, test, bucket) DO UPDATE SET machines = machines + excluded.machines";

bool replace_latest(Connection& db, const Intake& intake, StoreError& error);

// Selects machine_columns for one key.
const std::string machine_sql =
    std::string("SELECT ") + machine_columns + " FROM machines m WHERE m.machine_key = ?1";

// Reads the columns by position, 0 to 18, so machine_columns must list them in exactly this order
// for every statement that uses machine_of.
MachineRecord machine_of(const Statement& row) {
    MachineRecord machine;
    machine.key = row.text_at(0);
    machine.label = row.text_at(1);
    machine.cpu_model = row.text_at(2);
    machine.first_seen = row.text_at(3);
    machine.last_seen = row.text_at(4);
    machine.run_count = row.integer_at(5);
    machine.latest_report = row.text_at(6);
    machine.latest_run_time = row.text_at(7);
    machine.latest_total = row.real_at(8);
    machine.machine_id = row.text_at(9);
    machine.hardware_id = row.text_at(10);
    machine.logical_processors = row.integer_at(11);
    machine.memory_bytes = row.integer_at(12);
    machine.os = row.text_at(13);
    machine.os_version = row.text_at(14);
    machine.gl_renderer = row.text_at(15);
    machine.latest_run = row.integer_at(16);
    machine.latest_fps = row.real_at(17);
    machine.latest_marks = row.text_at(18);
    return machine;
}

// The machines a text filter matches (?1, in lowercase): by the few CPU
// models and GPU renderers that hold it, then by label.
const char* const matched_machines =
    "WITH matched (machine_key) AS ("
    "SELECT machine_key FROM machines WHERE cpu_model IN (SELECT name FROM hardware_names "
    "WHERE kind = 'cpu_model' AND instr(lower(name), ?1) > 0) "
    "UNION SELECT machine_key FROM machines WHERE gl_renderer IN (SELECT name FROM "
    "hardware_names WHERE kind = 'gl_renderer' AND instr(lower(name), ?1) > 0) "
    "UNION SELECT machine_key FROM machines WHERE label IS NOT NULL "
    "AND instr(lower(label), ?1) > 0) ";

// Relies on rate being the last MachineOrder value, so every order from the first up to rate gets
// statements.
constexpr size_t order_count = static_cast<size_t>(MachineOrder::rate) + 1;

// The statements of a list of machines: ?1 the filter's text, ?2 the
// limit, ?3 the offset, ?4 the test of a rate. A page's keys come from the
// order's index alone, and only its own rows are read whole. Made once, so
// that each has one address for the statement cache.
struct ListStatements {
    std::string page;
    std::string count;
};
// Builds every combination once, on the first call: each order, ascending and descending, with and
// without a filter, four statements per order. The index is (order × 2 + descending) × 2 +
// filtered. For order 1, descending and unfiltered, that is (1 × 2 + 1) × 2 + 0 = 6, which matches
// the loops below, where the filter is innermost.
const ListStatements& list_statements(MachineOrder order, bool descending, bool filtered) {
    static const std::vector<ListStatements> all = [] {
        std::vector<ListStatements> made;
        for (size_t o = 0; o < order_count; ++o) {
            for (const bool down : {false, true}) {
                for (const bool filter : {false, true}) {
                    const auto column = static_cast<MachineOrder>(o);
                    const std::string direction = down ? " DESC" : " ASC";
                    // With a filter, each statement starts with the matched common table
                    // expression and keeps only its keys.
                    const std::string with = filter ? matched_machines : "";
                    const std::string among = filter ? " machine_key IN matched" : std::string();
                    ListStatements statements;
                    // Sorting by rate reads machine_latest for the chosen test only, so machines
                    // without that test are not listed. The inner select picks the page's keys,
                    // then the join fetches the whole rows and sorts them again the same way, with
                    // machine_key breaking ties.
                    if (column == MachineOrder::rate) {
                        statements.page = with + "SELECT " + machine_columns +
                                          " FROM (SELECT machine_key, rate FROM "
                                          "machine_latest WHERE test = ?4" +
                                          (filter ? " AND" + among : "") + " ORDER BY rate" +
                                          direction + ", machine_key" + direction +
                                          " LIMIT ?2 OFFSET ?3) page JOIN machines m USING "
                                          "(machine_key) ORDER BY page.rate" +
                                          direction + ", page.machine_key" + direction;
                        // Without a filter, the count comes from tests.machines, a running total,
                        // rather than from counting rows.
                        statements.count =
                            filter ? with +
                                         "SELECT count(*) FROM machine_latest WHERE test = ?4 "
                                         "AND" +
                                         among
                                   : "SELECT coalesce(sum(machines), 0) FROM tests WHERE test = ?4";
                    } else {
                        // order_expression gives the sort expression for the column. Its value is
                        // carried out as `sort`, so the outer order matches the inner one.
                        const std::string by = order_expression(column);
                        statements.page =
                            with + "SELECT " + machine_columns + " FROM (SELECT machine_key, " +
                            by + " AS sort FROM machines" + (filter ? " WHERE" + among : "") +
                            " ORDER BY " + by + direction + ", machine_key" + direction +
                            " LIMIT ?2 OFFSET ?3) page JOIN machines m USING (machine_key) "
                            "ORDER BY page.sort" +
                            direction + ", page.machine_key" + direction;
                        // Without a filter, the machine count is the running total in
                        // fleet_totals.
                        statements.count = filter ? with + "SELECT count(*) FROM matched"
                                                  : "SELECT machines FROM fleet_totals";
                    }
                    made.push_back(std::move(statements));
                }
            }
        }
        return made;
    }();
    return all[(static_cast<size_t>(order) * 2 + (descending ? 1 : 0)) * 2 + (filtered ? 1 : 0)];
}

// Counts a latest rate in (`delta` 1) or out of (-1) the whole fleet's
// distribution and its CPU model's; false with `error`.
bool count_in_peers(Connection& db, const std::string& test, double rate,
                    const std::string& cpu_model, int delta, StoreError& error) {
    // Visits the fleet's group, keyed by the empty string, and then the CPU model's group. The
    // groups are compared by address, so an empty cpu_model is skipped rather than counting the
    // fleet's group twice.
    for (const std::string* group : {&empty_group, &cpu_model}) {
        if (group != &empty_group && group->empty()) {
            continue;  // no CPU model, no peers of its own
        }
        const bool counted = change(
            db, count_peer_sql, "counting the machine among its peers",
            [&](Statement& statement) {
                statement.text(1, *group);
                statement.text(2, test);
                // rate_bucket places the rate in a bucket; standing() later adds up these counts
                // bucket by bucket.
                statement.integer(3, rate_bucket(rate));
                statement.integer(4, delta);
            },
            error);
        if (!counted) {
            return false;
        }
    }
    return true;
}

// Holds one writer connection for every write, a pool of reader connections, a file lock held
// while serving, and a checkpoint thread that is started on first need.
class SqliteStore final : public Store {
  public:
    SqliteStore(std::string path, std::unique_ptr<Connection> writer)
        : path_(std::move(path)), writer_(std::move(writer)) {
        // Automatic checkpoints are turned off, and after_commit decides instead. `this` is passed
        // as the hook's context, so the store must outlive every commit made on the writer.
        sqlite3_wal_autocheckpoint(writer_->db(), 0);
        sqlite3_wal_hook(writer_->db(), after_commit, this);
    }

    // The stop flag is set under the mutex before the notify, so the checkpointer cannot miss it
    // between its check and its wait. The join waits out any checkpoint already under way.
    ~SqliteStore() override {
        {
            std::lock_guard lock(checkpoint_mutex_);
            checkpoint_stopping_ = true;
        }
        checkpoint_wanted_.notify_one();
        if (checkpointer_.joinable()) {
            checkpointer_.join();
        }
        // The writer's connection, the last to close, checkpoints the rest.
        sqlite3_wal_hook(writer_->db(), nullptr, nullptr);
    }

    // Holding serving_ keeps a second serving process away from the same file. A failure for any
    // other reason keeps the error that take() gave.
    bool claim_for_serving(std::string& error) override {
        bool held_elsewhere = false;
        if (!serving_.take(path_, held_elsewhere, error)) {
            if (held_elsewhere) {
                error = path_ +
                        ": another quickbench-fleet serve has this store; one collector serves a "
                        "SQLite store at a time";
            }
            return false;
        }
        return true;
    }

    // IMMEDIATE takes the write lock now, so a writer in another process is met here, after the
    // busy wait, and not at commit.
    bool begin(StoreError& error) override {
        return writer_->execute("BEGIN IMMEDIATE", "starting a transaction", error);
    }

    bool commit(StoreError& error) override {
        return writer_->execute("COMMIT", "committing", error);
    }

    void rollback() override {
        if (!sqlite3_get_autocommit(writer_->db())) {
            sqlite3_exec(writer_->db(), "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }

    bool write(const Intake& intake, WriteOutcome& outcome, StoreError& error) override;

    std::string name() const override { return path_; }
    std::unique_ptr<StoreSession> session(StoreError& error) override;

    bool tokens(std::vector<TokenEntry>& entries, StoreError& error) override;
    bool report(const std::string& id, std::optional<StoredReport>& found,
                StoreError& error) override;
    bool machine(const std::string& key, std::optional<MachineRecord>& found,
                 StoreError& error) override;
    bool latest_figures(const std::string& machine_key, std::vector<LatestFigure>& figures,
                        StoreError& error) override;
    bool counts(StoreCounts& counts, StoreError& error) override;
    bool summary(FleetSummary& summary, StoreError& error) override;
    bool fleet_tests(std::vector<FleetTest>& tests, StoreError& error) override;
    bool machines(const MachineQuery& query, MachinePage& page, StoreError& error) override;
    bool configurations(const std::string& machine_key,
                        std::vector<ConfigurationRecord>& configurations,
                        StoreError& error) override;
    bool runs(const std::string& machine_key, int64_t offset, int64_t limit,
              std::vector<StoredRun>& runs, StoreError& error) override;
    bool document_before(const std::string& machine_key, const StoredRun& run, std::string& report,
                         StoreError& error) override;
    bool figures(const std::string& machine_key, const std::string& from,
                 std::vector<FigureRecord>& figures, StoreError& error) override;
    bool peers(const std::string& machine_key, std::vector<PeerRow>& rows,
               StoreError& error) override;
    bool machine_reports(const std::string& machine_key, int64_t offset, int64_t limit,
                         std::vector<ReportRecord>& reports, int64_t& total,
                         StoreError& error) override;
    bool export_rows(const ExportQuery& query, ExportCursor& cursor, size_t runs,
                     std::vector<ExportRow>& rows, StoreError& error) override;

    bool add_token(const TokenEntry& entry, bool& taken, StoreError& error) override;
    bool revoke_token(const std::string& name, const std::string& when, bool& found,
                      StoreError& error) override;

  private:
    // Called by SQLite in the writer's thread after each commit, with the
    // pages now in the log.
    static int after_commit(void* context, sqlite3* db, const char* name, int pages) {
        // Nothing happens below 1,000 log pages. The lock guards the flags that are shared with
        // the checkpointer's thread.
        if (pages < log_pages_for_checkpoint) {
            return SQLITE_OK;
        }
        SqliteStore& store = *static_cast<SqliteStore*>(context);
        bool copy_now = pages >= log_pages_for_writer_checkpoint;
        bool wake = false;
        {
            std::lock_guard lock(store.checkpoint_mutex_);
            // A log shorter than what was copied of it has started afresh.
            const int copied = store.copied_pages_ <= pages ? store.copied_pages_ : 0;
            // While the checkpointer works, the next commit after it decides.
            if (!copy_now && !store.checkpoint_pending_ && !store.checkpointing_) {
                // With copied_pages_ at 900 and a log of 1,500 pages, 1,500 − 900 = 600 is within
                // 1,000, so this commit copies the small new part itself. With a log of 3,000
                // pages the gap is 2,100, so the checkpointer is woken instead.
                if (copied > 0 && pages - copied <= log_pages_for_checkpoint) {
                    copy_now = true;
                } else {
                    store.checkpoint_pending_ = wake = true;
                    // The thread starts on the first commit that needs it, captures the store by
                    // reference, and runs until the destructor stops it.
                    if (!store.checkpointer_.joinable()) {
                        store.checkpointer_ = std::thread([&store] { store.make_checkpoints(); });
                    }
                }
            }
        }
        if (copy_now) {
            // A passive checkpoint copies what it can without waiting for readers. Its result is
            // ignored, because pages it does not copy stay in the log.
            sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        } else if (wake) {
            store.checkpoint_wanted_.notify_one();
        }
        return SQLITE_OK;
    }

    // The checkpointer's thread, with a connection of its own. A passive
    // checkpoint waits for no one: it copies what the log holds now.
    void make_checkpoints() {
        // The connection is opened once. If that fails the thread still runs, clearing the flags
        // without copying anything, so after_commit can keep waking it.
        std::string failure;
        std::unique_ptr<Connection> connection =
            open_connection(path_, SQLITE_OPEN_READWRITE, failure);
        for (;;) {
            {
                std::unique_lock lock(checkpoint_mutex_);
                checkpoint_wanted_.wait(
                    lock, [&] { return checkpoint_pending_ || checkpoint_stopping_; });
                // Stopping takes precedence over a pending request, so the destructor never waits
                // for one more checkpoint.
                if (checkpoint_stopping_) {
                    return;
                }
                // While checkpointing_ is set, after_commit neither sets a request nor copies the
                // log itself (unless the log has reached the writer's limit).
                checkpoint_pending_ = false;
                checkpointing_ = true;
            }
            // A failed checkpoint loses nothing: the pages stay in the log
            // and the next one copies them.
            int log = 0;
            int copied = 0;
            if (connection) {
                sqlite3_wal_checkpoint_v2(connection->db(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                          &log, &copied);
            }
            std::lock_guard lock(checkpoint_mutex_);
            checkpointing_ = false;
            // `copied` is the number of log frames written back into the database. after_commit
            // compares it with the log's length to decide whether the writer can copy the
            // remainder itself.
            copied_pages_ = copied;
        }
    }

    // A connection for reading, borrowed from the pool for one call and
    // given back by the destructor.
    class Reader {
      public:
        // Takes an idle connection if the pool has one; otherwise statement() opens one on first
        // need. The pool grows to the largest number of readers ever in use at once.
        explicit Reader(SqliteStore& store) : store_(store) {
            std::lock_guard lock(store_.pool_mutex_);
            if (!store_.idle_readers_.empty()) {
                connection_ = std::move(store_.idle_readers_.back());
                store_.idle_readers_.pop_back();
            }
        }
        ~Reader() {
            if (connection_) {
                // A read transaction begun by snapshot() is ended before the connection goes back
                // to the pool, so an idle connection does not hold an old state of the file that
                // checkpoints could not pass.
                if (!sqlite3_get_autocommit(connection_->db())) {
                    sqlite3_exec(connection_->db(), "COMMIT", nullptr, nullptr, nullptr);
                }
                std::lock_guard lock(store_.pool_mutex_);
                store_.idle_readers_.push_back(std::move(connection_));
            }
        }
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        // The statement on this reader's connection, opened on first need.
        Statement* statement(const char* sql, StoreError& error) {
            if (!connection_) {
                std::string failure;
                connection_ = open_connection(store_.path_, SQLITE_OPEN_READWRITE, failure);
                if (!connection_) {
                    error = {StoreFault::unavailable, store_.path_ + ": " + failure};
                    return nullptr;
                }
                // Readers never write, whatever a bug would make them try.
                // The file mapped into memory spares a copy of each page
                // read.
                if (!connection_->execute("PRAGMA query_only = 1", "opening a reader", error) ||
                    !connection_->execute(reader_mapping, "opening a reader", error)) {
                    // A connection that could not be set up is dropped instead of pooled, so the
                    // next use opens a new one.
                    connection_.reset();
                    return nullptr;
                }
            }
            return connection_->statement(sql, error);
        }
        // Valid only once statement() has opened a connection; query() reaches it only after that.
        sqlite3* db() const { return connection_->db(); }

        // The reads that follow see one state of the store, until the
        // reader is given back.
        bool snapshot(StoreError& error) {
            // Preparing a trivial statement first makes sure the connection is open. A deferred
            // BEGIN fixes its view of the file at the first read that follows, and later reads on
            // this reader see that same view.
            return statement("SELECT 1", error) != nullptr &&
                   connection_->execute("BEGIN", "starting a read", error);
        }

        // Runs `sql`: `bind` binds its parameters, `row` takes each row.
        // False with `error`.
        template <typename Bind, typename Row>
        bool query(const char* sql, const char* doing, Bind bind, Row row, StoreError& error) {
            // Unlike SqliteSession::query, every row is handed on, with no early stop.
            Statement* statement = this->statement(sql, error);
            if (statement == nullptr) {
                return false;
            }
            bind(*statement);
            int code;
            while ((code = statement->step()) == SQLITE_ROW) {
                row(*statement);
            }
            statement->reset();
            if (code != SQLITE_DONE) {
                error = fault_of(db(), code, doing);
                return false;
            }
            return true;
        }

      private:
        SqliteStore& store_;
        std::unique_ptr<Connection> connection_;
    };

    // Runs `sql` on a reader's connection: `bind` binds its parameters,
    // `row` takes each row. False with `error`.
    template <typename Bind, typename Row>
    bool query(const char* sql, const char* doing, Bind bind, Row row, StoreError& error) {
        // A one-off reader. Two such calls may see different states of the store.
        Reader reader(*this);
        return reader.query(sql, doing, bind, row, error);
    }

    // A rate's standing in its peer group ('' the whole fleet), read on
    // `reader` within its snapshot.
    bool standing(Reader& reader, const std::string& group, const std::string& test, double rate,
                  PeerStanding& standing, StoreError& error);

    std::string path_;
    std::unique_ptr<Connection> writer_;
    // Guards only idle_readers_; the borrowed connections are used outside it.
    std::mutex pool_mutex_;
    std::vector<std::unique_ptr<Connection>> idle_readers_;
    FileLock serving_;
    // Guards the four checkpoint fields below and is paired with checkpoint_wanted_.
    std::mutex checkpoint_mutex_;
    std::condition_variable checkpoint_wanted_;
    bool checkpoint_pending_ = false;
    bool checkpointing_ = false;
    bool checkpoint_stopping_ = false;
    int copied_pages_ = 0;  // of the log, by the last checkpoint
    // Joinable only once after_commit has started it.
    std::thread checkpointer_;
};

// Works on the writer connection inside the transaction begun by begin(). A false return leaves
// that transaction open for the caller to roll back; storing a report, the machine, the names, the
// configuration, the runs, the figures and the latest state all succeed or the caller discards
// them together.
bool SqliteStore::write(const Intake& intake, WriteOutcome& outcome, StoreError& error) {
    Connection& db = *writer_;
    const MachineFacts& machine = intake.machine;
    const size_t latest = intake.latest_run();
    const RunRow& latest_run = intake.runs[latest];
    // The smallest run_time, by string comparison, becomes the configuration's first sighting.
    const std::string earliest_time =
        std::min_element(intake.runs.begin(), intake.runs.end(),
                         [](const RunRow& a, const RunRow& b) { return a.run_time < b.run_time; })
            ->run_time;

    const bool inserted = change(
        db, insert_report_sql, "storing the document",
        [&](Statement& statement) {
            statement.text(1, intake.id);
            statement.text(2, intake.sha256);
            // Records whether the body was a series of runs or a single report.
            statement.text(3, intake.series ? "series" : "report");
            statement.text(4, machine.key);
            statement.text(5, machine.hardware_key);
            statement.text(6, latest_run.run_time);
            statement.text(7, intake.received);
            statement.text(8, intake.token_name);
            statement.integer(9, static_cast<int64_t>(intake.body.size()));
            statement.blob(10, intake.body);
        },
        error);
    if (!inserted) {
        return false;
    }
    // No row inserted means ON CONFLICT found the id. The digest stored under that id then decides
    // between a resend of the same bytes and different bytes under the same id.
    if (sqlite3_changes(db.db()) == 0) {
        // The id is taken: the same bytes again, or others under it.
        Statement* statement = db.statement(report_digest_sql, error);
        if (statement == nullptr) {
            return false;
        }
        statement->text(1, intake.id);
        const int code = statement->step();
        const std::string stored = code == SQLITE_ROW ? statement->text_at(0) : std::string();
        statement->reset();
        if (code != SQLITE_ROW) {
            error = fault_of(db.db(), code, "reading the stored document's digest");
            return false;
        }
        // Neither outcome writes anything further, so a resent document changes no counts.
        outcome = stored == intake.sha256 ? WriteOutcome::already_there : WriteOutcome::conflict;
        return true;
    }

    // The report is counted only after a real insert, so fleet_totals.reports tracks the distinct
    // documents stored.
    bool written = change(
        db, count_report_sql, "counting the document", [](Statement&) {}, error);
    if (!written) {
        return false;
    }
    {
        Statement* statement = db.statement(upsert_machine_sql, error);
        if (statement == nullptr) {
            return false;
        }
        statement->text(1, machine.key);
        bind_facts(*statement, 2, machine);
        statement->text(11, intake.received);
        statement->integer(12, static_cast<int64_t>(intake.runs.size()));
        // The statement is stepped once for the RETURNING row and once more to reach SQLITE_DONE,
        // so the upsert finishes before the reset.
        int code = statement->step();
        // A 3-run document on a new machine returns run_count 3 and counts one machine more; on a
        // machine that already had 5 runs it returns 8 and counts none.
        const bool new_machine = code == SQLITE_ROW && statement->integer_at(0) ==
                                                           static_cast<int64_t>(intake.runs.size());
        if (code == SQLITE_ROW) {
            code = statement->step();
        }
        statement->reset();
        if (code != SQLITE_DONE) {
            error = fault_of(db.db(), code, "storing the machine");
            return false;
        }
        if (new_machine &&
            !change(
                db, count_machine_sql, "counting the machine", [](Statement&) {}, error)) {
            return false;
        }
    }
    // An empty name is skipped, and a name already recorded inserts nothing.
    for (const auto& [kind, name] : {std::pair{"cpu_model", &machine.cpu_model},
                                     std::pair{"gl_renderer", &machine.gl_renderer}}) {
        if (!name->empty() && !change(
                                  db, hardware_name_sql, "storing the hardware's name",
                                  [&](Statement& statement) {
                                      statement.text(1, kind);
                                      statement.text(2, *name);
                                  },
                                  error)) {
            return false;
        }
    }
    // The configuration, runs and figures chain through `written`: after the first failure the
    // rest are skipped, and that first failure's error is the one kept.
    written = change(
        db, upsert_configuration_sql, "storing the configuration",
        [&](Statement& statement) {
            statement.text(1, machine.key);
            statement.text(2, machine.hardware_key);
            statement.text_or_null(3, machine.hardware_id);
            statement.text(4, earliest_time);
        },
        error);
    // A run is numbered by its index in the document and a figure by its index within its run;
    // these numbers, with the report id, are the keys that exports and queries join on.
    for (size_t r = 0; written && r < intake.runs.size(); ++r) {
        const RunRow& run = intake.runs[r];
        written = change(
            db, insert_run_sql, "storing a run",
            [&](Statement& statement) {
                statement.text(1, intake.id);
                statement.integer(2, static_cast<int64_t>(r));
                statement.text_or_null(3, run.run_id);
                statement.text(4, machine.key);
                statement.text(5, machine.hardware_key);
                statement.text_or_null(6, run.started);
                statement.text(7, run.run_time);
                statement.real(8, run.fps);
                statement.real(9, run.total);
                statement.text(10, run.marks);
                statement.text_or_null(11, run.cpu_model);
                statement.text_or_null(12, run.machine_id);
                statement.text_or_null(13, run.hardware_id);
                statement.text_or_null(14, run.label);
            },
            error);
        for (size_t f = 0; written && f < run.figures.size(); ++f) {
            const FigureRow& figure = run.figures[f];
            written = change(
                db, insert_figure_sql, "storing a figure",
                [&](Statement& statement) {
                    statement.text(1, intake.id);
                    statement.integer(2, static_cast<int64_t>(r));
                    statement.text(3, figure.test);
                    statement.text(4, machine.key);
                    statement.text(5, run.run_time);
                    statement.text(6, figure.unit);
                    statement.real(7, figure.ms);
                    statement.real(8, figure.monotonic_ms);
                    statement.real(9, figure.rate);
                    statement.text(10, figure.marks);
                    statement.integer(11, static_cast<int64_t>(f));
                },
                error);
        }
    }
    // The SQL condition on latest_run_time means that a document older than the machine's latest
    // run leaves the machine's row untouched.
    written = written && change(
                             db, make_latest_sql, "updating the machine's latest run",
                             [&](Statement& statement) {
                                 statement.text(1, machine.key);
                                 statement.text(2, intake.id);
                                 statement.integer(3, static_cast<int64_t>(latest));
                                 statement.text(4, latest_run.run_time);
                                 statement.real(5, latest_run.fps);
                                 statement.real(6, latest_run.total);
                                 statement.text(7, latest_run.marks);
                                 bind_facts(statement, 8, machine);
                             },
                             error);
    if (!written) {
        return false;
    }
    // Exactly one changed row means this document's run became the latest, so the derived tables
    // are rebuilt. Zero means an older run was filed and nothing else changes.
    if (sqlite3_changes(db.db()) == 1 && !replace_latest(db, intake, error)) {
        return false;
    }
    outcome = WriteOutcome::stored;
    return true;
}

// The run is its machine's newest: its figures replace the others, in the
// tables of latest figures, of tests and of peers alike.
bool replace_latest(Connection& db, const Intake& intake, StoreError& error) {
    // Takes the old latest figures out of the test counts and peer buckets, deletes them, then
    // inserts the new run's figures and counts them in. All of this runs in write()'s transaction,
    // so the tables stay consistent with one another.
    const std::string& key = intake.machine.key;
    const std::string& cpu_model = intake.machine.cpu_model;
    const RunRow& latest_run = intake.runs[intake.latest_run()];
    struct Old {
        std::string test;
        std::optional<double> rate;
        std::string cpu_model;
    };
    // The old rows are read in full before any change, because the following statements modify
    // machine_latest.
    std::vector<Old> old;
    {
        Statement* statement = db.statement(old_latest_sql, error);
        if (statement == nullptr) {
            return false;
        }
        statement->text(1, key);
        int code;
        while ((code = statement->step()) == SQLITE_ROW) {
            old.push_back({statement->text_at(0), statement->real_at(1), statement->text_at(2)});
        }
        statement->reset();
        if (code != SQLITE_DONE) {
            error = fault_of(db.db(), code, "reading the machine's latest figures");
            return false;
        }
    }
    // Each old figure gives back one test count. Only figures with a rate were in the peer
    // buckets, and they are removed under the CPU model they were stored with, which may differ
    // from the new one.
    for (const Old& figure : old) {
        if ((figure.rate &&
             !count_in_peers(db, figure.test, *figure.rate, figure.cpu_model, -1, error)) ||
            !change(
                db, test_lost_sql, "counting the fleet's tests",
                [&](Statement& statement) { statement.text(1, figure.test); }, error)) {
            return false;
        }
    }
    bool written = change(
        db, clear_latest_sql, "replacing the machine's latest figures",
        [&](Statement& statement) { statement.text(1, key); }, error);
    // Each new figure is inserted, counted among the tests with its position, and, when it has a
    // rate, counted into its peer buckets under the document's CPU model.
    for (size_t f = 0; written && f < latest_run.figures.size(); ++f) {
        const FigureRow& figure = latest_run.figures[f];
        written =
            change(
                db, insert_latest_sql, "storing the machine's latest figures",
                [&](Statement& statement) {
                    statement.text(1, key);
                    statement.text(2, figure.test);
                    statement.text(3, figure.unit);
                    statement.real(4, figure.rate);
                    statement.text(5, figure.marks);
                    statement.text_or_null(6, cpu_model);
                },
                error) &&
            change(
                db, test_gained_sql, "counting the fleet's tests",
                [&](Statement& statement) {
                    statement.text(1, figure.test);
                    statement.text(2, figure.unit);
                    statement.integer(3, static_cast<int64_t>(f));
                },
                error) &&
            (!figure.rate || count_in_peers(db, figure.test, *figure.rate, cpu_model, 1, error));
    }
    return written;
}

// A separate read-write connection, not the writer. synchronous is set here because that setting
// belongs to each connection; the session owns the connection and rolls it back when destroyed.
std::unique_ptr<StoreSession> SqliteStore::session(StoreError& error) {
    std::string failure;
    std::unique_ptr<Connection> connection = open_connection(path_, SQLITE_OPEN_READWRITE, failure);
    if (!connection) {
        error = {StoreFault::unavailable, path_ + ": " + failure};
        return nullptr;
    }
    StoreError setting;
    if (!connection->execute("PRAGMA synchronous = FULL", "setting synchronous writes", setting)) {
        error = setting;
        return nullptr;
    }
    return std::make_unique<SqliteSession>(std::move(connection));
}

// Reads through a pooled reader. A NULL revoked column reads as empty.
bool SqliteStore::tokens(std::vector<TokenEntry>& entries, StoreError& error) {
    entries.clear();
    return query(
        "SELECT name, scope, digest, created, revoked FROM tokens ORDER BY name",
        "reading the tokens", [](Statement&) {},
        [&](const Statement& row) {
            TokenEntry entry;
            entry.name = row.text_at(0);
            // A scope this program does not know grants nothing beyond upload.
            scope_from_name(row.text_at(1), entry.scope);
            entry.digest = row.text_at(2);
            entry.created = row.text_at(3);
            entry.revoked = row.text_at(4);
            entries.push_back(std::move(entry));
        },
        error);
}

// No row leaves `found` empty. The id is unique, because the insert's ON CONFLICT targets it, so
// at most one row matches.
bool SqliteStore::report(const std::string& id, std::optional<StoredReport>& found,
                         StoreError& error) {
    found.reset();
    return query(
        "SELECT id, sha256, machine_key, received, document FROM reports WHERE id = ?1",
        "reading a document", [&](Statement& statement) { statement.text(1, id); },
        [&](const Statement& row) {
            found = StoredReport{row.text_at(0), row.text_at(1), row.text_at(2), row.text_at(3),
                                 row.blob_at(4)};
        },
        error);
}

// No row leaves `found` empty; otherwise machine_of fills it from the row.
bool SqliteStore::machine(const std::string& key, std::optional<MachineRecord>& found,
                          StoreError& error) {
    found.reset();
    return query(
        machine_sql.c_str(), "reading a machine",
        [&](Statement& statement) { statement.text(1, key); },
        [&](const Statement& row) { found = machine_of(row); }, error);
}

bool SqliteStore::latest_figures(const std::string& machine_key, std::vector<LatestFigure>& figures,
                                 StoreError& error) {
    figures.clear();
    return query(
        "SELECT test, unit, rate, marks FROM machine_latest WHERE machine_key = ?1 ORDER BY test",
        "reading a machine's latest figures",
        [&](Statement& statement) { statement.text(1, machine_key); },
        [&](const Statement& row) {
            figures.push_back({row.text_at(0), row.text_at(1), row.real_at(2), row.text_at(3)});
        },
        error);
}

// Counts each table in full on a reader; summary() reads the running totals instead.
bool SqliteStore::counts(StoreCounts& counts, StoreError& error) {
    return query(
        "SELECT (SELECT count(*) FROM machines), (SELECT count(*) FROM configurations), "
        "(SELECT count(*) FROM reports), (SELECT count(*) FROM runs), "
        "(SELECT count(*) FROM figures), (SELECT coalesce(sum(run_count), 0) FROM machines), "
        "(SELECT max(received) FROM reports)",
        "counting the store's rows", [](Statement&) {},
        [&](const Statement& row) {
            counts = StoreCounts{row.integer_at(0), row.integer_at(1), row.integer_at(2),
                                 row.integer_at(3), row.integer_at(4), row.integer_at(5),
                                 row.text_at(6)};
        },
        error);
}

// Machines and reports come from fleet_totals, which write() keeps up to date; only the latest
// time received is computed here.
bool SqliteStore::summary(FleetSummary& summary, StoreError& error) {
    return query(
        "SELECT machines, reports, (SELECT max(received) FROM reports) FROM fleet_totals",
        "reading the fleet's counts", [](Statement&) {},
        [&](const Statement& row) {
            summary = FleetSummary{row.integer_at(0), row.integer_at(1), row.text_at(2)};
        },
        error);
}

// Tests without a position sort last, then by position, then by name.
bool SqliteStore::fleet_tests(std::vector<FleetTest>& tests, StoreError& error) {
    tests.clear();
    return query(
        "SELECT test, unit, machines FROM tests WHERE machines > 0 "
        "ORDER BY position IS NULL, position, test",
        "reading the fleet's tests", [](Statement&) {},
        [&](const Statement& row) {
            tests.push_back({row.text_at(0), row.text_at(1), row.integer_at(2)});
        },
        error);
}

// The count, the page and each machine's latest figures are all read in one snapshot, so the total
// and the page agree. All four parameters are bound to every statement; binding an index that a
// statement lacks returns an error, which is ignored.
bool SqliteStore::machines(const MachineQuery& query, MachinePage& page, StoreError& error) {
    page = MachinePage{};
    const ListStatements& statements =
        list_statements(query.order, query.descending, !query.text.empty());
    const auto bind = [&](Statement& statement) {
        statement.text(1, query.text);
        statement.integer(2, query.limit);
        statement.integer(3, query.offset);
        statement.text(4, query.test);
    };
    Reader reader(*this);
    if (!reader.snapshot(error) ||
        !reader.query(
            statements.count.c_str(), "counting machines", bind,
            [&](const Statement& row) { page.total = row.integer_at(0); }, error) ||
        !reader.query(
            statements.page.c_str(), "reading a page of machines", bind,
            [&](const Statement& row) {
                page.machines.push_back({machine_of(row), {}});
            },
            error)) {
        return false;
    }
    // One further query per machine on the page.
    for (MachineListing& listing : page.machines) {
        if (!reader.query(
                "SELECT test, unit, rate, marks FROM machine_latest WHERE machine_key = ?1 "
                "ORDER BY test",
                "reading a machine's latest figures",
                [&](Statement& statement) { statement.text(1, listing.machine.key); },
                [&](const Statement& row) {
                    listing.latest.push_back(
                        {row.text_at(0), row.text_at(1), row.real_at(2), row.text_at(3)});
                },
                error)) {
            return false;
        }
    }
    return true;
}

// Ordered by first sighting, with hardware_key breaking ties.
bool SqliteStore::configurations(const std::string& machine_key,
                                 std::vector<ConfigurationRecord>& configurations,
                                 StoreError& error) {
    configurations.clear();
    return query(
        "SELECT hardware_key, hardware_id, first_seen FROM configurations "
        "WHERE machine_key = ?1 ORDER BY first_seen, hardware_key",
        "reading a machine's configurations",
        [&](Statement& statement) { statement.text(1, machine_key); },
        [&](const Statement& row) {
            configurations.push_back({row.text_at(0), row.text_at(1), row.text_at(2)});
        },
        error);
}

// Newest first. Report and run break ties, so the order is total and paging by offset is stable.
bool SqliteStore::runs(const std::string& machine_key, int64_t offset, int64_t limit,
                       std::vector<StoredRun>& runs, StoreError& error) {
    runs.clear();
    return query(
        "SELECT report, run, run_id, hardware_key, run_time, started, fps, total, marks "
        "FROM runs WHERE machine_key = ?1 ORDER BY run_time DESC, report DESC, run DESC "
        "LIMIT ?2 OFFSET ?3",
        "reading a machine's runs",
        [&](Statement& statement) {
            statement.text(1, machine_key);
            statement.integer(2, limit);
            statement.integer(3, offset);
        },
        [&](const Statement& row) {
            runs.push_back({row.text_at(0), row.integer_at(1), row.text_at(2), row.text_at(3),
                            row.text_at(4), row.text_at(5), row.real_at(6), row.real_at(7),
                            row.text_at(8)});
        },
        error);
}

// Finds the nearest earlier run using the same (run_time, report, run) order as runs(), through a
// row-value comparison, and skips runs in the given run's own document. `report` stays empty when
// there is none.
bool SqliteStore::document_before(const std::string& machine_key, const StoredRun& run,
                                  std::string& report, StoreError& error) {
    report.clear();
    return query(
        "SELECT report FROM runs WHERE machine_key = ?1 AND (run_time, report, run) < (?2, ?3, "
        "?4) AND report <> ?3 ORDER BY run_time DESC, report DESC, run DESC LIMIT 1",
        "reading a machine's runs",
        [&](Statement& statement) {
            statement.text(1, machine_key);
            statement.text(2, run.run_time);
            statement.text(3, run.report);
            statement.integer(4, run.run);
        },
        [&](const Statement& row) { report = row.text_at(0); }, error);
}

// Figures from `from` onward, inclusive, in time order.
bool SqliteStore::figures(const std::string& machine_key, const std::string& from,
                          std::vector<FigureRecord>& figures, StoreError& error) {
    figures.clear();
    return query(
        "SELECT run_time, report, run, test, unit, rate FROM figures "
        "WHERE machine_key = ?1 AND run_time >= ?2 ORDER BY run_time, report, run, test",
        "reading a machine's figures",
        [&](Statement& statement) {
            statement.text(1, machine_key);
            statement.text(2, from);
        },
        [&](const Statement& row) {
            figures.push_back({row.text_at(0), row.text_at(1), row.integer_at(2), row.text_at(3),
                               row.text_at(4), row.real_at(5)});
        },
        error);
}

// Works from peer_buckets: the bucket counts give the total and the number below the rate's
// bucket. Only the rate's own bucket, and the one or two buckets holding the median, are read row
// by row from machine_latest.
bool SqliteStore::standing(Reader& reader, const std::string& group, const std::string& test,
                           double rate, PeerStanding& standing, StoreError& error) {
    standing = PeerStanding{};
    std::vector<std::pair<int64_t, int64_t>> buckets;  // bucket, machines
    if (!reader.query(
            "SELECT bucket, machines FROM peer_buckets WHERE peer_group = ?1 AND test = ?2 "
            "AND machines > 0 ORDER BY bucket",
            "reading the peers' distribution",
            [&](Statement& statement) {
                statement.text(1, group);
                statement.text(2, test);
            },
            [&](const Statement& row) {
                buckets.emplace_back(row.integer_at(0), row.integer_at(1));
            },
            error)) {
        return false;
    }
    // Within one bucket the rates are counted and found one by one: in the
    // whole fleet's, or in the CPU model's.
    const char* const within_sql[] = {
        "SELECT coalesce(sum(rate < ?4), 0), coalesce(sum(rate = ?4), 0) FROM machine_latest "
        "WHERE test = ?1 AND rate >= ?2 AND rate < ?3",
        "SELECT coalesce(sum(rate < ?4), 0), coalesce(sum(rate = ?4), 0) FROM machine_latest "
        "WHERE cpu_model = ?5 AND test = ?1 AND rate >= ?2 AND rate < ?3",
    };
    // Finds the rate at a given offset within one bucket, in ascending order.
    const char* const nth_sql[] = {
        "SELECT rate FROM machine_latest WHERE test = ?1 AND rate >= ?2 AND rate < ?3 "
        "ORDER BY rate LIMIT 1 OFFSET ?4",
        "SELECT rate FROM machine_latest WHERE cpu_model = ?5 AND test = ?1 AND rate >= ?2 "
        "AND rate < ?3 ORDER BY rate LIMIT 1 OFFSET ?4",
    };
    // Index 1 adds the cpu_model filter. Both forms get ?5 bound, which the fleet's statements do
    // not use.
    const size_t of_cpu = group.empty() ? 0 : 1;
    const auto bind_bucket = [&](Statement& statement, int64_t bucket) {
        statement.text(1, test);
        // A bucket covers a half-open range, from its floor up to the next bucket's floor.
        statement.real(2, bucket_floor(bucket));
        statement.real(3, bucket_floor(bucket + 1));
        statement.text(5, group);
    };
    const int64_t own = rate_bucket(rate);
    // Buckets {3: 4 machines, 5: 2, 7: 1} with a rate in bucket 5 give a count of 7 and 4 below,
    // before the rows of bucket 5 are examined.
    for (const auto& [bucket, machines] : buckets) {
        standing.count += machines;
        if (bucket < own) {
            standing.below += machines;
        }
    }
    if (!reader.query(
            within_sql[of_cpu], "counting the peers",
            [&](Statement& statement) {
                bind_bucket(statement, own);
                statement.real(4, rate);
            },
            [&](const Statement& row) {
                // Adds the rates below this one within its own bucket; `equal` counts those
                // exactly equal to it.
                standing.below += row.integer_at(0);
                standing.equal = row.integer_at(1);
            },
            error)) {
        return false;
    }
    // The median: the middle rate, or the mean of the middle two.
    const auto nth = [&](int64_t n, double& value) {
        for (const auto& [bucket, machines] : buckets) {
            if (n >= machines) {
                n -= machines;
                continue;
            }
            return reader.query(
                nth_sql[of_cpu], "finding the peers' median",
                [&](Statement& statement) {
                    bind_bucket(statement, bucket);
                    statement.integer(4, n);
                },
                [&](const Statement& row) { value = *row.real_at(0); }, error);
        }
        return true;
    };
    if (standing.count > 0) {
        double low = 0;
        double high = 0;
        // A count of 7 gives n = 3 and 3, the middle rate; a count of 8 gives 3 and 4, and the
        // median is their mean.
        if (!nth((standing.count - 1) / 2, low) || !nth(standing.count / 2, high)) {
            return false;
        }
        standing.median = (low + high) / 2;
    }
    return true;
}

// All reads share one snapshot. cpu_models runs alongside rows, index for index. A figure without
// a rate gets no standing, and an empty CPU model gets no standing among its model's peers.
bool SqliteStore::peers(const std::string& machine_key, std::vector<PeerRow>& rows,
                        StoreError& error) {
    rows.clear();
    Reader reader(*this);
    std::vector<std::string> cpu_models;
    if (!reader.snapshot(error) ||
        !reader.query(
            "SELECT test, unit, rate, cpu_model FROM machine_latest WHERE machine_key = ?1 "
            "ORDER BY test",
            "reading a machine's latest figures",
            [&](Statement& statement) { statement.text(1, machine_key); },
            [&](const Statement& row) {
                rows.push_back({row.text_at(0), row.text_at(1), row.real_at(2), {}, {}});
                cpu_models.push_back(row.text_at(3));
            },
            error)) {
        return false;
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        PeerRow& row = rows[i];
        if (!row.rate) {
            continue;
        }
        if (!standing(reader, empty_group, row.test, *row.rate, row.fleet, error) ||
            (!cpu_models[i].empty() &&
             !standing(reader, cpu_models[i], row.test, *row.rate, row.cpu, error))) {
            return false;
        }
    }
    return true;
}

// Both statements run within one snapshot, so the total matches the page. Both bind all three
// parameters, although the count uses only ?1.
bool SqliteStore::machine_reports(const std::string& machine_key, int64_t offset, int64_t limit,
                                  std::vector<ReportRecord>& reports, int64_t& total,
                                  StoreError& error) {
    reports.clear();
    total = 0;
    const auto bind = [&](Statement& statement) {
        statement.text(1, machine_key);
        statement.integer(2, limit);
        statement.integer(3, offset);
    };
    Reader reader(*this);
    return reader.snapshot(error) &&
           reader.query(
               "SELECT count(*) FROM reports WHERE machine_key = ?1", "counting the documents",
               bind, [&](const Statement& row) { total = row.integer_at(0); }, error) &&
           reader.query(
               "SELECT id, sha256, kind, hardware_key, run_time, received, size FROM reports "
               "WHERE machine_key = ?1 ORDER BY received DESC, id DESC LIMIT ?2 OFFSET ?3",
               "reading a machine's documents", bind,
               [&](const Statement& row) {
                   reports.push_back({row.text_at(0), row.text_at(1), row.text_at(2),
                                      row.text_at(3), row.text_at(4), row.text_at(5),
                                      row.integer_at(6)});
               },
               error);
}

// Keyset paging: the cursor holds the last run's (machine_key, run_time, report, run), and each
// call takes up to `runs` runs after it, each joined with its figures.
bool SqliteStore::export_rows(const ExportQuery& query, ExportCursor& cursor, size_t runs,
                              std::vector<ExportRow>& rows, StoreError& error) {
    rows.clear();
    // Every run of the batch comes back, with its figures or without any,
    // so that the cursor moves past it either way.
    const char* const batch_sql[] = {
        "SELECT r.machine_key, r.run_time, r.report, r.run, r.run_id, r.started, r.cpu_model, "
        "r.machine_id, r.hardware_id, r.label, f.test, f.unit, f.ms, f.monotonic_ms, f.rate, "
        "f.marks FROM (SELECT * FROM runs WHERE (machine_key, run_time, report, run) > (?1, ?2, "
        "?3, ?4) AND run_time >= ?6 ORDER BY machine_key, run_time, report, run LIMIT ?7) r "
        "LEFT JOIN figures f ON f.machine_key = r.machine_key AND f.run_time = r.run_time AND "
        "f.report = r.report AND f.run = r.run "
        "ORDER BY r.machine_key, r.run_time, r.report, r.run, f.position, f.test",
        "SELECT r.machine_key, r.run_time, r.report, r.run, r.run_id, r.started, r.cpu_model, "
        "r.machine_id, r.hardware_id, r.label, f.test, f.unit, f.ms, f.monotonic_ms, f.rate, "
        "f.marks FROM (SELECT * FROM runs WHERE machine_key = ?5 AND (run_time, report, run) > "
        "(?2, ?3, ?4) AND run_time >= ?6 ORDER BY run_time, report, run LIMIT ?7) r "
        "LEFT JOIN figures f ON f.machine_key = r.machine_key AND f.run_time = r.run_time AND "
        "f.report = r.report AND f.run = r.run "
        "ORDER BY r.machine_key, r.run_time, r.report, r.run, f.position, f.test",
    };
    const bool one_machine = !query.machine_key.empty();
    ExportCursor last = cursor;
    size_t given = 0;
    const bool read = this->query(
        batch_sql[one_machine ? 1 : 0], "reading the export's rows",
        [&](Statement& statement) {
            // Before the first run: below any key and any time.
            statement.text(1, cursor.started ? cursor.machine_key : std::string());
            statement.text(2, cursor.started ? cursor.run_time : std::string());
            statement.text(3, cursor.started ? cursor.report : std::string());
            // -1 sorts below run 0, the first index that write() gives.
            statement.integer(4, cursor.started ? cursor.run : -1);
            statement.text(5, query.machine_key);
            statement.text(6, query.since);
            statement.integer(7, static_cast<int64_t>(runs));
        },
        [&](const Statement& row) {
            ExportCursor here{true,           false,          row.text_at(0),
                              row.text_at(1), row.text_at(2), row.integer_at(3)};
            // A change of run key counts one more run given, whether or not it has figures; the
            // rows of one run repeat the same key.
            if (given == 0 || here.run != last.run || here.report != last.report ||
                here.run_time != last.run_time || here.machine_key != last.machine_key) {
                ++given;
                last = std::move(here);
            }
            // The LEFT JOIN gives a run without figures one row with NULL figure columns. It moves
            // the cursor but adds no row.
            if (sqlite3_column_type(row.raw(), 10) == SQLITE_NULL) {
                return;  // a run without figures
            }
            rows.push_back({row.text_at(0), row.text_at(2), row.integer_at(3), row.text_at(4),
                            row.text_at(5), row.text_at(6), row.text_at(7), row.text_at(8),
                            row.text_at(9), row.text_at(10), row.text_at(11), row.real_at(12),
                            row.real_at(13), row.real_at(14), row.text_at(15)});
        },
        error);
    if (read) {
        cursor = last;
        // Fewer runs than asked for means the end was reached. A full batch reports unfinished
        // even when nothing follows, and the next call then returns no runs and finishes.
        cursor.finished = given < runs;
    }
    return read;
}

// Runs on the writer connection. An existing name is left as it is and reported as taken.
bool SqliteStore::add_token(const TokenEntry& entry, bool& taken, StoreError& error) {
    Connection& db = *writer_;
    Statement* statement = db.statement(
        "INSERT INTO tokens (name, scope, digest, created) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT (name) DO NOTHING",
        error);
    if (statement == nullptr) {
        return false;
    }
    statement->text(1, entry.name);
    statement->text(2, scope_name(entry.scope));
    statement->text(3, entry.digest);
    statement->text(4, entry.created);
    if (!run_to_end(db, *statement, "storing the token", error)) {
        return false;
    }
    taken = sqlite3_changes(db.db()) == 0;
    return true;
}

// Only a token not yet revoked changes, so a second revocation and an unknown name both give found
// false.
bool SqliteStore::revoke_token(const std::string& name, const std::string& when, bool& found,
                               StoreError& error) {
    Connection& db = *writer_;
    Statement* statement =
        db.statement("UPDATE tokens SET revoked = ?2 WHERE name = ?1 AND revoked IS NULL", error);
    if (statement == nullptr) {
        return false;
    }
    statement->text(1, name);
    statement->text(2, when);
    if (!run_to_end(db, *statement, "revoking the token", error)) {
        return false;
    }
    found = sqlite3_changes(db.db()) == 1;
    return true;
}

// Brings the schema to this program's version in one transaction; false
// with `error` for a file that is no store of this program or a newer one.
bool migrate(Connection& db, const std::string& path, std::string& error) {
    // BEGIN IMMEDIATE holds the write lock through the whole check and upgrade, so two processes
    // opening one file cannot both migrate it.
    StoreError failure;
    if (!db.execute("BEGIN IMMEDIATE", "reading the schema", failure)) {
        error = path + ": " + failure.line;
        return false;
    }
    // Every failure after BEGIN rolls back, leaving the file unchanged, and puts the path in front
    // of the reason.
    const auto refuse = [&](const std::string& line) {
        sqlite3_exec(db.db(), "ROLLBACK", nullptr, nullptr, nullptr);
        error = path + ": " + line;
        return false;
    };
    int version = 0;
    int tables = 0;
    bool versioned = false;
    {
        Statement* statement = db.statement(
            "SELECT count(*), coalesce(sum(name = 'schema_version'), 0) FROM sqlite_master "
            "WHERE type = 'table'",
            failure);
        if (statement == nullptr) {
            return refuse(failure.line);
        }
        const int code = statement->step();
        tables = static_cast<int>(statement->integer_at(0));
        versioned = statement->integer_at(1) == 1;
        statement->reset();
        if (code != SQLITE_ROW) {
            return refuse(fault_of(db.db(), code, "reading the schema").line);
        }
        if (versioned) {
            statement = db.statement("SELECT max(version) FROM schema_version", failure);
            if (statement == nullptr) {
                return refuse(failure.line);
            }
            const int read = statement->step();
            version = static_cast<int>(statement->integer_at(0));
            statement->reset();
            if (read != SQLITE_ROW) {
                return refuse(fault_of(db.db(), read, "reading the schema version").line);
            }
        }
    }
    int from = 0;
    std::string refusal;
    if (!plan_migration(tables, versioned, version, from, refusal)) {
        return refuse(refusal);
    }
    // The schema is already current, so the transaction ends with nothing written.
    if (from == store_schema_version) {
        sqlite3_exec(db.db(), "ROLLBACK", nullptr, nullptr, nullptr);
        return true;
    }
    // A file without schema_version gets that table before the upgrade steps run.
    if (!versioned && !db.execute("CREATE TABLE schema_version (version INTEGER NOT NULL)",
                                  "creating the schema", failure)) {
        return refuse(failure.line);
    }
    // Runs each step's SQL in order from the starting version. The step to version 2 also fills in
    // data through a session that borrows this connection and its open transaction, so that
    // session rolls nothing back on its own.
    for (int step = from; step < store_schema_version; ++step) {
        const std::string doing = "bringing the schema to version " + std::to_string(step + 1);
        SqliteSession session(db);
        if (!db.execute(schema_step(step), doing, failure) ||
            (step + 1 == 2 && !fill_in_version_2(session, failure))) {
            return refuse(failure.line);
        }
    }
    // Keeps one row: the old version rows are deleted and the current version inserted, as two
    // statements in one exec.
    const std::string record = "DELETE FROM schema_version; INSERT INTO schema_version VALUES (" +
                               std::to_string(store_schema_version) + ")";
    if (!db.execute(record.c_str(), "recording the schema version", failure) ||
        !db.execute("COMMIT", "committing the schema", failure)) {
        return refuse(failure.line);
    }
    return true;
}

}  // namespace

std::unique_ptr<Store> open_sqlite_store(const std::string& path, StoreOpening opening,
                                         std::string& error) {
    std::error_code ignored;
    // An error while checking the file system counts as no file.
    if (opening == StoreOpening::existing && !std::filesystem::exists(path, ignored)) {
        error = path + ": no store there (serve or token add makes one)";
        return nullptr;
    }
    std::string failure;
    int flags = SQLITE_OPEN_READWRITE;
    if (opening == StoreOpening::create) {
        flags |= SQLITE_OPEN_CREATE;
    }
    std::unique_ptr<Connection> writer = open_connection(path, flags, failure);
    if (!writer) {
        error = path + ": " + failure;
        return nullptr;
    }
    // WAL stays with the file once set; synchronous is the connection's.
    StoreError setting;
    Statement* mode = writer->statement("PRAGMA journal_mode = WAL", setting);
    if (mode == nullptr) {
        error = path + ": " +
                (setting.line.find("file is not a database") != std::string::npos
                     ? std::string("not a quickbench-fleet store (not a database)")
                     : setting.line);
        return nullptr;
    }
    const int code = mode->step();
    const std::string journal = code == SQLITE_ROW ? mode->text_at(0) : std::string();
    mode->reset();
    if (code != SQLITE_ROW) {
        error = path + ": " +
                ((code & 0xFF) == SQLITE_NOTADB
                     ? std::string("not a quickbench-fleet store (not a database)")
                     : fault_of(writer->db(), code, "opening the store").line);
        return nullptr;
    }
    if (journal != "wal") {
        error = path + ": the file system does not allow SQLite's write-ahead log here";
        return nullptr;
    }
    // synchronous FULL makes every commit sync the log.
    if (!writer->execute("PRAGMA synchronous = FULL", "setting synchronous writes", setting) ||
        !writer->execute(writer_cache, "setting the cache", setting)) {
        error = path + ": " + setting.line;
        return nullptr;
    }
    if (!migrate(*writer, path, error)) {
        return nullptr;
    }
    return std::make_unique<SqliteStore>(path, std::move(writer));
}
