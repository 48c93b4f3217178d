#include "fleet/postgres_store.h"

#include <libpq-fe.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <regex>
#include <set>

#include "fleet/peers.h"
#include "fleet/schema.h"

namespace {

// The types of the values read back, by the numbers the server gives them.
constexpr Oid bool_type = 16;
constexpr Oid bytea_type = 17;
constexpr Oid int8_type = 20;
constexpr Oid int2_type = 21;
constexpr Oid int4_type = 23;
constexpr Oid float4_type = 700;
constexpr Oid float8_type = 701;

// Connections for reading, each used by one request at a time: the
// collector's 64 request threads share these, so that several collectors
// stay within a server's usual limit of 100 connections.
constexpr size_t max_readers = 8;
// How long connecting may take, unless the URI says otherwise.
constexpr const char* connect_seconds = "10";
// Rows a statement of a copy inserts at once, within the protocol's 65,535
// parameters.
constexpr size_t max_parameters = 60000;

// Held while a schema is brought up to date, so that collectors started
// together on a new database do it once: any number of the program's own.
constexpr const char* schema_lock_sql = "SELECT pg_advisory_xact_lock(7468317751)";

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

Result wrapped(PGresult* result) {
    return Result(result, &PQclear);
}

// The first line of a message of the server or of libpq, without its
// severity.
std::string first_line(const char* text) {
    std::string line = text == nullptr ? std::string() : std::string(text);
    line = line.substr(0, line.find('\n'));
    for (const char* severity : {"ERROR:  ", "FATAL:  "}) {
        if (line.rfind(severity, 0) == 0) {
            line = line.substr(std::strlen(severity));
        }
    }
    return line.empty() ? "no answer from the server" : line;
}

// A missing value sorts below any other in every store, as in SQLite: each
// index column keeps NULL first, so that the lists read in that order (and
// backwards) come straight from their indexes.
std::string nulls_first_indexes(const std::string& text) {
    static const std::regex index(R"((CREATE INDEX \w+ ON \w+ )\((.*)\)( WHERE [^;()]*)?;)");
    std::string out;
    auto last = text.cbegin();
    for (std::sregex_iterator i(text.begin(), text.end(), index), end; i != end; ++i) {
        const std::smatch& match = *i;
        out.append(last, match[0].first);
        // The columns, split at the commas outside parentheses.
        std::string columns;
        int depth = 0;
        for (const char c : match[2].str()) {
            depth += c == '(' ? 1 : c == ')' ? -1 : 0;
            columns += c == ',' && depth == 0 ? std::string(" NULLS FIRST,") : std::string(1, c);
        }
        out += match[1].str() + "(" + columns + " NULLS FIRST)" + match[3].str() + ";";
        last = match[0].second;
    }
    out.append(last, text.cend());
    return out;
}

// The SQLite schema's words in PostgreSQL's: BLOB is BYTEA, a table is
// always one with a row id, and texts compare byte by byte as in SQLite
// whatever the database's locale (times and ids are ordered as text).
std::string postgres_schema(const char* sqlite_text) {
    std::string text = std::regex_replace(sqlite_text, std::regex(R"(\) WITHOUT ROWID;)"), ");");
    text = std::regex_replace(text, std::regex(R"(\bBLOB\b)"), "BYTEA");
    text = std::regex_replace(text, std::regex(R"(\bTEXT\b)"), "TEXT COLLATE \"C\"");
    return nulls_first_indexes(text);
}

// Statements written with ?1, ?2 as every store reads them, in the form
// this one takes: $1, $2 (none of them has a ? of its own).
std::string numbered(const std::string& sql) {
    std::string text = sql;
    std::replace(text.begin(), text.end(), '?', '$');
    return text;
}

std::string real_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Parameters of a statement: texts and blobs as their bytes, numbers as
// text that the server reads exactly.
class Parameters {
  public:
    Parameters& text(const std::string& value) { return add(value, 1); }
    // An empty text is NULL: the document had null or nothing.
    Parameters& text_or_null(const std::string& value) {
        return value.empty() ? add(std::nullopt, 0) : text(value);
    }
    Parameters& integer(int64_t value) { return add(std::to_string(value), 0); }
    Parameters& real(const std::optional<double>& value) {
        return add(value ? std::optional<std::string>(real_text(*value)) : std::nullopt, 0);
    }
    Parameters& blob(const std::string& value) { return add(value, 1); }
    // An array literal, {"a",NULL}.
    Parameters& array(const std::string& literal) { return add(literal, 0); }
    Parameters& cell(const Cell& value) {
        switch (value.kind) {
            case Cell::Kind::integer:
                return integer(value.integer);
            case Cell::Kind::real:
                return real(value.real);
            case Cell::Kind::text:
                return text(value.bytes);
            case Cell::Kind::blob:
                return blob(value.bytes);
            case Cell::Kind::null:
                break;
        }
        return add(std::nullopt, 0);
    }

    int count() const { return static_cast<int>(values_.size()); }
    // The arrays libpq takes, valid while these parameters are.
    void arrays(std::vector<const char*>& values, std::vector<int>& lengths) const {
        values.clear();
        lengths.clear();
        for (const std::optional<std::string>& value : values_) {
            values.push_back(value ? value->data() : nullptr);
            lengths.push_back(value ? static_cast<int>(value->size()) : 0);
        }
    }
    const int* formats() const { return formats_.data(); }

  private:
    Parameters& add(std::optional<std::string> value, int format) {
        values_.push_back(std::move(value));
        formats_.push_back(format);
        return *this;
    }

    std::vector<std::optional<std::string>> values_;
    std::vector<int> formats_;
};

Parameters parameters_of(const CellRow& cells) {
    Parameters parameters;
    for (const Cell& cell : cells) {
        parameters.cell(cell);
    }
    return parameters;
}

// Array literals for the columns of several rows at once.
std::string quoted_element(const std::string& value) {
    std::string text = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\') {
            text += '\\';
        }
        text += c;
    }
    return text + "\"";
}

template <typename Item, typename Element>
std::string array_of(const std::vector<Item>& items, Element element) {
    std::string text = "{";
    for (size_t i = 0; i < items.size(); ++i) {
        text += (i == 0 ? "" : ",") + element(items[i]);
    }
    return text + "}";
}

std::string text_element(const std::string& value) {
    return quoted_element(value);
}
std::string text_or_null_element(const std::string& value) {
    return value.empty() ? "NULL" : quoted_element(value);
}
std::string real_element(const std::optional<double>& value) {
    return value ? real_text(*value) : "NULL";
}

uint64_t big_endian(const char* bytes, size_t size) {
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    }
    return value;
}

// A value of a result in binary form, as the kind of cell it is.
Cell cell_at(const PGresult* result, int row, int column) {
    if (PQgetisnull(result, row, column)) {
        return Cell{};
    }
    const char* value = PQgetvalue(result, row, column);
    const size_t size = static_cast<size_t>(PQgetlength(result, row, column));
    switch (PQftype(result, column)) {
        case int8_type:
            return Cell::of_integer(static_cast<int64_t>(big_endian(value, 8)));
        case int4_type:
            return Cell::of_integer(static_cast<int32_t>(big_endian(value, 4)));
        case int2_type:
            return Cell::of_integer(static_cast<int16_t>(big_endian(value, 2)));
        case bool_type:
            return Cell::of_integer(value[0] != 0);
        case float8_type: {
            const uint64_t bits = big_endian(value, 8);
            double real;
            std::memcpy(&real, &bits, sizeof real);
            return Cell::of_real(real);
        }
        case float4_type: {
            const uint32_t bits = static_cast<uint32_t>(big_endian(value, 4));
            float real;
            std::memcpy(&real, &bits, sizeof real);
            return Cell::of_real(real);
        }
        case bytea_type:
            return Cell::of_blob(std::string(value, size));
        default:
            return Cell::of_text(std::string(value, size));
    }
}

void cells_at(const PGresult* result, int row, CellRow& cells) {
    cells.resize(static_cast<size_t>(PQnfields(result)));
    for (size_t i = 0; i < cells.size(); ++i) {
        cells[i] = cell_at(result, row, static_cast<int>(i));
    }
}

bool succeeded(const PGresult* result) {
    const ExecStatusType status = PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE;
}

