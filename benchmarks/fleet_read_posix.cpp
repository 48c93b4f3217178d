// quickbench-fleet-read: how fast the collector's pages and read API answer
// at a million reports, while a fleet keeps uploading:
//   - a store of 1,000,000 reports from 100,000 machines, made from the real
//     reports of docs/results-example with varied figures, dates, CPU
//     models, GPUs, labels and hardware changes, loaded through the store's
//     own write path in large transactions (kept for the next run);
//   - the collector serving it in this process, 100 uploads a second going
//     in from four keep-alive clients;
//   - for each page and API call, 16 keep-alive readers asking it over and
//     over for a while: the 50th, 95th and 99th percentiles of their
//     latencies;
//   - then export.csv of the whole store by one client: its rate, and the
//     process's memory before and at its highest during it.
// With several stores (a SQLite file and a PostgreSQL database, say), each
// is loaded alike and served at once; every line is measured on each in
// turn, the uploads going into the one measured, and set beside the first.
//
//   quickbench-fleet-read [--store STORE]... [DIR [MACHINES]]
//       STORE: a file or a postgresql:// URI (default: DIR/fleet.db);
//       DIR: where the default store is made or found (fleet-read/ under
//       the current directory; about 7 GB, kept); MACHINES: a smaller fleet
//       for a trial (100000, ten reports each)

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fleet/intake.h"
#include "fleet/server.h"
#include "fleet/store.h"
#include "fleet/tokens.h"
#include "report/identity.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

// A full fleet is 100,000 machines times 10 reports, one million documents. The second positional
// argument replaces only the machine count; the reports per machine stay at 10.
constexpr size_t fleet_machines = 100'000;
constexpr size_t reports_per_machine = 10;
// At a million documents this makes 200 transactions. The progress line prints when the written
// total is a multiple of 100,000, which batches of 5,000 reach every 20 batches.
constexpr size_t load_batch = 5'000;  // documents a transaction
constexpr size_t reader_count = 16;
// The four uploaders share this rate. Each sleeps 4 / 100 = 0.04 s between its own posts, so
// together they aim at 100 a second.
constexpr double uploads_per_second = 100;
constexpr size_t uploader_count = 4;
// Readers run for warm_up plus measured, 17 s for each line. Only requests started after the first
// 2 s are recorded, and the rate divides by the 15 s alone.
constexpr auto warm_up = std::chrono::seconds(2);
constexpr auto measured = std::chrono::seconds(15);

// ---- the fleet ----

// A machine's or hardware's digest in the reports' form, drawn from `random`.
std::string random_digest(std::mt19937_64& random) {
    // Each call consumes one draw from `random`, so the order of the calls fixes which machine
    // gets which digest.
    return identity_digest(machine_id_prefix, std::to_string(random()));
}

// Sixteen draws, each cut to its low byte, handed to uuid_v4_text for the text form.
std::string uuid(std::mt19937_64& random) {
    unsigned char bytes[16];
    for (unsigned char& byte : bytes) {
        byte = static_cast<unsigned char>(random());
    }
    return uuid_v4_text(bytes);
}

// One entry of the model table. speed scales each test rate and the fps of reports made with it;
// processors fills both processor counts.
struct CpuModel {
    std::string name;
    double speed;  // the rates' factor against the template's machine
    int processors;
};

