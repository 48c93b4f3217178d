// Whole runs of the real program with its own constants, on its own X server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "comma_locale.h"
#include "cpus.h"
#include "x11_driver.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string main_title = "澜奇电脑快速评测工具 v1.0";
const std::string results_title = "测试结果";
const std::string graphics_title = "澜奇显示测试";

class WholeRun : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/quickbench-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
    }
    void TearDown() override { fs::remove_all(directory); }

    bool test_directory_exists() const { return fs::exists(directory + "/redovidide"); }

    // The start button's face is a blue picture; where the status line takes
    // its place the window's own background shows. Looked at near the face's
    // top left corner, clear of its yellow writing.
    bool start_button_shown(X11Driver& x, const WindowBox& main) {
        const Rgb c = x.pixel(main.x + 36, main.y + 14);
        return c.blue > 100 && c.blue > c.red + 60;
    }

    void press_start(X11Driver& x, const WindowBox& main) {
        x.click(main.x + main.width / 2, main.y + main.height * 2 / 7);
    }

    // The CPUs of the threads bound to a single CPU that were not there
    // before: during the CPU test, its workers.
    static std::multiset<int> new_pinned_threads(Program& program,
                                                 const std::map<int, int>& before) {
        std::multiset<int> cpus;
        for (const auto& [thread, cpu] : program.single_cpu_threads()) {
            if (!before.contains(thread)) {
                cpus.insert(cpu);
            }
        }
        return cpus;
    }

    // The CPU test under way: one worker bound to each CPU the program may
    // use. With one CPU every thread is bound to it, and a worker cannot be
    // told from the run thread: then the run thread and its worker (two new
    // threads) must both be on that CPU, and no thread on any other.
    static void expect_workers_pinned(Program& program, const std::map<int, int>& before,
                                      const std::vector<int>& program_cpus) {
        const std::multiset<int> cpus(program_cpus.begin(), program_cpus.end());
        if (cpus.size() > 1) {
            EXPECT_TRUE(wait_until(30s, [&] {
                return new_pinned_threads(program, before) == cpus;
            })) << "the workers were not pinned one per processor";
            return;
        }
        std::multiset<int> pinned;
        ASSERT_TRUE(wait_until(30s, [&] {
            pinned = new_pinned_threads(program, before);
            return pinned.size() >= 2;
        })) << "no worker was pinned";
        EXPECT_EQ(std::set<int>(pinned.begin(), pinned.end()),
                  std::set<int>(cpus.begin(), cpus.end()))
            << "a thread was pinned to a CPU the program was not given";
    }

    // The five score fields of the results window, read as a user selecting
    // each of them would. Each is 96 x 12 dialog units at x = 187 in a window
    // of 296 x 172 units.
    static std::vector<std::string> score_texts(X11Driver& x, const WindowBox& results) {
        const int rows[] = {19, 51, 84, 113, 144};
        const int from = results.x + results.width * (187 + 3) / 296;
        const int to = results.x + results.width * (187 + 96 - 3) / 296;
        std::vector<std::string> texts;
        for (int row : rows) {
            texts.push_back(x.select_text(from, to, results.y + results.height * (row + 6) / 172));
        }
        return texts;
    }

    // Six decimals after a point, no grouping, whatever the program's locale;
    // the total is 2.5 times the sum of the other four.
    static void expect_scores_read_with_a_point(const std::vector<std::string>& texts) {
        const std::regex fixed_point("[0-9]+\\.[0-9]{6}");
        double values[5] = {};
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_TRUE(std::regex_match(texts[i], fixed_point))
                << "score " << i << ": " << texts[i];
            std::from_chars(texts[i].data(), texts[i].data() + texts[i].size(), values[i]);
        }
        EXPECT_NEAR(values[4], 2.5 * (values[0] + values[1] + values[2] + values[3]), 1e-5);
    }

    // What the close box sends ends the process at once, with code 0, in the
    // middle of a run too.
    static void expect_close_ends_with_code_zero(X11Driver& x, Program& program,
                                                 const WindowBox& main) {
        x.request_close(main);
        const auto status = program.wait_exit(5s);
        ASSERT_TRUE(status.has_value()) << "still running after the main window was closed";
        EXPECT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }

    // One run from the button to its results window, checked on the way.
    void whole_run(X11Driver& x, Program& program, const WindowBox& main,
                   const std::vector<int>& program_cpus) {
        ASSERT_TRUE(wait_until(10s, [&] { return start_button_shown(x, main); }));
        const auto before = program.single_cpu_threads();
        press_start(x, main);
        ASSERT_TRUE(wait_until(5s, [&] { return !start_button_shown(x, main); }))
            << "the running look did not replace the button";
        expect_workers_pinned(program, before, program_cpus);

        // The disk tests: the directory comes and goes before the graphics test.
        EXPECT_TRUE(wait_until(300s, [&] { return test_directory_exists(); }));
        const auto graphics = x.wait_for(graphics_title, 300s);
        ASSERT_TRUE(graphics.has_value()) << "no graphics window";
        EXPECT_FALSE(test_directory_exists());
        EXPECT_EQ(graphics->width, 800);
        EXPECT_EQ(graphics->height, 600);
        EXPECT_EQ(graphics->x, x.screen_width() / 2 - 400);
        EXPECT_EQ(graphics->y, x.screen_height() / 2 - 300);
        const auto shown_at = std::chrono::steady_clock::now();
        ASSERT_TRUE(x.wait_gone(graphics_title, 90s));
        const Seconds shown_for = std::chrono::steady_clock::now() - shown_at;
        EXPECT_GT(shown_for.count(), 27.0);
        EXPECT_LT(shown_for.count(), 60.0);

        const auto results = x.wait_for(results_title, 30s);
        ASSERT_TRUE(results.has_value()) << "no results window";
        EXPECT_EQ(results->x, x.screen_width() / 2 - results->width / 2);
        EXPECT_EQ(results->y, x.screen_height() / 2 - results->height / 2);
        expect_scores_read_with_a_point(score_texts(x, *results));
        x.request_close(*results);
        ASSERT_TRUE(x.wait_gone(results_title, 10s));
        EXPECT_TRUE(wait_until(10s, [&] { return start_button_shown(x, main); }))
            << "the main window did not return to its idle look";
    }

    std::string directory;
};

