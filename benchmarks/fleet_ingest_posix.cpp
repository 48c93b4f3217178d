// quickbench-fleet-ingest: how fast the collector takes in a fleet's
// reports, beside the two limits it works within, all measured in one run
// on one disk:
//   - the disk's own rate of flushed writes (a 4 KiB append and fdatasync,
//     over and over): what one commit per report would be held to, and
//     what a group commit divides among the reports it holds;
//   - the same clients against an endpoint of the same server that takes
//     the body and only answers: the HTTP layer's own ceiling here;
//   - the upload itself: read, checked, stored with synchronous=FULL;
//   - the same into a PostgreSQL cluster started for the run (on the same
//     disk, its commits flushed as the server does by default), through one
//     collector and through two collectors on the one database, each taking
//     half of the reports from half of the clients.
// 20,000 distinct reports from 32 keep-alive clients over loopback; the
// clients run in this process beside the collectors, as they would share
// the machine's processors with them anyway.
//
//   quickbench-fleet-ingest [DIR]    DIR: where the store goes (default: a
//                                    directory made under the current one)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fleet/server.h"
#include "fleet/store.h"
#include "fleet/tokens.h"
#include "load_client.h"
#include "postgres_cluster.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t report_count = 20000;
constexpr size_t client_count = 32;
constexpr size_t machine_count = 2000;
// Other work on a shared machine sways single runs: the rounds alternate
// the two measurements, and the medians are what to quote.
constexpr int rounds = 3;
const char* const answer_only_path = "/benchmark/answer-only";