// 320 models of two makers' names, each of its own speed.
std::vector<CpuModel> cpu_models() {
    std::vector<CpuModel> models;
    // The fixed seed makes the list, and the clock digit drawn into each name, the same on every
    // run. The Fleet picks models by index into it.
    std::mt19937_64 random(7);
    const char* tiers[] = {"i3", "i5", "i7", "i9"};
    // First family: 10 generations × 4 tiers × 4 SKUs = 160 names. Speed grows 0.08 a generation
    // and 0.25 a tier: generation 8, tier 2 gives 0.6 + 0.32 + 0.5 = 1.42.
    for (int generation = 4; generation <= 13; ++generation) {
        for (int tier = 0; tier < 4; ++tier) {
            for (int sku : {100, 400, 500, 700}) {
                char name[96];
                std::snprintf(name, sizeof name, "Intel(R) Core(TM) %s-%d%03d CPU @ %d.%dGHz",
                              tiers[tier], generation, sku, 2 + tier / 2,
                              static_cast<int>(random() % 10));
                // Processors double from tier 2 up, and again after generation 8. For example, 2
                // << (3/2 + 1) gives 8 for tier 3 at generation 9.
                models.push_back({name, 0.6 + 0.08 * (generation - 4) + 0.25 * tier,
                                  2 << (tier / 2 + (generation > 8 ? 1 : 0))});
            }
        }
    }
    // Second family: 4 series × 5 generations × 4 SKUs = 80 names, appended after the first
    // family's.
    for (int series : {3, 5, 7, 9}) {
        for (int generation = 1; generation <= 5; ++generation) {
            for (int sku : {500, 600, 700, 800}) {
                char name[96];
                std::snprintf(name, sizeof name, "AMD Ryzen %d %d%03d %d-Core Processor", series,
                              generation, sku, 4 + series / 3 * 2);
                // Speed is 0.7 + 0.12 × generation + 0.15 × series, so series 7, generation 3
                // gives 0.7 + 0.36 + 1.05 = 2.11.
                models.push_back(
                    {name, 0.7 + 0.12 * generation + 0.15 * series, 8 + series / 3 * 4});
            }
        }
    }
    return models;
}

// Machines take these by index modulo their count, so machine m and machine m + 9 share one.
const char* const renderers[] = {
    "Mesa Intel(R) UHD Graphics 630 (CFL GT2)",
    "Mesa Intel(R) UHD Graphics 620 (KBL GT2)",
    "Mesa Intel(R) Iris(R) Xe Graphics (TGL GT2)",
    "Mesa Intel(R) HD Graphics 530 (SKL GT2)",
    "NVIDIA GeForce GTX 1650/PCIe/SSE2",
    "NVIDIA GeForce RTX 3060/PCIe/SSE2",
    "AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)",
    "AMD Radeon Graphics (renoir, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)",
    "llvmpipe (LLVM 15.0.6, 256 bits)",
};

// Everything fixed about one machine. report() picks from the paired fields by whether the
// machine's hardware has changed.
struct FleetMachine {
    std::string machine_id;
    // Pairs with cpu: index 0 before the change, 1 after.
    std::string hardware_ids[2];
    std::string label;
    size_t cpu[2];  // before and after its hardware changed
    size_t renderer;
    uint64_t memory_bytes;
};

// Builds the machines once, at construction, from a fixed seed, then makes any report of any
// machine on demand. report() only reads the members and draws from the caller's generator, so the
// loader and the uploaders each call it with a generator of their own.
class Fleet {
  public:
    // Json::parse throws on input that is not JSON, so a missing or unreadable template ends the
    // run here.
    Fleet(const fs::path& examples, size_t machine_count)
        : models_(cpu_models()), random_(2026) {
        for (const char* name : {"first.json", "loaded.json"}) {
            std::ifstream in(examples / name, std::ios::binary);
            templates_.push_back(Json::parse(in));
        }
        // Draws come from random_ in a fixed order: three digests per machine, then the
        // exponential draw. The same seed thus gives the same machines in order, and the machine
        // ids match a store kept from an earlier run.
        machines_.resize(machine_count);
        for (size_t m = 0; m < machine_count; ++m) {
            FleetMachine& machine = machines_[m];
            machine.machine_id = random_digest(random_);
            machine.hardware_ids[0] = random_digest(random_);
            machine.hardware_ids[1] = random_digest(random_);
            // Every third machine gets a label. The room cycles with m % 5 and the number is m /
            // 15, so m = 33 gives library-2.
            if (m % 3 == 0) {
                const char* rooms[] = {"lab", "office", "reception", "library", "studio"};
                machine.label = std::string(rooms[m % 5]) + "-" + std::to_string(m / 15);
            }
            // Many of a few models, as fleets are bought.
            machine.cpu[0] = static_cast<size_t>(std::min<double>(
                models_.size() - 1, std::exponential_distribution<>(0.02)(random_)));
            // cpu[0] comes from an exponential draw of mean 50, truncated and capped at the last
            // model, so low indices dominate. The replacement model sits 17 places on, wrapping
            // past the end of the table.
            machine.cpu[1] = (machine.cpu[0] + 17) % models_.size();
            machine.renderer = m % std::size(renderers);
            // 8, 16 or 32 GiB by m % 3: m = 2 gives 8 << 2 = 32 GiB.
            machine.memory_bytes = (8ull << (m % 3)) * 1024 * 1024 * 1024;
        }
    }

