// The terminal mode end to end without a display: its own window
// operations and the program's layer around them, one small run started as
// the start button starts it, standard output and error caught in files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/program.h"
#include "json_value.h"
#include "report/text.h"
#include "small_plan.h"
#include "temp_directory.h"

namespace {

unsigned processors = 2;
unsigned fake_processor_count() {
    return processors;
}

std::atomic<int> runs_finished{0};

// The run thread's body: the services the terminal mode wired, on a machine
// of `processors` processors, with the small plan.
void small_run(void*) {
    RunServices services = run_services;
    services.processor_count = fake_processor_count;
    run_benchmark(small_plan, services);
    ++runs_finished;
}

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

Ended run_terminal(const char* report_path, bool direct_disk = false) {
    ProgramOptions options;
    options.terminal = true;
    options.report_path = report_path;
    options.direct_disk = direct_disk;
    run_launcher = RunLauncher{start_detached_thread, small_run, nullptr};
    const int finished_before = runs_finished;

    std::fflush(stdout);
    std::fflush(stderr);
    const int saved_out = dup(1);
    const int saved_err = dup(2);
    const int out = open("out.txt", O_CREAT | O_TRUNC | O_WRONLY, 0644);
    const int err = open("err.txt", O_CREAT | O_TRUNC | O_WRONLY, 0644);
    dup2(out, 1);
    dup2(err, 2);
    const int code = run_in_terminal(options, false);
    // The run thread goes on after the results, against a terminal that
    // shows nothing any more; let it end before the next test.
    while (runs_finished == finished_before) {
        usleep(1000);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    for (int fd : {out, err, saved_out, saved_err}) {
        close(fd);
    }
    return {code, contents("out.txt"), contents("err.txt")};
}

class TerminalMode : public ::testing::Test {
  protected:
    void SetUp() override { processors = 2; }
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
    EXPECT_NE(rest.find("  skipped (graphics): no display"), std::string::npos) << rest;
    EXPECT_NE(rest.find("  page-cache (disk_read): "), std::string::npos) << rest;
    EXPECT_EQ(rest.find("显示综合得分"), std::string::npos);
    EXPECT_EQ(rest.find("总体得分"), std::string::npos);
}

TEST_F(TerminalMode, WithoutADisplayPrintsTheRunThreeScoresAndTheMarks) {
    const Ended ended = run_terminal("");
    EXPECT_EQ(ended.code, 0) << ended.err;
    EXPECT_EQ(ended.err, "");
    expect_run_lines(lines(ended.out));
}

TEST_F(TerminalMode, ReportToStandardOutputLeavesItThereAlone) {
    const Ended ended = run_terminal("-");
    EXPECT_EQ(ended.code, 0) << ended.err;
    JsonValue json;
    std::string error;
    ASSERT_TRUE(parse_json(ended.out, json, error)) << error << "\n" << ended.out;
    EXPECT_EQ(json["scores"]["display"].kind, JsonValue::null);
    EXPECT_EQ(json["tests"].items.size(), 7u);
    expect_run_lines(lines(ended.err));
}

// --direct-disk: the direct tests' lines come after the graphics test's,
// before the scores; where the file system keeps them from the disk, one
// line says they were skipped.
TEST_F(TerminalMode, DirectDiskLinesFollowTheGraphicsTest) {
    const Ended ended = run_terminal("", true);
    EXPECT_EQ(ended.code, 0) << ended.err;
    const std::vector<std::string> shown = lines(ended.out);
    const auto skipped = std::find(shown.begin(), shown.end(), "无图形显示,已跳过独显\\集显测试");
    ASSERT_NE(skipped, shown.end()) << ended.out;
    const auto scores = std::find(skipped, shown.end(), "");
    const std::vector<std::string> direct(skipped + 1, scores);
    const std::vector<std::string> timed = {"正在进行硬盘直接写测试......",
                                            "用时:", "正在进行硬盘直接读测试......", "用时:"};
    const std::vector<std::string> refused = {"正在进行硬盘直接写测试......",
                                              "硬盘不能绕过缓存读写,已跳过硬盘直接读写测试"};
    ASSERT_TRUE(direct.size() == timed.size() || direct == refused) << ended.out;
    for (size_t i = 0; direct.size() == timed.size() && i < timed.size(); ++i) {
        EXPECT_EQ(direct[i].rfind(timed[i], 0), 0u) << direct[i];
    }
    EXPECT_EQ(ended.out.find("direct-io-unavailable") == std::string::npos,
              direct.size() == timed.size());
}

TEST_F(TerminalMode, FailedRunEndsWithItsMessageAndNoReport) {
    processors = 9;
    const Ended ended = run_terminal("-");
    EXPECT_EQ(ended.code, 1);
    EXPECT_EQ(ended.out, "");
    EXPECT_EQ(ended.err,
              "澜奇电脑快速评测工具 v1.0\n信息: 程序错误,无法测试!\n"
              "quickbench: the run did not complete\n");
}

}  // namespace
