/*
 * Writes a completed run as one JSON document through JsonWriter, and exposes the program, system,
 * marks and rate pieces so that other documents can write the same sections. report_json writes
 * its top-level keys in a fixed order: format, report id, program, system, the timed tests, the
 * extra tests, frames, scores and marks. A value that was not measured or is not known is written
 * as null rather than left out, so each of these keys appears in every report.
 */
#include "report/report.h"

#include "report/json.h"
#include "report/rates.h"
#include "report/text.h"

namespace {

constexpr const char* score_keys[score_count] = {"cpu", "memory", "disk", "display", "total"};

// Microseconds as milliseconds with three decimals, exactly.
std::string milliseconds_text(int64_t us) {
    // Splits the value into whole milliseconds and leftover microseconds: 12345 us gives 12 and
    // 345, and 12045 gives 12 and 45.
    const int64_t whole = us / 1000;
    const int64_t rest = us % 1000;
    std::string text = std::to_string(whole) + ".";
    // Zero padding keeps three digits after the point: a rest of 7 becomes 007 and 45 becomes 045,
    // so 12045 us is written as 12.045.
    if (rest < 100) {
        text += rest < 10 ? "00" : "0";
    }
    return text + std::to_string(rest);
}

}  // namespace

void write_report_program(JsonWriter& json, const ReportInput& input, std::string_view ended) {
    json.key("program");
    json.begin_object();
    json.key("name");
    json.string("quickbench");
    json.key("version");
    json.string(program_version());
    json.key("build");
    json.string(program_build());
    json.key("started");
    json.string_or_null(input.record->started);
    json.key("ended");
    json.string_or_null(ended);
    json.end_object();
}

void write_report_system(JsonWriter& json, const ReportInput& input) {
    const SystemFacts& system = *input.system;
    json.key("system");
    json.begin_object();
    json.key("machine_id");
    json.string_or_null(system.machine_id);
    json.key("hardware_id");
    json.string_or_null(system.hardware_id);
    json.key("label");
    json.string_or_null(system.label);
    json.key("cpu_model");
    json.string_or_null(system.cpu_model);
    json.key("logical_processors");
    json.number(system.logical_processors);
    json.key("processors_used");
    json.number(input.record->cpu_workers);
    json.key("memory_bytes");
    json.number(system.memory_bytes);
    json.key("os");
    json.string_or_null(system.os);
    json.key("os_version");
    json.string_or_null(system.os_version);
    json.key("hypervisor");
    json.boolean(system.hypervisor);
    json.key("root_partition");
    // An unknown answer is null, which keeps it apart from false.
    if (system.root_partition_known) {
        json.boolean(system.root_partition);
    } else {
        json.null();
    }
    json.key("display_adapters");
    // A known list with no adapters gives an empty array, not null.
    if (system.display_adapters_known) {
        json.begin_array();
        for (const std::string& name : system.display_adapters) {
            json.string(name);
        }
        json.end_array();
    } else {
        json.null();
    }
    json.key("display_refresh_hz");
    // A refresh rate of zero or less counts as unknown; a known rate is written with two decimals.
    if (system.refresh_hz > 0) {
        json.number_text(fixed_text(system.refresh_hz, 2));
    } else {
        json.null();
    }
    json.key("gl");
    // Without a graphics run all three GL facts collapse into one null.
    if (input.graphics_measured) {
        json.begin_object();
        json.key("vendor");
        json.string_or_null(input.gl.vendor);
        json.key("renderer");
        json.string_or_null(input.gl.renderer);
        json.key("version");
        json.string_or_null(input.gl.version);
        json.end_object();
    } else {
        json.null();
    }
    json.end_object();
}

bool rate_text(const RunRecord& record, TimedTest test, std::string& text) {
    const TestRecord& tested = record.tests[static_cast<size_t>(test)];
    // From the very microseconds the report writes, so the rate follows from
    // the figure a reader sees.
    double rate = 0;
    // An unmeasured test, or one whose interval was zero or negative, has no rate text, and its
    // report key is null.
    if (!tested.measured ||
        !test_rate(test, record.plan, record.cpu_workers, tested.monotonic_us, rate)) {
        return false;
    }
    // Three decimals; the series reads this same text back as the run's rate, so both documents
    // show one figure.
    text = fixed_text(rate, 3);
    return true;
}

