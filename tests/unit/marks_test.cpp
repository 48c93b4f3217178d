// Each confidence mark from its cause, and its absence without it, on
// records made by hand.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "json_document.h"
#include "report/json.h"
#include "report/report.h"
#include "small_plan.h"

namespace {

// Both counters are valid, with a resolution of 20 ms.
LoadSample sample(double busy_ms, double own_ms) {
    return LoadSample{.valid = true, .busy_ms = busy_ms, .own_ms = own_ms, .resolution_ms = 20};
}

// A quiet run of the small plan: every test 100 ms on both clocks, nobody
// else busy, no display, a machine without hypervisor and little free memory.
struct Fixture {
    RunRecord record{};
    SystemFacts system{};
    ReportInput input{};

    Fixture() {
        record.plan = small_plan;
        record.cpu_workers = 2;
        for (TestRecord& test : record.tests) {
            test.measured = true;
            test.shown_ms = 100;
            test.monotonic_us = 100'000;
            test.load_before = sample(1000, 500);
            // Busy and own time each grow by 200 ms, so others used nothing during the test.
            test.load_after = sample(1200, 700);  // all of it this process's
        }
        record.available_known = true;
        // Free memory exactly equal to the file size gives no page-cache mark. Adding one byte
        // gives one.
        record.available_before_disk_read = small_plan.disk_file_bytes;
        input.record = &record;
        input.system = &system;
        input.graphics_measured = true;
        // A hardware renderer name, so no software mark arises by default.
        input.gl.renderer = "AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49)";
    }
    TestRecord& test(TimedTest t) { return record.tests[static_cast<size_t>(t)]; }
    // The quiet-machine check over one second in which others used `others_ms`.
    void start_load(double others_ms) {
        // Busy time grows by 300 + others_ms and own time by 300, so others used others_ms over
        // the one-second interval.
        record.start_load = {.taken = true,
                             .interval_us = 1'000'000,
                             .before = sample(1000, 500),
                             .after = sample(1000 + 300 + others_ms, 800)};
    }
    // Each mark becomes "kind test", in the order collect_marks returns them.
    std::vector<std::string> marks() {
        std::vector<std::string> found;
        for (const Mark& mark : collect_marks(input)) {
            found.push_back(mark.kind + " " + mark.test);
        }
        return found;
    }
};

using Marks = std::vector<std::string>;

TEST(Marks, EachFromItsCauseAndNoneWithoutIt) {
    struct Case {
        const char* name;
        void (*cause)(Fixture&);
        Marks expected;
    };
    // The load cases agree with a mark when others exceed a tenth of the test time plus the 20 ms
    // resolution. Fifty ms in a 100 ms test exceeds 10 + 20, 25 does not, and 3021 in 30 s just
    // exceeds 3000 + 20. The clock cases mark when the two clocks differ by more than one second,
    // modulo a day. Before the first test the cases agree with a bar of 0.2: 450 marks, while 200
    // and 215 (under 200 + 20) do not. The vsync cases mark 142 on 144 Hz (144 × 0.98 = 141.12)
    // but not 58 on 60 Hz. A skipped graphics test replaces every graphics mark with "skipped
    // graphics". The last case fixes the order: per-test marks in run order, then graphics, then
    // marks for all.
    const Case cases[] = {
        {"a quiet run on real hardware", [](Fixture&) {}, {}},
        {"software renderer",
         [](Fixture& f) { f.input.gl.renderer = "llvmpipe (LLVM 15.0.6, 256 bits)"; },
         {"software-renderer graphics"}},
        {"software renderer, but the graphics test was skipped",
         [](Fixture& f) {
             f.input.gl.renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
             f.input.graphics_measured = false;
         },
         {"skipped graphics"}},
        {"others used 0.5 of a processor in the memory read",
         [](Fixture& f) { f.test(TimedTest::memory_read).load_after.busy_ms += 50; },
         {"background-load memory_read"}},
        {"others used a tenth of a processor: not more than the bar",
         [](Fixture& f) { f.test(TimedTest::memory_read).load_after.busy_ms += 10; },
         {}},
        {"others busy beyond the bar but within the counters' resolution",
         [](Fixture& f) { f.test(TimedTest::cpu).load_after.busy_ms += 25; },
         {}},
        {"a long test with others just over the bar and the resolution",
         [](Fixture& f) {
             TestRecord& t = f.test(TimedTest::cpu);
             t.monotonic_us = 30'000'000;
             t.shown_ms = 30'000;
             t.load_after.busy_ms += 3021;
         },
         {"background-load cpu"}},
        {"this process's own other threads are not others",
         [](Fixture& f) {
             TestRecord& t = f.test(TimedTest::disk_write);
             t.load_after.busy_ms += 80;
             t.load_after.own_ms += 80;
         },
         {}},
        {"unreadable load counters",
         [](Fixture& f) {
             TestRecord& t = f.test(TimedTest::cpu);
             t.load_after.busy_ms += 500;
             t.load_after.valid = false;
         },
         {}},
        {"the clock jumped an hour in the disk write",
         [](Fixture& f) { f.test(TimedTest::disk_write).shown_ms = 3'600'100; },
         {"clock-changed disk_write"}},
        {"the clock went back an hour: the day wraps",
         [](Fixture& f) { f.test(TimedTest::cpu).shown_ms = 86'400'000 - 3'600'000 + 100; },
         {"clock-changed cpu"}},
        {"clocks a second apart: not more than the bar",
         [](Fixture& f) { f.test(TimedTest::memory_write).shown_ms = 1100; },
         {}},
        {"clocks just over a second apart",
         [](Fixture& f) { f.test(TimedTest::memory_write).shown_ms = 1101; },
         {"clock-changed memory_write"}},
        {"the file fits in the free memory",
         [](Fixture& f) { f.record.available_before_disk_read += 1; },
         {"page-cache disk_read"}},
        {"free memory unknown",
         [](Fixture& f) {
             f.record.available_before_disk_read += 1;
             f.record.available_known = false;
         },
         {}},
        {"hypervisor", [](Fixture& f) { f.system.hypervisor = true; }, {"virtual-machine all"}},
        {"Windows in the root partition of its own hypervisor: the machine itself",
         [](Fixture& f) {
             f.system.hypervisor = true;
             f.system.root_partition_known = true;
             f.system.root_partition = true;
         },
         {}},
        {"a guest of that hypervisor",
         [](Fixture& f) {
             f.system.hypervisor = true;
             f.system.root_partition_known = true;
         },
         {"virtual-machine all"}},
        {"others used 0.45 of a processor in the second before the first test",
         [](Fixture& f) { f.start_load(450); },
         {"busy-at-start all"}},
        {"others used 0.2 of a processor before the first test: not more than the bar",
         [](Fixture& f) { f.start_load(200); },
         {}},
        {"others over the bar before the first test, but within the counters' resolution",
         [](Fixture& f) { f.start_load(215); },
         {}},
        {"the quiet-machine check was not taken (a window without flags)",
         [](Fixture& f) {
             f.start_load(900);
             f.record.start_load.taken = false;
         },
         {}},
        {"direct transfers refused",
         [](Fixture& f) { f.input.direct = {.tried = true, .available = false, .reason = "no"}; },
         {"direct-io-unavailable disk_write_direct"}},
        {"direct transfers worked",
         [](Fixture& f) { f.input.direct = {.tried = true, .available = true, .reason = ""}; },
         {}},
        {"on battery at one reading of many",
         [](Fixture& f) {
             f.record.power_samples = 18;
             f.record.battery_samples = 1;
         },
         {"on-battery all"}},
        {"on mains throughout", [](Fixture& f) { f.record.power_samples = 18; }, {}},
        {"a power-saving governor",
         [](Fixture& f) { f.record.power_saving = "the frequency governor powersave under x"; },
         {"power-saving cpu"}},
        {"60 frames a second on a 60 Hz display",
         [](Fixture& f) {
             f.input.results.gfx_fps = 60;
             f.system.refresh_hz = 60;
         },
         {"vsync-capped graphics"}},
        {"59 frames a second on a 59.94 Hz display",
         [](Fixture& f) {
             f.input.results.gfx_fps = 59;
             f.system.refresh_hz = 59.94;
         },
         {"vsync-capped graphics"}},
        {"142 frames a second on a 144 Hz display: within 2 %",
         [](Fixture& f) {
             f.input.results.gfx_fps = 142;
             f.system.refresh_hz = 144;
         },
         {"vsync-capped graphics"}},
        {"58 frames a second on a 60 Hz display: more than 2 % below",
         [](Fixture& f) {
             f.input.results.gfx_fps = 58;
             f.system.refresh_hz = 60;
         },
         {}},
        {"25 frames a second on a 25 Hz display: too slow to tell",
         [](Fixture& f) {
             f.input.results.gfx_fps = 25;
             f.system.refresh_hz = 25;
         },
         {}},
        {"60 frames a second, refresh rate unknown",
         [](Fixture& f) { f.input.results.gfx_fps = 60; },
         {}},
        {"60 frames a second on a 60 Hz display, graphics test skipped",
         [](Fixture& f) {
             f.input.results.gfx_fps = 60;
             f.system.refresh_hz = 60;
             f.input.graphics_measured = false;
         },
         {"skipped graphics"}},
        {"two display adapters",
         [](Fixture& f) {
             f.system.display_adapters = {"Intel UHD 620", "NVIDIA MX150"};
         },
         {"several-gpus graphics"}},
        {"one display adapter",
         [](Fixture& f) { f.system.display_adapters = {"Intel UHD 620"}; },
         {}},
        {"two display adapters, graphics test skipped",
         [](Fixture& f) {
             f.system.display_adapters = {"Intel UHD 620", "NVIDIA MX150"};
             f.input.graphics_measured = false;
         },
         {"skipped graphics"}},
        {"all at once, in run order",
         [](Fixture& f) {
             f.system.hypervisor = true;
             f.input.gl.renderer = "softpipe";
             f.record.available_before_disk_read += 1;
             f.test(TimedTest::disk_read).shown_ms = 5000;
             f.test(TimedTest::cpu).load_after.busy_ms += 100;
             f.start_load(450);
         },
         {"background-load cpu", "clock-changed disk_read", "page-cache disk_read",
          "software-renderer graphics", "busy-at-start all", "virtual-machine all"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each case, so no cause leaks into the next.
        Fixture f;
        c.cause(f);
        EXPECT_EQ(f.marks(), c.expected);
    }
}

TEST(Marks, ReasonsAreOneLineAndNameTheirFigures) {
    Fixture f;
    f.system.hypervisor = true;
    f.system.hypervisor_vendor = "KVMKVMKVM";
    f.test(TimedTest::memory_read).shown_ms = 3'600'050;
    f.test(TimedTest::memory_read).monotonic_us = 50'250;
    // 80 ms of others in a 100 ms test is printed with two decimals.
    f.test(TimedTest::cpu).load_after.busy_ms += 80;  // others: 0.8 of a processor
    // The page-cache check reads the record's own plan: 524288000 bytes is 500 MiB. 22659 MiB /
    // 1024 = 22.13 GiB, printed as 22.1.
    f.record.plan.disk_file_bytes = 524'288'000;
    f.record.available_before_disk_read = 22'659ull * 1024 * 1024;
    const std::vector<Mark> marks = collect_marks(f.input);
    // In order: cpu load, the memory_read clock, the disk_read cache, and the hypervisor.
    ASSERT_EQ(marks.size(), 4u);
    EXPECT_NE(marks[0].reason.find("0.80 of a processor"), std::string::npos) << marks[0].reason;
    EXPECT_NE(marks[1].reason.find("3600050 ms"), std::string::npos) << marks[1].reason;
    EXPECT_NE(marks[1].reason.find("50.250 ms"), std::string::npos) << marks[1].reason;
    EXPECT_NE(marks[2].reason.find("500 MiB test file fits in the 22.1 GiB"), std::string::npos)
        << marks[2].reason;
    EXPECT_NE(marks[3].reason.find("KVMKVMKVM"), std::string::npos) << marks[3].reason;
    for (const Mark& mark : marks) {
        EXPECT_EQ(mark.reason.find('\n'), std::string::npos);
    }

    Fixture busy;
    busy.start_load(450);
    Mark mark;
    // busy_at_start works on the record alone, fills in the mark and returns whether it applies.
    ASSERT_TRUE(busy_at_start(busy.record, mark));
    EXPECT_NE(mark.reason.find("0.45 of a processor in the second before the first test"),
              std::string::npos)
        << mark.reason;
}

TEST(Marks, NewReasonsNameTheirFacts) {
    Fixture f;
    f.input.direct = {.tried = true, .available = false, .reason = "the file system refused"};
    f.record.power_samples = 18;
    f.record.battery_samples = 4;
    f.record.power_saving = "the power saver scheme";
    f.input.results.gfx_fps = 60;
    // 60 frames on a 59.95 Hz display still marks, so a rate above the refresh counts as capped.
    f.system.refresh_hz = 59.95;
    f.system.display_adapters = {"Intel UHD 620", "NVIDIA MX150"};
    f.record.available_before_disk_read += 1;
    // The expected marks in collect_marks order. Each reason must contain the fact named here,
    // including the renderer string of the fixture for several-gpus.
    const struct {
        const char* kind;
        const char* names;
    } expected[] = {
        {"page-cache", "--direct-disk"},
        {"direct-io-unavailable", "the file system refused"},
        {"power-saving", "the power saver scheme"},
        {"vsync-capped", "59.95 Hz"},
        {"several-gpus",
         "2 display adapters (Intel UHD 620; NVIDIA MX150); the display figures are those of "
         "the one that drew, \"AMD Radeon RX 580"},
        {"on-battery", "4 of 18"},
    };
    const std::vector<Mark> marks = collect_marks(f.input);
    ASSERT_EQ(marks.size(), std::size(expected));
    for (size_t i = 0; i < marks.size(); ++i) {
        EXPECT_EQ(marks[i].kind, expected[i].kind);
        EXPECT_NE(marks[i].reason.find(expected[i].names), std::string::npos) << marks[i].reason;
        EXPECT_EQ(marks[i].reason.find('\n'), std::string::npos);
    }
}

TEST(Marks, SoftwareRenderersByName) {
    const struct {
        const char* renderer;
        bool software;
    } renderers[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa DRI swrast", true},
        {"Google SwiftShader", true},
        {"GDI Generic", true},
        {"Microsoft Basic Render Driver", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"virgl (Mesa Intel(R) Xe Graphics)", false},
        {"", false},
    };
    for (const auto& r : renderers) {
        // Names containing LLVM, as in the AMD string, are not taken as software, and an empty
        // name is not software.
        EXPECT_EQ(is_software_renderer(r.renderer), r.software) << r.renderer;
    }
}

TEST(Json, StringsComeBackAsWrittenAndAlwaysValid) {
    const struct {
        std::string written;
        std::string read;
    } cases[] = {
        {"plain", "plain"},
        {"quote \" backslash \\ slash /", "quote \" backslash \\ slash /"},
        {"line\nbreak\ttab\r\x01\x1f\x7f", "line\nbreak\ttab\r\x01\x1f\x7f"},
        {"中文 llvmpipe", "中文 llvmpipe"},
        {"bad \xff byte", "bad \xEF\xBF\xBD byte"},
        {"cut \xe4\xb8", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong \xc0\xaf", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate \xed\xa0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    // Every case writes the same document around the string and parses it back, so a bad escape
    // anywhere breaks the parse.
    for (const auto& c : cases) {
        JsonWriter json;
        json.begin_object();
        json.key("k\"ey");
        json.string(c.written);
        json.key("list");
        json.begin_array(true);
        json.number(1);
        json.null();
        json.end_array();
        json.key("empty");
        json.begin_array();
        json.end_array();
        json.end_object();
        Json parsed = parsed_json(json.text);
        // Control bytes come back through escapes. Each byte that is not valid UTF-8, whether
        // lone, cut off, overlong or an encoded surrogate, becomes one copy of the same three-byte
        // sequence: one for the lone byte, two, two and three for the others.
        EXPECT_EQ(parsed["k\"ey"], c.read);
        // The array written with true as its argument still holds both the number and the null.
        EXPECT_EQ(parsed["list"].size(), 2u);
    }
}

}  // namespace