    size_t machines() const { return machines_.size(); }
    const FleetMachine& machine(size_t m) const { return machines_[m]; }

    // The machine's report number `r`: monthly from January; every tenth
    // machine has new hardware from its sixth on.
    std::string report(size_t m, size_t r, std::mt19937_64& random) const {
        const FleetMachine& machine = machines_[m];
        const bool changed = m % 10 == 0 && r >= 5;
        const CpuModel& model = models_[machine.cpu[changed ? 1 : 0]];
        // Alternates the two templates by m + r. It copies one, so the edits below leave the
        // template itself untouched.
        Json document = templates_[(m + r) % 2];
        // The id, the start time and the noise are fresh draws, so two calls for the same machine
        // and index still give distinct reports.
        document["report_id"] = uuid(random);
        // day runs 30 per report plus m % 28. The month is 1 + day / 30 % 12 and the day of the
        // month is 1 + day % 28. For example, m = 3, r = 2 gives day 63, month 3, day 8.
        const int day = static_cast<int>(r * 30 + m % 28);
        char started[40];
        std::snprintf(started, sizeof started, "2026-%02d-%02dT%02d:%02d:%02d+08:00",
                      1 + day / 30 % 12, 1 + day % 28, static_cast<int>(random() % 24),
                      static_cast<int>(random() % 60), static_cast<int>(random() % 60));
        document["program"]["started"] = started;
        Json& system = document["system"];
        system["machine_id"] = machine.machine_id;
        system["hardware_id"] = machine.hardware_ids[changed ? 1 : 0];
        // A machine without a label gets JSON null rather than an empty string.
        system["label"] = machine.label.empty() ? Json() : Json(machine.label);
        system["cpu_model"] = model.name;
        system["logical_processors"] = model.processors;
        system["processors_used"] = model.processors;
        system["memory_bytes"] = machine.memory_bytes;
        system["gl"]["renderer"] = renderers[machine.renderer];
        // Each test rate is the template's rate times the model's speed times a normal factor of
        // mean 1 and spread 0.06, rounded to three decimals. fps is made the same way from a base
        // of 60, and is at least 1.
        std::normal_distribution<double> noise(1.0, 0.06);
        for (Json& test : document["tests"]) {
            const double rate = test["rate"].get<double>() * model.speed * noise(random);
            test["rate"] = std::round(rate * 1000) / 1000;
        }
        document["fps"] = std::max(1.0, std::round(60 * model.speed * noise(random)));
        return document.dump(2) + "\n";
    }

  private:
    std::vector<CpuModel> models_;
    // Used only while constructing; report() never touches it.
    std::mt19937_64 random_;
    std::vector<Json> templates_;
    std::vector<FleetMachine> machines_;
};

// ---- loading ----

