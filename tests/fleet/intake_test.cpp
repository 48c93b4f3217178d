// What an upload becomes before the store sees it: the statuses of bad and
// implausible documents, the machine's key, the run's time in UTC, and the
// rows a document gives.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fleet/intake.h"
#include "fleet_documents.h"

namespace {

using Json = nlohmann::json;
using std::chrono::system_clock;

// This is the one arrival every take_in here is given; a run time that cannot be read, or that
// lies more than a day after it, is stored as this instant.
const system_clock::time_point received = system_clock::from_time_t(1796000000);  // 2026-11-30

// Holds take_in's status (0 when accepted, 400 for the reader's own refusals, 422 for a readable
// but implausible document), the intake it filled and its error line.
struct Taken {
    int status;
    Intake intake;
    std::string error;
};

// Takes the text as arriving at received, always with the same third argument, office.
Taken take(const std::string& text) {
    Taken taken;
    taken.status = take_in(text, received, "office", taken.intake, taken.error);
    return taken;
}

// One change made to a copy of the single-report fixture, and what take_in must answer; an empty
// message matches any error line, because find of an empty string returns 0.
struct Case {
    const char* label;
    std::function<void(Json&)> change;  // on the single report
    int status;
    const char* message;  // a part of the line
};

TEST(Intake, EachFaultHasItsStatusAndALineNamingIt) {
    const Json report = fixture_json("office-a.json");
    // The line between 400 and 422 runs through the rate: the reader refuses a negative rate or a
    // string, the plausibility checks refuse 0 or anything from 1e+06 of its unit upward, and a
    // null rate passes.
    const Case cases[] = {
        {"a real report", [](Json&) {}, 0, ""},
        {"a rate too short to time", [](Json& d) { d["tests"][0]["rate"] = nullptr; }, 0, ""},
        {"a rate of 0", [](Json& d) { d["tests"][1]["rate"] = 0; }, 422,
         "tests[1].rate is 0, not above 0"},
        {"an absurd rate", [](Json& d) { d["tests"][0]["rate"] = 5e9; }, 422,
         "tests[0].rate is 5e+09 MFLOPS, not below 1e+06 MFLOPS"},
        {"an absurd rate in another unit", [](Json& d) { d["tests"][2]["rate"] = 2e6; }, 422,
         "tests[2].rate is 2e+06 MB/s, not below 1e+06 MB/s"},
        {"a unit no run writes", [](Json& d) { d["tests"][2]["unit"] = "furlongs/s"; }, 422,
         "tests[2].unit \"furlongs/s\" is not a unit this collector knows"},
        {"an absurd direct disk rate",
         [](Json& d) {
             // extra_tests is replaced by a one-element array, so the direct disk test sits at
             // index 0 of the line.
             d["extra_tests"] = Json::array({{{"name", "disk_write_direct"},
                                              {"ms", 100},
                                              {"monotonic_ms", 100.0},
                                              {"rate", 5e6},
                                              {"unit", "MB/s"}}});
         },
         422, "extra_tests[0].rate is 5e+06 MB/s, not below 1e+06 MB/s"},
        {"an absurd frame rate", [](Json& d) { d["fps"] = 1e7; }, 422, "fps is 1e+07 frames"},
        {"an absurd second of frames", [](Json& d) { d["fps_per_second"][29] = 1e7; }, 422,
         "fps_per_second[29] is 1e+07"},
        {"a run of 65 tests",
         [](Json& d) {
             // 62 copies of tests[0] join extra_tests; with the fixture's own tests they make the
             // 65 the expected line names, one past 64. Each copy gets its own name, cpu_0 to
             // cpu_61.
             for (int i = 0; i < 62; ++i) {
                 Json test = d["tests"][0];
                 test["name"] = "cpu_" + std::to_string(i);
                 d["extra_tests"].push_back(test);
             }
         },
         422, "tests and extra_tests hold 65 tests, more than the 64 a run has"},
        // The reader's own refusals: the same lines as quickbench-results.
        {"a negative rate", [](Json& d) { d["tests"][0]["rate"] = -5; }, 400,
         "tests[0].rate is negative"},
        {"a rate that is a string", [](Json& d) { d["tests"][0]["rate"] = "fast"; }, 400,
         "tests[0].rate is a string, not a number"},
        {"a wrong format", [](Json& d) { d["format"] = "quickbench-report/9"; }, 400,
         "format \"quickbench-report/9\" is not one this program reads"},
    };
    for (const Case& c : cases) {
        Json changed = report;
        c.change(changed);
        const Taken taken = take(changed.dump(1));
        EXPECT_EQ(taken.status, c.status) << c.label << ": " << taken.error;
        EXPECT_NE(taken.error.find(c.message), std::string::npos) << c.label << ": " << taken.error;
    }
    // Texts that are no document at all, and a series with one run broken.
    Json series = fixture_json("office-a-series.json");
    // A rate of 1e+300 in the series' second run: the error line puts the run's index ahead of the
    // field's path.
    series["runs"][1]["tests"][0]["rate"] = 1e300;
    // Three texts refused as unreadable: one cut off inside an object, 10000 open brackets nested
    // far past the 16 levels allowed, and a number that overflows a double.
    const std::pair<std::string, std::string> texts[] = {
        {"{\"format\": ", "truncated"},
        {std::string(10000, '[') + std::string(10000, ']'), "nested deeper than 16 levels"},
        {"{\"format\": \"quickbench-report/1\", \"tests\": [{\"rate\": 1e999}]}",
         "a number beyond the range of a double"},
    };
    for (const auto& [text, message] : texts) {
        const Taken taken = take(text);
        EXPECT_EQ(taken.status, 400) << message;
        EXPECT_NE(taken.error.find(message), std::string::npos) << taken.error;
    }
    const Taken broken = take(series.dump());
    EXPECT_EQ(broken.status, 422);
    EXPECT_EQ(broken.error, "runs[1].tests[0].rate is 1e+300 MFLOPS, not below 1e+06 MFLOPS");
}

TEST(Intake, TheMachineIsItsMachineIdElseItsHardwareIdElseWhatItIsMadeOf) {
    const std::string machine_id(32, 'a');
    const std::string hardware_id(32, 'b');
    Json report = fixture_json("office-a.json");
    report["system"]["machine_id"] = machine_id;
    report["system"]["hardware_id"] = hardware_id;
    Taken taken = take(report.dump());
    EXPECT_EQ(taken.intake.machine.key, machine_id);
    EXPECT_EQ(taken.intake.machine.hardware_key, hardware_id);

    // A null machine_id is passed over, and the key becomes hardware_id.
    report["system"]["machine_id"] = nullptr;
    taken = take(report.dump());
    EXPECT_EQ(taken.intake.machine.key, hardware_id);

    // Older documents: a digest of the parts and the system, the same for
    // every run of the machine and another for other hardware, whatever
    // the system's version or the GL driver.
    report["system"].erase("machine_id");
    report["system"].erase("hardware_id");
    // With neither id, the key is derived from the document as 32 lowercase hexadecimal
    // characters.
    const std::string key = take(report.dump()).intake.machine.key;
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The operating system's version and the GL version stay out of that derivation, so an update
    // keeps the machine's key.
    Json updated = report;
    updated["system"]["os_version"] = "Linux 6.12.0";
    updated["system"]["gl"]["version"] = "4.6 Mesa 24.0";
    EXPECT_EQ(take(updated.dump()).intake.machine.key, key);
    // The CPU model, memory size, processor count and operating system each go into it, so a
    // change to any one of them gives another key.
    for (const auto& [field, value] : {std::pair<const char*, Json>{"cpu_model", "Other CPU"},
                                       {"memory_bytes", 17179869184ull},
                                       {"logical_processors", 8},
                                       {"os", "Windows"}}) {
        Json other = report;
        other["system"][field] = value;
        EXPECT_NE(take(other.dump()).intake.machine.key, key) << field;
    }
}

TEST(Intake, TheIdIsTheDocumentsOwnElseTheDigestOfItsBytes) {
    Json report = fixture_json("office-a.json");
    const std::string text = report.dump();
    Taken taken = take(text);
    // With no report_id, the id is the intake's sha256 text, and the body is kept byte for byte as
    // it came.
    EXPECT_EQ(taken.intake.id, taken.intake.sha256);
    EXPECT_EQ(taken.intake.body, text);

    report["report_id"] = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    // A report_id written in capitals is stored in lowercase.
    EXPECT_EQ(take(report.dump()).intake.id, "0f8fad5b-d9cb-469f-a165-70867728950e");

    Json series = fixture_json("office-a-series.json");
    series["series_id"] = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
    taken = take(series.dump());
    // A series is known by its series_id and gives one row per run, three here.
    EXPECT_EQ(taken.intake.id, "7c9e6679-7425-40de-944b-e07fc1f90ae7");
    ASSERT_EQ(taken.intake.runs.size(), 3u);
    // The series' own unsteady mark is on every run's memory_read figure.
    for (const RunRow& run : taken.intake.runs) {
        ASSERT_EQ(run.figures.size(), 3u);
        // The marks are a text that may hold several, so the check uses find rather than equality.
        EXPECT_NE(run.figures[1].marks.find("unsteady"), std::string::npos);
    }
}

// Offsets are taken off: 09:00 at +08:00 is 01:00 UTC, and 23:30 at -05:30 is 05:00 UTC the next
// day; fractions keep three digits, so .25 becomes .250.
TEST(Intake, RunTimesAreUtcAndNeverLaterThanADayAfterArrival) {
    const struct {
        const char* started;
        const char* stored;
    } cases[] = {
        {"2026-11-29T09:00:00+08:00", "2026-11-29T01:00:00.000Z"},
        {"2026-11-28T23:30:00-05:30", "2026-11-29T05:00:00.000Z"},
        {"2026-11-29T01:00:00.25Z", "2026-11-29T01:00:00.250Z"},
        // Unreadable, or a PC's clock far ahead: the arrival stands for it.
        {"", "2026-11-30T00:53:20.000Z"},
        {"29.11.2026 09:00", "2026-11-30T00:53:20.000Z"},
        {"2026-02-30T09:00:00Z", "2026-11-30T00:53:20.000Z"},
        {"2027-01-01T00:00:00Z", "2026-11-30T00:53:20.000Z"},
    };
    // All the fallback cases expect this text, which is the arrival in the same format.
    EXPECT_EQ(store_time_text(received), "2026-11-30T00:53:20.000Z");
    for (const auto& c : cases) {
        EXPECT_EQ(run_time_text(c.started, received), c.stored) << c.started;
    }
}

}  // namespace
