// The report of a run, taken by the program's own layer around the recording
// fake of the main window, with a scripted stopwatch clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>

#include "app/app.h"
#include "app/program.h"
#include "app/scores.h"
#include "app/series_run.h"
#include "calendar_record.h"
#include "fake_load.h"
#include "fake_window_ops.h"
#include "gfx/gfx.h"
#include "json_document.h"
#include "report/facts.h"
#include "report/identity.h"
#include "report/series.h"
#include "report/text.h"
#include "scripted_clock.h"
#include "small_plan.h"
#include "temp_directory.h"

namespace {

// Fixed, so that processors_used comes out as 2 whatever the machine has.
unsigned two_processors() {
    return 2;
}

// run true selects the unattended mode; the report always goes to run.json in the current
// directory.
ProgramOptions report_to_file(bool run = false) {
    ProgramOptions options;
    options.run = run;
    options.report_path = "run.json";
    return options;
}

// Written by the fake graphics thread and read by the run through frame_rate_result; SetUp sets it
// back to 0 before each test.
uint32_t fake_frame_rate = 0;

// Leaves what the graphics test leaves: 30 counts, their average and the
// strings of its context.
void fake_graphics_thread(void*) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 30; ++i) {
        // The counts cycle 7, 8, 9, so the 30 of them sum to 240 and the average is 240 / 30 = 8,
        // the fps that the report checks expect.
        gfx.frames_per_tick[i] = 7 + i % 3;
        sum += gfx.frames_per_tick[i];
    }
    fake_frame_rate = sum / 30;
    std::strcpy(gfx.gl_strings.vendor, "Mesa");
    std::strcpy(gfx.gl_strings.renderer, "llvmpipe (LLVM 15.0.6, 256 bits)");
    std::strcpy(gfx.gl_strings.version, "4.5 (Compatibility Profile) Mesa 22.3.6");
}

// Durations of the tests on the stopwatch's clock; the one at `jump_at`, if
// any, lasts an hour longer.
template <size_t tests>
void script_run(const uint32_t (&ms)[tests], size_t jump_at = SIZE_MAX) {
    // Each test gets a start reading at minute test + 1 and an end reading ms[test] later. 250 ms
    // becomes 0 s and 250 ms. At jump_at the end reading is also an hour later, so 40 ms becomes 3
    // 600 040.
    std::vector<CalendarTime> readings;
    for (size_t test = 0; test < tests; ++test) {
        const int minute = static_cast<int>(test) + 1;
        const int hour = test == jump_at ? 10 : 9;
        readings.push_back(at(2026, 12, 12, 9, minute, 0, 0));
        readings.push_back(at(2026, 12, 12, hour, minute, static_cast<int>(ms[test] / 1000),
                              static_cast<int>(ms[test] % 1000)));
    }
    scripted_clock::script(readings);
}

// One duration per test, in report order, cpu first.
const uint32_t short_tests[7] = {250, 30, 40, 50, 60, 70, 80};

std::string file_contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ReportOfARun : public ::testing::Test {
  protected:
    void SetUp() override {
        // Resets every piece of global state a run touches: window events, the load check, stored
        // results, the frame rate and the graphics buffers.
        fake_window::reset();
        fake_start_check(quiet_load);
        run_results = RunResults{};
        fake_frame_rate = 0;
        reset_graphics();
        // The results window's texts, as it computes them when it opens.
        fake_window::on_results_window([this] {
            const Scores scores = compute_scores(run_results);
            shown_scores.clear();
            for (const ScoreField& field : score_fields) {
                char16_t text[score_text_capacity];
                format_score(text, scores.*field.score);
                shown_scores.push_back(to_utf8(text));
            }
        });
    }

    // One small run through the program's layer, as set up for the options.
    void run(ProgramOptions options, bool graphics_measured) {
        // set_up_program comes first so that run_services holds the program's services; the copy
        // then gets the fixed processor count and the scripted clock. Only when graphics_measured
        // is set do the fake thread and its frame rate replace the graphics services.
        set_up_program(options, window_ops(), graphics_measured);
        RunServices services = run_services;
        services.processor_count = two_processors;
        services.read_clock = scripted_clock::read;
        if (graphics_measured) {
            services.graphics_thread = fake_graphics_thread;
            services.frame_rate_result = &fake_frame_rate;
        }
        run_benchmark(small_plan, services);
    }

    // The report written to run.json, or to `file`, parsed.
    Json report(const std::filesystem::path& file = "run.json") {
        return parsed_json(file_contents(file));
    }

    static bool has_mark(const Json& json, const std::string& test, const std::string& kind) {
        // True when any mark matches both the test name and the kind.
        const Json& marks = json.at("marks");
        return std::any_of(marks.begin(), marks.end(), [&](const Json& m) {
            return m.at("test") == test && m.at("kind") == kind;
        });
    }

    TempDirectory temp;
    std::vector<std::string> shown_scores;
};