// Started as the owner of a machine with more than eight processors is told
// to start it (taskset), on one CPU that is not the first where there is a
// choice, and under a locale that writes numbers with a decimal comma: two
// whole runs, the worker on the CPU it was given, the scores with a point.
TEST_F(WholeRun, TwoRunsOnAGivenCpuUnderADecimalCommaLocale) {
    const int given_cpu = allowed_cpus().back();
    Launch launch;
    launch.only_cpu = given_cpu;
    const CommaLocale comma;
    if (comma.made()) {
        launch.environment = {"LOCPATH=" + comma.path(),
                              std::string("LC_ALL=") + CommaLocale::name};
    } else {
        std::cout << "note: the program runs in our own locale, as no decimal-comma locale could "
                     "be made: "
                  << comma.failure() << std::endl;
    }
    X11Driver x;
    Program program(program_path(), directory, launch);
    const auto main = x.wait_for(main_title, 30s);
    ASSERT_TRUE(main.has_value()) << "no main window";
    EXPECT_EQ(main->x, x.screen_width() / 2 - main->width / 2);
    EXPECT_EQ(main->y, x.screen_height() / 2 - main->height / 2);

    whole_run(x, program, *main, {given_cpu});
    whole_run(x, program, *main, {given_cpu});

    expect_close_ends_with_code_zero(x, program, *main);
}

// On every CPU it may use, one worker each; closing the main window in the
// middle of the CPU test ends the process.
TEST_F(WholeRun, WorkersOnEveryCpuThenCloseDuringTheCpuTest) {
    X11Driver x;
    Program program(program_path(), directory);
    const auto main = x.wait_for(main_title, 30s);
    ASSERT_TRUE(main.has_value()) << "no main window";
    ASSERT_TRUE(wait_until(10s, [&] { return start_button_shown(x, *main); }));
    const auto before = program.single_cpu_threads();
    press_start(x, *main);
    expect_workers_pinned(program, before, allowed_cpus());
    expect_close_ends_with_code_zero(x, program, *main);
}

TEST_F(WholeRun, OpensIdleAndClosesWithCodeZero) {
    X11Driver x;
    Program program(program_path(), directory);
    const auto main = x.wait_for(main_title, 30s);
    ASSERT_TRUE(main.has_value()) << "no main window";
    EXPECT_TRUE(wait_until(10s, [&] { return start_button_shown(x, *main); }));
    expect_close_ends_with_code_zero(x, program, *main);
    EXPECT_TRUE(fs::is_empty(directory));
}

}  // namespace