// What a failure means to the collector: a server that cannot be reached
// (or is starting, stopping, or has no connection left) and a transaction
// that lost a race are unavailable for now, 503; a full disk 507. `lost`:
// the connection is gone, whatever libpq still says of it (an error that
// libpq made itself has no SQLSTATE).
StoreError fault_of(PGconn* db, const PGresult* result, const std::string& doing, bool& lost) {
    const char* state = result == nullptr ? nullptr : PQresultErrorField(result, PG_DIAG_SQLSTATE);
    const std::string code = state == nullptr ? std::string() : std::string(state);
    const std::string message = first_line(
        result != nullptr && PQresultErrorMessage(result)[0] != '\0' ? PQresultErrorMessage(result)
                                                                     : PQerrorMessage(db));
    lost = PQstatus(db) == CONNECTION_BAD || code.empty() || code.rfind("08", 0) == 0 ||
           code == "57P01" || code == "57P02" || code == "57P03";
    StoreError error;
    if (lost || code == "53300") {
        error = {StoreFault::unavailable,
                 "the store cannot be reached: " + doing + " failed: " + message};
    } else if (code == "53100") {
        error = {StoreFault::full, "the store's disk is full: " + doing + " failed"};
    } else if (code == "40P01" || code == "40001" || code == "55P03") {
        error = {StoreFault::unavailable, "the store is busy: " + doing + " failed: " + message};
    } else {
        error = {StoreFault::failed, doing + " failed: " + message};
    }
    return error;
}

void ignore_notice(void*, const char*) {}

