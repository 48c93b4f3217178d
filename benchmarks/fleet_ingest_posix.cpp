// quickbench-fleet-ingest: how fast the collector takes in a fleet's
// reports, beside the two limits it works within, all measured in one run
// on one disk:
//   - the disk's own rate of flushed writes (a 4 KiB append and fdatasync,
//     over and over): what one commit per report would be held to, and
//     what a group commit divides among the reports it holds;
//   - the same clients against an endpoint of the same server that takes
//     the body and only answers: the HTTP layer's own ceiling here;
//   - the upload itself: read, checked, stored with synchronous=FULL.
// 20,000 distinct reports from 32 keep-alive clients over loopback; the
// clients run in this process beside the collector, as they would share
// the machine's processors with it anyway.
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

Measured measure(const LoadSettings& settings, const std::vector<FleetDocument>& documents) {
    const Clock::time_point start = Clock::now();
    const std::vector<UploadAnswer> answers = upload_all(settings, documents);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> latencies;
    Measured run;
    for (const UploadAnswer& answer : answers) {
        latencies.push_back(answer.last_ms);
        run.failed += answer.status != 201 || answer.attempts != 1;
    }
    std::sort(latencies.begin(), latencies.end());
    run.per_second = documents.size() / seconds;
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

// One round: the disk's flushes, then the same reports answered only and
// stored, on a fresh store in `directory`. False when the collector could
// not start.
bool round(const fs::path& directory, const std::vector<FleetDocument>& documents, double& flushes,
           Measured& ceiling, Measured& ingest, CommitTotals& totals) {
    const fs::path store_path = directory / "ingest.db";
    for (const char* suffix : {"", "-wal", "-shm"}) {
        fs::remove(store_path.string() + suffix);
    }
    flushes = flushed_writes_per_second(directory, 3);

    std::string error;
    std::unique_ptr<Store> store = open_store(store_path.string(), StoreOpening::create, error);
    const std::string token = make_token();
    bool taken = false;
    StoreError failure;
    if (!store || !store->add_token({"ingest", Scope::upload, token_digest(token),
                                     "2026-12-13T00:00:00.000Z", ""},
                                    taken, failure)) {
        std::fprintf(stderr, "quickbench-fleet-ingest: %s%s\n", error.c_str(),
                     failure.line.c_str());
        return false;
    }
    Collector collector(*store, CollectorSettings{}, [](const std::string&) {});
    collector.add_answer_only_route(answer_only_path);
    if (!collector.bind("127.0.0.1", 0, error)) {
        std::fprintf(stderr, "quickbench-fleet-ingest: %s\n", error.c_str());
        return false;
    }
    std::thread server([&] { collector.serve(); });
    LoadSettings settings;
    settings.url = "http://127.0.0.1:" + std::to_string(collector.port());
    settings.token = token;
    settings.clients = client_count;
    settings.attempts = 1;
    settings.path = answer_only_path;
    ceiling = measure(settings, documents);
    settings.path = "/api/v1/reports";
    ingest = measure(settings, documents);
    collector.stop();
    server.join();
    totals = collector.totals();
    return true;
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
    bool all_answered = true;
    for (int r = 1; r <= rounds; ++r) {
        double flushes = 0;
        Measured ceiling;
        Measured ingest;
        CommitTotals totals;
        if (!round(directory, documents, flushes, ceiling, ingest, totals)) {
            return 1;
        }
        std::printf("round %d\n", r);
        std::printf("  %-36s %8.0f flushes/s (4 KiB appended, fdatasync)\n",
                    "the disk's flushed writes", flushes);
        print_run("the HTTP layer, answering only", ceiling);
        print_run("uploads stored (synchronous=FULL)", ingest);
        std::printf("  %.1f reports a transaction; uploads / answering only %.2f\n",
                    totals.transactions > 0 ? double(totals.uploads) / totals.transactions : 0.0,
                    ingest.per_second / ceiling.per_second);
        flush_rates.push_back(flushes);
        ratios.push_back(ingest.per_second / ceiling.per_second);
        ingest_rates.push_back(ingest.per_second);
        all_answered = all_answered && ceiling.failed == 0 && ingest.failed == 0;
    }
    std::printf("medians: %.0f flushes/s, %.0f reports/s stored, %.2f of the HTTP layer's rate\n",
                median(flush_rates), median(ingest_rates), median(ratios));
    fs::remove_all(directory);
    return all_answered ? 0 : 1;
}
