// The collector's store behind one interface: SQLite, the embedded default
// for one collector, and other databases for fleets that outgrow a file.
// Each implementation keeps the same tables (docs/fleet.md) with the same
// meaning; uniqueness lives in the database's own constraints.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fleet/intake.h"
#include "fleet/peers.h"
#include "fleet/tokens.h"

// What went wrong with the store, as the collector answers it: a full disk
// 507, a store that cannot be reached or is busy 503, anything else 500.
enum class StoreFault { none, full, unavailable, failed };

struct StoreError {
    StoreFault fault = StoreFault::none;
    std::string line;  // one line for the log and the client
};

// A document's fate in the store: new, already there with the same bytes,
// or its id already taken by other bytes.
enum class WriteOutcome { stored, already_there, conflict };

// The writing side: transactions around any number of documents, used by
// one thread at a time (the group commit's writer).
class UploadWriter {
  public:
    virtual ~UploadWriter() = default;
    virtual bool begin(StoreError& error) = 0;
    // Writes the document and what it says of its machine, unless its id is
    // there already; the outcome says which.
    virtual bool write(const Intake& intake, WriteOutcome& outcome, StoreError& error) = 0;
    // Writes each document as write() does, its outcome in `outcomes`; a
    // store that talks to a server sends them all before it hears of the
    // first.
    virtual bool write_all(const std::vector<const Intake*>& intakes,
                           std::vector<WriteOutcome>& outcomes, StoreError& error) {
        outcomes.assign(intakes.size(), WriteOutcome::stored);
        for (size_t i = 0; i < intakes.size(); ++i) {
            if (!write(*intakes[i], outcomes[i], error)) {
                return false;
            }
        }
        return true;
    }
    virtual bool commit(StoreError& error) = 0;
    // Undoes whatever the transaction under way wrote; harmless without one.
    virtual void rollback() = 0;
};

struct StoredReport {
    std::string id;
    std::string sha256;
    std::string machine_key;
    std::string received;
    std::string document;  // the bytes as they were uploaded
};

struct MachineRecord {
    std::string key;
    std::string label;
    std::string cpu_model;
    std::string first_seen;
    std::string last_seen;
    int64_t run_count = 0;
    std::string latest_report;
    std::string latest_run_time;
    std::optional<double> latest_total;
    // Its facts as its latest run gives them, and that run's other figures.
    std::string machine_id;
    std::string hardware_id;
    int64_t logical_processors = 0;
    int64_t memory_bytes = 0;
    std::string os;
    std::string os_version;
    std::string gl_renderer;
    int64_t latest_run = 0;  // the run's place in its document
    std::optional<double> latest_fps;
    std::string latest_marks;  // the kinds, joined by ";"
};

struct LatestFigure {
    std::string test;
    std::string unit;
    std::optional<double> rate;
    std::string marks;  // the kinds, joined by ";"
};

struct StoreCounts {
    int64_t machines = 0;
    int64_t configurations = 0;
    int64_t reports = 0;
    int64_t runs = 0;
    int64_t figures = 0;
    int64_t run_count_sum = 0;  // the machines' run counts added up
    std::string last_received;  // empty for an empty store
};

// The head of the fleet's page, kept at write time.
struct FleetSummary {
    int64_t machines = 0;
    int64_t reports = 0;
    std::string last_received;  // empty for an empty store
};

// A test of the machines' latest runs, in the order documents list it.
struct FleetTest {
    std::string test;
    std::string unit;
    int64_t machines = 0;  // whose latest run has it
};

// The columns a list of machines is ordered by. `name` is the label, or the
// key where there is none; `rate` a test's latest rate. A value that is not
// there (NULL) counts as lower than any, and the key breaks every tie, so
// that each machine has one place and pages neither repeat nor skip one.
enum class MachineOrder {
    name,
    cpu_model,
    gl_renderer,
    logical_processors,
    memory_bytes,
    last_seen,
    run_count,
    total,
    fps,
    rate,
};

struct MachineQuery {
    // Machines whose label, CPU model or GPU renderer holds this text, in
    // lowercase (ASCII letters match in either case); empty: every machine.
    std::string text;
    MachineOrder order = MachineOrder::name;
    // For MachineOrder::rate: only the machines whose latest run has it.
    std::string test;
    bool descending = false;
    int64_t offset = 0;
    int64_t limit = 100;
};

