// The terminal mode end to end without a display: its own window
// operations and the program's layer around them, one small run started as
// the start button starts it, standard output and error caught in files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/program.h"
#include "app/series_run.h"
#include "fake_load.h"
#include "json_document.h"
#include "report/text.h"
#include "scripted_server.h"
#include "small_plan.h"
#include "temp_directory.h"

namespace {

// The count the run sees; a run that finds 9 fails, as FailedRunEndsWithItsMessageAndNoReport
// shows.
unsigned processors = 2;
unsigned fake_processor_count() {
    return processors;
}

// Atomic because the detached run thread increments it while run_terminal polls it from the test's
// thread.
std::atomic<int> runs_finished{0};

// Counted from 1 in each test: the run that finds 9 processors and fails,
// and the run that is interrupted right before its disk write.
unsigned runs_started = 0;
// Zero means no such run, since runs_started counts from 1.
unsigned failing_run = 0;
unsigned interrupted_run = 0;

// The observer's own before_test, kept so the interrupting hook can still call it.
void (*watch_test)(TimedTest) = nullptr;
// Raises SIGINT just as the disk write is about to start, then still calls the saved hook.
void interrupt_before_disk_write(TimedTest test) {
    if (test == TimedTest::disk_write) {
        std::raise(SIGINT);
    }
    watch_test(test);
}

// The run thread's body: the services the terminal mode wired, on a machine
// of `processors` processors, with the small plan.
void small_run(void*) {
    // The copy keeps the changed processor count and hook to this one run.
    RunServices services = run_services;
    services.processor_count = fake_processor_count;
    ++runs_started;
    // Once set to 9, processors stays there until SetUp resets it.
    if (runs_started == failing_run) {
        processors = 9;
    }
    if (runs_started == interrupted_run) {
        watch_test = services.observer.before_test;
        services.observer.before_test = interrupt_before_disk_write;
    }
    run_benchmark(small_plan, services);
    // Counted only after run_benchmark returns, which is what run_terminal waits for.
    ++runs_finished;
}

// Read in binary so the text compares byte for byte with an uploaded body.
std::string contents(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        found.push_back(line);
    }
    return found;
}

struct Ended {
    int code;
    std::string out;
    std::string err;
};

// Waits between upload tries are taken at once.
bool no_wait(uint32_t, bool (*)()) {
    return true;
}
uint32_t no_jitter() {
    return 0;
}

