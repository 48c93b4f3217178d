// The program's direct disk tests beside fio doing the same (fio --direct=1
// --bs=1M --size=500M --ioengine=psync --end_fsync=1, a write then a read),
// on the same file system, in the order A B B A (A = fio, B = the program's
// tests), and the ratio of their rates: near 1 when the program times the
// disk as the common tool does. fio is needed only here.
//
//     quickbench-direct-disk [DIRECTORY]      (the current directory by default)

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/direct_disk.h"
#include "platform/clock.h"

namespace {

constexpr size_t file_bytes = 524'288'000;
constexpr char fio_file[] = "quickbench-fio.dat";

struct Rates {
    double write_mb_s = 0;
    double read_mb_s = 0;
};

// The number after "bw_bytes" in the first `direction` section of fio's
// JSON output; 0 when it is not there.
double fio_bytes_per_second(const std::string& json, const char* direction) {
    const size_t section = json.find("\"" + std::string(direction) + "\" : {");
    if (section == std::string::npos) {
        return 0;
    }
    const size_t key = json.find("\"bw_bytes\" : ", section);
    return key == std::string::npos ? 0 : std::strtod(json.c_str() + key + 13, nullptr);
}

// One fio job, its bandwidth in MB/s; 0 when fio fails.
double run_fio(const char* rw) {
    const std::string command =
        std::string("fio --name=quickbench --filename=") + fio_file + " --rw=" + rw +
        " --direct=1 --bs=1M --size=500M --ioengine=psync --end_fsync=1 "
        "--output-format=json 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return 0;
    }
    std::string output;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
        output.append(chunk, n);
    }
    if (pclose(pipe) != 0) {
        std::fprintf(stderr, "fio failed:\n%s\n", output.c_str());
        return 0;
    }
    return fio_bytes_per_second(output, rw) / 1e6;
}

Rates fio_pass() {
    Rates rates;
    rates.write_mb_s = run_fio("write");
    rates.read_mb_s = run_fio("read");
    std::remove(fio_file);
    return rates;
}

double mb_per_s(uint32_t ms) {
    return ms == 0 ? 0 : static_cast<double>(file_bytes) / 1e6 / (ms / 1000.0);
}

// The program's two tests as a run has them; false when they cannot run here.
bool program_pass(Rates& rates) {
    Stopwatch stopwatch;
    stopwatch.read_clock = read_local_time;
    DiskTest disk;
    DirectDiskOutcome outcome{};
    if (!probe_direct_disk(disk, file_bytes, outcome)) {
        std::fprintf(stderr, "the direct disk tests cannot set up here\n");
        return false;
    }
    if (!outcome.available) {
        std::fprintf(stderr, "no direct transfers here: %s\n", outcome.reason);
        return false;
    }
    uint32_t write_ms = 0;
    uint32_t read_ms = 0;
    bool ok = prepare_direct_write(disk) && timed_direct_write(stopwatch, disk, write_ms);
    if (ok) {
        close_disk_file(disk);
        ok = prepare_direct_read(disk) && timed_direct_read(stopwatch, disk, read_ms);
    }
    finish_direct_tests(disk);
    rates = {mb_per_s(write_ms), mb_per_s(read_ms)};
    return ok;
}

double spread(double a, double b) {
    const double low = a < b ? a : b;
    return low > 0 ? ((a > b ? a : b) / low - 1) * 100 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && chdir(argv[1]) != 0)) {
        std::fprintf(stderr, "usage: quickbench-direct-disk [DIRECTORY]%s%s\n",
                     argc == 2 ? ": " : "", argc == 2 ? std::strerror(errno) : "");
        return 2;
    }
    Rates a1;
    Rates b1;
    Rates b2;
    Rates a2;
    a1 = fio_pass();
    if (a1.write_mb_s == 0 || a1.read_mb_s == 0 || !program_pass(b1) || !program_pass(b2)) {
        return 1;
    }
    a2 = fio_pass();
    std::printf("%-22s %12s %12s\n", "MB/s", "write", "read");
    const struct {
        const char* name;
        const Rates& rates;
    } rows[] = {{"A fio", a1}, {"B quickbench", b1}, {"B quickbench", b2}, {"A fio", a2}};
    for (const auto& row : rows) {
        std::printf("%-22s %12.1f %12.1f\n", row.name, row.rates.write_mb_s, row.rates.read_mb_s);
    }
    const double write_ratio =
        (b1.write_mb_s + b2.write_mb_s) / (a1.write_mb_s + a2.write_mb_s);
    const double read_ratio = (b1.read_mb_s + b2.read_mb_s) / (a1.read_mb_s + a2.read_mb_s);
    std::printf("%-22s %12.3f %12.3f\n", "ratio quickbench/fio", write_ratio, read_ratio);
    const bool within = write_ratio >= 0.9 && write_ratio <= 1.1 && read_ratio >= 0.9 &&
                        read_ratio <= 1.1;
    if (!within) {
        // The tool's own two passes show how much the disk itself moved.
        std::printf("outside 0.9 to 1.1. fio's two passes differ by %.0f %% (write) and %.0f %% "
                    "(read), quickbench's by %.0f %% and %.0f %%: where those are large, the "
                    "disk's speed changed under other load during the benchmark\n",
                    spread(a1.write_mb_s, a2.write_mb_s), spread(a1.read_mb_s, a2.read_mb_s),
                    spread(b1.write_mb_s, b2.write_mb_s), spread(b1.read_mb_s, b2.read_mb_s));
    }
    return 0;
}