// One connection to the server, made again after it was lost.
class Connection {
  public:
    // `setup`: statements run on each new connection.
    explicit Connection(std::string uri, std::string setup = std::string())
        : uri_(std::move(uri)), setup_(std::move(setup)) {}
    ~Connection() {
        if (db_ != nullptr) {
            PQfinish(db_);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    PGconn* db() const { return db_; }
    bool lost() const { return broken_ || db_ == nullptr || PQstatus(db_) == CONNECTION_BAD; }

    // The failure of the last call as the store's error; a connection found
    // lost is made again at its next use.
    StoreError fault(const PGresult* result, const std::string& doing) {
        bool gone = false;
        StoreError error = fault_of(db_, result, doing, gone);
        broken_ = broken_ || gone;
        return error;
    }

    // Connected, connecting again when the last connection was lost; false
    // with `error` while the server cannot be reached.
    bool ready(StoreError& error) {
        if (!lost()) {
            return true;
        }
        prepared_.clear();
        broken_ = false;
        if (db_ == nullptr) {
            // The URI's own settings, later in the list, win over these.
            const char* keys[] = {"connect_timeout", "client_encoding", "application_name",
                                  "dbname", nullptr};
            const char* values[] = {connect_seconds, "UTF8", "quickbench-fleet", uri_.c_str(),
                                    nullptr};
            db_ = PQconnectdbParams(keys, values, 1);
        } else {
            PQreset(db_);
        }
        if (db_ == nullptr || PQstatus(db_) != CONNECTION_OK) {
            broken_ = true;
            error = {StoreFault::unavailable,
                     "the store cannot be reached: " +
                         first_line(db_ == nullptr ? "out of memory" : PQerrorMessage(db_))};
            return false;
        }
        PQsetNoticeProcessor(db_, ignore_notice, nullptr);
        // The statement that stores a document is planned once: its plan
        // is the same for every document, and planning its many parts anew
        // each time would cost more than running them.
        PQclear(PQexec(db_, "SET plan_cache_mode = force_generic_plan"));
        if (!setup_.empty() && !execute(setup_, "preparing the connection", error)) {
            return false;
        }
        return true;
    }

    // Runs `sql` with its parameters; the rows come in binary form.
    Result run(const std::string& sql, const Parameters& parameters) {
        std::vector<const char*> values;
        std::vector<int> lengths;
        parameters.arrays(values, lengths);
        return wrapped(PQexecParams(db_, sql.c_str(), parameters.count(), nullptr, values.data(),
                                    lengths.data(), parameters.formats(), 1));
    }

    // Runs the statement prepared as `name`; the rows come in binary form.
    Result run_prepared(const std::string& name, const Parameters& parameters) {
        std::vector<const char*> values;
        std::vector<int> lengths;
        parameters.arrays(values, lengths);
        return wrapped(PQexecPrepared(db_, name.c_str(), parameters.count(), values.data(),
                                      lengths.data(), parameters.formats(), 1));
    }

    // Prepares `sql` as `name` unless this connection has it already.
    bool prepare(const char* name, const std::string& sql, StoreError& error) {
        if (prepared_.count(name) > 0) {
            return true;
        }
        Result prepared = wrapped(PQprepare(db_, name, sql.c_str(), 0, nullptr));
        if (!succeeded(prepared.get())) {
            error = fault(prepared.get(), "preparing a statement");
            return false;
        }
        prepared_.insert(name);
        return true;
    }

    // Runs statements without parameters, several at once; false with
    // `error`.
    bool execute(const std::string& sql, const std::string& doing, StoreError& error) {
        Result result = wrapped(PQexec(db_, sql.c_str()));
        if (!succeeded(result.get())) {
            error = fault(result.get(), doing);
            return false;
        }
        return true;
    }

    // Ends a transaction left open by a failure; harmless without one.
    void roll_back() {
        if (!lost() && PQtransactionStatus(db_) != PQTRANS_IDLE) {
            PQclear(PQexec(db_, "ROLLBACK"));
        }
    }

  private:
    std::string uri_;
    std::string setup_;
    PGconn* db_ = nullptr;
    bool broken_ = false;
    std::set<std::string> prepared_;
};

// Every latest column of a machine takes the new run's value when the run
// is the machine's newest; of two that started at the same moment, the one
// written last.
std::string latest_assignments() {
    const char* const columns[] = {
        "latest_report", "latest_run", "latest_run_time", "latest_fps", "latest_total",
        "latest_marks",  "machine_id", "hardware_id",     "cpu_model",  "logical_processors",
        "memory_bytes",  "os",         "os_version",      "gl_renderer"};
    const std::string newer =
        "machines.latest_run_time IS NULL OR machines.latest_run_time <= "
        "EXCLUDED.latest_run_time";
    std::string text;
    for (const char* column : columns) {
        text += std::string(", ") + column + " = CASE WHEN " + newer + " THEN EXCLUDED." + column +
                " ELSE machines." + column + " END";
    }
    return text + ", label = CASE WHEN " + newer +
           " THEN coalesce(EXCLUDED.label, machines.label) ELSE machines.label END";
}

// The bucket of a rate above 0 (fleet/peers.h): the top 18 bits of the
// double's 64.
std::string bucket_of(const std::string& rate) {
    return "((('x' || encode(float8send(" + rate + "), 'hex'))::bit(64)::bigint) >> 46)";
}

// What the documents of a transaction change in the fleet's counts, kept
// beside it on the writer's connection until it commits (apply_counts_sql).
// `delta` is 1 for a report, a machine, a test or a rate counted in, -1 for
// one counted out; a hardware's name has 0.
constexpr const char* pending_counts_sql =
    "CREATE TEMPORARY TABLE IF NOT EXISTS pending_counts (kind TEXT, name TEXT, test TEXT, "
    "unit TEXT, position INTEGER, bucket BIGINT, delta BIGINT) ON COMMIT DELETE ROWS";

// The counts, changed just before the commit rather than with each
// document: every collector's transaction changes the same few rows, and
// holding them only this long keeps two collectors from waiting on each
// other through a whole batch. The row of totals comes first, so that the
// rows after it are taken by one transaction at a time, and none of them
// waits for a machine's lock meanwhile.
constexpr const char* apply_counts_sql = R"sql(
UPDATE fleet_totals SET
    machines = machines + (SELECT count(*) FROM pending_counts WHERE kind = 'machine'),
    reports = reports + (SELECT count(*) FROM pending_counts WHERE kind = 'report')
WHERE EXISTS (SELECT FROM pending_counts);
INSERT INTO hardware_names (kind, name)
    SELECT DISTINCT kind, name FROM pending_counts WHERE kind IN ('cpu_model', 'gl_renderer')
    ORDER BY kind, name
    ON CONFLICT (kind, name) DO NOTHING;
INSERT INTO tests (test, unit, position, machines)
    SELECT test, coalesce(min(unit), ''), min(position), sum(delta) FROM pending_counts
    WHERE kind = 'test' GROUP BY test ORDER BY test
    ON CONFLICT (test) DO UPDATE SET machines = tests.machines + EXCLUDED.machines,
        position = LEAST(tests.position, EXCLUDED.position);
INSERT INTO peer_buckets (peer_group, test, bucket, machines)
    SELECT name, test, bucket, sum(delta) FROM pending_counts WHERE kind = 'peer'
    GROUP BY name, test, bucket ORDER BY name, test, bucket
    ON CONFLICT (peer_group, test, bucket) DO UPDATE
    SET machines = peer_buckets.machines + EXCLUDED.machines;
COMMIT)sql";

// A document and everything it says of its machine, in one statement: the
// document unless its id is there already, and only then its machine, its
// configuration, its runs and figures, and the machine's latest figures
// when it holds the machine's newest run. The machine's lock comes first,
// so that collectors writing the same machine take their turns (each
// writes its uploads in the order of their machines' keys: no two wait for
// each other). The last columns: whether the document was written, and
// the digest of one that was there before.
std::string store_document_sql() {
    return R"sql(
WITH report AS (
    INSERT INTO reports (id, sha256, kind, machine_key, hardware_key, run_time, received, token,
                         size, document)
    SELECT $1::text, $2::text, $3::text, $4::text, $5::text, $6::text, $7::text, $8::text,
           $9::bigint, $10::bytea
    FROM (SELECT pg_advisory_xact_lock(hashtextextended($4::text, 0))) AS machine_lock
    ON CONFLICT (id) DO NOTHING
    RETURNING id
), machine AS (
    INSERT INTO machines (machine_key, machine_id, hardware_id, label, cpu_model,
                          logical_processors, memory_bytes, os, os_version, gl_renderer,
                          first_seen, last_seen, run_count, latest_report, latest_run,
                          latest_run_time, latest_fps, latest_total, latest_marks)
    SELECT $4::text, $11::text, $12::text, $13::text, $14::text, $15::bigint, $16::bigint,
           $17::text, $18::text, $19::text, $7::text, $7::text, $20::bigint, $1::text,
           $21::integer, $22::text, $23::float8, $24::float8, $25::text
    FROM report
    ON CONFLICT (machine_key) DO UPDATE SET
        first_seen = LEAST(machines.first_seen, EXCLUDED.first_seen),
        last_seen = GREATEST(machines.last_seen, EXCLUDED.last_seen),
        run_count = machines.run_count + EXCLUDED.run_count)sql" +
           latest_assignments() + R"sql(
    RETURNING latest_report = $1::text AS newest, run_count = $20::bigint AS fresh
), configuration AS (
    INSERT INTO configurations (machine_key, hardware_key, hardware_id, first_seen)
    SELECT $4::text, $5::text, $12::text, $26::text FROM report
    ON CONFLICT (machine_key, hardware_key) DO UPDATE SET first_seen = EXCLUDED.first_seen
    WHERE EXCLUDED.first_seen < configurations.first_seen
), run_rows AS (
    INSERT INTO runs (report, run, run_id, machine_key, hardware_key, started, run_time, fps,
                      total, marks, cpu_model, machine_id, hardware_id, label)
    SELECT $1::text, r.run, r.run_id, $4::text, $5::text, r.started, r.run_time, r.fps,
           r.total, r.marks, r.cpu_model, r.machine_id, r.hardware_id, r.label
    FROM unnest($27::integer[], $28::text[], $29::text[], $30::text[], $31::float8[],
                $32::float8[], $33::text[], $46::text[], $47::text[], $48::text[], $49::text[])
         AS r (run, run_id, started, run_time, fps, total, marks, cpu_model, machine_id,
               hardware_id, label)
    WHERE EXISTS (SELECT FROM report)
), figure_rows AS (
    INSERT INTO figures (report, run, test, machine_key, run_time, unit, ms, monotonic_ms, rate,
                         marks, position)
    SELECT $1::text, f.run, f.test, $4::text, f.run_time, f.unit, f.ms, f.monotonic_ms, f.rate,
           f.marks, f.position
    FROM unnest($34::integer[], $35::text[], $36::text[], $37::text[], $38::float8[],
                $39::float8[], $40::float8[], $41::text[], $50::integer[])
         AS f (run, test, run_time, unit, ms, monotonic_ms, rate, marks, position)
    WHERE EXISTS (SELECT FROM report)
), old_latest AS (
    SELECT test, rate, cpu_model FROM machine_latest
    WHERE machine_key = $4::text AND EXISTS (SELECT FROM machine WHERE newest)
), new_latest AS (
    SELECT l.test, l.unit, l.rate, (l.position - 1)::integer AS position
    FROM unnest($42::text[], $43::text[], $44::float8[]) WITH ORDINALITY
         AS l (test, unit, rate, position)
    WHERE EXISTS (SELECT FROM machine WHERE newest)
), counted AS (
    INSERT INTO pending_counts (kind, name, test, unit, position, bucket, delta)
    SELECT 'report'::text, NULL::text, NULL::text, NULL::text, NULL::integer, NULL::bigint,
           1::bigint FROM report
    UNION ALL SELECT 'machine', NULL, NULL, NULL, NULL, NULL, 1 FROM machine WHERE fresh
    UNION ALL SELECT h.kind, h.name, NULL, NULL, NULL, NULL, 0
        FROM (VALUES ('cpu_model', $14::text), ('gl_renderer', $19::text)) AS h (kind, name)
        WHERE h.name IS NOT NULL AND EXISTS (SELECT FROM report)
    UNION ALL SELECT 'test', NULL, test, NULL, NULL, NULL, -1 FROM old_latest
    UNION ALL SELECT 'test', NULL, test, unit, position, NULL, 1 FROM new_latest
    UNION ALL SELECT 'peer', g.name, o.test, NULL, NULL, )sql" +
           std::string(bucket_of("o.rate")) + R"sql(, -1
        FROM old_latest o, LATERAL (VALUES (''), (o.cpu_model)) AS g (name)
        WHERE o.rate IS NOT NULL AND g.name IS NOT NULL
    UNION ALL SELECT 'peer', g.name, n.test, NULL, NULL, )sql" +
           std::string(bucket_of("n.rate")) + R"sql(, 1
        FROM new_latest n, LATERAL (VALUES (''), ($14::text)) AS g (name)
        WHERE n.rate IS NOT NULL AND g.name IS NOT NULL
), latest_gone AS (
    DELETE FROM machine_latest
    WHERE machine_key = $4::text AND test <> ALL ($42::text[])
      AND EXISTS (SELECT FROM machine WHERE newest)
), latest_rows AS (
    INSERT INTO machine_latest (machine_key, test, unit, rate, marks, cpu_model)
    SELECT $4::text, l.test, l.unit, l.rate, l.marks, $14::text
    FROM unnest($42::text[], $43::text[], $44::float8[], $45::text[]) AS l (test, unit, rate, marks)
    WHERE EXISTS (SELECT FROM machine WHERE newest)
    ON CONFLICT (machine_key, test) DO UPDATE
    SET unit = EXCLUDED.unit, rate = EXCLUDED.rate, marks = EXCLUDED.marks,
        cpu_model = EXCLUDED.cpu_model
)
SELECT EXISTS (SELECT FROM report), (SELECT sha256 FROM reports WHERE id = $1::text)
)sql";
}

