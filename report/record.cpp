/*
 * Collects the run's own figures into the global run_record through the callbacks of two
 * RunObservers. record_observer resets the record when the run starts and brackets each test with
 * power, load and monotonic-clock readings. start_check_observer takes a quiet-machine sample
 * before the first test through the replaceable start_check hooks. Both write run_record, and
 * start_check_observer must hear of the start after record_observer, whose reset would otherwise
 * erase that sample.
 */
#include "report/record.h"

#include "platform/clock.h"
#include "report/identity.h"
#include "report/power.h"
#include "report/report.h"

RunRecord run_record;

namespace {

TestRecord& record_of(TimedTest test) {
    return run_record.tests[static_cast<size_t>(test)];
}

void run_started(const RunPlan& plan, unsigned cpu_workers) {
    // Replaces the whole earlier record, so no figure of a previous run carries over.
    run_record = RunRecord{};
    run_record.plan = plan;
    run_record.cpu_workers = cpu_workers;
    run_record.started = local_time_text();
    run_record.report_id = random_uuid();
}

// Beside the load samples, outside the stopwatch's interval like them.
void sample_power() {
    const PowerState power = read_power_state();
    if (power.source_known) {
        // A reading that cannot tell the source counts in neither total, so battery_samples never
        // exceeds power_samples.
        ++run_record.power_samples;
        run_record.battery_samples += power.on_battery ? 1 : 0;
    }
    if (!power.saving.empty()) {
        // An empty reading keeps a setting seen earlier, while a later non-empty one replaces it.
        run_record.power_saving = power.saving;
    }
}

void before_test(TimedTest test) {
    sample_power();
    if (test == TimedTest::disk_read) {
        // Free memory is read only before disk_read, the one test whose record keeps it.
        run_record.available_known = read_available_memory(run_record.available_before_disk_read);
    }
    TestRecord& record = record_of(test);
    record.load_before = read_load_sample();
    record.start_us = monotonic_us();
}

void after_test(TimedTest test, uint32_t shown_ms) {
    const int64_t end_us = monotonic_us();
    TestRecord& record = record_of(test);
    record.load_after = read_load_sample();
    // The interval ends at the first reading after the stop, so the load and power readings taken
    // after it stay outside.
    record.monotonic_us = end_us - record.start_us;
    record.shown_ms = shown_ms;
    record.measured = true;
    sample_power();
}

}  // namespace

RunObserver record_observer() {
    return RunObserver{
        .run_started = run_started,
        .before_test = before_test,
        .after_test = after_test,
        .before_graphics = nullptr,
        .after_graphics = nullptr,
    };
}

StartCheck start_check{read_load_sample, start_check_ms, nullptr};

namespace {

void check_start(const RunPlan&, unsigned) {
    StartLoad& load = run_record.start_load;
    load.before = start_check.read_load();
    const int64_t start_us = monotonic_us();
    sleep_ms(start_check.pause_ms);
    // The pause as actually measured, which can be longer than pause_ms.
    load.interval_us = monotonic_us() - start_us;
    load.after = start_check.read_load();
    load.taken = true;
    Mark busy;
    // The line is built and said only when the check yields a mark and a place to say it has been
    // set.
    if (busy_at_start(run_record, busy) && start_check.say != nullptr) {
        start_check.say(busy.kind + ": " + busy.reason);
    }
}

}  // namespace

RunObserver start_check_observer() {
    return RunObserver{
        .run_started = check_start,
        .before_test = nullptr,
        .after_test = nullptr,
        .before_graphics = nullptr,
        .after_graphics = nullptr,
    };
}
