// The real program in a Wayland session with Xwayland beside it, as most
// Linux desktops start one: run by wayland_session.sh, which gives it a
// compositor of its own and the environment such a session has.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>

#include "collector_process.h"
#include "fleet/store.h"
#include "json_document.h"
#include "temp_directory.h"
#include "x11_driver.h"

namespace {

using namespace std::chrono_literals;

const std::string main_title = "澜奇电脑快速评测工具 v1.0";
const std::string graphics_title = "澜奇显示测试";

class WaylandSession : public ::testing::Test {
  protected:
    std::string read(const std::string& file) const {
        std::ifstream in(work.path() / file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // A whole run ends on its own, with code 0.
    static void expect_ends_with_code_zero(Program& program) {
        const auto status = program.wait_exit(600s);
        ASSERT_TRUE(status.has_value()) << "the run did not end";
        EXPECT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }

    // The graphics test drew: the report has a frame rate above 0.
    void expect_frames_in_report() const {
        Json report = parsed_json(read("report.json"));
        ASSERT_TRUE(report["fps"].is_number()) << report["fps"];
        EXPECT_GT(report["fps"].get<double>(), 0);
    }

    // Standard error holds the program's own lines alone: nothing from the
    // toolkit (its qt.qpa lines about platforms above all), which scripts
    // reading the output would take for the program's.
    void expect_only_own_lines_on_stderr() const {
        std::istringstream lines(read("errors.txt"));
        for (std::string line; std::getline(lines, line);) {
            EXPECT_EQ(line.rfind("quickbench: ", 0), 0u) << "on standard error: " << line;
        }
    }

    TempDirectory work;
};

// Started as a script would, no platform chosen: the main window and the
// graphics window are both X11 windows on Xwayland's display, the run
// completes and its report has the frame rate.
TEST_F(WaylandSession, RunAndReportWithEveryWindowOnXwayland) {
    Launch launch;
    launch.arguments = {"--run", "--report", "report.json"};
    launch.standard_error = "errors.txt";
    X11Driver x;
    Program program(program_path(), work.path(), launch);
    EXPECT_TRUE(x.wait_for(main_title, 30s).has_value())
        << "the main window is not an X11 window on Xwayland's display";
    EXPECT_TRUE(x.wait_for(graphics_title, 400s).has_value())
        << "the graphics window is not an X11 window on Xwayland's display";
    expect_ends_with_code_zero(program);
    expect_frames_in_report();
    expect_only_own_lines_on_stderr();
}

// The terminal mode opens no dialog: the graphics test draws in its window
// on Xwayland and the display score is shown. The report then goes with
// --upload to a real collector, as a fleet's PC sends it: stored once, and
// given back as the file has it.
TEST_F(WaylandSession, TerminalDrawsTheGraphicsTestAndSendsTheReport) {
    TempDirectory fleet;
    const std::string store = (fleet.path() / "fleet.db").string();
    const std::string upload_token = make_token(store, "lab", "upload");
    const std::string read_token = make_token(store, "reader", "read");
    CollectorProcess collector({"--listen", "127.0.0.1:0", "--store", store},
                               (fleet.path() / "serve.log").string());
    ASSERT_TRUE(collector.started()) << collector.log();

    Launch launch;
    launch.arguments = {"--terminal",    "--report", "report.json", "--upload",
                        collector.url(), "--label",  "seat 12"};
    launch.environment = {"QUICKBENCH_TOKEN=" + upload_token};
    launch.standard_output = "lines.txt";
    launch.standard_error = "errors.txt";
    X11Driver x;
    Program program(program_path(), work.path(), launch);
    EXPECT_TRUE(x.wait_for(graphics_title, 400s).has_value())
        << "no graphics window on Xwayland's display";
    expect_ends_with_code_zero(program);
    expect_frames_in_report();
    EXPECT_NE(read("lines.txt").find("显示综合得分"), std::string::npos) << "no display score";
    expect_only_own_lines_on_stderr();

    const std::string document = read("report.json");
    const std::string id = parsed_json(document).value("report_id", std::string());
    ASSERT_FALSE(id.empty()) << "no report_id in the report";
    EXPECT_NE(
        read("errors.txt")
            .find("quickbench: report.json sent to " + collector.url() + ": new, id " + id + "\n"),
        std::string::npos)
        << read("errors.txt") << collector.log();

    // Sent again, as a PC that never heard the answer sends it: kept once.
    Launch again;
    again.arguments = {"upload", collector.url(), "report.json"};
    again.environment = {"QUICKBENCH_TOKEN=" + upload_token};
    again.standard_output = "again.txt";
    again.standard_error = "again-errors.txt";
    Program results(QUICKBENCH_RESULTS_PROGRAM, work.path(), again);
    expect_ends_with_code_zero(results);
    EXPECT_EQ(read("again.txt"), "report.json: already there, id " + id +
                                     "\n0 new, 1 already there, 0 failed, 0 not sent\n")
        << read("again-errors.txt");

    const RawAnswer stored = http_exchange(
        collector.port(),
        http_request("GET", "/api/v1/reports/" + id,
                     {"Authorization: Bearer " + read_token, "Connection: close"}, ""));
    EXPECT_EQ(stored.status, 200) << stored.body;
    EXPECT_TRUE(stored.body == document) << "the stored document is not the report's bytes";

    EXPECT_EQ(collector.stop(), 0) << collector.log();
    std::string error;
    const std::unique_ptr<Store> opened = open_store(store, StoreOpening::existing, error);
    ASSERT_TRUE(opened) << error;
    StoreCounts counts;
    StoreError failure;
    ASSERT_TRUE(opened->counts(counts, failure)) << failure.line;
    EXPECT_EQ(counts.reports, 1);
    EXPECT_EQ(counts.machines, 1);
}

// A platform the user chose stays chosen: with Wayland's, the main window is
// a Wayland window, as the client's side of the protocol shows.
TEST_F(WaylandSession, UsersOwnPlatformIsKept) {
    Launch launch;
    launch.environment = {"QT_QPA_PLATFORM=wayland", "WAYLAND_DEBUG=client"};
    launch.standard_error = "protocol.txt";
    Program program(program_path(), work.path(), launch);
    EXPECT_TRUE(wait_until(30s, [&] {
        return read("protocol.txt").find(".set_title(\"" + main_title + "\")") != std::string::npos;
    })) << "the main window did not become a Wayland window";
}

}  // namespace
