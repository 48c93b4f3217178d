// quickbench-results over a fleet of 1,000 reports: compare, csv and html of
// the whole directory, each timed against merely reading and parsing the
// same files with the JSON library. The ratio is what the program adds to
// the parse: checking every key, the statistics and the output. One run of
// each; prints the wall-clock times, the process's CPU times (less swayed by
// other work on a shared machine) and the ratios of the CPU times.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "benchmarks/cpu_time.h"
#include "results/command.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

// 1,000 reports are written, named pc-0000.json to pc-0999.json.
constexpr int fleet_size = 1000;

// Both fields are in milliseconds.
struct Took {
    double wall_ms;
    double cpu_ms;
};

// The default member initializers start both clocks at construction. took() measures from then and
// may be called repeatedly, and CPU seconds are multiplied by 1000 to give milliseconds.
struct Stopwatch {
    Clock::time_point wall = Clock::now();
    double cpu = process_cpu_seconds();
    Took took() const {
        return {std::chrono::duration<double, std::milli>(Clock::now() - wall).count(),
                (process_cpu_seconds() - cpu) * 1000};
    }
};

// A report as a real run writes it, the size of one (about 4 KB with its
// ten marks), its figures varied from machine to machine.
Json report(int machine, std::mt19937& random) {
    // Each base rate is scaled by a factor from 0.7 to 1.3: for example, disk_read's 6000 times
    // 0.9 gives 5400.
    std::uniform_real_distribution<double> spread(0.7, 1.3);
    const char* names[] = {
        "cpu",        "memory_write", "memory_read", "memory_random_write", "memory_random_read",
        "disk_write", "disk_read"};
    const char* units[] = {"MFLOPS",       "GB/s", "GB/s", "M accesses/s",
                           "M accesses/s", "MB/s", "MB/s"};
    const double rates[] = {900, 8.5, 0.9, 160, 370, 300, 6000};
    Json tests = Json::array();
    Json marks = Json::array();
    // The three arrays are indexed together, one test per index. Each test gets one
    // background-load mark, and one virtual-machine mark is added for all of them.
    for (int i = 0; i < 7; ++i) {
        const double rate = rates[i] * spread(random);
        // "ms" is 1000 plus the machine number, so no two reports carry the same time.
        tests.push_back({{"name", names[i]},
                         {"ms", 1000 + machine},
                         {"monotonic_ms", 1000.25},
                         {"rate", rate},
                         {"unit", units[i]}});
        marks.push_back({{"test", names[i]},
                         {"kind", "background-load"},
                         {"reason",
                          "other processes used 1.40 of a processor on average during "
                          "this test (more than 0.1), so its time is longer than the "
                          "machine alone would need"}});
    }
    marks.push_back({{"test", "all"},
                     {"kind", "virtual-machine"},
                     {"reason",
                      "a hypervisor is present (CPUID: KVMKVMKVM), so every figure "
                      "depends on the host and its other guests"}});
    Json fps = Json::array();
    // Thirty values cycle through 3, 4 and 5, shifted by machine: machine 0 starts 3, 4, 5, and
    // machine 1 starts 4, 5, 3.
    for (int s = 0; s < 30; ++s) {
        fps.push_back(3 + (machine + s) % 3);
    }
    return {
        {"format", "quickbench-report/1"},
        {"program",
         {{"name", "quickbench"},
          {"version", "1.0.0"},
          {"build", "Linux x86-64"},
          {"started", "2026-12-12T23:26:31+00:00"},
          {"ended", "2026-12-12T23:30:40+00:00"}}},
        {"system",
         {{"cpu_model", "Office PC " + std::to_string(machine)},
          {"logical_processors", 4},
          {"processors_used", 4},
          {"memory_bytes", 8589934592ull},
          {"os", "Debian GNU/Linux 12 (bookworm)"},
          {"os_version", "Linux 6.1.0"},
          {"hypervisor", true},
          {"gl",
           {{"vendor", "Mesa"},
            {"renderer", "llvmpipe (LLVM 15.0.6, 256 bits)"},
            {"version", "4.5 (Compatibility Profile) Mesa 22.3.6"}}}}},
        {"tests", tests},
        {"fps_per_second", fps},
        {"fps", 4},
        {"scores",
         {{"cpu", "8625.438600"},
          {"memory", "8634.403700"},
          {"disk", "8639.818500"},
          {"display", "4000.000000"},
          {"total", "74749.152000"}}},
        {"marks", marks},
    };
}

// What any reader of the fleet must do at least: read each file, parse it.
Took parse_only(const std::vector<fs::path>& files) {
    // Each file is read whole into a string and then parsed. Summing the top-level sizes (8 keys
    // per report here) and checking the sum keeps the parse results in use.
    const Stopwatch stopwatch;
    size_t values = 0;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        values += Json::parse(text.str()).size();
    }
    const Took took = stopwatch.took();
    if (values == 0) {
        std::printf("nothing parsed\n");
    }
    return took;
}

// results_main runs in this process with its output captured into strings, so only the verb's own
// work is timed, not terminal output. A failure is printed, but the time is still returned.
Took verb(const std::vector<std::string>& arguments) {
    std::string out;
    std::string err;
    const Stopwatch stopwatch;
    const int code = results_main(arguments, out, err);
    const Took took = stopwatch.took();
    if (code != 0) {
        std::printf("%s failed: %s", arguments.front().c_str(), err.c_str());
    }
    return took;
}

// The last column divides CPU times by the parse's CPU time, so the parse row itself prints 1.00.
void print(const char* what, const Took& took, const Took& parse) {
    std::printf("%-44s %8.1f ms wall %8.1f ms CPU  %5.2f x the parse\n", what, took.wall_ms,
                took.cpu_ms, took.cpu_ms / parse.cpu_ms);
}

}  // namespace

int main() {
    // Anything left by an earlier run is removed first, so the directory holds exactly this fleet.
    const fs::path fleet = fs::temp_directory_path() / "quickbench-results-fleet";
    fs::remove_all(fleet);
    fs::create_directories(fleet / "fleet");
    // The fixed seed makes the fleet the same on every run, so timings from different runs
    // compare.
    std::mt19937 random(1);
    std::vector<fs::path> files;
    uintmax_t bytes = 0;
    for (int machine = 0; machine < fleet_size; ++machine) {
        char name[32];
        std::snprintf(name, sizeof name, "pc-%04d.json", machine);
        files.push_back(fleet / "fleet" / name);
        // dump(2) indents by two spaces. The temporary stream is closed at the end of the
        // statement, so file_size sees the whole file.
        std::ofstream(files.back(), std::ios::binary) << report(machine, random).dump(2) << "\n";
        bytes += fs::file_size(files.back());
    }
    const std::string directory = (fleet / "fleet").string();
    std::printf("%d reports, %.1f MB in %s\n", fleet_size, static_cast<double>(bytes) / 1e6,
                directory.c_str());

    // The parse baseline runs first and then each verb once, all on the same files.
    const Took parse = parse_only(files);
    const Took compare = verb({"compare", directory});
    const Took csv = verb({"csv", directory, "-o", (fleet / "fleet.csv").string()});
    const Took html = verb({"html", directory, "-o", (fleet / "fleet.html").string()});
    print("parse only (read + nlohmann::json::parse)", parse, parse);
    print("compare", compare, parse);
    print("csv -o fleet.csv", csv, parse);
    print("html -o fleet.html", html, parse);
    std::printf("the page: %.1f MB\n",
                static_cast<double>(fs::file_size(fleet / "fleet.html")) / 1e6);
    fs::remove_all(fleet);
    return 0;
}