// The parameters of store_document_sql() for a document.
Parameters document_parameters(const Intake& intake) {
    const MachineFacts& machine = intake.machine;
    const RunRow& latest = intake.runs[intake.latest_run()];
    const std::string earliest_time =
        std::min_element(intake.runs.begin(), intake.runs.end(),
                         [](const RunRow& a, const RunRow& b) { return a.run_time < b.run_time; })
            ->run_time;
    std::vector<size_t> run_numbers;
    struct Placed {
        size_t first;  // the run
        const FigureRow* second;
        size_t place;  // in its run
    };
    std::vector<Placed> figures;
    for (size_t r = 0; r < intake.runs.size(); ++r) {
        run_numbers.push_back(r);
        for (size_t f = 0; f < intake.runs[r].figures.size(); ++f) {
            figures.push_back({r, &intake.runs[r].figures[f], f});
        }
    }
    const auto run_column = [&](auto element, auto field) {
        return array_of(run_numbers, [&](size_t r) { return element(field(intake.runs[r])); });
    };
    const auto figure_column = [&](auto element, auto field) {
        return array_of(figures, [&](const auto& item) { return element(field(item)); });
    };
    const auto latest_column = [&](auto element, auto field) {
        return array_of(latest.figures, [&](const FigureRow& f) { return element(field(f)); });
    };
    const auto number = [](size_t value) { return std::to_string(value); };

    Parameters parameters;
    parameters.text(intake.id)
        .text(intake.sha256)
        .text(intake.series ? "series" : "report")
        .text(machine.key)
        .text(machine.hardware_key)
        .text(latest.run_time)
        .text(intake.received)
        .text(intake.token_name)
        .integer(static_cast<int64_t>(intake.body.size()))
        .blob(intake.body)
        // 11 to 19: what the document says of its machine.
        .text_or_null(machine.machine_id)
        .text_or_null(machine.hardware_id)
        .text_or_null(machine.label)
        .text_or_null(machine.cpu_model)
        .integer(static_cast<int64_t>(machine.logical_processors))
        .integer(static_cast<int64_t>(machine.memory_bytes))
        .text_or_null(machine.os)
        .text_or_null(machine.os_version)
        .text_or_null(machine.gl_renderer)
        // 20 to 26: its runs' count, its latest run, its earliest time.
        .integer(static_cast<int64_t>(intake.runs.size()))
        .integer(static_cast<int64_t>(intake.latest_run()))
        .text(latest.run_time)
        .real(latest.fps)
        .real(latest.total)
        .text(latest.marks)
        .text(earliest_time)
        // 27 to 33: its runs.
        .array(array_of(run_numbers, number))
        .array(run_column(text_or_null_element, [](const RunRow& r) { return r.run_id; }))
        .array(run_column(text_or_null_element, [](const RunRow& r) { return r.started; }))
        .array(run_column(text_element, [](const RunRow& r) { return r.run_time; }))
        .array(run_column(real_element, [](const RunRow& r) { return r.fps; }))
        .array(run_column(real_element, [](const RunRow& r) { return r.total; }))
        .array(run_column(text_element, [](const RunRow& r) { return r.marks; }))
        // 34 to 41: their figures.
        .array(figure_column(number, [](const auto& f) { return f.first; }))
        .array(figure_column(text_element, [](const auto& f) { return f.second->test; }))
        .array(figure_column(text_element,
                             [&](const auto& f) { return intake.runs[f.first].run_time; }))
        .array(figure_column(text_element, [](const auto& f) { return f.second->unit; }))
        .array(figure_column(real_element, [](const auto& f) { return f.second->ms; }))
        .array(figure_column(real_element, [](const auto& f) { return f.second->monotonic_ms; }))
        .array(figure_column(real_element, [](const auto& f) { return f.second->rate; }))
        .array(figure_column(text_element, [](const auto& f) { return f.second->marks; }))
        // 42 to 45: the latest run's figures.
        .array(latest_column(text_element, [](const FigureRow& f) { return f.test; }))
        .array(latest_column(text_element, [](const FigureRow& f) { return f.unit; }))
        .array(latest_column(real_element, [](const FigureRow& f) { return f.rate; }))
        .array(latest_column(text_element, [](const FigureRow& f) { return f.marks; }))
        // 46 to 50: the machine each run names, and each figure's place in
        // its run.
        .array(run_column(text_or_null_element, [](const RunRow& r) { return r.cpu_model; }))
        .array(run_column(text_or_null_element, [](const RunRow& r) { return r.machine_id; }))
        .array(run_column(text_or_null_element, [](const RunRow& r) { return r.hardware_id; }))
        .array(run_column(text_or_null_element, [](const RunRow& r) { return r.label; }))
        .array(figure_column(number, [](const auto& f) { return f.place; }));
    return parameters;
}

std::optional<double> real_or_none(const Cell& cell) {
    if (cell.kind == Cell::Kind::real) {
        return cell.real;
    }
    if (cell.kind == Cell::Kind::integer) {
        return static_cast<double>(cell.integer);
    }
    return std::nullopt;
}

MachineRecord machine_of(const CellRow& row) {
    MachineRecord machine;
    machine.key = row[0].bytes;
    machine.label = row[1].bytes;
    machine.cpu_model = row[2].bytes;
    machine.first_seen = row[3].bytes;
    machine.last_seen = row[4].bytes;
    machine.run_count = row[5].integer;
    machine.latest_report = row[6].bytes;
    machine.latest_run_time = row[7].bytes;
    machine.latest_total = real_or_none(row[8]);
    machine.machine_id = row[9].bytes;
    machine.hardware_id = row[10].bytes;
    machine.logical_processors = row[11].integer;
    machine.memory_bytes = row[12].integer;
    machine.os = row[13].bytes;
    machine.os_version = row[14].bytes;
    machine.gl_renderer = row[15].bytes;
    machine.latest_run = row[16].integer;
    machine.latest_fps = real_or_none(row[17]);
    machine.latest_marks = row[18].bytes;
    return machine;
}

const std::string latest_figures_sql =
    "SELECT test, unit, rate, marks FROM machine_latest WHERE machine_key = $1 ORDER BY test";

LatestFigure latest_figure_of(const CellRow& row) {
    return {row[0].bytes, row[1].bytes, real_or_none(row[2]), row[3].bytes};
}

// A list of machines: the statement of a page and the one that counts the
// machines on every page, each with its parameters. A page's keys come
// from its order's index alone, NULL first upwards and last downwards as
// the indexes keep it, and only its own rows are read whole.
struct MachineList {
    std::string page;
    CellRow page_parameters;
    std::string count;
    CellRow count_parameters;
};

MachineList machine_list(const MachineQuery& query) {
    const bool filter = !query.text.empty();
    const std::string direction = query.descending ? " DESC NULLS LAST" : " NULLS FIRST";
    // $1 the filter's text, in lowercase: the machines whose CPU model or
    // GPU renderer is one of the few names that hold it, or whose label
    // does.
    const std::string matched =
        "WITH matched (machine_key) AS ("
        "SELECT machine_key FROM machines WHERE cpu_model IN (SELECT name FROM hardware_names "
        "WHERE kind = 'cpu_model' AND strpos(lower(name), $1) > 0) "
        "UNION SELECT machine_key FROM machines WHERE gl_renderer IN (SELECT name FROM "
        "hardware_names WHERE kind = 'gl_renderer' AND strpos(lower(name), $1) > 0) "
        "UNION SELECT machine_key FROM machines WHERE label IS NOT NULL "
        "AND strpos(lower(label), $1) > 0) ";
    const std::string among = " machine_key IN (SELECT machine_key FROM matched)";
    MachineList list;
    // The page's parameters follow the filter's: $2 the limit, $3 the
    // offset, $4 a rate's test (without a filter, one lower each).
    const int first = filter ? 2 : 1;
    const std::string limit = "$" + std::to_string(first);
    const std::string offset = "$" + std::to_string(first + 1);
    const std::string test = "$" + std::to_string(first + 2);
    const std::string with = filter ? matched : std::string();
    if (filter) {
        list.page_parameters.push_back(Cell::of_text(query.text));
        list.count_parameters.push_back(Cell::of_text(query.text));
    }
    list.page_parameters.push_back(Cell::of_integer(query.limit));
    list.page_parameters.push_back(Cell::of_integer(query.offset));
    if (query.order == MachineOrder::rate) {
        list.page = with + "SELECT " + machine_columns +
                    " FROM (SELECT machine_key, rate FROM machine_latest WHERE test = " + test +
                    (filter ? " AND" + among : "") + " ORDER BY rate" + direction +
                    ", machine_key" + direction + " LIMIT " + limit + " OFFSET " + offset +
                    ") page JOIN machines m USING (machine_key) ORDER BY page.rate" + direction +
                    ", page.machine_key" + direction;
        list.page_parameters.push_back(Cell::of_text(query.test));
        list.count = filter ? with + "SELECT count(*) FROM machine_latest WHERE test = $2 AND" +
                                  among
                            : "SELECT coalesce(sum(machines), 0)::bigint FROM tests WHERE "
                              "test = $1";
        list.count_parameters.push_back(Cell::of_text(query.test));
    } else {
        const std::string by = order_expression(query.order);
        list.page = with + "SELECT " + machine_columns + " FROM (SELECT machine_key, " + by +
                    " AS sort FROM machines" + (filter ? " WHERE" + among : "") + " ORDER BY " +
                    by + direction + ", machine_key" + direction + " LIMIT " + limit +
                    " OFFSET " + offset +
                    ") page JOIN machines m USING (machine_key) ORDER BY page.sort" + direction +
                    ", page.machine_key" + direction;
        list.count = filter ? with + "SELECT count(*) FROM matched"
                            : "SELECT machines FROM fleet_totals";
    }
    return list;
}

