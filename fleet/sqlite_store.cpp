#include "fleet/sqlite_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "fleet/file_lock.h"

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
constexpr int log_pages_for_writer_checkpoint = 25000;
// The writer's cache of pages, in KiB (SQLite's negative form): the
// indexes' upper levels stay in memory however large the store grows.
constexpr const char* writer_cache = "PRAGMA cache_size = -65536";

// The schema, one step per version: step i brings version i to i + 1. The
// types are those PostgreSQL has too (BLOB is its BYTEA), so that another
// store can keep the same tables. Times are UTC text to the millisecond
// (2026-12-01T01:00:00.000Z), whose text order is their time order.
const char* const migrations[] = {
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
static_assert(std::size(migrations) == sqlite_schema_version);

bool is_disk_full(sqlite3* db, int code) {
    const int primary = code & 0xFF;
    const int system = sqlite3_system_errno(db);
    return primary == SQLITE_FULL ||
           (primary == SQLITE_IOERR && (system == ENOSPC || system == EDQUOT));
}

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
    explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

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
        sqlite3_bind_blob(statement_, at, value.data(), static_cast<int>(value.size()),
                          SQLITE_STATIC);
    }
    void integer(int at, int64_t value) { sqlite3_bind_int64(statement_, at, value); }
    void real(int at, const std::optional<double>& value) {
        if (value) {
            sqlite3_bind_double(statement_, at, *value);
        } else {
            sqlite3_bind_null(statement_, at);
        }
    }

    int step() { return sqlite3_step(statement_); }
    void reset() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }

    std::string text_at(int column) const {
        const unsigned char* value = sqlite3_column_text(statement_, column);
        return value == nullptr
                   ? std::string()
                   : std::string(reinterpret_cast<const char*>(value),
                                 static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
    }
    std::string blob_at(int column) const {
        const void* value = sqlite3_column_blob(statement_, column);
        return value == nullptr
                   ? std::string()
                   : std::string(static_cast<const char*>(value),
                                 static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
    }
    int64_t integer_at(int column) const { return sqlite3_column_int64(statement_, column); }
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
    ~Connection() {
        statements_.clear();
        sqlite3_close_v2(db_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* db() const { return db_; }

    // The statement for `sql`, prepared on first use; null with `error`.
    Statement* statement(const char* sql, StoreError& error) {
        const auto found = statements_.find(sql);
        if (found != statements_.end()) {
            return found->second.get();
        }
        sqlite3_stmt* prepared = nullptr;
        const int code =
            sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr);
        if (code != SQLITE_OK) {
            error = fault_of(db_, code, "preparing a statement");
            return nullptr;
        }
        return statements_.emplace(sql, std::make_unique<Statement>(prepared)).first->second.get();
    }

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
};

// Runs the statement to its end, then resets it; false with `error`.
bool run_to_end(Connection& connection, Statement& statement, const std::string& doing,
                StoreError& error) {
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
    statement.integer(first + 4, static_cast<int64_t>(machine.logical_processors));
    statement.integer(first + 5, static_cast<int64_t>(machine.memory_bytes));
    statement.text_or_null(first + 6, machine.os);
    statement.text_or_null(first + 7, machine.os_version);
    statement.text_or_null(first + 8, machine.gl_renderer);
}

std::unique_ptr<Connection> open_connection(const std::string& path, int flags,
                                            std::string& error) {
    sqlite3* db = nullptr;
    const int code = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    auto connection = std::make_unique<Connection>(db);
    if (code != SQLITE_OK) {
        error =
            db == nullptr ? "cannot open it" : std::string("cannot open it: ") + sqlite3_errmsg(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busy_wait_ms);
    return connection;
}

const char* const insert_report_sql =
    "INSERT INTO reports (id, sha256, kind, machine_key, hardware_key, run_time, received, "
    "token, size, document) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
    "ON CONFLICT (id) DO NOTHING";
const char* const report_digest_sql = "SELECT sha256 FROM reports WHERE id = ?1";
const char* const upsert_machine_sql =
    "INSERT INTO machines (machine_key, machine_id, hardware_id, label, cpu_model, "
    "logical_processors, memory_bytes, os, os_version, gl_renderer, first_seen, last_seen, "
    "run_count) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11, ?12) "
    "ON CONFLICT (machine_key) DO UPDATE SET "
    "first_seen = min(first_seen, excluded.first_seen), "
    "last_seen = max(last_seen, excluded.last_seen), "
    "run_count = run_count + excluded.run_count";
const char* const upsert_configuration_sql =
    "INSERT INTO configurations (machine_key, hardware_key, hardware_id, first_seen) "
    "VALUES (?1, ?2, ?3, ?4) ON CONFLICT (machine_key, hardware_key) DO UPDATE SET "
    "first_seen = excluded.first_seen WHERE excluded.first_seen < configurations.first_seen";
// (Only when earlier: an update that changes nothing still writes its page.)
const char* const insert_run_sql =
    "INSERT INTO runs (report, run, run_id, machine_key, hardware_key, started, run_time, fps, "
    "total, marks) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
const char* const insert_figure_sql =
    "INSERT INTO figures (report, run, test, machine_key, run_time, unit, ms, monotonic_ms, "
    "rate, marks) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
// The run becomes the machine's latest unless the machine has a later one;
// of two that started at the same moment, the one received last.
const char* const make_latest_sql =
    "UPDATE machines SET latest_report = ?2, latest_run = ?3, latest_run_time = ?4, "
    "latest_fps = ?5, latest_total = ?6, latest_marks = ?7, machine_id = ?8, hardware_id = ?9, "
    "label = coalesce(?10, label), cpu_model = ?11, logical_processors = ?12, memory_bytes = ?13, "
    "os = ?14, os_version = ?15, gl_renderer = ?16 "
    "WHERE machine_key = ?1 AND (latest_run_time IS NULL OR latest_run_time <= ?4)";
const char* const clear_latest_sql = "DELETE FROM machine_latest WHERE machine_key = ?1";
const char* const insert_latest_sql =
    "INSERT INTO machine_latest (machine_key, test, unit, rate, marks) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";

class SqliteStore final : public Store {
  public:
    SqliteStore(std::string path, std::unique_ptr<Connection> writer)
        : path_(std::move(path)), writer_(std::move(writer)) {
        sqlite3_wal_autocheckpoint(writer_->db(), 0);
        sqlite3_wal_hook(writer_->db(), after_commit, this);
    }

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

    bool tokens(std::vector<TokenEntry>& entries, StoreError& error) override;
    bool report(const std::string& id, std::optional<StoredReport>& found,
                StoreError& error) override;
    bool machine(const std::string& key, std::optional<MachineRecord>& found,
                 StoreError& error) override;
    bool latest_figures(const std::string& machine_key, std::vector<LatestFigure>& figures,
                        StoreError& error) override;
    bool counts(StoreCounts& counts, StoreError& error) override;

    bool add_token(const TokenEntry& entry, bool& taken, StoreError& error) override;
    bool revoke_token(const std::string& name, const std::string& when, bool& found,
                      StoreError& error) override;

  private:
    // Called by SQLite in the writer's thread after each commit, with the
    // pages now in the log.
    static int after_commit(void* context, sqlite3* db, const char* name, int pages) {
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
                if (copied > 0 && pages - copied <= log_pages_for_checkpoint) {
                    copy_now = true;
                } else {
                    store.checkpoint_pending_ = wake = true;
                    if (!store.checkpointer_.joinable()) {
                        store.checkpointer_ = std::thread([&store] { store.make_checkpoints(); });
                    }
                }
            }
        }
        if (copy_now) {
            sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        } else if (wake) {
            store.checkpoint_wanted_.notify_one();
        }
        return SQLITE_OK;
    }

    // The checkpointer's thread, with a connection of its own. A passive
    // checkpoint waits for no one: it copies what the log holds now.
    void make_checkpoints() {
        std::string failure;
        std::unique_ptr<Connection> connection =
            open_connection(path_, SQLITE_OPEN_READWRITE, failure);
        for (;;) {
            {
                std::unique_lock lock(checkpoint_mutex_);
                checkpoint_wanted_.wait(
                    lock, [&] { return checkpoint_pending_ || checkpoint_stopping_; });
                if (checkpoint_stopping_) {
                    return;
                }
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
            copied_pages_ = copied;
        }
    }

    // A connection for reading, borrowed from the pool for one call and
    // given back by the destructor.
    class Reader {
      public:
        explicit Reader(SqliteStore& store) : store_(store) {
            std::lock_guard lock(store_.pool_mutex_);
            if (!store_.idle_readers_.empty()) {
                connection_ = std::move(store_.idle_readers_.back());
                store_.idle_readers_.pop_back();
            }
        }
        ~Reader() {
            if (connection_) {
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
                if (!connection_->execute("PRAGMA query_only = 1", "opening a reader", error)) {
                    connection_.reset();
                    return nullptr;
                }
            }
            return connection_->statement(sql, error);
        }
        sqlite3* db() const { return connection_->db(); }

      private:
        SqliteStore& store_;
        std::unique_ptr<Connection> connection_;
    };

    // Runs `sql` on a reader's connection: `bind` binds its parameters,
    // `row` takes each row. False with `error`.
    template <typename Bind, typename Row>
    bool query(const char* sql, const char* doing, Bind bind, Row row, StoreError& error) {
        Reader reader(*this);
        Statement* statement = reader.statement(sql, error);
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
            error = fault_of(reader.db(), code, doing);
            return false;
        }
        return true;
    }

    std::string path_;
    std::unique_ptr<Connection> writer_;
    std::mutex pool_mutex_;
    std::vector<std::unique_ptr<Connection>> idle_readers_;
    FileLock serving_;
    std::mutex checkpoint_mutex_;
    std::condition_variable checkpoint_wanted_;
    bool checkpoint_pending_ = false;
    bool checkpointing_ = false;
    bool checkpoint_stopping_ = false;
    int copied_pages_ = 0;  // of the log, by the last checkpoint
    std::thread checkpointer_;
};

bool SqliteStore::write(const Intake& intake, WriteOutcome& outcome, StoreError& error) {
    Connection& db = *writer_;
    const MachineFacts& machine = intake.machine;
    const size_t latest = intake.latest_run();
    const RunRow& latest_run = intake.runs[latest];
    const std::string earliest_time =
        std::min_element(intake.runs.begin(), intake.runs.end(),
                         [](const RunRow& a, const RunRow& b) { return a.run_time < b.run_time; })
            ->run_time;

    const bool inserted = change(
        db, insert_report_sql, "storing the document",
        [&](Statement& statement) {
            statement.text(1, intake.id);
            statement.text(2, intake.sha256);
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
        outcome = stored == intake.sha256 ? WriteOutcome::already_there : WriteOutcome::conflict;
        return true;
    }

    bool written = change(
                       db, upsert_machine_sql, "storing the machine",
                       [&](Statement& statement) {
                           statement.text(1, machine.key);
                           bind_facts(statement, 2, machine);
                           statement.text(11, intake.received);
                           statement.integer(12, static_cast<int64_t>(intake.runs.size()));
                       },
                       error) &&
                   change(
                       db, upsert_configuration_sql, "storing the configuration",
                       [&](Statement& statement) {
                           statement.text(1, machine.key);
                           statement.text(2, machine.hardware_key);
                           statement.text_or_null(3, machine.hardware_id);
                           statement.text(4, earliest_time);
                       },
                       error);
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
                },
                error);
        }
    }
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
    if (sqlite3_changes(db.db()) == 1) {
        // This run is the machine's newest: its figures replace the others.
        written = change(
            db, clear_latest_sql, "replacing the machine's latest figures",
            [&](Statement& statement) { statement.text(1, machine.key); }, error);
        for (size_t f = 0; written && f < latest_run.figures.size(); ++f) {
            const FigureRow& figure = latest_run.figures[f];
            written = change(
                db, insert_latest_sql, "storing the machine's latest figures",
                [&](Statement& statement) {
                    statement.text(1, machine.key);
                    statement.text(2, figure.test);
                    statement.text(3, figure.unit);
                    statement.real(4, figure.rate);
                    statement.text(5, figure.marks);
                },
                error);
        }
        if (!written) {
            return false;
        }
    }
    outcome = WriteOutcome::stored;
    return true;
}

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