// Writes every machine's reports, all first reports first as a fleet sends
// them: documents made and read on another thread while this one writes.
bool load(Store& store, const Fleet& fleet) {
    // Report n belongs to machine n % machines and is that machine's report n / machines. With
    // 100,000 machines, n = 100,001 is machine 1's second report.
    const size_t total = fleet.machines() * reports_per_machine;
    std::mutex mutex;
    std::condition_variable changed;
    // Batches pass from the maker thread to this one through the deque. The mutex guards the deque
    // and failed, and changed wakes either side.
    std::deque<std::vector<Intake>> ready;
    bool failed = false;
    std::thread maker([&] {
        // Seed 99 fixes the loaded reports' ids, start times and noise.
        std::mt19937_64 random(99);
        std::vector<Intake> batch;
        for (size_t n = 0; n < total; ++n) {
            Intake intake;
            std::string error;
            // take_in treats the made text as an upload would. Any nonzero result aborts the whole
            // process, so the fleet is never loaded with a report missing.
            if (take_in(fleet.report(n % fleet.machines(), n / fleet.machines(), random),
                        std::chrono::system_clock::now(), "load", intake, error) != 0) {
                std::fprintf(stderr, "quickbench-fleet-read: a made report is refused: %s\n",
                             error.c_str());
                std::abort();
            }
            batch.push_back(std::move(intake));
            // A batch goes out at 5,000 documents or at the last document, so the final, shorter
            // batch is queued too.
            if (batch.size() == load_batch || n + 1 == total) {
                std::unique_lock lock(mutex);
                // At most four ready batches wait in the queue. Setting failed releases the maker
                // once the writer has stopped.
                changed.wait(lock, [&] { return ready.size() < 4 || failed; });
                ready.push_back(std::move(batch));
                // Clearing after the move leaves batch empty and valid for the next documents.
                batch.clear();
                changed.notify_all();
            }
        }
    });
    const Clock::time_point start = Clock::now();
    size_t written = 0;
    // written counts documents, so the loop ends once the whole total has been committed.
    while (written < total && !failed) {
        std::vector<Intake> batch;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return !ready.empty(); });
            batch = std::move(ready.front());
            ready.pop_front();
            // Wakes a maker that was waiting for the queue to drop below four.
            changed.notify_all();
        }
        StoreError error;
        // Each batch is one transaction. The && chain stops calling write after the first failure
        // and then skips the commit.
        bool ok = store.begin(error);
        for (const Intake& intake : batch) {
            WriteOutcome outcome;
            ok = ok && store.write(intake, outcome, error);
        }
        ok = ok && store.commit(error);
        if (!ok) {
            std::fprintf(stderr, "quickbench-fleet-read: loading failed: %s\n", error.line.c_str());
            // failed is set under the lock and the maker notified, so a maker waiting on a full
            // queue wakes and can reach the join below.
            std::lock_guard lock(mutex);
            failed = true;
            changed.notify_all();
            break;
        }
        written += batch.size();
        // Batches of 5,000 land exactly on each multiple of 100,000, so progress prints every 20
        // batches.
        if (written % 100'000 == 0) {
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            std::printf("  %zu reports loaded, %.0f a second\n", written, written / seconds);
            std::fflush(stdout);
        }
    }
    // The maker is joined on both paths, before the queue and the flags it uses go out of scope.
    maker.join();
    return !failed;
}

// ---- clients ----

size_t discard(char*, size_t size, size_t count, void* bytes) {
    *static_cast<size_t*>(bytes) += size * count;
    // Adds the body's bytes to the size_t given as WRITEDATA and keeps nothing. Returning the full
    // size tells curl the write succeeded.
    return size * count;
}

// One curl handle per thread, reused across requests so its connection stays open: the keep-alive
// that the readers and the uploaders rely on.
struct Http {
    CURL* curl = curl_easy_init();
    size_t bytes = 0;
    curl_slist* headers = nullptr;
    Http() {
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &bytes);
        // NOSIGNAL because handles run on many threads at once. The 600 s limit leaves room for
        // the whole-store export.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 600L);
    }
    // Frees the handle and any header list that run() attached to it.
    ~Http() {
        curl_easy_cleanup(curl);
        curl_slist_free_all(headers);
    }
    // The status; 0 for no answer.
    long get(const std::string& url) {
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        long status = 0;
        // A transport failure leaves status at 0, which callers count as failed because it is
        // neither 200 nor 201.
        if (curl_easy_perform(curl) == CURLE_OK) {
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        }
        return status;
    }
};

// Sorts a copy and picks index share × n, capped at n − 1. With 1,000 values, 0.95 picks index 950
// and 1.0 would pick 999. An empty list gives 0.
double percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(share * values.size()))];
}

// ms holds each recorded request of every reader. seconds is the nominal measured window, not the
// wall time the readers actually took.
struct Latencies {
    std::vector<double> ms;
    size_t failed = 0;
    double seconds = 0;
};