// Appends 4 KiB and flushes it to the disk, for `seconds`; flushes a second.
double flushed_writes_per_second(const fs::path& directory, double seconds) {
    const fs::path file = directory / "flush-probe";
    const int handle = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (handle < 0) {
        return 0;
    }
    const std::string block(4096, 'x');
    const Clock::time_point start = Clock::now();
    double elapsed = 0;
    size_t flushes = 0;
    while (elapsed < seconds) {
        if (write(handle, block.data(), block.size()) != static_cast<ssize_t>(block.size()) ||
            fdatasync(handle) != 0) {
            break;
        }
        ++flushes;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    close(handle);
    fs::remove(file);
    return elapsed > 0 ? flushes / elapsed : 0;
}

struct Measured {
    double per_second = 0;
    double p50_ms = 0;
    double p99_ms = 0;
    size_t failed = 0;
};

// Each client group sends its documents at the same time; the rate is of
// all the documents over the time the slowest group took.
Measured measure(const std::vector<LoadSettings>& groups,
                 const std::vector<std::vector<FleetDocument>>& documents) {
    std::vector<std::vector<UploadAnswer>> answers(groups.size());
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> threads;
    for (size_t g = 0; g < groups.size(); ++g) {
        threads.emplace_back([&, g] { answers[g] = upload_all(groups[g], documents[g]); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> latencies;
    Measured run;
    for (const std::vector<UploadAnswer>& group : answers) {
        for (const UploadAnswer& answer : group) {
            latencies.push_back(answer.last_ms);
            run.failed += answer.status != 201 || answer.attempts != 1;
        }
    }
    std::sort(latencies.begin(), latencies.end());
    run.per_second = latencies.size() / seconds;
    run.p50_ms = latencies[latencies.size() / 2];
    run.p99_ms = latencies[latencies.size() * 99 / 100];
    return run;
}

void print_run(const char* name, const Measured& run) {
    std::printf("  %-36s %8.0f reports/s   p50 %6.2f ms   p99 %6.2f ms%s\n", name, run.per_second,
                run.p50_ms, run.p99_ms, run.failed > 0 ? "   (some failed or retried!)" : "");
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A fresh store with an upload token; null after a line on failure.
std::unique_ptr<Store> fresh_store(const std::string& text, const std::string& token) {
    std::string error;
    std::unique_ptr<Store> store = open_store(text, StoreOpening::create, error);
    bool taken = false;
    StoreError failure;
    if (!store || !store->add_token({"ingest", Scope::upload, token_digest(token),
                                     "2026-12-13T00:00:00.000Z", ""},
                                    taken, failure)) {
        std::fprintf(stderr, "quickbench-fleet-ingest: %s%s\n", error.c_str(),
                     failure.line.c_str());
        return nullptr;
    }
    return store;
}

// Collectors serving the stores, one each, until they go.
class Serving {
  public:
    // False after a line when one cannot listen.
    bool start(const std::vector<Store*>& stores, bool answer_only_route) {
        for (Store* store : stores) {
            collectors_.push_back(std::make_unique<Collector>(*store, CollectorSettings{},
                                                              [](const std::string&) {}));
            if (answer_only_route) {
                collectors_.back()->add_answer_only_route(answer_only_path);
            }
            std::string error;
            if (!collectors_.back()->bind("127.0.0.1", 0, error)) {
                std::fprintf(stderr, "quickbench-fleet-ingest: %s\n", error.c_str());
                return false;
            }
            Collector* collector = collectors_.back().get();
            threads_.emplace_back([collector] { collector->serve(); });
        }
        return true;
    }
    ~Serving() {
        for (size_t i = 0; i < threads_.size(); ++i) {
            collectors_[i]->stop();
            threads_[i].join();
        }
    }
    // The clients split among the collectors, and the documents with them.
    void split(const LoadSettings& settings, const std::vector<FleetDocument>& documents,
               std::vector<LoadSettings>& groups,
               std::vector<std::vector<FleetDocument>>& shares) const {
        groups.assign(collectors_.size(), settings);
        shares.assign(collectors_.size(), {});
        for (size_t c = 0; c < collectors_.size(); ++c) {
            groups[c].url = "http://127.0.0.1:" + std::to_string(collectors_[c]->port());
            groups[c].clients = settings.clients / collectors_.size();
        }
        for (size_t i = 0; i < documents.size(); ++i) {
            shares[i % collectors_.size()].push_back(documents[i]);
        }
    }
    CommitTotals totals() {
        CommitTotals all;
        for (auto& collector : collectors_) {
            all.uploads += collector->totals().uploads;
            all.transactions += collector->totals().transactions;
        }
        return all;
    }

  private:
    std::vector<std::unique_ptr<Collector>> collectors_;
    std::vector<std::thread> threads_;
};

struct Round {
    double flushes = 0;
    Measured ceiling;
    Measured sqlite;
    Measured postgres;
    Measured postgres_two;
    CommitTotals sqlite_totals;
    CommitTotals postgres_totals;
};

// The uploads of every document through one collector per store given.
bool stored_through(const std::vector<Store*>& stores, const LoadSettings& settings,
                    const std::vector<FleetDocument>& documents, Measured& measured,
                    CommitTotals& totals, Measured* ceiling = nullptr) {
    Serving serving;
    if (!serving.start(stores, ceiling != nullptr)) {
        return false;
    }
    std::vector<LoadSettings> groups;
    std::vector<std::vector<FleetDocument>> shares;
    serving.split(settings, documents, groups, shares);
    if (ceiling != nullptr) {
        std::vector<LoadSettings> answering = groups;
        for (LoadSettings& group : answering) {
            group.path = answer_only_path;
        }
        *ceiling = measure(answering, shares);
    }
    measured = measure(groups, shares);
    totals = serving.totals();
    return true;
}

// One round on fresh stores: the disk's flushes, then the same reports
// answered only and stored in SQLite, then stored in PostgreSQL through one
// collector and through two. False when a store or a collector could not
// start.
bool round(const fs::path& directory, const std::vector<FleetDocument>& documents, Round& out) {
    const fs::path store_path = directory / "ingest.db";
    for (const char* suffix : {"", "-wal", "-shm"}) {
        fs::remove(store_path.string() + suffix);
    }
    out.flushes = flushed_writes_per_second(directory, 3);

    const std::string token = make_token();
    LoadSettings settings;
    settings.token = token;
    settings.clients = client_count;
    settings.attempts = 1;
    std::unique_ptr<Store> sqlite = fresh_store(store_path.string(), token);
    std::unique_ptr<Store> postgres = fresh_store(fresh_postgres_store(), token);
    const std::string shared = fresh_postgres_store();
    std::unique_ptr<Store> first = fresh_store(shared, token);
    std::unique_ptr<Store> second = first ? fresh_store(shared, token) : nullptr;
    CommitTotals two_totals;
    return sqlite && postgres && second &&
           stored_through({sqlite.get()}, settings, documents, out.sqlite, out.sqlite_totals,
                          &out.ceiling) &&
           stored_through({postgres.get()}, settings, documents, out.postgres,
                          out.postgres_totals) &&
           stored_through({first.get(), second.get()}, settings, documents, out.postgres_two,
                          two_totals);
}

double per_transaction(const CommitTotals& totals) {
    return totals.transactions > 0 ? double(totals.uploads) / totals.transactions : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path directory = argc > 1 ? fs::path(argv[1]) : fs::current_path() / "fleet-ingest";
    fs::create_directories(directory);
    std::printf("quickbench-fleet-ingest: %zu reports from %zu keep-alive clients, store in %s\n",
                report_count, client_count, directory.c_str());
    const std::vector<FleetDocument> documents =
        fleet_documents(report_count, machine_count, 2026, false);
    size_t bytes = 0;
    for (const FleetDocument& document : documents) {
        bytes += document.text.size();
    }
    std::printf(
        "%zu reports of %zu bytes on average from %zu machines; %d rounds, each on a "
        "fresh store\n",
        documents.size(), bytes / documents.size(), machine_count, rounds);

    std::vector<double> flush_rates;
    std::vector<double> ratios;
    std::vector<double> ingest_rates;
    std::vector<double> postgres_rates;
    std::vector<double> two_rates;
    bool all_answered = true;
    for (int r = 1; r <= rounds; ++r) {
        Round measured;
        if (!round(directory, documents, measured)) {
            return 1;
        }
        std::printf("round %d\n", r);
        std::printf("  %-36s %8.0f flushes/s (4 KiB appended, fdatasync)\n",
                    "the disk's flushed writes", measured.flushes);
        print_run("the HTTP layer, answering only", measured.ceiling);
        print_run("uploads stored (synchronous=FULL)", measured.sqlite);
        std::printf("  %.1f reports a transaction; uploads / answering only %.2f\n",
                    per_transaction(measured.sqlite_totals),
                    measured.sqlite.per_second / measured.ceiling.per_second);
        print_run("PostgreSQL, one collector", measured.postgres);
        print_run("PostgreSQL, two collectors", measured.postgres_two);
        std::printf(
            "  %.1f reports a transaction with one; PostgreSQL / SQLite %.2f, two "
            "collectors / SQLite %.2f\n",
            per_transaction(measured.postgres_totals),
            measured.postgres.per_second / measured.sqlite.per_second,
            measured.postgres_two.per_second / measured.sqlite.per_second);
        flush_rates.push_back(measured.flushes);
        ratios.push_back(measured.sqlite.per_second / measured.ceiling.per_second);
        ingest_rates.push_back(measured.sqlite.per_second);
        postgres_rates.push_back(measured.postgres.per_second);
        two_rates.push_back(measured.postgres_two.per_second);
        for (const Measured* run :
             {&measured.ceiling, &measured.sqlite, &measured.postgres, &measured.postgres_two}) {
            all_answered = all_answered && run->failed == 0;
        }
    }
    std::printf("medians: %.0f flushes/s, %.0f reports/s stored, %.2f of the HTTP layer's rate\n",
                median(flush_rates), median(ingest_rates), median(ratios));
    std::printf("medians: PostgreSQL %.0f reports/s through one collector, %.0f through two\n",
                median(postgres_rates), median(two_rates));
    fs::remove_all(directory);
    return all_answered ? 0 : 1;
}
