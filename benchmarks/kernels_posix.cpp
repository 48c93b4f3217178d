// Times every timed loop of the CPU, memory and disk tests at reduced sizes,
// each next to a plain loop doing the same work, and prints the ratio of each
// pair: a loop that carries more than its prescribed work shows up as a ratio
// above 1.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/cpu_test.h"
#include "bench/disk_test.h"
#include "bench/bench.h"
#include "bench/memory_test.h"
#include "platform/files.h"
#include "platform/barrier.h"
#include "platform/memory.h"
#include "platform/random.h"

namespace {

// In the plain twins, each iteration carries 64 additions or 32 multiplications. So one timed pass
// is 12,800,000 dependent additions or 6,400,000 multiplications.
constexpr uint32_t chain_iterations = 200'000;
// 32 << 20 is 33,554,432 bytes. The fill pair writes the block 4 times per pass (134,217,728
// bytes), and the read pair reads it once.
constexpr size_t sequential_bytes = 32 << 20;
constexpr unsigned sequential_fills = 4;
// The random pairs work on a block of the size product_plan gives for its memory block.
constexpr size_t product_block_bytes = product_plan.memory_block_bytes;
// 4 << 20 is 4,194,304 random accesses per timed pass.
constexpr size_t random_iterations = 4 << 20;
// 64 << 20 is 67,108,864 bytes, both the size of each file transfer and the size of the shared
// buffer.
constexpr size_t file_bytes = 64 << 20;

// ---- the plain twins, written as plainly as the work allows

// Outside any function, so that its stores cannot be proven dead.
volatile float plain_cell;

// Every step adds to the previous result, so the additions form one dependent chain whose length
// alone sets the time. Each block of 64 restarts from 0, which keeps the sum from growing across
// iterations.
void plain_add_chain(float pi, uint32_t iterations) {
    long double value = 0;
    for (uint32_t i = 0; i < iterations; ++i) {
        // The previous block's sum is stored before the reset, so each block's result is observed
        // and its additions cannot be discarded.
        plain_cell = static_cast<float>(value);
        value = 0;
        keep_on_fpu_stack(value);  // or the first step is folded away
        // Straight-line, as the chain is: a loop branch per step would make
        // the twin the slower one.
#pragma GCC unroll 64
        for (int step = 0; step < 64; ++step) {
            value += pi;
            keep_on_fpu_stack(value);  // keep every addition
        }
    }
    // The last block's sum has no later iteration to store it, so it is stored here.
    plain_cell = static_cast<float>(value);
}

// This is the same shape as plain_add_chain with 32 multiplications from 1. Each block ends near
// pi to the 32nd, about 8.1e15, before the reset.
void plain_multiply_chain(float pi, uint32_t iterations) {
    long double value = 1;
    for (uint32_t i = 0; i < iterations; ++i) {
        plain_cell = static_cast<float>(value);
        value = 1;
        keep_on_fpu_stack(value);
#pragma GCC unroll 32
        for (int step = 0; step < 32; ++step) {
            value *= pi;
            keep_on_fpu_stack(value);
        }
    }
    plain_cell = static_cast<float>(value);
}

// ClobberMemory after each memset makes the compiler assume the block may be read. Without it, the
// repeated fills of the same bytes could be merged into one.
void plain_fill(unsigned char* block, size_t bytes, unsigned fills) {
    for (unsigned f = 0; f < fills; ++f) {
        std::memset(block, 0xFB, bytes);
        benchmark::ClobberMemory();
    }
}

// Each byte is loaded and stored into a volatile local, one byte per step, so no load can be
// dropped or merged.
void plain_read(const unsigned char* block, size_t bytes) {
    [[maybe_unused]] volatile unsigned char sink;
    for (size_t i = 0; i < bytes; ++i) {
        sink = block[i];
    }
}

// One random_next draw per write, reduced by the fixed modulus, gives the byte index.
void plain_random_write(unsigned char* block, size_t iterations) {
    for (size_t i = 0; i < iterations; ++i) {
        block[random_next() % 104'857'600] = 0xFB;
    }
}

void plain_random_read(const unsigned char* block, size_t iterations) {
    [[maybe_unused]] volatile unsigned char sink;
    for (size_t i = 0; i < iterations; ++i) {
        sink = block[random_next() % 104'857'600];
    }
}

// ---- what the loops work on, made once

unsigned char* sequential_block() {
    // The function-local static allocates the block on the first call only. The fill and read
    // pairs then share the same block.
    static unsigned char* block = allocate_memory_block(sequential_bytes);
    return block;
}

unsigned char* random_block() {
    // The random write and read pairs share this block, so the reads find whatever the earlier
    // writes left.
    static unsigned char* block = allocate_memory_block(product_block_bytes);
    return block;
}

// The kernel handles go through the platform file calls and the plain ones through raw POSIX
// descriptors. Each side writes its own file, while both read handles open the same read.dat. The
// buffer is the source of every write and the target of every read.
struct Files {
    std::string directory;
    unsigned char* buffer = nullptr;
    FileHandle kernel_write = no_file;
    int plain_write = -1;
    FileHandle kernel_read = no_file;
    int plain_read = -1;
};

// Joins with a single "/", as mkdtemp's name has no trailing slash.
std::string in(const std::string& directory, const char* name) {
    return directory + "/" + name;
}

// This is set only once files() has run, so it stays nullptr when no disk benchmark ran, and
// remove_files then does nothing.
Files* made_files = nullptr;

Files& files() {
    // The lambda runs once, on the first disk benchmark. mkdtemp replaces the trailing XXXXXX
    // inside pattern itself, so pattern afterwards names the directory it created.
    static Files f = [] {
        Files made;
        char pattern[] = "/tmp/quickbench-kernels-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        made.directory = pattern;
        made.buffer = static_cast<unsigned char*>(allocate_pages(file_bytes));
        // The buffer is filled once, so both writes copy the same contents and read.dat gets them
        // too.
        std::memset(made.buffer, 0xFA, file_bytes);
        const char* dir = made.directory.c_str();
        made.kernel_write = create_file(dir, "kernel_write.dat");
        made.plain_write =
            open(in(made.directory, "plain_write.dat").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        // Both read twins read the same whole file, already in the page cache.
        const FileHandle source = create_file(dir, "read.dat");
        // The checks are gathered after all the creations. Any failure ends the process, since no
        // disk pair can run without its files.
        if (made.buffer == nullptr || made.kernel_write == no_file || made.plain_write < 0 ||
            source == no_file || !write_whole(source, made.buffer, file_bytes)) {
            std::fprintf(stderr, "cannot prepare the files in %s\n", dir);
            std::exit(1);
        }
        // The writing handle is closed before read.dat is opened again for the two readers.
        close_file(source);
        made.kernel_read = open_file(dir, "read.dat");
        made.plain_read = open(in(made.directory, "read.dat").c_str(), O_RDONLY);
        return made;
    }();
    // Every call assigns the same address, so remove_files sees it whichever disk benchmark ran
    // first.
    made_files = &f;
    return f;
}

// All four handles are closed and the three files unlinked before rmdir, which removes only an
// empty directory.
void remove_files() {
    if (made_files == nullptr) {
        return;
    }
    Files& f = *made_files;
    close_file(f.kernel_write);
    close(f.plain_write);
    close_file(f.kernel_read);
    close(f.plain_read);
    for (const char* name : {"kernel_write.dat", "plain_write.dat", "read.dat"}) {
        unlink(in(f.directory, name).c_str());
    }
    rmdir(f.directory.c_str());
}

// Each write starts on an empty file, as the test's write does; the emptying
// is not timed.
void start_empty(benchmark::State& state, int fd) {
    // Truncating to 0 and seeking to offset 0 happen outside the timed region. A failure marks the
    // benchmark with an error, so the reporter drops its runs.
    state.PauseTiming();
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) {
        state.SkipWithError("cannot empty the file");
    }
    state.ResumeTiming();
}

// This only rewinds: the read file keeps its contents between passes.
void seek_to_start(benchmark::State& state, int fd) {
    state.PauseTiming();
    lseek(fd, 0, SEEK_SET);
    state.ResumeTiming();
}

// ---- the pairs

void cpu_add_chain_kernel(benchmark::State& state) {
    // The kernel takes pointers to a cell and to pi, while its twin takes pi by value and stores
    // into plain_cell.
    const float pi = single_pi;
    float cell = 0;
    for (auto _ : state) {
        cpu_add_chain(&cell, &pi, chain_iterations);
    }
}

void cpu_add_chain_plain(benchmark::State& state) {
    for (auto _ : state) {
        plain_add_chain(single_pi, chain_iterations);
    }
}

void cpu_multiply_chain_kernel(benchmark::State& state) {
    const float pi = single_pi;
    float cell = 0;
    for (auto _ : state) {
        cpu_multiply_chain(&cell, &pi, chain_iterations);
    }
}

void cpu_multiply_chain_plain(benchmark::State& state) {
    for (auto _ : state) {
        plain_multiply_chain(single_pi, chain_iterations);
    }
}

void memory_fill_kernel(benchmark::State& state) {
    for (auto _ : state) {
        fill_block(sequential_block(), sequential_bytes, sequential_fills);
    }
}

void memory_fill_plain(benchmark::State& state) {
    for (auto _ : state) {
        plain_fill(sequential_block(), sequential_bytes, sequential_fills);
    }
}

void memory_read_kernel(benchmark::State& state) {
    for (auto _ : state) {
        read_block(sequential_block(), sequential_bytes, 1);
    }
}

void memory_read_plain(benchmark::State& state) {
    for (auto _ : state) {
        plain_read(sequential_block(), sequential_bytes);
    }
}

void random_write_kernel(benchmark::State& state) {
    // The seed is set once before the loop in both random functions. The kernel and its twin
    // therefore start from the same state and draw the same index sequence.
    random_seed(437);
    for (auto _ : state) {
        write_block_randomly(random_block(), product_block_bytes, 1, random_iterations);
    }
}

void random_write_plain(benchmark::State& state) {
    random_seed(437);
    for (auto _ : state) {
        plain_random_write(random_block(), random_iterations);
    }
}

void random_read_kernel(benchmark::State& state) {
    random_seed(437);
    for (auto _ : state) {
        read_block_randomly(random_block(), product_block_bytes, 1, random_iterations);
    }
}

void random_read_plain(benchmark::State& state) {
    random_seed(437);
    for (auto _ : state) {
        plain_random_read(random_block(), random_iterations);
    }
}

void disk_write_kernel(benchmark::State& state) {
    Files& f = files();
    for (auto _ : state) {
        // The FileHandle is cast to int for ftruncate and lseek, which treats it as a POSIX
        // descriptor.
        start_empty(state, static_cast<int>(f.kernel_write));
        if (!write_whole(f.kernel_write, f.buffer, file_bytes)) {
            state.SkipWithError("short write");
        }
    }
}

void disk_write_plain(benchmark::State& state) {
    Files& f = files();
    for (auto _ : state) {
        start_empty(state, f.plain_write);
        // One write call is made with no retry. Anything short of file_bytes counts as an error
        // rather than as a partial pass.
        if (write(f.plain_write, f.buffer, file_bytes) != static_cast<ssize_t>(file_bytes)) {
            state.SkipWithError("short write");
        }
    }
}

void disk_read_kernel(benchmark::State& state) {
    Files& f = files();
    for (auto _ : state) {
        seek_to_start(state, static_cast<int>(f.kernel_read));
        if (!read_whole(f.kernel_read, f.buffer, file_bytes)) {
            state.SkipWithError("short read");
        }
    }
}

void disk_read_plain(benchmark::State& state) {
    Files& f = files();
    for (auto _ : state) {
        seek_to_start(state, f.plain_read);
        // One read call is made with no retry, so a short read counts as an error rather than as a
        // partial pass.
        if (read(f.plain_read, f.buffer, file_bytes) != static_cast<ssize_t>(file_bytes)) {
            state.SkipWithError("short read");
        }
    }
}

// Pairs that do not give min_time_s take 0.5 s, and the two disk pairs set 2.0 s.
struct Pair {
    const char* name;
    void (*kernel)(benchmark::State&);
    void (*plain)(benchmark::State&);
    double min_time_s = 0.5;  // file transfers vary most: give them longer
};

// This order is both the registration order and the row order of print_ratios.
const Pair pairs[] = {
    {"cpu_add_chain", cpu_add_chain_kernel, cpu_add_chain_plain},
    {"cpu_multiply_chain", cpu_multiply_chain_kernel, cpu_multiply_chain_plain},
    {"memory_fill", memory_fill_kernel, memory_fill_plain},
    {"memory_read", memory_read_kernel, memory_read_plain},
    {"random_write", random_write_kernel, random_write_plain},
    {"random_read", random_read_kernel, random_read_plain},
    {"disk_write", disk_write_kernel, disk_write_plain, 2.0},
    {"disk_read", disk_read_kernel, disk_read_plain, 2.0},
};

// Prints as usual and keeps each benchmark's fastest repetition: on a busy
// machine noise only ever adds time.
class PairReporter : public benchmark::ConsoleReporter {
public:
    // Only per-iteration runs count, so the mean, median and stddev aggregates and errored runs
    // are skipped. All 15 repetitions share one function_name, which gives the minimum over them.
    // Times are per iteration in milliseconds, the unit every benchmark is registered with.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) {
                continue;
            }
            const std::string& name = run.run_name.function_name;
            const double time = run.GetAdjustedRealTime();
            // try_emplace stores the first time as is, and later ones only lower it: 12.4 then
            // 11.9 leaves 11.9.
            auto [slot, fresh] = fastest.try_emplace(name, time);
            if (!fresh) {
                slot->second = std::min(slot->second, time);
            }
        }
    }

    // A pair is skipped when either side has no kept time, for example when a filter left it out
    // or all its runs failed. The ratio is kernel over plain: 10.5 ms against 10.0 ms prints
    // 1.050.
    void print_ratios() const {
        std::printf("\n%-20s %14s %14s %8s\n", "loop", "kernel ms", "plain ms", "ratio");
        for (const Pair& pair : pairs) {
            const auto kernel = fastest.find(std::string(pair.name) + "/kernel");
            const auto plain = fastest.find(std::string(pair.name) + "/plain");
            if (kernel == fastest.end() || plain == fastest.end()) {
                continue;
            }
            std::printf("%-20s %14.3f %14.3f %8.3f\n", pair.name, kernel->second, plain->second,
                        kernel->second / plain->second);
        }
    }