bool SqliteStore::machine(const std::string& key, std::optional<MachineRecord>& found,
                          StoreError& error) {
    found.reset();
    return query(
        "SELECT machine_key, label, cpu_model, first_seen, last_seen, run_count, latest_report, "
        "latest_run_time, latest_total FROM machines WHERE machine_key = ?1",
        "reading a machine", [&](Statement& statement) { statement.text(1, key); },
        [&](const Statement& row) {
            found = MachineRecord{row.text_at(0), row.text_at(1), row.text_at(2),
                                  row.text_at(3), row.text_at(4), row.integer_at(5),
                                  row.text_at(6), row.text_at(7), row.real_at(8)};
        },
        error);
}

bool SqliteStore::latest_figures(const std::string& machine_key, std::vector<LatestFigure>& figures,
                                 StoreError& error) {
    figures.clear();
    return query(
        "SELECT test, unit, rate FROM machine_latest WHERE machine_key = ?1 ORDER BY test",
        "reading a machine's latest figures",
        [&](Statement& statement) { statement.text(1, machine_key); },
        [&](const Statement& row) {
            figures.push_back({row.text_at(0), row.text_at(1), row.real_at(2)});
        },
        error);
}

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
    StoreError failure;
    if (!db.execute("BEGIN IMMEDIATE", "reading the schema", failure)) {
        error = path + ": " + failure.line;
        return false;
    }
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
        if (tables > 0 && !versioned) {
            return refuse("not a quickbench-fleet store: a database with other tables");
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
    if (version > sqlite_schema_version) {
        return refuse("a store of schema version " + std::to_string(version) +
                      ", newer than this quickbench-fleet knows (" +
                      std::to_string(sqlite_schema_version) + "): use a newer quickbench-fleet");
    }
    if (version == sqlite_schema_version) {
        sqlite3_exec(db.db(), "ROLLBACK", nullptr, nullptr, nullptr);
        return true;
    }
    if (!versioned && !db.execute("CREATE TABLE schema_version (version INTEGER NOT NULL)",
                                  "creating the schema", failure)) {
        return refuse(failure.line);
    }
    for (int step = version; step < sqlite_schema_version; ++step) {
        if (!db.execute(migrations[step],
                        "bringing the schema to version " + std::to_string(step + 1), failure)) {
            return refuse(failure.line);
        }
    }
    const std::string record = "DELETE FROM schema_version; INSERT INTO schema_version VALUES (" +
                               std::to_string(sqlite_schema_version) + ")";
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