// Runs the terminal mode with the given report path, repeat count, direct-disk flag and,
// optionally, a collector to upload to. Output and error are caught in out.txt and err.txt. An
// empty report path writes no report, "-" writes it to standard output, and a repeat above 0 makes
// a series.
Ended run_terminal(const char* report_path, unsigned repeat = 0, bool direct_disk = false,
                   const std::string& upload_url = "") {
    ProgramOptions options;
    options.terminal = true;
    options.report_path = report_path;
    options.repeat = repeat;
    options.direct_disk = direct_disk;
    // The token file is written into the current directory, then the options are checked as usable
    // and the URL is parsed into the upload address.
    if (!upload_url.empty()) {
        std::string error;
        options.upload_url = upload_url;
        options.token_file = "token";
        std::ofstream("token") << "qbf_terminal\n";
        EXPECT_TRUE(upload_usable(options, error)) << error;
        EXPECT_TRUE(parse_collector_url(upload_url, options.upload.address, error)) << error;
    }
    // Runs start small_run on a detached thread.
    run_launcher = RunLauncher{start_detached_thread, small_run, nullptr};
    // Taken before the run, so the wait below ends only once this run's thread is done.
    const int finished_before = runs_finished;

    // Flushing before the descriptors are swapped keeps earlier buffered text out of the files.
    // The flush after the run pushes everything the mode printed into them.
    std::fflush(stdout);
    std::fflush(stderr);
    // Duplicates of the real descriptors, used to put them back afterwards.
    const int saved_out = dup(1);
    const int saved_err = dup(2);
    const int out = open("out.txt", O_CREAT | O_TRUNC | O_WRONLY, 0644);
    const int err = open("err.txt", O_CREAT | O_TRUNC | O_WRONLY, 0644);
    dup2(out, 1);
    dup2(err, 2);
    const int code = run_in_terminal(options, false, {post_document, no_wait, no_jitter, nullptr});
    // The run thread goes on after the results, against a terminal that
    // shows nothing any more; let it end before the next test.
    while (runs_finished == finished_before) {
        usleep(1000);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    // The file descriptors and the saved duplicates are all closed once 1 and 2 point back at the
    // originals.
    for (int fd : {out, err, saved_out, saved_err}) {
        close(fd);
    }
    return {code, contents("out.txt"), contents("err.txt")};
}

class TerminalMode : public ::testing::Test {
  protected:
    // The globals outlive each test, so SetUp resets them; the tests that loop over cases call it
    // again by hand. The quiet start check is the default, so no busy mark appears unless a test
    // asks for it.
    void SetUp() override {
        processors = 2;
        runs_started = 0;
        failing_run = 0;
        interrupted_run = 0;
        series_pause = 0;
        fake_start_check(quiet_load);
    }
    // Relative paths such as out.txt, token and the reports land here, as the upload test's
    // send-it-later command shows with temp.path().
    TempDirectory temp;
};

// The lines of a complete run without a display, up to the marks.
void expect_run_lines(const std::vector<std::string>& shown) {
    const char* expected[] = {
        "澜奇电脑快速评测工具 v1.0",
        "正在测试CPU性能......",
        "用时:",
        "正在进行内存块写入测试......",
        "用时:",
        "正在进行内存块读出测试......",
        "用时:",
        "正在进行内存块随机写测试......",
        "用时:",
        "正在进行内存块随机读测试......",
        "用时:",
        "正在进行硬盘写测试......",
        "用时:",
        "正在进行硬盘读测试......",
        "用时:",
        "正在进行独显\\集显测试......",
        "无图形显示,已跳过独显\\集显测试",
        "",
        "  CPU综合得分     ",
        "  内存综合得分    ",
        "  硬盘综合得分    ",
        "",
        "Confidence marks",
    };
    ASSERT_GE(shown.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(shown[i].rfind(expected[i], 0), 0u) << "line " << i << ": " << shown[i];
    }
    // The scores are recomputed from run_results, which the run has just filled, to check the
    // whole CPU score line at index 18.
    const Scores scores = compute_scores(run_results);
    char16_t cpu[score_text_capacity];
    format_score(cpu, scores.cpu);
    EXPECT_EQ(shown[18], "  CPU综合得分     " + to_utf8(cpu));
    const std::string rest = [&] {
        std::string text;
        for (size_t i = std::size(expected); i < shown.size(); ++i) {
            text += shown[i] + "\n";
        }
        return text;
    }();
    // After the marks heading come the skipped-graphics and page-cache marks. Without a display,
    // neither the display-score line nor the overall-score line is printed.
    EXPECT_NE(rest.find("  skipped (graphics): no display"), std::string::npos) << rest;
    EXPECT_NE(rest.find("  page-cache (disk_read): "), std::string::npos) << rest;
    EXPECT_EQ(rest.find("显示综合得分"), std::string::npos);
    EXPECT_EQ(rest.find("总体得分"), std::string::npos);
}

TEST_F(TerminalMode, WithoutADisplayPrintsTheRunThreeScoresAndTheMarks) {
    // With no report path, the run lines go to standard output and nothing goes to standard error.
    const Ended ended = run_terminal("");
    EXPECT_EQ(ended.code, 0) << ended.err;
    EXPECT_EQ(ended.err, "");
    expect_run_lines(lines(ended.out));
}

TEST_F(TerminalMode, ReportToStandardOutputLeavesItThereAlone) {
    // With the report on standard output, the run lines move to standard error. The document has
    // seven tests and a null display score.
    const Ended ended = run_terminal("-");
    EXPECT_EQ(ended.code, 0) << ended.err;
    Json json = parsed_json(ended.out);
    EXPECT_TRUE(json["scores"]["display"].is_null());
    EXPECT_EQ(json["tests"].size(), 7u);
    expect_run_lines(lines(ended.err));
}

// --direct-disk: the direct tests' lines come after the graphics test's,
// before the scores; where the file system keeps them from the disk, one
// line says they were skipped.
TEST_F(TerminalMode, DirectDiskLinesFollowTheGraphicsTest) {
    const Ended ended = run_terminal("", 0, true);
    EXPECT_EQ(ended.code, 0) << ended.err;
    const std::vector<std::string> shown = lines(ended.out);
    const auto skipped = std::find(shown.begin(), shown.end(), "无图形显示,已跳过独显\\集显测试");
    ASSERT_NE(skipped, shown.end()) << ended.out;
    // The direct tests' lines lie between the skipped-graphics line and the blank line before the
    // scores.
    const auto scores = std::find(skipped, shown.end(), "");
    const std::vector<std::string> direct(skipped + 1, scores);
    const std::vector<std::string> timed = {"正在进行硬盘直接写测试......",
                                            "用时:", "正在进行硬盘直接读测试......", "用时:"};
    const std::vector<std::string> refused = {"正在进行硬盘直接写测试......",
                                              "硬盘不能绕过缓存读写,已跳过硬盘直接读写测试"};
    // Either both direct tests ran and were timed, or the write was refused and one line says both
    // were skipped.
    ASSERT_TRUE(direct.size() == timed.size() || direct == refused) << ended.out;
    for (size_t i = 0; direct.size() == timed.size() && i < timed.size(); ++i) {
        EXPECT_EQ(direct[i].rfind(timed[i], 0), 0u) << direct[i];
    }
    // The direct-io-unavailable mark appears exactly when the direct tests were skipped.
    EXPECT_EQ(ended.out.find("direct-io-unavailable") == std::string::npos,
              direct.size() == timed.size());
}

TEST_F(TerminalMode, FailedRunEndsWithItsMessageAndNoReport) {
    // The first run fails. Nothing reaches standard output although the report was asked for
    // there.
    processors = 9;
    const Ended ended = run_terminal("-");
    EXPECT_EQ(ended.code, 1);
    EXPECT_EQ(ended.out, "");
    EXPECT_EQ(ended.err,
              "澜奇电脑快速评测工具 v1.0\n信息: 程序错误,无法测试!\n"
              "quickbench: the run did not complete\n");
}

// Returns shown.size() when the line is absent, so the ASSERT_LT checks catch a missing line.
size_t index_of(const std::vector<std::string>& shown, const std::string& line, size_t from = 0) {
    for (size_t i = from; i < shown.size(); ++i) {
        if (shown[i] == line) {
            return i;
        }
    }
    return shown.size();
}

TEST_F(TerminalMode, SeriesShowsEachRunUnderItsHeadingThenTheSummaryAndWritesOneDocument) {
    const Ended ended = run_terminal("series.json", 3);
    EXPECT_EQ(ended.code, 0) << ended.err;
    EXPECT_EQ(ended.err, "");
    const std::vector<std::string> shown = lines(ended.out);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[1], "run 1 of 3");
    // Each heading before its run's first test, and every run whole.
    size_t at = 0;
    // Each search starts from the previous heading, so the headings must appear in order, each
    // just before the first test's line.
    for (const char* heading : {"run 1 of 3", "run 2 of 3", "run 3 of 3"}) {
        at = index_of(shown, heading, at);
        ASSERT_LT(at, shown.size()) << heading << "\n" << ended.out;
        EXPECT_EQ(shown[at + 1], "正在测试CPU性能......");
    }
    size_t times = 0;
    for (const std::string& line : shown) {
        times += line.rfind("用时:", 0) == 0 ? 1 : 0;
    }
    // Every timed test of each of the three runs printed its time.
    EXPECT_EQ(times, 3 * timed_test_count);
    const size_t summary =
        index_of(shown, "Over 3 runs: median, lowest to highest, spread between runs (CV)", at);
    ASSERT_LT(summary, shown.size()) << ended.out;
    // The summary's layout, counted from its heading: the timed tests from +1, fps at +8, the CPU
    // score with its median at +10, a blank line at +13 and the series marks heading at +14.
    EXPECT_EQ(shown[summary + 1].rfind("  cpu ", 0), 0u) << shown[summary + 1];
    EXPECT_EQ(shown[summary + 8], "  fps                 not measured");
    EXPECT_EQ(shown[summary + 10].rfind("  CPU综合得分     ", 0), 0u) << shown[summary + 10];
    EXPECT_NE(shown[summary + 10].find("(median)"), std::string::npos);
    EXPECT_EQ(shown[summary + 13], "");
    EXPECT_TRUE(shown[summary + 14].starts_with("No series marks") ||
                shown[summary + 14].starts_with("Series marks"))
        << shown[summary + 14];

    Json json = parsed_json(contents("series.json"));
    EXPECT_EQ(json["format"], "quickbench-series/1");
    EXPECT_EQ(json["complete"], true);
    ASSERT_EQ(json["runs"].size(), 3u);
    EXPECT_EQ(json["runs"][2]["format"], "quickbench-report/1");
    EXPECT_TRUE(json["summary"]["scores"]["display"].is_null());
    // No .partial file is left beside the written document.
    EXPECT_FALSE(std::filesystem::exists("series.json.partial"));
}