// A rate's standing in its peer group ('' the whole fleet): the counts of
// the buckets below its own, and inside its own bucket the rates counted
// one by one; the median found the same way. Runs on `query`, within one
// snapshot.
template <typename Query>
bool standing_of(const Query& query, const std::string& group, const std::string& test,
                 double rate, PeerStanding& standing) {
    standing = PeerStanding{};
    std::vector<std::pair<int64_t, int64_t>> buckets;  // bucket, machines
    if (!query(
            "SELECT bucket, machines FROM peer_buckets WHERE peer_group = $1 AND test = $2 "
            "AND machines > 0 ORDER BY bucket",
            {Cell::of_text(group), Cell::of_text(test)},
            [&](const CellRow& row) { buckets.emplace_back(row[0].integer, row[1].integer); },
            "reading the peers' distribution")) {
        return false;
    }
    const bool of_cpu = !group.empty();
    const std::string where =
        std::string(of_cpu ? "cpu_model = $5 AND " : "") + "test = $1 AND rate >= $2 AND rate < $3";
    const auto bounds = [&](int64_t bucket, const Cell& fourth) {
        CellRow parameters = {Cell::of_text(test), Cell::of_real(bucket_floor(bucket)),
                              Cell::of_real(bucket_floor(bucket + 1)), fourth};
        if (of_cpu) {
            parameters.push_back(Cell::of_text(group));
        }
        return parameters;
    };
    const int64_t own = rate_bucket(rate);
    for (const auto& [bucket, machines] : buckets) {
        standing.count += machines;
        if (bucket < own) {
            standing.below += machines;
        }
    }
    if (!query("SELECT count(*) FILTER (WHERE rate < $4), count(*) FILTER (WHERE rate = $4) "
               "FROM machine_latest WHERE " +
                   where,
               bounds(own, Cell::of_real(rate)),
               [&](const CellRow& row) {
                   standing.below += row[0].integer;
                   standing.equal = row[1].integer;
               },
               "counting the peers")) {
        return false;
    }
    // The median: the middle rate, or the mean of the middle two.
    const auto nth = [&](int64_t n, double& value) {
        for (const auto& [bucket, machines] : buckets) {
            if (n >= machines) {
                n -= machines;
                continue;
            }
            return query("SELECT rate FROM machine_latest WHERE " + where +
                             " ORDER BY rate NULLS FIRST LIMIT 1 OFFSET $4",
                         bounds(bucket, Cell::of_integer(n)),
                         [&](const CellRow& row) { value = *real_or_none(row[0]); },
                         "finding the peers' median");
        }
        return true;
    };
    if (standing.count > 0) {
        double low = 0;
        double high = 0;
        if (!nth((standing.count - 1) / 2, low) || !nth(standing.count / 2, high)) {
            return false;
        }
        standing.median = (low + high) / 2;
    }
    return true;
}

class PostgresStore;

// A session of the operations verbs on a connection of its own.
class PostgresSession final : public StoreSession {
  public:
    explicit PostgresSession(std::unique_ptr<Connection> connection)
        : owned_(std::move(connection)), db_(owned_.get()) {}
    // On another's connection, within the transaction it has begun.
    explicit PostgresSession(Connection& connection) : db_(&connection) {}
    ~PostgresSession() override {
        if (owned_) {
            rollback();
        }
    }

    bool begin(bool writing, StoreError& error) override {
        return db_->ready(error) &&
               db_->execute(writing ? "BEGIN" : "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY",
                            "starting a transaction", error);
    }
    bool commit(StoreError& error) override { return db_->execute("COMMIT", "committing", error); }
    void rollback() override { db_->roll_back(); }

    bool execute(const std::string& sql, const CellRow& parameters, int64_t& changed,
                 StoreError& error) override {
        if (!db_->ready(error)) {
            return false;
        }
        Result result = db_->run(numbered(sql), parameters_of(parameters));
        if (!succeeded(result.get())) {
            error = db_->fault(result.get(), "running an operation's statement");
            return false;
        }
        changed = std::atoll(PQcmdTuples(result.get()));
        return true;
    }

    bool query(const std::string& sql, const CellRow& parameters,
               const std::function<bool(const CellRow&)>& row, StoreError& error) override {
        if (!db_->ready(error)) {
            return false;
        }
        PGconn* db = db_->db();
        const Parameters values = parameters_of(parameters);
        std::vector<const char*> texts;
        std::vector<int> lengths;
        values.arrays(texts, lengths);
        const std::string text = numbered(sql);
        if (!PQsendQueryParams(db, text.c_str(), values.count(), nullptr, texts.data(),
                               lengths.data(), values.formats(), 1)) {
            error = db_->fault(nullptr, "running an operation's statement");
            return false;
        }
        // A row at a time, however large the table.
        PQsetSingleRowMode(db);
        bool wanted = true;
        bool ok = true;
        CellRow cells;
        while (PGresult* next = PQgetResult(db)) {
            Result result = wrapped(next);
            if (!succeeded(result.get())) {
                if (ok) {
                    error = db_->fault(result.get(), "running an operation's statement");
                }
                ok = false;
            } else if (ok && wanted && PQresultStatus(result.get()) == PGRES_SINGLE_TUPLE) {
                cells_at(result.get(), 0, cells);
                wanted = row(cells);
            }
        }
        return ok;
    }

    bool lock_machines(const std::vector<std::string>& keys, StoreError& error) override {
        std::vector<std::string> sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        Parameters parameters;
        parameters.array(array_of(sorted, text_element));
        Result result = db_->run(
            "SELECT count(pg_advisory_xact_lock(hashtextextended(k, 0))) FROM unnest($1::text[]) "
            "AS k",
            parameters);
        if (!succeeded(result.get())) {
            error = db_->fault(result.get(), "holding the machines");
            return false;
        }
        return true;
    }

    const char* table_names_sql() const override {
        return "SELECT table_name::text FROM information_schema.tables WHERE table_schema = "
               "current_schema() AND table_type = 'BASE TABLE' AND table_name <> "
               "'schema_version'";
    }

    bool insert_rows(const std::string& table, const std::vector<CellRow>& rows,
                     StoreError& error) override {
        if (!db_->ready(error)) {
            return false;
        }
        // Many rows a statement: a round trip to the server costs more than
        // a row.
        for (size_t first = 0; first < rows.size();) {
            const size_t columns = std::max<size_t>(rows[first].size(), 1);
            const size_t count = std::min(rows.size() - first, max_parameters / columns);
            std::string sql = "INSERT INTO " + table + " VALUES ";
            Parameters parameters;
            for (size_t r = first; r < first + count; ++r) {
                sql += r == first ? "(" : ", (";
                for (size_t c = 0; c < rows[r].size(); ++c) {
                    parameters.cell(rows[r][c]);
                    sql += (c == 0 ? "$" : ", $") + std::to_string(parameters.count());
                }
                sql += ")";
            }
            Result result = db_->run(sql, parameters);
            if (!succeeded(result.get())) {
                error = db_->fault(result.get(), "copying the rows of " + table);
                return false;
            }
            first += count;
        }
        return true;
    }

  private:
    std::unique_ptr<Connection> owned_;
    Connection* db_;
};

class PostgresStore final : public Store {
  public:
    PostgresStore(std::string uri, std::unique_ptr<Connection> writer)
        : uri_(std::move(uri)), writer_(std::move(writer)) {}

    // Any number of collectors serve one database.
    bool claim_for_serving(std::string&) override { return true; }
    std::string name() const override { return shown_uri(uri_); }

    std::unique_ptr<StoreSession> session(StoreError& error) override {
        auto connection = std::make_unique<Connection>(uri_);
        if (!connection->ready(error)) {
            return nullptr;
        }
        return std::make_unique<PostgresSession>(std::move(connection));
    }

