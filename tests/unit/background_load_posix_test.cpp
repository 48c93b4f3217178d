// Another process busy during a timed test marks it, as the run's observer
// reads the machine around the test.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "report/report.h"
#include "small_plan.h"

namespace {

// A child that keeps one processor busy for the given time.
pid_t busy_child(std::chrono::milliseconds span) {
    const pid_t child = fork();
    if (child == 0) {
        const auto end = std::chrono::steady_clock::now() + span;
        volatile unsigned spin = 0;
        while (std::chrono::steady_clock::now() < end) {
            spin = spin + 1;
        }
        _exit(0);
    }
    return child;
}

TEST(BackgroundLoad, BusyChildDuringATimedTestMarksIt) {
    const RunObserver observer = record_observer();
    observer.run_started(small_plan, 1);
    observer.before_test(TimedTest::memory_read);
    const pid_t child = busy_child(std::chrono::milliseconds(600));
    ASSERT_GT(child, 0);
    int status = 0;
    waitpid(child, &status, 0);  // the test itself only waits meanwhile
    observer.after_test(TimedTest::memory_read, 600);

    const TestRecord& read = run_record.tests[static_cast<size_t>(TimedTest::memory_read)];
    ASSERT_TRUE(read.load_before.valid && read.load_after.valid);
    EXPECT_GE(read.monotonic_us, 600'000);

    SystemFacts system{};
    ReportInput input{};
    input.record = &run_record;
    input.system = &system;
    input.graphics_measured = true;
    const std::vector<Mark> marks = collect_marks(input);
    EXPECT_TRUE(std::any_of(marks.begin(), marks.end(), [](const Mark& m) {
        return m.kind == "background-load" && m.test == "memory_read";
    }));
}

}  // namespace