// `reader_count` readers ask for the page `url_of(random)` gives, over and
// over: warmed up, then measured.
Latencies read_load(const std::string& base, const std::string& token,
                    const std::function<std::string(std::mt19937_64&)>& url_of) {
    Latencies all;
    std::mutex mutex;
    // All readers share one start, so the warm-up and the measured window line up across them.
    const Clock::time_point start = Clock::now();
    const Clock::time_point from = start + warm_up;
    const Clock::time_point until = from + measured;
    std::vector<std::thread> readers;
    for (size_t r = 0; r < reader_count; ++r) {
        readers.emplace_back([&, r] {
            Http http;
            // Read pages use basic auth, with the user name bench and the read token as the
            // password.
            curl_easy_setopt(http.curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
            curl_easy_setopt(http.curl, CURLOPT_USERPWD, ("bench:" + token).c_str());
            // Seed r + 1 gives each reader its own sequence of pages, the same one on every run.
            std::mt19937_64 random(r + 1);
            std::vector<double> mine;
            size_t failed = 0;
            // A request begun before until still runs to its end, so readers can finish a little
            // after the window. Its latency still counts if it began at or after from.
            for (Clock::time_point now = Clock::now(); now < until; now = Clock::now()) {
                const std::string url = base + url_of(random);
                const long status = http.get(url);
                const Clock::time_point done = Clock::now();
                // Requests made during the warm-up are sent but not recorded.
                if (now >= from) {
                    mine.push_back(std::chrono::duration<double, std::milli>(done - now).count());
                    failed += status != 200;
                }
            }
            // Each reader merges its own list once, after its loop, keeping the lock out of the
            // timed requests.
            std::lock_guard lock(mutex);
            all.ms.insert(all.ms.end(), mine.begin(), mine.end());
            all.failed += failed;
        });
    }
    for (std::thread& reader : readers) {
        reader.join();
    }
    // Dividing by the nominal 15 s means a request that runs past until adds to the count but not
    // to the time.
    all.seconds = std::chrono::duration<double>(measured).count();
    return all;
}

// New reports of the fleet's machines at a steady rate, until `stop`:
// reports that no earlier uploads sent, to a store kept from an earlier run
// too: each made from a seed of its own.
class Uploads {
  public:
    Uploads(const Fleet& fleet, const std::string& base, const std::string& token) : fleet_(fleet) {
        // One counter, set once from the wall clock, serves every Uploads in the process. Four
        // uploaders take seeds s to s + 3 and the next Uploads goes on from s + 4, so no two
        // uploaders draw the same report ids.
        static std::atomic<uint64_t> seeds{
            static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count())};
        for (size_t u = 0; u < uploader_count; ++u) {
            const uint64_t seed = seeds++;
            // base and token are copied into the lambda, so the thread does not depend on the
            // caller's strings.
            threads_.emplace_back([this, base, token, seed] { run(base, token, seed); });
        }
    }
    // stop_ is checked once a loop, so a thread may finish one more post and one sleep of up to 40
    // ms before its join returns.
    ~Uploads() {
        stop_ = true;
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }
    // Totals across all uploaders, updated atomically by their threads.
    size_t sent() const { return sent_; }
    size_t failed() const { return failed_; }

  private:
    void run(const std::string& base, const std::string& token, uint64_t seed) {
        Http http;
        // Uploads carry the upload token as a bearer header. The empty Expect header keeps curl
        // from waiting for a 100-continue answer before sending the body.
        http.headers = curl_slist_append(http.headers, ("Authorization: Bearer " + token).c_str());
        http.headers = curl_slist_append(http.headers, "Content-Type: application/json");
        http.headers = curl_slist_append(http.headers, "Expect:");
        const std::string url = base + "/api/v1/reports";
        curl_easy_setopt(http.curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(http.curl, CURLOPT_HTTPHEADER, http.headers);
        std::mt19937_64 random(seed);
        // 4 / 100 s, so 40 ms between one uploader's posts.
        const auto interval = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(uploader_count / uploads_per_second));
        // next advances by a fixed step rather than from now, so a slow post is made up by a
        // shorter sleep and the mean rate holds. sleep_until returns at once when the uploader is
        // behind.
        Clock::time_point next = Clock::now();
        while (!stop_) {
            // A later report of a machine: its eleventh and on, in December.
            const std::string text = fleet_.report(random() % fleet_.machines(), 11, random);
            // POSTFIELDS points at text's bytes without copying them. text lives until the perform
            // below has returned.
            curl_easy_setopt(http.curl, CURLOPT_POSTFIELDS, text.data());
            curl_easy_setopt(http.curl, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(text.size()));
            long status = 0;
            if (curl_easy_perform(http.curl) == CURLE_OK) {
                curl_easy_getinfo(http.curl, CURLINFO_RESPONSE_CODE, &status);
            }
            ++sent_;
            // Only 201 counts as stored; a transport failure leaves status 0 and so counts as
            // failed.
            failed_ += status != 201;
            next += interval;
            std::this_thread::sleep_until(next);
        }
    }

    // The fleet must outlive every Uploads, whose threads call report() on it until they are
    // joined.
    const Fleet& fleet_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> sent_{0};
    std::atomic<size_t> failed_{0};
    std::vector<std::thread> threads_;
};

