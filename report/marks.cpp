/*
 * Builds the marks a report shows beside its figures: each mark names a test or scope, a short
 * code, and a sentence on why a figure may mislead. collect_marks runs the per-test checks on each
 * measured test, then adds run-wide marks in a fixed order. The list's order is the order in which
 * marks were added. Processor load from other processes is judged by others_above, which serves
 * both the per-test background-load check and the busy-at-start check.
 */
#include <algorithm>
#include <cctype>
#include <cmath>

#include "report/rates.h"
#include "report/report.h"
#include "report/text.h"

namespace {

std::string lowercase(std::string_view text) {
    std::string lower(text);
    // The cast to unsigned char keeps bytes above 0x7F from reaching std::tolower as negative
    // values.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// 500 MiB, 21.1 GiB: binary units, one decimal where it says something.
std::string size_text(uint64_t bytes) {
    const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    size_t unit = 0;
    // Division stops at TiB, so larger sizes stay in TiB. Example: 524,288,000 bytes become 500
    // MiB, and 1,610,612,736 bytes become 1.5 GiB.
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    // A value within 0.05 of a whole number drops its decimal, so 2.04 GiB reads as 2 GiB. Plain
    // bytes never get a decimal.
    const bool whole = std::fabs(value - std::round(value)) < 0.05;
    return fixed_text(value, unit == 0 || whole ? 0 : 1) + " " + units[unit];
}

void background_load(const TestRecord& record, TimedTest test, std::vector<Mark>& marks) {
    double share = 0;
    // The test's monotonic time is the interval, so share counts processors' worth of other work
    // during the test; 0.5 means half a processor.
    if (!others_above(record.load_before, record.load_after, record.monotonic_us,
                      background_load_bar, share)) {
        return;
    }
    marks.push_back({test_name(test), "background-load",
                     "other processes used " + fixed_text(share, 2) +
                         " of a processor on average during this test (more than " +
                         fixed_text(background_load_bar, 1) +
                         "), so its time is longer than the machine alone would need"});
}

void clock_changed(const TestRecord& record, TimedTest test, std::vector<Mark>& marks) {
    const double monotonic_ms = static_cast<double>(record.monotonic_us) / 1000.0;
    // shown_ms comes from the local clock, which can jump. A gap against the monotonic clock
    // beyond clock_change_bar_ms means it did.
    if (std::fabs(record.shown_ms - monotonic_ms) <= clock_change_bar_ms) {
        return;
    }
    marks.push_back({test_name(test), "clock-changed",
                     "the local clock measured " + std::to_string(record.shown_ms) +
                         " ms but the monotonic clock " + fixed_text(monotonic_ms, 3) +
                         " ms: the clock was changed during the test (daylight saving or a time "
                         "sync), so the shown figure is wrong"});
}

void power_saving(const RunRecord& record, std::vector<Mark>& marks) {
    if (record.power_saving.empty()) {
        return;
    }
    // Power saving slows every test, but the mark is attached to the processor test.
    marks.push_back(
        {test_name(TimedTest::cpu), "power-saving",
         record.power_saving + " was in force, which keeps the processor slower than it can be"});
}

void vsync_capped(const ReportInput& input, std::vector<Mark>& marks) {
    const double refresh = input.system->refresh_hz;
    const double fps = input.results.gfx_fps;
    // No mark is given when the refresh rate is unknown (zero or less), when the frame rate is
    // below vsync_min_fps, or when it is further from the refresh rate than vsync_share of it.
    if (refresh <= 0 || fps < vsync_min_fps || std::fabs(fps - refresh) > vsync_share * refresh) {
        return;
    }
    marks.push_back({"graphics", "vsync-capped",
                     "the average of " + std::to_string(input.results.gfx_fps) +
                         " frames per second is within 2 % of the display's refresh rate of " +
                         fixed_text(refresh, 2) +
                         " Hz: the frames may wait for the display, and the graphics card may be "
                         "faster than this figure"});
}

void several_gpus(const ReportInput& input, std::vector<Mark>& marks) {
    const std::vector<std::string>& adapters = input.system->display_adapters;
    if (adapters.size() < 2) {
        return;
    }
    std::string names;
    for (const std::string& name : adapters) {
        // Names are joined by "; ", with no separator before the first.
        names += (names.empty() ? "" : "; ") + name;
    }
    marks.push_back({"graphics", "several-gpus",
                     "the machine has " + std::to_string(adapters.size()) + " display adapters (" +
                         names + "); the display figures are those of the one that drew, \"" +
                         input.gl.renderer + "\""});
}

}  // namespace

bool others_above(const LoadSample& before, const LoadSample& after, int64_t interval_us,
                  double bar, double& share) {
    if (!before.valid || !after.valid || interval_us <= 0) {
        return false;
    }
    // Others' time is the growth of busy time minus the growth of this process's own time.
    const double interval_ms = static_cast<double>(interval_us) / 1000.0;
    const double others_ms = (after.busy_ms - before.busy_ms) - (after.own_ms - before.own_ms);
    // share is written whenever both samples are valid, even when the result is false.
    share = others_ms / interval_ms;
    // The counters are coarse: a short interval could not show a tenth of a
    // processor beyond their resolution, and is not marked for it.
    const double slack_ms = std::max(before.resolution_ms, after.resolution_ms);
    // Example: an interval of 2000 ms, with busy time up 1500 ms and own time up 1000 ms, leaves
    // 500 ms, a share of 0.25. With a bar of 0.1 and a 15.6 ms resolution the threshold is 215.6
    // ms, so the test is marked.
    return others_ms > bar * interval_ms + slack_ms;
}

bool busy_at_start(const RunRecord& record, Mark& mark) {
    const StartLoad& load = record.start_load;
    double share = 0;
    // If no sample was taken at start there is no mark; that does not mean the machine was quiet.
    if (!load.taken ||
        !others_above(load.before, load.after, load.interval_us, busy_at_start_bar, share)) {
        return false;
    }
    mark = {"all", "busy-at-start",
            "other processes used " + fixed_text(share, 2) +
                " of a processor in the second before the first test (more than " +
                fixed_text(busy_at_start_bar, 1) +
                "): the machine was not quiet, so every figure of this run may be lower than it "
                "alone would give"};
    return true;
}

bool is_software_renderer(std::string_view renderer) {
    // Matching is on lowercase substrings, so a renderer string containing one of these names, in
    // any case and with any version text around it, counts as software.
    const std::string name = lowercase(renderer);
    const char* software[] = {"llvmpipe",
                              "softpipe",
                              "swrast",
                              "swiftshader",
                              "gdi generic",
                              "software rasterizer",
                              "microsoft basic render",
                              "mesa offscreen",
                              "mesa x11"};
    return std::any_of(std::begin(software), std::end(software),
                       [&](const char* s) { return name.find(s) != std::string::npos; });
}

std::vector<Mark> collect_marks(const ReportInput& input) {
    std::vector<Mark> marks;
    const RunRecord& record = *input.record;
    // The index walks the TimedTest values in order, so record.tests must be laid out in that same
    // order.
    for (size_t i = 0; i < all_test_count; ++i) {
        const TimedTest test = static_cast<TimedTest>(i);
        const TestRecord& tested = record.tests[i];
        if (!tested.measured) {
            continue;
        }
        background_load(tested, test, marks);
        clock_changed(tested, test, marks);
        // This check runs only when free memory was recorded. The comparison is strict, so a file
        // exactly the size of free memory is not marked.
        if (test == TimedTest::disk_read && record.available_known &&
            record.plan.disk_file_bytes < record.available_before_disk_read) {
            marks.push_back({test_name(test), "page-cache",
                             "the " + size_text(record.plan.disk_file_bytes) +
                                 " test file fits in the " +
                                 size_text(record.available_before_disk_read) +
                                 " of memory that was free, so the disk figures measure the "
                                 "file cache more than the disk (--direct-disk adds tests that "
                                 "bypass the cache)"});
        }
    }
    if (input.direct.tried && !input.direct.available) {
        marks.push_back(
            {test_name(TimedTest::disk_write_direct), "direct-io-unavailable",
             std::string(input.direct.reason) + "; the direct disk tests were not timed"});
    }
    power_saving(record, marks);
    // Without a display, only the skipped mark is given. The renderer, vsync and adapter checks
    // all need a measured graphics test.
    if (!input.graphics_measured) {
        marks.push_back({"graphics", "skipped",
                         "no display: the graphics test was not run, so the frame rate, the "
                         "display score and the total are left out"});
    } else if (is_software_renderer(input.gl.renderer)) {
        marks.push_back({"graphics", "software-renderer",
                         "the GL renderer \"" + input.gl.renderer +
                             "\" draws in software, so the display score measures the "
                             "processor, not a graphics card"});
    }
    // busy_at_start fills in the mark only when it returns true.
    if (Mark busy; busy_at_start(record, busy)) {
        marks.push_back(busy);
    }
    if (input.graphics_measured) {
        vsync_capped(input, marks);
        several_gpus(input, marks);
    }
    if (record.battery_samples > 0) {
        marks.push_back({"all", "on-battery",
                         "the machine ran on battery at " + std::to_string(record.battery_samples) +
                             " of " + std::to_string(record.power_samples) +
                             " readings around the tests, where it may hold back the processor, "
                             "the disk and the graphics"});
    }
    // Windows in the root partition of its own hypervisor runs on the
    // machine itself.
    const bool root = input.system->root_partition_known && input.system->root_partition;
    // A hypervisor with the root partition unknown still gives the mark; only a root partition
    // known to be one waives it.
    if (input.system->hypervisor && !root) {
        const std::string& vendor = input.system->hypervisor_vendor;
        marks.push_back({"all", "virtual-machine",
                         "a hypervisor is present (CPUID" +
                             (vendor.empty() ? std::string() : ": " + vendor) +
                             "), so every figure depends on the host and its other guests"});
    }
    return marks;
}