TEST_F(TerminalMode, FailedRunEndsTheSeriesKeepingTheCompletedOnes) {
    const struct {
        unsigned failing;
        size_t kept;  // runs in the document; none: no document
    } cases[] = {{2, 1}, {1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("run " + std::to_string(c.failing) + " fails");
        // The temp directory is not remade by this call, so a kept document is removed by hand at
        // the end of the case.
        SetUp();
        failing_run = c.failing;
        const Ended ended = run_terminal("series.json", 3);
        EXPECT_EQ(ended.code, 1);
        const std::string why = "run " + std::to_string(c.failing) + " of 3 failed";
        EXPECT_NE(ended.err.find("信息: 程序错误,无法测试!\n"), std::string::npos) << ended.err;
        EXPECT_NE(ended.err.find("quickbench: the series ended early: " + why + "; " +
                                 std::to_string(c.kept) + " complete"),
                  std::string::npos)
            << ended.err;
        // No heading for the next run appears, so the series stopped at the failed run.
        EXPECT_EQ(ended.out.find("run " + std::to_string(c.failing + 1) + " of 3"),
                  std::string::npos);
        if (c.kept == 0) {
            EXPECT_FALSE(std::filesystem::exists("series.json"));
            EXPECT_EQ(ended.out.find("Over "), std::string::npos);
            continue;
        }
        EXPECT_NE(ended.out.find("\nOver 1 run: "), std::string::npos) << ended.out;
        Json json = parsed_json(contents("series.json"));
        EXPECT_EQ(json["complete"], false);
        EXPECT_EQ(json["reason"], why);
        EXPECT_EQ(json["runs"].size(), c.kept);
        std::filesystem::remove("series.json");
    }
}

ScriptedReply reply(int status) {
    ScriptedReply made;
    made.status = status;
    return made;
}

// --upload: the document once it is written whole, byte for byte; the exit
// code and one line say what became of it.
TEST_F(TerminalMode, UploadSendsTheWrittenDocumentAndSaysWhatBecameOfIt) {
    // The replies go out in order: 503 then 201 for the first upload, which retries, and 401 for
    // the second.
    ScriptedServer server({reply(503), reply(201), reply(401)});
    const Ended sent = run_terminal("run.json", 0, false, server.url());
    EXPECT_EQ(sent.code, 0) << sent.err;
    Json report = parsed_json(contents("run.json"));
    EXPECT_EQ(sent.err, "quickbench: run.json sent to " + server.url() + ": new, id " +
                            report["report_id"].get<std::string>() + "\n");
    ASSERT_EQ(server.requests().size(), 2u) << "503, then 201";
    EXPECT_EQ(server.requests()[1].body, contents("run.json"));

    // The second run rewrites run.json, and the collector refuses it. The exit code says the
    // upload failed, the file stays, and standard error gives the command to send it later, with
    // absolute paths.
    const Ended refused = run_terminal("run.json", 0, false, server.url());
    EXPECT_EQ(refused.code, upload_failed_exit_code);
    const std::string later = "quickbench-results upload " + server.url() + " " +
                              (temp.path() / "run.json").string() + " --token-file " +
                              (temp.path() / "token").string();
    EXPECT_EQ(refused.err,
              "quickbench: run.json not sent: the collector refused it: HTTP 401: "
              "scripted answer 401; it stays here: send it later with " +
                  later + "\n");
    EXPECT_TRUE(std::filesystem::exists("run.json"));
}

TEST_F(TerminalMode, UploadSendsTheSeriesAndNothingAfterAFailedRun) {
    ScriptedServer server({reply(201)});
    // A series of two runs is uploaded as one request whose body is the series document.
    const Ended series = run_terminal("series.json", 2, false, server.url());
    EXPECT_EQ(series.code, 0) << series.err;
    Json document = parsed_json(contents("series.json"));
    EXPECT_NE(series.err.find("new, id " + document["series_id"].get<std::string>()),
              std::string::npos)
        << series.err;
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].body, contents("series.json"));

    // Reset by hand, then the single run fails at once.
    SetUp();
    failing_run = 1;
    const Ended failed = run_terminal("run.json", 0, false, server.url());
    EXPECT_EQ(failed.code, 1);
    // Still the one request from the series.
    EXPECT_EQ(server.requests().size(), 1u) << "a run that did not complete sends nothing";
}