TEST_F(ReportOfARun, HoldsEveryFieldWithTheShownScoresAndRatesThatFollowFromTheTimes) {
    script_run(short_tests);
    run(report_to_file(), true);
    // The last recorded event shows the start button again, after the results window.
    ASSERT_EQ(fake_window::events().back(),
              fake_window::event(WindowEvent::start_button_shown, true))
        << "the run went on to the results window and back to idle";
    Json json = report();

    // keys_of keeps the report's own order, so this also fixes the order of the top-level fields.
    EXPECT_EQ(keys_of(json), (std::vector<std::string>{"format", "report_id", "program", "system",
                                                       "tests", "extra_tests", "fps_per_second",
                                                       "fps", "scores", "marks"}));
    EXPECT_EQ(json["format"], "quickbench-report/1");

    Json& program = json["program"];
    EXPECT_EQ(program["version"], program_version());
    EXPECT_EQ(program["build"], program_build());
    // Date and time with a numeric UTC offset and no fractional seconds.
    const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)");
    for (const char* key : {"started", "ended"}) {
        EXPECT_TRUE(std::regex_match(program[key].get<std::string>(), iso)) << program[key];
    }

    Json& system = json["system"];
    EXPECT_EQ(keys_of(system),
              (std::vector<std::string>{"machine_id", "hardware_id", "label", "cpu_model",
                                        "logical_processors", "processors_used", "memory_bytes",
                                        "os", "os_version", "hypervisor", "root_partition",
                                        "display_adapters", "display_refresh_hz", "gl"}));
    // This value comes from two_processors.
    EXPECT_EQ(system["processors_used"], 2);
    EXPECT_GE(system["logical_processors"].get<double>(), 1);
    EXPECT_GT(system["memory_bytes"].get<double>(), 0);
    EXPECT_TRUE(system["os"].is_string());
    const SystemFacts facts = read_system_facts();
    // The report must echo the system's own reading: the partition when known, null otherwise.
    if (facts.root_partition_known) {
        EXPECT_EQ(system["root_partition"], facts.root_partition);
    } else {
        EXPECT_TRUE(system["root_partition"].is_null());
    }
    EXPECT_EQ(system["gl"]["vendor"], "Mesa");
    EXPECT_EQ(system["gl"]["renderer"], "llvmpipe (LLVM 15.0.6, 256 bits)");
    EXPECT_EQ(system["gl"]["version"], "4.5 (Compatibility Profile) Mesa 22.3.6");

    // The work of each test under the small plan, in the unit's own terms.
    const RunPlan& p = small_plan;
    // Work per test in the rate's unit. The cpu test counts 2 × 96 operations per iteration, the
    // memory tests one block per fill or pass, the random tests one access per draw, and the disk
    // tests the file's bytes.
    const struct {
        const char* name;
        double work;
        const char* unit;
    } expected_tests[] = {
        {"cpu", 2.0 * p.cpu_iterations * 96 / 1e6, "MFLOPS"},
        {"memory_write", 1.0 * p.memory_fills * p.memory_block_bytes / 1e9, "GB/s"},
        {"memory_read", 1.0 * p.memory_read_passes * p.memory_block_bytes / 1e9, "GB/s"},
        {"memory_random_write", 1.0 * p.random_passes * p.random_iterations / 1e6, "M accesses/s"},
        {"memory_random_read", 1.0 * p.random_passes * p.random_iterations / 1e6, "M accesses/s"},
        {"disk_write", p.disk_file_bytes / 1e6, "MB/s"},
        {"disk_read", p.disk_file_bytes / 1e6, "MB/s"},
    };
    Json& tests = json["tests"];
    ASSERT_EQ(tests.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        Json& t = tests[i];
        SCOPED_TRACE(expected_tests[i].name);
        EXPECT_EQ(keys_of(t),
                  (std::vector<std::string>{"name", "ms", "monotonic_ms", "rate", "unit"}));
        EXPECT_EQ(t["name"], expected_tests[i].name);
        EXPECT_EQ(t["ms"], short_tests[i]);
        EXPECT_EQ(t["unit"], expected_tests[i].unit);
        ASSERT_TRUE(t["monotonic_ms"].is_number());
        // The rate divides by the monotonic duration, not by the scripted ms, so a test whose
        // monotonic time is zero must report null instead of a rate.
        const double seconds = t["monotonic_ms"].get<double>() / 1000;
        if (seconds > 0) {
            EXPECT_NEAR(t["rate"].get<double>(), expected_tests[i].work / seconds, 0.0006);
        } else {
            EXPECT_TRUE(t["rate"].is_null()) << "no rate from no time";
        }
    }

    EXPECT_TRUE(json["extra_tests"].is_array());
    EXPECT_TRUE(json["extra_tests"].empty()) << "not asked for";

    ASSERT_EQ(json["fps_per_second"].size(), 30u);
    for (size_t i = 0; i < 30; ++i) {
        // Each entry must equal the count the fake graphics thread wrote.
        EXPECT_EQ(json["fps_per_second"][i], gfx.frames_per_tick[i]);
    }
    EXPECT_EQ(json["fps"], 8);

    // The callback ran and recorded five texts, one per score.
    ASSERT_EQ(shown_scores.size(), 5u);
    const char* keys[] = {"cpu", "memory", "disk", "display", "total"};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(json["scores"][keys[i]], shown_scores[i]) << keys[i];
    }
    // The fake thread's fps of 8 must give this display score.
    EXPECT_EQ(json["scores"]["display"], "8000.000000");

    for (Json& mark : json["marks"]) {
        EXPECT_EQ(keys_of(mark), (std::vector<std::string>{"test", "kind", "reason"}));
        EXPECT_FALSE(mark["reason"].get<std::string>().empty());
        // Every reason is a single, non-empty line.
        EXPECT_EQ(mark["reason"].get<std::string>().find('\n'), std::string::npos);
    }
    EXPECT_TRUE(has_mark(json, "graphics", "software-renderer"));
    EXPECT_TRUE(has_mark(json, "disk_read", "page-cache")) << "64 KiB fits in any free memory";
    // Expected exactly when the system reports a hypervisor and the process is not in the root
    // partition.
    EXPECT_EQ(has_mark(json, "all", "virtual-machine"), facts.hypervisor && !facts.root_partition);
    // With no jump in the script, none of these tests may carry a clock-changed mark.
    for (const char* name : {"cpu", "memory_write", "memory_read", "disk_read"}) {
        EXPECT_FALSE(has_mark(json, name, "clock-changed")) << name;
    }
    EXPECT_EQ(program_exit_code(), 0);
}

