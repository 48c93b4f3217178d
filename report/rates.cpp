/*
 * Maps each timed test to its report name, its rate unit and the amount of work the plan makes it
 * do, so that a measured interval becomes a rate. The kinds table is indexed by the test's enum
 * value, and the static_assert ties its length to all_test_count, so its order must follow
 * TimedTest's.
 */
#include "report/rates.h"

#include <iterator>

#include "bench/cpu_test.h"

namespace {

struct TestKind {
    const char* name;
    const char* unit;
};

constexpr TestKind kinds[] = {
    {"cpu", "MFLOPS"},
    {"memory_write", "GB/s"},
    {"memory_read", "GB/s"},
    {"memory_random_write", "M accesses/s"},
    {"memory_random_read", "M accesses/s"},
    {"disk_write", "MB/s"},
    {"disk_read", "MB/s"},
    {"disk_write_direct", "MB/s"},
    {"disk_read_direct", "MB/s"},
};
static_assert(std::size(kinds) == all_test_count);

// Each iteration of a worker is one chain of 64 additions and one of 32
// multiplications.
constexpr double flops_per_iteration = 64 + 32;

}  // namespace

const char* test_name(TimedTest test) {
    return kinds[static_cast<size_t>(test)].name;
}

const char* rate_unit(TimedTest test) {
    return kinds[static_cast<size_t>(test)].unit;
}

double test_work(TimedTest test, const RunPlan& plan, unsigned cpu_workers) {
    switch (test) {
        case TimedTest::cpu:
            // Workers times iterations times 96 operations, in millions: 4 workers running
            // 1,000,000 iterations do 384 million operations.
            return cpu_workers * static_cast<double>(plan.cpu_iterations) * flops_per_iteration /
                   1e6;
        case TimedTest::memory_write:
            // The same block is filled memory_fills times; bytes over 10^9 make the rate GB/s.
            return plan.memory_fills * static_cast<double>(plan.memory_block_bytes) / 1e9;
        case TimedTest::memory_read:
            return plan.memory_read_passes * static_cast<double>(plan.memory_block_bytes) / 1e9;
        case TimedTest::random_write:
        case TimedTest::random_read:
            // Both random tests share one count: passes times accesses per pass, in millions.
            return plan.random_passes * static_cast<double>(plan.random_iterations) / 1e6;
        case TimedTest::disk_write:
        case TimedTest::disk_read:
        case TimedTest::disk_write_direct:
        case TimedTest::disk_read_direct:
            break;
    }
    // All four disk tests reach here through the break and share one figure: the file's bytes in
    // units of 10^6.
    return static_cast<double>(plan.disk_file_bytes) / 1e6;
}

bool test_rate(TimedTest test, const RunPlan& plan, unsigned cpu_workers, int64_t us,
               double& rate) {
    // A zero or negative interval gives no rate and leaves `rate` as it was, so nothing is divided
    // by zero.
    if (us <= 0) {
        return false;
    }
    // Microseconds become seconds before the division: 384 million operations over 2,000,000 us
    // give 192 MFLOPS.
    rate = test_work(test, plan, cpu_workers) / (static_cast<double>(us) / 1e6);
    return true;
}