struct MachineListing {
    MachineRecord machine;
    std::vector<LatestFigure> latest;  // in the tests' order by name
};

struct MachinePage {
    int64_t total = 0;  // the machines the query matches, on any page
    std::vector<MachineListing> machines;
};

// A hardware a machine was seen with.
struct ConfigurationRecord {
    std::string hardware_key;
    std::string hardware_id;
    std::string first_seen;  // its earliest run's time
};

struct StoredRun {
    std::string report;
    int64_t run = 0;  // its place in its document
    std::string run_id;
    std::string hardware_key;
    std::string run_time;
    std::string started;
    std::optional<double> fps;
    std::optional<double> total;
    std::string marks;  // the kinds, joined by ";"
};

struct FigureRecord {
    std::string run_time;
    std::string report;
    int64_t run = 0;
    std::string test;
    std::string unit;
    std::optional<double> rate;
};

// One of the machine's latest rates among its peers: the machines with the
// same CPU model, and the whole fleet.
struct PeerRow {
    std::string test;
    std::string unit;
    std::optional<double> rate;
    PeerStanding cpu;  // empty without a CPU model
    PeerStanding fleet;
};

struct ReportRecord {
    std::string id;
    std::string sha256;
    std::string kind;  // report or series
    std::string hardware_key;
    std::string run_time;  // its latest run's
    std::string received;
    int64_t size = 0;
};

struct ExportQuery {
    std::string machine_key;  // empty: every machine
    std::string since;        // runs that started then or later; empty: all
};

// Where an export has got to: the last run it gave, and whether the runs
// have all been given.
struct ExportCursor {
    bool started = false;
    bool finished = false;
    std::string machine_key;
    std::string run_time;
    std::string report;
    int64_t run = 0;
};

// A figure with its run and machine, as the CSV's row has them.
struct ExportRow {
    std::string machine_key;
    std::string report;
    int64_t run = 0;
    std::string run_id;
    std::string started;
    std::string cpu_model;
    std::string machine_id;
    std::string hardware_id;
    std::string label;
    std::string test;
    std::string unit;
    std::optional<double> ms;
    std::optional<double> monotonic_ms;
    std::optional<double> rate;
    std::string marks;
};

// A cell of one of the store's tables, as every database the store lives in
// keeps it.
struct Cell {
    enum class Kind { null, integer, real, text, blob };
    Kind kind = Kind::null;
    int64_t integer = 0;
    double real = 0;
    std::string bytes;  // a text or a blob

    static Cell of_integer(int64_t value) { return {Kind::integer, value, 0, {}}; }
    static Cell of_real(double value) { return {Kind::real, 0, value, {}}; }
    static Cell of_text(std::string value) { return {Kind::text, 0, 0, std::move(value)}; }
    static Cell of_blob(std::string value) { return {Kind::blob, 0, 0, std::move(value)}; }
    bool operator==(const Cell&) const = default;
};
using CellRow = std::vector<Cell>;

// A connection of its own to the store for the operations that go through
// whole tables (copy, check, prune): statements in the SQL that every store
// reads, with parameters ?1, ?2 and so on, so that each operation is
// written once whatever the database.
class StoreSession {
  public:
    virtual ~StoreSession() = default;
    // A transaction: `writing` one that changes rows, else one that reads a
    // single moment of the store throughout.
    virtual bool begin(bool writing, StoreError& error) = 0;
    virtual bool commit(StoreError& error) = 0;
    virtual void rollback() = 0;
    // Runs a statement that returns no rows; `changed`: the rows it changed.
    virtual bool execute(const std::string& sql, const CellRow& parameters, int64_t& changed,
                         StoreError& error) = 0;
    // Hands each row to `row` as it comes, so that a table of any size
    // passes through in little memory; `row` returns false to stop early.
    virtual bool query(const std::string& sql, const CellRow& parameters,
                       const std::function<bool(const CellRow&)>& row, StoreError& error) = 0;
    // Keeps other writers away from these machines' rows until the
    // transaction ends, taken in one order whatever the keys' so that two
    // writers never wait for each other.
    virtual bool lock_machines(const std::vector<std::string>& keys, StoreError& error) = 0;
    // A query of the store's tables' names, one a row, but for the table of
    // its schema's version.
    virtual const char* table_names_sql() const = 0;
    // Adds rows, each with a cell for every column in the table's order:
    // the bulk path of a copy.
    virtual bool insert_rows(const std::string& table, const std::vector<CellRow>& rows,
                             StoreError& error) = 0;
};