    // A connection lost since its last use (a server restarted) is found
    // out here, before anything is written: it is made again at once.
    bool begin(StoreError& error) override {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!writer_->ready(error)) {
                return false;
            }
            if (writer_->execute("BEGIN", "starting a transaction", error)) {
                return true;
            }
            if (!writer_->lost()) {
                return false;
            }
        }
        return false;
    }
    bool commit(StoreError& error) override {
        return writer_->execute(apply_counts_sql, "committing", error);
    }
    void rollback() override { writer_->roll_back(); }
    bool write(const Intake& intake, WriteOutcome& outcome, StoreError& error) override;
    bool write_all(const std::vector<const Intake*>& intakes, std::vector<WriteOutcome>& outcomes,
                   StoreError& error) override;

    bool tokens(std::vector<TokenEntry>& entries, StoreError& error) override {
        entries.clear();
        return read(
            "SELECT name, scope, digest, created, revoked FROM tokens ORDER BY name", {},
            [&](const CellRow& row) {
                TokenEntry entry{row[0].bytes, Scope::upload, row[2].bytes, row[3].bytes,
                                 row[4].bytes};
                // A scope this program does not know grants nothing beyond
                // upload.
                scope_from_name(row[1].bytes, entry.scope);
                entries.push_back(std::move(entry));
            },
            "reading the tokens", error);
    }

    bool report(const std::string& id, std::optional<StoredReport>& found,
                StoreError& error) override {
        found.reset();
        return read(
            "SELECT id, sha256, machine_key, received, document FROM reports WHERE id = $1",
            {Cell::of_text(id)},
            [&](const CellRow& row) {
                found = StoredReport{row[0].bytes, row[1].bytes, row[2].bytes, row[3].bytes,
                                     row[4].bytes};
            },
            "reading a document", error);
    }

    bool machine(const std::string& key, std::optional<MachineRecord>& found,
                 StoreError& error) override {
        found.reset();
        return read(
            std::string("SELECT ") + machine_columns + " FROM machines m WHERE m.machine_key = $1",
            {Cell::of_text(key)}, [&](const CellRow& row) { found = machine_of(row); },
            "reading a machine", error);
    }

    bool latest_figures(const std::string& machine_key, std::vector<LatestFigure>& figures,
                        StoreError& error) override {
        figures.clear();
        return read(latest_figures_sql, {Cell::of_text(machine_key)},
                    [&](const CellRow& row) { figures.push_back(latest_figure_of(row)); },
                    "reading a machine's latest figures", error);
    }

    bool counts(StoreCounts& counts, StoreError& error) override {
        return read(
            "SELECT (SELECT count(*) FROM machines), (SELECT count(*) FROM configurations), "
            "(SELECT count(*) FROM reports), (SELECT count(*) FROM runs), "
            "(SELECT count(*) FROM figures), "
            "(SELECT coalesce(sum(run_count), 0)::bigint FROM machines), "
            "(SELECT max(received) FROM reports)",
            {},
            [&](const CellRow& row) {
                counts = StoreCounts{row[0].integer, row[1].integer, row[2].integer, row[3].integer,
                                     row[4].integer, row[5].integer, row[6].bytes};
            },
            "counting the store's rows", error);
    }

    bool summary(FleetSummary& summary, StoreError& error) override {
        return read(
            "SELECT machines, reports, (SELECT max(received) FROM reports) FROM fleet_totals", {},
            [&](const CellRow& row) {
                summary = FleetSummary{row[0].integer, row[1].integer, row[2].bytes};
            },
            "reading the fleet's counts", error);
    }

    bool fleet_tests(std::vector<FleetTest>& tests, StoreError& error) override {
        tests.clear();
        return read(
            "SELECT test, unit, machines FROM tests WHERE machines > 0 "
            "ORDER BY position IS NULL, position, test",
            {},
            [&](const CellRow& row) {
                tests.push_back({row[0].bytes, row[1].bytes, row[2].integer});
            },
            "reading the fleet's tests", error);
    }

    bool machines(const MachineQuery& query, MachinePage& page, StoreError& error) override {
        const MachineList list = machine_list(query);
        return read_together(
            [&](const Query& run) {
                page = MachinePage{};
                if (!run(
                        list.count, list.count_parameters,
                        [&](const CellRow& row) { page.total = row[0].integer; },
                        "counting machines") ||
                    !run(
                        list.page, list.page_parameters,
                        [&](const CellRow& row) {
                            page.machines.push_back({machine_of(row), {}});
                        },
                        "reading a page of machines")) {
                    return false;
                }
                for (MachineListing& listing : page.machines) {
                    if (!run(
                            latest_figures_sql, {Cell::of_text(listing.machine.key)},
                            [&](const CellRow& row) {
                                listing.latest.push_back(latest_figure_of(row));
                            },
                            "reading a machine's latest figures")) {
                        return false;
                    }
                }
                return true;
            },
            error);
    }

    bool configurations(const std::string& machine_key,
                        std::vector<ConfigurationRecord>& configurations,
                        StoreError& error) override {
        configurations.clear();
        return read(
            "SELECT hardware_key, hardware_id, first_seen FROM configurations "
            "WHERE machine_key = $1 ORDER BY first_seen, hardware_key",
            {Cell::of_text(machine_key)},
            [&](const CellRow& row) {
                configurations.push_back({row[0].bytes, row[1].bytes, row[2].bytes});
            },
            "reading a machine's configurations", error);
    }

    bool runs(const std::string& machine_key, int64_t offset, int64_t limit,
              std::vector<StoredRun>& runs, StoreError& error) override {
        runs.clear();
        return read(
            "SELECT report, run, run_id, hardware_key, run_time, started, fps, total, marks "
            "FROM runs WHERE machine_key = $1 ORDER BY run_time DESC, report DESC, run DESC "
            "LIMIT $2 OFFSET $3",
            {Cell::of_text(machine_key), Cell::of_integer(limit), Cell::of_integer(offset)},
            [&](const CellRow& row) {
                runs.push_back({row[0].bytes, row[1].integer, row[2].bytes, row[3].bytes,
                                row[4].bytes, row[5].bytes, real_or_none(row[6]),
                                real_or_none(row[7]), row[8].bytes});
            },
            "reading a machine's runs", error);
    }

    bool document_before(const std::string& machine_key, const StoredRun& run, std::string& report,
                         StoreError& error) override {
        report.clear();
        return read(
            "SELECT report FROM runs WHERE machine_key = $1 AND (run_time, report, run) < ($2, "
            "$3, $4) AND report <> $3 ORDER BY run_time DESC, report DESC, run DESC LIMIT 1",
            {Cell::of_text(machine_key), Cell::of_text(run.run_time), Cell::of_text(run.report),
             Cell::of_integer(run.run)},
            [&](const CellRow& row) { report = row[0].bytes; }, "reading a machine's runs",
            error);
    }

    bool figures(const std::string& machine_key, const std::string& from,
                 std::vector<FigureRecord>& figures, StoreError& error) override {
        figures.clear();
        return read(
            "SELECT run_time, report, run, test, unit, rate FROM figures "
            "WHERE machine_key = $1 AND run_time >= $2 ORDER BY run_time, report, run, test",
            {Cell::of_text(machine_key), Cell::of_text(from)},
            [&](const CellRow& row) {
                figures.push_back({row[0].bytes, row[1].bytes, row[2].integer, row[3].bytes,
                                   row[4].bytes, real_or_none(row[5])});
            },
            "reading a machine's figures", error);
    }

    bool peers(const std::string& machine_key, std::vector<PeerRow>& rows,
               StoreError& error) override {
        return read_together(
            [&](const Query& run) {
                rows.clear();
                std::vector<std::string> cpu_models;
                if (!run(
                        "SELECT test, unit, rate, cpu_model FROM machine_latest "
                        "WHERE machine_key = $1 ORDER BY test",
                        {Cell::of_text(machine_key)},
                        [&](const CellRow& row) {
                            rows.push_back({row[0].bytes, row[1].bytes, real_or_none(row[2]),
                                            {}, {}});
                            cpu_models.push_back(row[3].bytes);
                        },
                        "reading a machine's latest figures")) {
                    return false;
                }
                for (size_t i = 0; i < rows.size(); ++i) {
                    PeerRow& row = rows[i];
                    if (row.rate &&
                        (!standing_of(run, std::string(), row.test, *row.rate, row.fleet) ||
                         (!cpu_models[i].empty() &&
                          !standing_of(run, cpu_models[i], row.test, *row.rate, row.cpu)))) {
                        return false;
                    }
                }
                return true;
            },
            error);
    }

    bool machine_reports(const std::string& machine_key, int64_t offset, int64_t limit,
                         std::vector<ReportRecord>& reports, int64_t& total,
                         StoreError& error) override {
        return read_together(
            [&](const Query& run) {
                reports.clear();
                total = 0;
                return run(
                           "SELECT count(*) FROM reports WHERE machine_key = $1",
                           {Cell::of_text(machine_key)},
                           [&](const CellRow& row) { total = row[0].integer; },
                           "counting the documents") &&
                       run(
                           "SELECT id, sha256, kind, hardware_key, run_time, received, size "
                           "FROM reports WHERE machine_key = $1 ORDER BY received DESC NULLS "
                           "LAST, id DESC NULLS LAST LIMIT $2 OFFSET $3",
                           {Cell::of_text(machine_key), Cell::of_integer(limit),
                            Cell::of_integer(offset)},
                           [&](const CellRow& row) {
                               reports.push_back({row[0].bytes, row[1].bytes, row[2].bytes,
                                                  row[3].bytes, row[4].bytes, row[5].bytes,
                                                  row[6].integer});
                           },
                           "reading a machine's documents");
            },
            error);
    }

    bool export_rows(const ExportQuery& query, ExportCursor& cursor, size_t runs,
                     std::vector<ExportRow>& rows, StoreError& error) override {
        rows.clear();
        // Every run of the batch comes back, with its figures or without
        // any, so that the cursor moves past it either way. Before the
        // first run: below any key and any time. $1 is the one machine's
        // key where there is one.
        const bool one_machine = !query.machine_key.empty();
        const std::string after =
            one_machine ? "machine_key = $1 AND (run_time, report, run) > ($2, $3, $4)"
                        : "(machine_key, run_time, report, run) > ($1, $2, $3, $4)";
        const std::string sql =
            "SELECT r.machine_key, r.run_time, r.report, r.run, r.run_id, r.started, "
            "r.cpu_model, r.machine_id, r.hardware_id, r.label, f.test, f.unit, f.ms, "
            "f.monotonic_ms, f.rate, f.marks FROM (SELECT * FROM runs WHERE " +
            after + " AND run_time >= $5 ORDER BY machine_key, run_time, report, run LIMIT $6) r " +
            "LEFT JOIN figures f ON f.machine_key = r.machine_key AND f.run_time = r.run_time AND "
            "f.report = r.report AND f.run = r.run "
            "ORDER BY r.machine_key, r.run_time, r.report, r.run, f.position, f.test";
        const CellRow parameters = {
            Cell::of_text(one_machine      ? query.machine_key
                          : cursor.started ? cursor.machine_key
                                           : std::string()),
            Cell::of_text(cursor.started ? cursor.run_time : std::string()),
            Cell::of_text(cursor.started ? cursor.report : std::string()),
            Cell::of_integer(cursor.started ? cursor.run : -1),
            Cell::of_text(query.since),
            Cell::of_integer(static_cast<int64_t>(runs))};
        ExportCursor last = cursor;
        size_t given = 0;
        const bool read = this->read(
            sql, parameters,
            [&](const CellRow& row) {
                ExportCursor here{true,         false,        row[0].bytes,
                                  row[1].bytes, row[2].bytes, row[3].integer};
                if (given == 0 || here.run != last.run || here.report != last.report ||
                    here.run_time != last.run_time || here.machine_key != last.machine_key) {
                    ++given;
                    last = std::move(here);
                }
                if (row[10].kind == Cell::Kind::null) {
                    return;  // a run without figures
                }
                rows.push_back({row[0].bytes, row[2].bytes, row[3].integer, row[4].bytes,
                                row[5].bytes, row[6].bytes, row[7].bytes, row[8].bytes,
                                row[9].bytes, row[10].bytes, row[11].bytes, real_or_none(row[12]),
                                real_or_none(row[13]), real_or_none(row[14]), row[15].bytes});
            },
            "reading the export's rows", error);
        if (read) {
            cursor = last;
            cursor.finished = given < runs;
        }
        return read;
    }

    bool add_token(const TokenEntry& entry, bool& taken, StoreError& error) override {
        int64_t changed = 0;
        if (!change_alone("INSERT INTO tokens (name, scope, digest, created) "
                          "VALUES ($1, $2, $3, $4) ON CONFLICT (name) DO NOTHING",
                          Parameters()
                              .text(entry.name)
                              .text(scope_name(entry.scope))
                              .text(entry.digest)
                              .text(entry.created),
                          "storing the token", changed, error)) {
            return false;
        }
        taken = changed == 0;
        return true;
    }

    bool revoke_token(const std::string& name, const std::string& when, bool& found,
                      StoreError& error) override {
        int64_t changed = 0;
        if (!change_alone("UPDATE tokens SET revoked = $2 WHERE name = $1 AND revoked IS NULL",
                          Parameters().text(name).text(when), "revoking the token", changed,
                          error)) {
            return false;
        }
        found = changed == 1;
        return true;
    }

  private:
    // A reading connection from the pool, given back by the destructor;
    // waits while every one is in use.
    class Reader {
      public:
        explicit Reader(PostgresStore& store) : store_(store) {
            std::unique_lock lock(store_.pool_mutex_);
            store_.reader_free_.wait(lock, [&] {
                return !store_.idle_readers_.empty() || store_.readers_ < max_readers;
            });
            if (store_.idle_readers_.empty()) {
                ++store_.readers_;
                connection_ = std::make_unique<Connection>(store_.uri_);
            } else {
                connection_ = std::move(store_.idle_readers_.back());
                store_.idle_readers_.pop_back();
            }
        }
        ~Reader() {
            {
                std::lock_guard lock(store_.pool_mutex_);
                store_.idle_readers_.push_back(std::move(connection_));
            }
            store_.reader_free_.notify_one();
        }
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        Connection& operator*() { return *connection_; }

      private:
        PostgresStore& store_;
        std::unique_ptr<Connection> connection_;
    };

    // Runs a query on a reading connection, once more on a new connection
    // when the last one was lost (a server restarted since); `row` takes
    // each row.
    bool read(const std::string& sql, const CellRow& parameters,
              const std::function<void(const CellRow&)>& row, const char* doing,
              StoreError& error) {
        Reader reader(*this);
        Connection& db = *reader;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!db.ready(error)) {
                return false;
            }
            if (query_on(db, sql, parameters, row, doing, error)) {
                return true;
            }
            if (!db.lost()) {
                return false;
            }
        }
        return false;
    }

    // Runs `sql` on `db`, prepared once a connection: every upload reads
    // the tokens, and parsing a query each time would cost as much as
    // running it.
    static bool query_on(Connection& db, const std::string& sql, const CellRow& parameters,
                         const std::function<void(const CellRow&)>& row, const char* doing,
                         StoreError& error) {
        const std::string name = "read_" + std::to_string(std::hash<std::string>()(sql));
        if (!db.prepare(name.c_str(), sql, error)) {
            return false;
        }
        Result result = db.run_prepared(name, parameters_of(parameters));
        if (!succeeded(result.get())) {
            error = db.fault(result.get(), doing);
            return false;
        }
        CellRow cells;
        for (int r = 0; r < PQntuples(result.get()); ++r) {
            cells_at(result.get(), r, cells);
            row(cells);
        }
        return true;
    }

    // The reads of `body` on one reading connection, each seeing the same
    // moment of the store; once more on a new connection when the last one
    // was lost. `body` gets a function that runs one query.
    using Query = std::function<bool(const std::string& sql, const CellRow& parameters,
                                     const std::function<void(const CellRow&)>& row,
                                     const char* doing)>;
    bool read_together(const std::function<bool(const Query&)>& body, StoreError& error) {
        Reader reader(*this);
        Connection& db = *reader;
        const Query query = [&](const std::string& sql, const CellRow& parameters,
                                const std::function<void(const CellRow&)>& row,
                                const char* doing) {
            return query_on(db, sql, parameters, row, doing, error);
        };
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!db.ready(error)) {
                return false;
            }
            if (db.execute("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", "starting a read",
                           error) &&
                body(query) && db.execute("COMMIT", "ending a read", error)) {
                return true;
            }
            db.roll_back();
            if (!db.lost()) {
                return false;
            }
        }
        return false;
    }

    // A change of its own transaction on the writer's connection (the token
    // verbs); `changed`: the rows it changed.
    bool change_alone(const char* sql, const Parameters& parameters, const char* doing,
                      int64_t& changed, StoreError& error) {
        std::lock_guard lock(writer_mutex_);
        if (!writer_->ready(error)) {
            return false;
        }
        Result result = writer_->run(sql, parameters);
        if (!succeeded(result.get())) {
            error = writer_->fault(result.get(), doing);
            return false;
        }
        changed = std::atoll(PQcmdTuples(result.get()));
        return true;
    }

    std::string uri_;
    std::unique_ptr<Connection> writer_;
    std::mutex writer_mutex_;
    std::mutex pool_mutex_;
    std::condition_variable reader_free_;
    std::vector<std::unique_ptr<Connection>> idle_readers_;
    size_t readers_ = 0;
};

