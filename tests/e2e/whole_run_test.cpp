// Whole runs of the real program with its own constants, on its own X server.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "x11_driver.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string main_title = "澜奇电脑快速评测工具 v1.0";
const std::string results_title = "测试结果";
const std::string graphics_title = "澜奇显示测试";

std::string program_path() {
    const char* path = std::getenv("QUICKBENCH_PROGRAM");
    return path != nullptr ? path : QUICKBENCH_PROGRAM;
}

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

    // The CPUs the program may run on: it inherits ours.
    static std::multiset<int> allowed_cpus() {
        cpu_set_t allowed;
        sched_getaffinity(0, sizeof allowed, &allowed);
        std::multiset<int> cpus;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                cpus.insert(cpu);
            }
        }
        return cpus;
    }

    // One run from the button to its results window, checked on the way.
    void whole_run(X11Driver& x, Program& program, const WindowBox& main) {
        ASSERT_TRUE(wait_until(10s, [&] { return start_button_shown(x, main); }));
        const auto before = program.single_cpu_threads();
        press_start(x, main);
        ASSERT_TRUE(wait_until(5s, [&] { return !start_button_shown(x, main); }))
            << "the running look did not replace the button";

        // The CPU test: one worker bound to each processor. On a single
        // processor every thread is bound to it, and a worker cannot be told
        // from the run thread.
        const std::multiset<int> cpus = allowed_cpus();
        EXPECT_TRUE(wait_until(30s, [&] {
            const std::multiset<int> pinned = new_pinned_threads(program, before);
            return cpus.size() > 1 ? pinned == cpus : !pinned.empty();
        })) << "the workers were not pinned one per processor";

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
        x.request_close(*results);
        ASSERT_TRUE(x.wait_gone(results_title, 10s));
        EXPECT_TRUE(wait_until(10s, [&] { return start_button_shown(x, main); }))
            << "the main window did not return to its idle look";
    }

    std::string directory;
};

TEST_F(WholeRun, TwoRunsThenCloseDuringTheThird) {
    X11Driver x;
    Program program(program_path(), directory);
    const auto main = x.wait_for(main_title, 30s);
    ASSERT_TRUE(main.has_value()) << "no main window";
    EXPECT_EQ(main->x, x.screen_width() / 2 - main->width / 2);
    EXPECT_EQ(main->y, x.screen_height() / 2 - main->height / 2);

    whole_run(x, program, *main);
    whole_run(x, program, *main);

    // Closing the main window in the middle of the CPU test ends the process
    // at once, with code 0.
    const auto before = program.single_cpu_threads();
    press_start(x, *main);
    ASSERT_TRUE(wait_until(30s, [&] { return !new_pinned_threads(program, before).empty(); }));
    x.request_close(*main);
    const auto status = program.wait_exit(5s);
    ASSERT_TRUE(status.has_value()) << "still running after the main window was closed";
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

TEST_F(WholeRun, OpensIdleAndClosesWithCodeZero) {
    X11Driver x;
    Program program(program_path(), directory);
    const auto main = x.wait_for(main_title, 30s);
    ASSERT_TRUE(main.has_value()) << "no main window";
    EXPECT_TRUE(wait_until(10s, [&] { return start_button_shown(x, *main); }));
    x.request_close(*main);
    const auto status = program.wait_exit(5s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_TRUE(fs::is_empty(directory));
}

TEST(NoDisplay, ClearErrorAndNonZeroExit) {
    char pattern[] = "/tmp/quickbench-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string log = std::string(pattern) + "/stderr";
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= '" +
                                program_path() + "' 2>'" + log + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    std::ifstream err(log);
    const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("DISPLAY"), std::string::npos) << text;
    fs::remove_all(pattern);
}

}  // namespace