// Each run its own id; the machine and its hardware the same digests run
// after run, as the system's reading gives them; the label as given.
TEST_F(ReportOfARun, IdentifiesTheRunTheMachineAndTheLabel) {
    const SystemFacts facts = read_system_facts();
    std::vector<std::string> report_ids;
    for (const char* label : {"", "机房 A-12 <b>"}) {
        SCOPED_TRACE(label);
        // Calling SetUp again resets the global state between the two runs. The fixture's
        // temporary directory is kept, so the second run overwrites run.json.
        SetUp();
        script_run(short_tests);
        ProgramOptions options = report_to_file();
        options.label = label;
        run(options, false);
        Json json = report();
        ASSERT_TRUE(json["report_id"].is_string());
        report_ids.push_back(json["report_id"]);
        EXPECT_TRUE(is_uuid_text(report_ids.back()));
        // In UUID text the character at index 14 opens the third group, whose first digit is the
        // version.
        EXPECT_EQ(report_ids.back()[14], '4') << "version 4";
        Json& system = json["system"];
        ASSERT_TRUE(system["hardware_id"].is_string());
        // The facts were read once, before both runs, so this shows the same digest in each
        // report.
        EXPECT_EQ(system["hardware_id"], facts.hardware_id);
        EXPECT_TRUE(is_identity_digest(facts.hardware_id));
        // A root without /etc/machine-id has none to give.
        if (facts.machine_id.empty()) {
            EXPECT_TRUE(system["machine_id"].is_null());
        } else {
            EXPECT_EQ(system["machine_id"], facts.machine_id);
        }
        // An empty label is reported as null; any other label appears unchanged, markup and
        // non-ASCII characters included.
        if (label[0] == '\0') {
            EXPECT_TRUE(system["label"].is_null());
        } else {
            EXPECT_EQ(system["label"], label);
        }
    }
    // Two runs must give two different report ids.
    EXPECT_NE(report_ids[0], report_ids[1]);
}

