// The collector's store behind one interface: SQLite, the embedded default
// for one collector, and other databases for fleets that outgrow a file.
// Each implementation keeps the same tables (docs/fleet.md) with the same
// meaning; uniqueness lives in the database's own constraints.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fleet/intake.h"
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
};

struct LatestFigure {
    std::string test;
    std::string unit;
    std::optional<double> rate;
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

class Store : public UploadWriter {
  public:
    // Serving needs the store to itself where the store allows one
    // collector only (a SQLite file): false with a line when another
    // collector has it. Held until the store is closed.
    virtual bool claim_for_serving(std::string& error) = 0;

    // Reading, from any thread, never waiting for the writer.
    virtual bool tokens(std::vector<TokenEntry>& entries, StoreError& error) = 0;
    virtual bool report(const std::string& id, std::optional<StoredReport>& found,
                        StoreError& error) = 0;
    virtual bool machine(const std::string& key, std::optional<MachineRecord>& found,
                         StoreError& error) = 0;
    virtual bool latest_figures(const std::string& machine_key, std::vector<LatestFigure>& figures,
                                StoreError& error) = 0;
    virtual bool counts(StoreCounts& counts, StoreError& error) = 0;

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

// Opens the store that `text` names (a file path for SQLite), bringing an
// older schema up to date in one transaction. Null with `error` as one line
// naming the store when it cannot be opened, is not a store of this
// program, or has a newer schema than this program knows.
std::unique_ptr<Store> open_store(const std::string& text, StoreOpening opening,
                                  std::string& error);