// This process's resident memory, in MiB.
double resident_mib() {
    // VmRSS is given in kB. A line "VmRSS:   204800 kB" gives 200 MiB, as stod skips the leading
    // spaces and stops at " kB". Without the line or the file, the result is 0.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024;
        }
    }
    return 0;
}

// The first three fields of /proc/loadavg, the 1-, 5- and 15-minute averages, as text. They come
// back empty when the file cannot be read.
std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// One store, loaded and served by a collector of its own in this process.
struct Served {
    // The store as given on the command line: a file path or a postgresql URI.
    std::string text;
    std::string kind;  // for the lines: SQLite or PostgreSQL
    std::unique_ptr<Store> store;
    // collector and server must stay in place until the server thread is joined. The deque in main
    // never moves them.
    std::unique_ptr<Collector> collector;
    std::thread server;
    std::string base;
    std::string read_token;
    std::string upload_token;
};

// Opens the store, loads the fleet into it when it is empty, makes fresh
// tokens and serves it; false after a line.
bool serve(Served& served, const Fleet& fleet) {
    std::string error;
    // kind is only for the printed lines.
    served.kind = is_postgres_uri(served.text) ? "PostgreSQL" : "SQLite";
    served.store = open_store(served.text, StoreOpening::create, error);
    if (!served.store) {
        std::fprintf(stderr, "quickbench-fleet-read: %s\n", error.c_str());
        return false;
    }
    Store& store = *served.store;
    FleetSummary summary;
    StoreError failure;
    if (!store.summary(summary, failure)) {
        std::fprintf(stderr, "quickbench-fleet-read: %s\n", failure.line.c_str());
        return false;
    }
    const size_t total = fleet.machines() * reports_per_machine;
    // A store holding fewer reports than the fleet is loaded only when it holds none; a partly
    // filled one ends the run. A store already at or above the count, with uploads kept from
    // earlier runs, is used as it stands.
    if (summary.reports < static_cast<int64_t>(total)) {
        if (summary.reports > 0) {
            std::fprintf(stderr, "quickbench-fleet-read: %s holds a part of a fleet: remove it\n",
                         store.name().c_str());
            return false;
        }
        std::printf(
            "%s: loading %zu reports of %zu machines through the store's write path, %zu "
            "a transaction\n",
            served.kind.c_str(), total, fleet.machines(), load_batch);
        const Clock::time_point start = Clock::now();
        if (!load(store, fleet)) {
            return false;
        }
        std::printf("loaded in %.0f s\n",
                    std::chrono::duration<double>(Clock::now() - start).count());
        // Re-reads the counts for the line below; its result is not checked.
        store.summary(summary, failure);
    }
    std::printf("%s (%s): %lld machines, %lld reports", served.kind.c_str(), store.name().c_str(),
                static_cast<long long>(summary.machines), static_cast<long long>(summary.reports));
    std::error_code ignored;
    // Only a file store has a size to print.
    if (!is_postgres_uri(served.text) && fs::exists(served.text, ignored)) {
        std::printf("; the store's file %.1f GB",
                    static_cast<double>(fs::file_size(served.text, ignored)) / 1e9);
    }
    std::printf("\n");

    // Tokens made afresh for each run.
    served.read_token = make_token();
    served.upload_token = make_token();
    bool taken = false;
    // A wall-clock suffix keeps these token names apart from those a kept store got in earlier
    // runs.
    const std::string suffix =
        std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
    if (!store.add_token({"bench-read-" + suffix, Scope::read, token_digest(served.read_token),
                          "2026-12-13T00:00:00.000Z", ""},
                         taken, failure) ||
        !store.add_token({"bench-upload-" + suffix, Scope::upload,
                          token_digest(served.upload_token), "2026-12-13T00:00:00.000Z", ""},
                         taken, failure)) {
        std::fprintf(stderr, "quickbench-fleet-read: %s\n", failure.line.c_str());
        return false;
    }
    // Default settings, with the collector's log lines discarded.
    served.collector =
        std::make_unique<Collector>(store, CollectorSettings{}, [](const std::string&) {});
    // Port 0 lets the system pick a free port, and port() then gives the one bound, which base is
    // built from.
    if (!served.collector->bind("127.0.0.1", 0, error)) {
        std::fprintf(stderr, "quickbench-fleet-read: %s\n", error.c_str());
        return false;
    }
    // Captures served by reference, which holds because the deque keeps each element where it was
    // made.
    served.server = std::thread([&served] { served.collector->serve(); });
    served.base = "http://127.0.0.1:" + std::to_string(served.collector->port());
    return true;
}

