// The program's direct disk tests beside fio doing the same (fio --direct=1
// --bs=1M --size=500M --ioengine=psync --end_fsync=1, a write then a read),
// on the same file system, in the order A B B A (A = fio, B = the program's
// tests), three rounds, and the ratio of their summed rates: near 1 when the program times the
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
    const std::string command = std::string("fio --name=quickbench --filename=") + fio_file +
                                " --rw=" + rw +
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

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && chdir(argv[1]) != 0)) {
        std::fprintf(stderr, "usage: quickbench-direct-disk [DIRECTORY]%s%s\n",
                     argc == 2 ? ": " : "", argc == 2 ? std::strerror(errno) : "");
        return 2;
    }
    // Rounds of A B B A; a disk shared with other work sways single passes.
    constexpr int rounds = 3;
    Rates fio_sum;
    Rates program_sum;
    std::printf("%-5s %-12s %10s %10s\n", "round", "MB/s", "write", "read");
    for (int round = 1; round <= rounds; ++round) {
        Rates passes[4];
        const bool is_fio[4] = {true, false, false, true};
        for (int i = 0; i < 4; ++i) {
            if (is_fio[i]) {
                passes[i] = fio_pass();
                if (passes[i].write_mb_s == 0 || passes[i].read_mb_s == 0) {
                    return 1;
                }
            } else if (!program_pass(passes[i])) {
                return 1;
            }
            Rates& sum = is_fio[i] ? fio_sum : program_sum;
            sum.write_mb_s += passes[i].write_mb_s;
            sum.read_mb_s += passes[i].read_mb_s;
            std::printf("%-5d %-12s %10.1f %10.1f\n", round, is_fio[i] ? "A fio" : "B quickbench",
                        passes[i].write_mb_s, passes[i].read_mb_s);
        }
    }
    const double write_ratio = program_sum.write_mb_s / fio_sum.write_mb_s;
    const double read_ratio = program_sum.read_mb_s / fio_sum.read_mb_s;
    std::printf("mean MB/s: fio write %.1f read %.1f, quickbench write %.1f read %.1f\n",
                fio_sum.write_mb_s / (2 * rounds), fio_sum.read_mb_s / (2 * rounds),
                program_sum.write_mb_s / (2 * rounds), program_sum.read_mb_s / (2 * rounds));
    std::printf("ratio quickbench/fio: write %.3f, read %.3f\n", write_ratio, read_ratio);
    if (write_ratio < 0.9 || write_ratio > 1.1 || read_ratio < 0.9 || read_ratio > 1.1) {
        double load[1] = {0};
        getloadavg(load, 1);
        std::printf(
            "outside 0.9 to 1.1 with a load average of %.1f: where the passes of one tool "
            "differ as much as the tools do, the machine's other work decided the "
            "figures, not the tools\n",
            load[0]);
    }
    return 0;
}