TEST_F(ReportOfARun, ClockThatJumpsAnHourMarksThatTestAlone) {
    // The jump falls on index 2, the memory_read test, whose 40 ms becomes 3 600 040 ms on the
    // scripted clock.
    script_run(short_tests, 2);
    run(report_to_file(), true);
    Json json = report();
    EXPECT_EQ(json["tests"][2]["ms"], 3600040);
    // The monotonic duration stays below a second despite the hour in the wall-clock readings.
    EXPECT_LT(json["tests"][2]["monotonic_ms"].get<double>(), 1000);
    size_t clock_marks = 0;
    for (Json& mark : json["marks"]) {
        clock_marks += mark["kind"].get<std::string>() == "clock-changed" ? 1 : 0;
    }
    // Exactly one clock mark, and on that test.
    EXPECT_EQ(clock_marks, 1u);
    EXPECT_TRUE(has_mark(json, "memory_read", "clock-changed"));
}

TEST_F(ReportOfARun, WithoutADisplayTheGraphicsFiguresAreNullAndMarkedSkipped) {
    script_run(short_tests);
    // A figure already in run_results must not reach this run's report.
    run_results.gfx_fps = 55;  // an earlier run's figure is not this run's
    run(report_to_file(), false);
    Json json = report();
    EXPECT_TRUE(json["fps_per_second"].is_null());
    EXPECT_TRUE(json["fps"].is_null());
    EXPECT_TRUE(json["system"]["gl"].is_null());
    EXPECT_TRUE(json["scores"]["display"].is_null());
    // Without a display score the total is null too, while the cpu score still matches the
    // window's text.
    EXPECT_TRUE(json["scores"]["total"].is_null());
    EXPECT_EQ(json["scores"]["cpu"], shown_scores[0]);
    EXPECT_TRUE(has_mark(json, "graphics", "skipped"));
    EXPECT_FALSE(has_mark(json, "graphics", "software-renderer"));
}

// --direct-disk: two more tests after the graphics test in extra_tests, the
// seven as they were; or, where this file system keeps direct transfers from
// the disk, no figures and a mark that says why.
TEST_F(ReportOfARun, DirectDiskTestsFollowTheSevenOrAMarkSaysWhyNot) {
    // Nine durations: the seven tests, then 90 and 100 for the two direct-disk tests that follow
    // the graphics test.
    const uint32_t nine_tests[9] = {250, 30, 40, 50, 60, 70, 80, 90, 100};
    script_run(nine_tests);
    ProgramOptions options = report_to_file(true);
    options.direct_disk = true;
    run(options, true);
    ASSERT_EQ(program_exit_code(), 0);
    Json json = report();
    ASSERT_EQ(json["tests"].size(), 7u);
    EXPECT_EQ(json["tests"][6]["ms"], 80);
    EXPECT_EQ(json["fps"], 8);
    Json& extra = json["extra_tests"];
    ASSERT_EQ(extra.size(), 2u);
    // The mark on the write test decides which of the two expectations below applies to both extra
    // tests.
    const bool unavailable = has_mark(json, "disk_write_direct", "direct-io-unavailable");
    const char* names[] = {"disk_write_direct", "disk_read_direct"};
    const unsigned shown[] = {90, 100};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        Json& t = extra[i];
        EXPECT_EQ(keys_of(t),
                  (std::vector<std::string>{"name", "ms", "monotonic_ms", "rate", "unit"}));
        EXPECT_EQ(t["name"], names[i]);
        EXPECT_EQ(t["unit"], "MB/s");
        // When direct transfers are unavailable, ms and rate are null while name and unit stay.
        if (unavailable) {
            EXPECT_TRUE(t["ms"].is_null());
            EXPECT_TRUE(t["rate"].is_null());
        } else {
            EXPECT_EQ(t["ms"], shown[i]);
            EXPECT_TRUE(t["monotonic_ms"].is_number());
        }
    }
    // No file of this name may remain after the run.
    EXPECT_FALSE(std::filesystem::exists("redovidide")) << "nothing left behind";
}