bool PostgresStore::write(const Intake& intake, WriteOutcome& outcome, StoreError& error) {
    std::vector<WriteOutcome> outcomes;
    if (!write_all({&intake}, outcomes, error)) {
        return false;
    }
    outcome = outcomes[0];
    return true;
}

// Every document's statement goes to the server before the first answer is
// read: the server runs them one after another without waiting for this
// thread, and the batch costs one round trip instead of one a document.
bool PostgresStore::write_all(const std::vector<const Intake*>& intakes,
                              std::vector<WriteOutcome>& outcomes, StoreError& error) {
    static const std::string sql = store_document_sql();
    outcomes.assign(intakes.size(), WriteOutcome::stored);
    if (!writer_->prepare("store_document", sql, error)) {
        return false;
    }
    PGconn* db = writer_->db();
    if (!PQenterPipelineMode(db)) {
        error = writer_->fault(nullptr, "storing the documents");
        return false;
    }
    bool sent = true;
    for (size_t i = 0; sent && i < intakes.size(); ++i) {
        const Parameters parameters = document_parameters(*intakes[i]);
        std::vector<const char*> values;
        std::vector<int> lengths;
        parameters.arrays(values, lengths);
        sent = PQsendQueryPrepared(db, "store_document", parameters.count(), values.data(),
                                   lengths.data(), parameters.formats(), 1) == 1;
    }
    sent = sent && PQpipelineSync(db) == 1;
    // The answers in order: each document's row, then the end of the
    // pipeline. After a failure the server skips the rest.
    std::vector<size_t> digest_unseen;
    bool failed = !sent;
    if (!sent) {
        error = writer_->fault(nullptr, "storing the documents");
    }
    for (size_t i = 0; sent && i <= intakes.size(); ++i) {
        Result result = wrapped(PQgetResult(db));
        if (result == nullptr) {
            // The connection is gone: the rest will never come.
            if (!failed) {
                error = writer_->fault(nullptr, "storing the documents");
                failed = true;
            }
            break;
        }
        if (i == intakes.size()) {
            break;  // the end of the pipeline
        }
        if (!failed && (!succeeded(result.get()) || PQntuples(result.get()) != 1)) {
            error = writer_->fault(result.get(), "storing the document");
            failed = true;
        }
        if (!failed) {
            CellRow row;
            cells_at(result.get(), 0, row);
            if (row[0].integer != 1) {
                if (row[1].kind == Cell::Kind::null) {
                    digest_unseen.push_back(i);
                } else {
                    outcomes[i] = row[1].bytes == intakes[i]->sha256 ? WriteOutcome::already_there
                                                                     : WriteOutcome::conflict;
                }
            }
        }
        // Each statement's answer ends with a null.
        PQclear(PQgetResult(db));
    }
    PQexitPipelineMode(db);
    if (failed) {
        return false;
    }
    for (const size_t i : digest_unseen) {
        // Written by another collector after the statement began: its own
        // view of the table did not have it yet.
        Result again = writer_->run("SELECT sha256 FROM reports WHERE id = $1",
                                    Parameters().text(intakes[i]->id));
        if (!succeeded(again.get()) || PQntuples(again.get()) != 1) {
            error = writer_->fault(again.get(), "reading the stored document's digest");
            return false;
        }
        outcomes[i] = cell_at(again.get(), 0, 0).bytes == intakes[i]->sha256
                          ? WriteOutcome::already_there
                          : WriteOutcome::conflict;
    }
    return true;
}

