// The Qt program with its flags, on the offscreen platform: a small run
// pressed by --run ends the main window's loop; with --report alone the real
// results window opens over a report whose scores are its fields' texts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QtTest/QTest>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/program.h"
#include "app/series_run.h"
#include "app/shell_qt.h"
#include "fake_load.h"
#include "gfx/gfx.h"
#include "gui_support.h"
#include "json_document.h"
#include "report/series.h"
#include "small_plan.h"

namespace {

constexpr char report_path[] = "program_test_report.json";

unsigned two_processors() {
    return 2;
}

uint32_t fake_frame_rate = 0;
void fake_graphics_thread(void*) {
    for (uint32_t& frames : gfx.frames_per_tick) {
        frames = 12;
    }
    fake_frame_rate = 12;
}

std::atomic<int> runs_started{0};
std::atomic<int> runs_finished{0};
void small_run(void*) {
    ++runs_started;
    RunServices services = run_services;  // as the program set them up
    services.processor_count = two_processors;
    services.graphics_thread = fake_graphics_thread;
    services.frame_rate_result = &fake_frame_rate;
    run_benchmark(small_plan, services);
    ++runs_finished;
}

Json written_report() {
    std::ifstream in(report_path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return parsed_json(text.str());
}

class Program : public ::testing::Test {
  protected:
    void SetUp() override {
        std::remove(report_path);
        run_launcher = RunLauncher{start_detached_thread, small_run, nullptr};
        runs_started = 0;
        runs_finished = 0;
        fake_start_check(quiet_load);
    }
    void TearDown() override {
        // The run's tail must be over before the next test sets things up.
        EXPECT_TRUE(gui::wait_until([this] { return runs_finished == runs; }));
        set_up_program(ProgramOptions{}, qt_window_ops, true);
        delete main_dialog;
        main_dialog = nullptr;
        std::remove(report_path);
    }

    // Closes the main window if the run has not ended it in time; the timer
    // goes with the test.
    void guard_against_a_hang() {
        hang_guard.setSingleShot(true);
        QObject::connect(&hang_guard, &QTimer::timeout, [this] {
            timed_out = true;
            main_dialog->close();
        });
        hang_guard.start(10000);
    }
    QTimer hang_guard;
    bool timed_out = false;
    int runs = 1;  // that the test starts

    static ProgramOptions options(bool run) {
        ProgramOptions o;
        o.run = run;
        o.report_path = report_path;
        return o;
    }
};

TEST_F(Program, RunFlagPressesStartAndTheRunEndsTheMainWindow) {
    set_up_program(options(true), qt_window_ops, true);
    gui::ModalWatch results(gui::is_results_window, [](QWidget* w) { w->close(); });

    guard_against_a_hang();
    run_main_window(true);  // returns when the main window's loop has ended

    EXPECT_FALSE(timed_out) << "the run ended the main window";
    EXPECT_FALSE(results.fired()) << "no results window";
    EXPECT_EQ(program_exit_code(), 0);
    Json json = written_report();
    EXPECT_EQ(json["fps"], 12);
}

TEST_F(Program, ReportHoldsTheResultsWindowsTexts) {
    set_up_program(options(false), qt_window_ops, true);
    QStringList shown;
    bool report_there = false;
    gui::ModalWatch results(gui::is_results_window, [&](QWidget* w) {
        shown = gui::score_fields(w);
        report_there = std::ifstream(report_path).good();
        w->close();
    });
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (results.fired() && gui::main_window_idle()) {
            main_dialog->close();
        }
    });
    closer.start(5);

    guard_against_a_hang();
    run_main_window(true);

    EXPECT_FALSE(timed_out);
    ASSERT_TRUE(results.fired());
    EXPECT_TRUE(report_there) << "written before the results window opens";
    Json json = written_report();
    const char* keys[] = {"cpu", "memory", "disk", "display", "total"};
    ASSERT_EQ(shown.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(QString::fromStdString(json["scores"][keys[i]].get<std::string>()), shown[i])
            << keys[i];
    }
    EXPECT_EQ(program_exit_code(), 0);
}

}  // namespace

TEST_F(Program, RepeatedRunsKeepTheRunningLookBetweenRunsAndEndWithOneDocument) {
    runs = 3;
    ProgramOptions o = options(true);
    o.repeat = 3;
    series_pause = 200;
    set_up_program(o, qt_window_ops, true);
    // Whether the main window kept its running look once the first run had
    // started: no start button between runs.
    bool running_look = true;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        running_look = running_look && (runs_started == 0 || gui::main_window_running());
    });
    watch.start(5);

    guard_against_a_hang();
    run_main_window(true);

    EXPECT_FALSE(timed_out) << "the series ended the main window";
    EXPECT_TRUE(running_look);
    EXPECT_EQ(runs_started, 3);
    EXPECT_EQ(program_exit_code(), 0);
    Json json = written_report();
    EXPECT_EQ(json["format"], "quickbench-series/1");
    EXPECT_EQ(json["runs"].size(), 3u);
    EXPECT_EQ(json["summary"]["fps"]["median"], 12.0);
    EXPECT_EQ(json["summary"]["fps"]["cv"], 0.0);
    series_pause = series_pause_ms;
}