// --run: the run ends the program instead of opening the results window;
// the exit code says whether it completed. A failed run writes no report.
TEST_F(ReportOfARun, UnattendedRunEndsWithTheRunAndItsExitCode) {
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failed run" : "complete run");
        TempDirectory each;
        fake_window::reset();
        if (fails) {
            // Only two readings, the end one a millisecond before the start; the run is expected
            // to fail.
            scripted_clock::script({at(2026, 12, 12, 9, 0, 0, 5), at(2026, 12, 12, 9, 0, 0, 4)});  // clock went back
        } else {
            script_run(short_tests);
        }
        run(report_to_file(true), true);

        const std::vector<WindowEvent> events = fake_window::events();
        // In unattended mode the results window never opens, messages go to standard error instead
        // of boxes, and the main window closes once.
        EXPECT_EQ(std::count(events.begin(), events.end(),
                             fake_window::event(WindowEvent::results_window)),
                  0);
        EXPECT_EQ(
            std::count_if(events.begin(), events.end(),
                          [](const WindowEvent& e) { return e.kind == WindowEvent::message_box; }),
            0)
            << "boxes go to standard error";
        EXPECT_EQ(std::count(events.begin(), events.end(),
                             fake_window::event(WindowEvent::main_window_closed)),
                  1);
        // The report file exists only after a complete run.
        EXPECT_EQ(std::filesystem::exists("run.json"), !fails);
        EXPECT_EQ(program_exit_code(), fails ? 1 : 0);
    }
}

std::vector<bool> awake_calls;
// Records each keep_awake call in order: true to hold, false to release.
void record_awake(bool held) {
    awake_calls.push_back(held);
}

// A small run, as the start command starts one, with the program's services.
void small_run(void*) {
    // The program's services with only the processor count fixed, and no scripted clock.
    RunServices services = run_services;
    services.processor_count = two_processors;
    run_benchmark(small_plan, services);
}

// A series holds the machine awake over its runs and the pauses between them,
// around each run's own hold.
TEST_F(ReportOfARun, SeriesHoldsTheMachineAwakeAroundItsRuns) {
    ProgramOptions options = report_to_file(true);
    options.repeat = 2;
    const RunLauncher plain = run_launcher;
    // Each run of the series is a small one; the original launcher is restored at the end.
    run_launcher = RunLauncher{start_detached_thread, small_run, nullptr};
    set_up_program(options, window_ops(), false);
    run_services.keep_awake = record_awake;
    awake_calls.clear();
    // No pause between runs, so the series finishes at once.
    series_pause = 0;

    // Calling the body directly runs the whole series synchronously, so awake_calls is complete
    // when it returns.
    run_launcher.body(run_launcher.argument);  // the whole series, on this thread

    // The first true and the last false are the series' own hold. Between them, each of the two
    // runs holds and releases.
    EXPECT_EQ(awake_calls, (std::vector<bool>{true, true, false, true, false, false}));
    EXPECT_EQ(program_exit_code(), 0);
    // Restores the globals changed above; EXPECT failures do not stop the test before this.
    series_pause = series_pause_ms;
    run_launcher = plain;
}

// A name outside the system's code page for names (on Windows the ANSI one):
// a Chinese folder and a Cyrillic file. The report appears under that very
// name, replacing the one there, and nothing else is left beside it.
TEST_F(ReportOfARun, IsWrittenUnderANameInChineseAndCyrillic) {
    namespace fs = std::filesystem;
    const fs::path folder(u8"报告");
    const fs::path file = folder / fs::path(u8"отчёт.json");
    ASSERT_TRUE(fs::create_directory(folder));
    // A file already stands where the report goes, so the test shows it is replaced.
    std::ofstream(file) << "an earlier report";
    ProgramOptions options = report_to_file();
    // The path is given as a UTF-8 narrow string.
    options.report_path = "报告/отчёт.json";
    script_run(short_tests);
    run(options, true);

    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        // The u8string's bytes are copied into a std::string so they compare with the UTF-8
        // literal below.
        const std::u8string name = entry.path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    // Only the report: no other file is left beside it.
    EXPECT_EQ(names, std::vector<std::string>{"отчёт.json"});
    EXPECT_EQ(report(file)["format"], "quickbench-report/1");
    EXPECT_EQ(program_exit_code(), 0);
}

}  // namespace