TEST_F(TerminalMode, BusyMachineIsSaidBeforeTheFirstTestAndMarked) {
    // With a busy start, a busy-at-start line comes right after the banner and before the first
    // test's line. The document carries the mark with the test "all".
    fake_start_check(busy_load);
    const Ended ended = run_terminal("-");
    EXPECT_EQ(ended.code, 0) << ended.err;
    const std::vector<std::string> shown = lines(ended.err);
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown[1].rfind("busy-at-start: other processes used 1.", 0), 0u) << shown[1];
    EXPECT_EQ(shown[2], "正在测试CPU性能......");
    Json json = parsed_json(ended.out);
    bool marked = false;
    for (Json& mark : json["marks"]) {
        marked = marked || (mark["kind"] == "busy-at-start" && mark["test"] == "all");
    }
    EXPECT_TRUE(marked) << ended.out;
}

// In a process of its own, since an interrupt is for good. The facts go to
// standard error for the parent to match.
TEST_F(TerminalMode, InterruptBeforeTheDiskWriteStopsThereRemovesTheFilesAndEnds130) {
    // The threadsafe style runs the test again in a new process rather than forking this one,
    // which has started run threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        unsigned interrupted;
        const char* facts;
    } cases[] = {
        {1, "no test files; no document; stopped before the disk read"},
        {2,
         "no test files; interrupted during run 2 of 2, 1 run kept; stopped before the disk read"},
    };
    // Each case's child records what it finds: whether the test files were left, the document's
    // reason and run count or no document, and whether the disk read was reached. It prints these
    // to standard error and exits with run_terminal's code, and the parent matches that code
    // against 130 and the text against the case's facts.
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                interrupted_run = c.interrupted;
                const Ended ended = run_terminal("series.json", 2);
                std::string facts =
                    std::filesystem::exists("redovidide") ? "test files left" : "no test files";
                if (std::filesystem::exists("series.json")) {
                    // An interrupted series still writes the runs it completed, with the reason as
                    // its why.
                    Json json = parsed_json(contents("series.json"));
                    facts += "; " + json["reason"].get<std::string>() + ", " +
                             std::to_string(json["runs"].size()) + " run kept";
                } else {
                    facts += "; no document";
                }
                const size_t last_run = ended.out.rfind("run 2 of 2");
                const bool read =
                    ended.out.find("正在进行硬盘读测试", c.interrupted == 2 ? last_run : 0) !=
                    std::string::npos;
                facts += read ? "; went on to the disk read" : "; stopped before the disk read";
                std::fprintf(stderr, "%s\n%s", facts.c_str(), ended.err.c_str());
                std::_Exit(ended.code);
            },
            ::testing::ExitedWithCode(130), c.facts);
    }
}

}  // namespace