void write_report_marks(JsonWriter& json, const std::vector<Mark>& marks, int run) {
    for (const Mark& mark : marks) {
        json.begin_object();
        // A negative run leaves the key out, as a single report does; 0 writes null, for marks of
        // a series as a whole; 1 and up number the runs.
        if (run >= 0) {
            json.key("run");
            if (run > 0) {
                json.number(static_cast<uint64_t>(run));
            } else {
                json.null();
            }
        }
        json.key("test");
        json.string(mark.test);
        json.key("kind");
        json.string(mark.kind);
        json.key("reason");
        json.string(mark.reason);
        json.end_object();
    }
}

namespace {

// The tests from `first` to before `last`, under `key`.
void write_tests(JsonWriter& json, const ReportInput& input, const char* key, size_t first,
                 size_t last) {
    const RunRecord& record = *input.record;
    json.key(key);
    json.begin_array();
    // The same index serves the record's tests and test_name, so the bounds must follow the
    // TimedTest order.
    for (size_t i = first; i < last; ++i) {
        const TimedTest test = static_cast<TimedTest>(i);
        const TestRecord& tested = record.tests[i];
        json.begin_object();
        json.key("name");
        json.string(test_name(test));
        json.key("ms");
        // An unmeasured test still gets its name and unit, with null in place of both times and
        // the rate.
        if (tested.measured) {
            json.number(tested.shown_ms);
        } else {
            json.null();
        }
        json.key("monotonic_ms");
        if (tested.measured) {
            json.number_text(milliseconds_text(tested.monotonic_us));
        } else {
            json.null();
        }
        json.key("rate");
        if (std::string rate; rate_text(record, test, rate)) {
            json.number_text(rate);
        } else {
            json.null();
        }
        json.key("unit");
        json.string(rate_unit(test));
        json.end_object();
    }
    json.end_array();
}

void write_frames(JsonWriter& json, const ReportInput& input) {
    json.key("fps_per_second");
    if (input.graphics_measured) {
        json.begin_array(true);
        // All report_fps_seconds entries are written, however long the graphics test ran.
        for (uint32_t frames : input.fps_per_second) {
            json.number(frames);
        }
        json.end_array();
    } else {
        json.null();
    }
    json.key("fps");
    if (input.graphics_measured) {
        // The average frame rate from the run's results, null without a graphics run.
        json.number(input.results.gfx_fps);
    } else {
        json.null();
    }
}

void write_scores(JsonWriter& json, const ReportInput& input) {
    json.key("scores");
    json.begin_object();
    // The keys follow ScoreSlot's order, so score_keys and the scores array must stay in step.
    for (size_t i = 0; i < score_count; ++i) {
        json.key(score_keys[i]);
        json.string_or_null(input.scores[i]);
    }
    json.end_object();
}

}  // namespace

std::string report_json(const ReportInput& input, const std::vector<Mark>& marks) {
    JsonWriter json;
    json.begin_object();
    json.key("format");
    json.string(report_format);
    json.key("report_id");
    json.string_or_null(input.record->report_id);
    write_report_program(json, input, input.ended);
    write_report_system(json, input);
    // Indices below timed_test_count are the tests every run times.
    write_tests(json, input, "tests", 0, timed_test_count);
    // Listed when asked for, timed or not; an empty list when not.
    write_tests(json, input, "extra_tests", timed_test_count,
                input.direct.tried ? all_test_count : timed_test_count);
    write_frames(json, input);
    write_scores(json, input);
    json.key("marks");
    json.begin_array();
    // A run of -1 keeps the run key out of a single report's marks.
    write_report_marks(json, marks, -1);
    json.end_array();
    json.end_object();
    // The document ends with a line break.
    json.text += '\n';
    return json.text;
}