class Store : public UploadWriter {
  public:
    // Serving needs the store to itself where the store allows one
    // collector only (a SQLite file): false with a line when another
    // collector has it. Held until the store is closed. A database server
    // takes several collectors at once.
    virtual bool claim_for_serving(std::string& error) = 0;

    // How the store is named in lines for people: its text without a
    // password.
    virtual std::string name() const = 0;

    // A session for the operations verbs; null with `error` when no
    // connection can be had.
    virtual std::unique_ptr<StoreSession> session(StoreError& error) = 0;

    // Reading, from any thread, never waiting for the writer.
    virtual bool tokens(std::vector<TokenEntry>& entries, StoreError& error) = 0;
    virtual bool report(const std::string& id, std::optional<StoredReport>& found,
                        StoreError& error) = 0;
    virtual bool machine(const std::string& key, std::optional<MachineRecord>& found,
                         StoreError& error) = 0;
    virtual bool latest_figures(const std::string& machine_key, std::vector<LatestFigure>& figures,
                                StoreError& error) = 0;
    virtual bool counts(StoreCounts& counts, StoreError& error) = 0;

    // What the pages and the read API ask, each answered from the tables
    // kept for it, never by reading every report, and each list in a
    // stable order.
    virtual bool summary(FleetSummary& summary, StoreError& error) = 0;
    virtual bool fleet_tests(std::vector<FleetTest>& tests, StoreError& error) = 0;
    virtual bool machines(const MachineQuery& query, MachinePage& page, StoreError& error) = 0;
    // In the order the machine first had them.
    virtual bool configurations(const std::string& machine_key,
                                std::vector<ConfigurationRecord>& configurations,
                                StoreError& error) = 0;
    // The machine's runs, the newest first: `limit` from `offset` on.
    virtual bool runs(const std::string& machine_key, int64_t offset, int64_t limit,
                      std::vector<StoredRun>& runs, StoreError& error) = 0;
    // The document of the machine's newest run before `run` that is in
    // another document than its; empty when there is none.
    virtual bool document_before(const std::string& machine_key, const StoredRun& run,
                                 std::string& report, StoreError& error) = 0;
    // The figures of the machine's runs from the time `from` on (empty:
    // all), the oldest first.
    virtual bool figures(const std::string& machine_key, const std::string& from,
                         std::vector<FigureRecord>& figures, StoreError& error) = 0;
    // Each of the machine's latest rates among its peers, in one snapshot.
    virtual bool peers(const std::string& machine_key, std::vector<PeerRow>& rows,
                       StoreError& error) = 0;
    // The machine's documents, the last received first, and how many it
    // has.
    virtual bool machine_reports(const std::string& machine_key, int64_t offset, int64_t limit,
                                 std::vector<ReportRecord>& reports, int64_t& total,
                                 StoreError& error) = 0;
    // The figures of the next runs after `cursor` (at most `runs` of
    // them), ordered by machine, run time, document and run, each run's in
    // its document's order; moves the cursor past them.
    virtual bool export_rows(const ExportQuery& query, ExportCursor& cursor, size_t runs,
                             std::vector<ExportRow>& rows, StoreError& error) = 0;

    // The token verbs, each in its own transaction; they work while a
    // collector serves from the same store. `taken` when the name is in use
    // (revoked names too); `found` false for a name without a token that
    // holds.
    virtual bool add_token(const TokenEntry& entry, bool& taken, StoreError& error) = 0;
    virtual bool revoke_token(const std::string& name, const std::string& when, bool& found,
                              StoreError& error) = 0;
};

// create: a store that is not there is made; existing: it must be there.
enum class StoreOpening { create, existing };

// Opens the store that `text` names (a file path for SQLite, a
// postgresql:// or postgres:// connection URI for PostgreSQL), bringing an
// older schema up to date in one transaction. Null with `error` as one line
// naming the store when it cannot be opened, is not a store of this
// program, or has a newer schema than this program knows.
std::unique_ptr<Store> open_store(const std::string& text, StoreOpening opening,
                                  std::string& error);

// Whether `text` names a PostgreSQL database rather than a file.
bool is_postgres_uri(const std::string& text);