private:
    std::map<std::string, double> fastest;
};

}  // namespace

int main(int argc, char** argv) {
    // Defaults for a shared, noisy machine: several repetitions in shuffled
    // order, so that drift hits kernel and twin alike. Flags given on the
    // command line come later and win.
    std::vector<char*> args{argv[0], const_cast<char*>("--benchmark_repetitions=15"),
                            const_cast<char*>("--benchmark_enable_random_interleaving=true")};
    // Initialize rewrites count and args, removing the flags it recognises. Whatever is left
    // beyond argv[0] counts as unrecognised.
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    // The names "<pair>/kernel" and "<pair>/plain" are the keys that print_ratios looks up.
    for (const Pair& pair : pairs) {
        for (auto [role, body] :
             {std::pair{"/kernel", pair.kernel}, std::pair{"/plain", pair.plain}}) {
            // Wall-clock timing is used, and GetAdjustedRealTime reports it in milliseconds.
            benchmark::RegisterBenchmark((std::string(pair.name) + role).c_str(), body)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(pair.min_time_s)
                ->UseRealTime();
        }
    }
    PairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Ratios are printed only after every benchmark has run, so each minimum covers all the
    // repetitions.
    reporter.print_ratios();
    remove_files();
    benchmark::Shutdown();
    return 0;
}