// What one line measured on one store, to set beside the first store's.
struct Figures {
    double rate = 0;
    double p95 = 0;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> texts;
    std::vector<std::string> positional;
    // --store may repeat. A --store with nothing after it falls into the positional list.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--store" && i + 1 < argc) {
            texts.push_back(argv[++i]);
        } else {
            positional.push_back(argument);
        }
    }
    const fs::path directory =
        !positional.empty() ? fs::path(positional[0]) : fs::current_path() / "fleet-read";
    // The default directory and store are made only when no --store was given.
    if (texts.empty()) {
        fs::create_directories(directory);
        texts.push_back((directory / "fleet.db").string());
    }
    std::printf("quickbench-fleet-read: %zu store(s); load average %s\n", texts.size(),
                load_average().c_str());
    // curl's global state is set up before any thread makes a handle, and torn down at the end
    // after all handles are gone.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // stoul throws on an argument that is not a number, ending the run before anything is served.
    const size_t machine_count = positional.size() > 1 ? std::stoul(positional[1]) : fleet_machines;
    const Fleet fleet(fs::path(QUICKBENCH_EXAMPLES), machine_count);

    std::deque<Served> stores;  // not moved once serving
    bool all_served = true;
    for (const std::string& text : texts) {
        // A store that fails to serve ends the loop. Stores already serving are still stopped at
        // the end of main.
        stores.emplace_back().text = text;
        if (!serve(stores.back(), fleet)) {
            all_served = false;
            break;
        }
    }

    const struct {
        const char* name;
        std::function<std::string(std::mt19937_64&)> url;
    } loads[] = {
        {"fleet page: first, by total", [](std::mt19937_64&) { return "/?sort=total&order=desc"; }},
        {"fleet page: a middle one, by a rate",
         [](std::mt19937_64& random) {
             // A page from 400 to 599, chosen at random.
             return "/?sort=disk_read&order=desc&page=" + std::to_string(400 + random() % 200);
         }},
        {"fleet page: filtered by a CPU model",
         [](std::mt19937_64& random) {
             // %20 is a URL-encoded space.
             const char* models[] = {"i5-6500", "i7-8700", "i5-1040", "ryzen%205%203600",
                                     "i3-7100"};
             return std::string("/?q=") + models[random() % 5] + "&sort=total&order=desc";
         }},
        {"fleet page: filtered by a label",
         [](std::mt19937_64& random) {
             // Labels lab-N exist only for machines with m % 15 == 0, where N = m / 15. The query
             // asks for N from 0 to 699.
             return "/?q=lab-" + std::to_string(random() % 700) + "&sort=last_seen&order=desc";
         }},
        {"machine page",
         [&fleet](std::mt19937_64& random) {
             // A real machine id from the fleet, which the store holds when it was loaded from the
             // same seed.
             return "/machines/" + fleet.machine(random() % fleet.machines()).machine_id;
         }},
        {"machines API: a page of 100",
         [](std::mt19937_64& random) {
             // Pages 1 to 1000 of 100 machines each.
             return "/api/v1/machines?sort=last_seen&order=desc&page=" +
                    std::to_string(1 + random() % 1000);
         }},
    };
    constexpr size_t load_count = std::size(loads);
    // Each store's figures of each line, the export's last.
    std::vector<std::vector<Figures>> figures(stores.size(), std::vector<Figures>(load_count + 1));
    bool all_answered = all_served;
    if (all_served) {
        std::printf(
            "%zu readers for %lld s each, %.0f uploads a second going into the store "
            "measured\n",
            reader_count, static_cast<long long>(measured.count()), uploads_per_second);
    }
    // Lines outside, stores inside: each line is measured on every store before the next line
    // starts, so a line's figures for the stores are taken close together.
    for (size_t k = 0; all_served && k < load_count; ++k) {
        for (size_t s = 0; s < stores.size(); ++s) {
            Served& served = stores[s];
            const std::string before = load_average();
            // A new Uploads for each measurement, posting into this store only. It stops and joins
            // when the iteration ends.
            Uploads uploads(fleet, served.base, served.upload_token);
            const Latencies latencies = read_load(served.base, served.read_token, loads[k].url);
            // The rate is recorded requests over 15 s, so 30,000 requests gives 2,000/s.
            figures[s][k] = {latencies.ms.size() / latencies.seconds,
                             percentile(latencies.ms, 0.95)};
            std::printf(
                "  %-36s %-10s %6.0f/s  p50 %6.1f ms  p95 %6.1f ms  p99 %6.1f ms%s  (load %s)\n",
                loads[k].name, served.kind.c_str(), figures[s][k].rate,
                percentile(latencies.ms, 0.50), figures[s][k].p95, percentile(latencies.ms, 0.99),
                latencies.failed > 0 ? "  (some failed!)" : "", before.c_str());
            std::fflush(stdout);
            // The run fails if any read or any upload made during it failed.
            all_answered = all_answered && latencies.failed == 0 && uploads.failed() == 0;
            if (uploads.failed() > 0) {
                std::printf("  %zu of %zu uploads meanwhile not stored!\n", uploads.failed(),
                            uploads.sent());
            }
        }
    }

    // The export, beside the uploads.
    for (size_t s = 0; all_served && s < stores.size(); ++s) {
        Served& served = stores[s];
        // The export also runs while uploads go into the same store.
        Uploads uploads(fleet, served.base, served.upload_token);
        const double memory_before = resident_mib();
        std::atomic<bool> exporting{true};
        double memory_highest = memory_before;
        // Samples every 100 ms; memory_highest is read by this thread only after the join.
        std::thread watcher([&] {
            while (exporting) {
                memory_highest = std::max(memory_highest, resident_mib());
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        Http http;
        curl_easy_setopt(http.curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(http.curl, CURLOPT_USERPWD, ("bench:" + served.read_token).c_str());
        const std::string before = load_average();
        const Clock::time_point start = Clock::now();
        // The body goes through discard, so the memory figures are this process's collector and
        // store, not a held copy of the export.
        const long status = http.get(served.base + "/api/v1/export.csv");
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Stops the sampler before it is joined.
        exporting = false;
        watcher.join();
        // MB/s from the bytes counted by discard: 2.5e9 bytes in 50 s gives 50 MB/s.
        figures[s][load_count].rate = http.bytes / 1e6 / seconds;
        std::printf(
            "  export.csv, %s: %.2f GB in %.1f s, %.1f MB/s; memory %.0f MiB before, %.0f MiB "
            "at most during it%s  (load %s)\n",
            served.kind.c_str(), http.bytes / 1e9, seconds, figures[s][load_count].rate,
            memory_before, memory_highest, status == 200 ? "" : "  (failed!)", before.c_str());
        all_answered = all_answered && status == 200;
    }

    // Each store beside the first: its rate and its 95th percentile as
    // multiples of the first one's.
    for (size_t s = 1; all_served && s < stores.size(); ++s) {
        // Each figure is divided by the first store's figure for the same line.
        std::printf("%s beside %s (rate; 95th percentile):\n", stores[s].kind.c_str(),
                    stores[0].kind.c_str());
        for (size_t k = 0; k < load_count; ++k) {
            std::printf("  %-36s %5.2f x the rate, %5.2f x the p95\n", loads[k].name,
                        figures[s][k].rate / figures[0][k].rate,
                        figures[s][k].p95 / figures[0][k].p95);
        }
        std::printf("  %-36s %5.2f x the rate\n", "export.csv",
                    figures[s][load_count].rate / figures[0][load_count].rate);
    }

    // Only a store whose server thread was started is stopped; joinable is false when serve failed
    // before that point.
    for (Served& served : stores) {
        if (served.collector && served.server.joinable()) {
            served.collector->stop();
            served.server.join();
        }
    }
    // Runs after every handle has been cleaned up, in the Http destructors of the joined threads
    // and of the export loop.
    curl_global_cleanup();
    return all_answered ? 0 : 1;
}