// Brings the schema to this program's version in one transaction; false
// with `error` for a database that holds no store of this program, or a
// newer one.
bool migrate(Connection& db, StoreOpening opening, std::string& error) {
    StoreError failure;
    if (!db.execute("BEGIN", "reading the schema", failure) ||
        !db.execute(schema_lock_sql, "waiting for the schema", failure)) {
        error = failure.line;
        return false;
    }
    const auto refuse = [&](const std::string& line) {
        db.roll_back();
        error = line;
        return false;
    };
    Result found = db.run(
        "SELECT count(*), count(*) FILTER (WHERE table_name = 'schema_version') "
        "FROM information_schema.tables WHERE table_schema = current_schema()",
        Parameters());
    if (!succeeded(found.get())) {
        return refuse(db.fault(found.get(), "reading the schema").line);
    }
    const int tables = static_cast<int>(cell_at(found.get(), 0, 0).integer);
    const bool versioned = cell_at(found.get(), 0, 1).integer == 1;
    int version = 0;
    if (versioned) {
        Result read = db.run("SELECT max(version) FROM schema_version", Parameters());
        if (!succeeded(read.get())) {
            return refuse(db.fault(read.get(), "reading the schema version").line);
        }
        version = static_cast<int>(cell_at(read.get(), 0, 0).integer);
    }
    if (opening == StoreOpening::existing && tables == 0) {
        return refuse("no store there (serve or token add makes one)");
    }
    int from = 0;
    std::string refusal;
    if (!plan_migration(tables, versioned, version, from, refusal)) {
        return refuse(refusal);
    }
    if (from == store_schema_version) {
        db.roll_back();
        return true;
    }
    if (!versioned && !db.execute("CREATE TABLE schema_version (version INTEGER NOT NULL)",
                                  "creating the schema", failure)) {
        return refuse(failure.line);
    }
    for (int step = from; step < store_schema_version; ++step) {
        PostgresSession session(db);
        if (!db.execute(postgres_schema(schema_step(step)),
                        "bringing the schema to version " + std::to_string(step + 1), failure) ||
            (step + 1 == 2 && !fill_in_version_2(session, failure))) {
            return refuse(failure.line);
        }
    }
    const std::string record = "DELETE FROM schema_version; INSERT INTO schema_version VALUES (" +
                               std::to_string(store_schema_version) + ")";
    if (!db.execute(record, "recording the schema version", failure) ||
        !db.execute("COMMIT", "committing the schema", failure)) {
        return refuse(failure.line);
    }
    return true;
}

}  // namespace

std::string shown_uri(const std::string& uri) {
    std::string text = uri;
    const size_t scheme = text.find("://");
    if (scheme != std::string::npos) {
        const size_t start = scheme + 3;
        const size_t at = text.find('@', start);
        const size_t end = text.find_first_of("/?", start);
        if (at != std::string::npos && (end == std::string::npos || at < end)) {
            const size_t colon = text.find(':', start);
            if (colon != std::string::npos && colon < at) {
                text.erase(colon, at - colon);
            }
        }
    }
    static const std::regex password(R"(([?&]password=)[^&]*)");
    return std::regex_replace(text, password, "$1...");
}

std::unique_ptr<Store> open_postgres_store(const std::string& uri, StoreOpening opening,
                                           std::string& error) {
    auto writer = std::make_unique<Connection>(uri, pending_counts_sql);
    StoreError failure;
    if (!writer->ready(failure)) {
        error = shown_uri(uri) + ": " + failure.line;
        return nullptr;
    }
    if (!migrate(*writer, opening, error)) {
        error = shown_uri(uri) + ": " + error;
        return nullptr;
    }
    return std::make_unique<PostgresStore>(uri, std::move(writer));
}
