// Drives and observes the program from outside, as a user would: its
// windows on the X server, a real pointer click, its threads in /proc and
// its files on disk.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using Seconds = std::chrono::duration<double>;

struct WindowBox {
    unsigned long id = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct Rgb {
    int red, green, blue;
};

class X11Driver {
  public:
    X11Driver();
    ~X11Driver();
    X11Driver(const X11Driver&) = delete;
    X11Driver& operator=(const X11Driver&) = delete;

    int screen_width() const;
    int screen_height() const;

    // The viewable top-level window with this title, if any.
    std::optional<WindowBox> find(const std::string& title);
    // Polls until the window is there, or the time runs out.
    std::optional<WindowBox> wait_for(const std::string& title, Seconds timeout);
    // Polls until the window is gone; false when it is still there.
    bool wait_gone(const std::string& title, Seconds timeout);

    // A real pointer click through the XTest extension.
    void click(int x, int y);
    // What the close box sends: WM_DELETE_WINDOW.
    void request_close(const WindowBox& window);
    Rgb pixel(int x, int y);

    // Drags the pointer across a line of text from x0 to x1 at height y, as a
    // user selecting it would, and returns the text the program then offers
    // as the primary selection: the selected text itself, empty if none.
    std::string select_text(int x0, int x1, int y);

  private:
    struct State;
    State* state_;
};

// The program under test: the one QUICKBENCH_PROGRAM names (an installed
// copy), else the one this tree built.
std::string program_path();

// How the program is started, beyond its path and working directory.
struct Launch {
    std::vector<std::string> environment;  // NAME=value, added to ours
    std::vector<std::string> arguments;    // its command line after its path
    std::string standard_output;           // when named: the file in its working
    std::string standard_error;            // directory that the stream goes to
    int only_cpu = -1;                     // when 0 or more: under taskset -c only_cpu
};

// The program as a child process in its own working directory.
class Program {
  public:
    Program(const std::string& path, const std::string& directory, const Launch& launch = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status once it has ended within the time, else nothing.
    std::optional<int> wait_exit(Seconds timeout);
    bool running();

    // Each of the process's threads that is bound to exactly one CPU, and
    // that CPU; by thread id.
    std::map<int, int> single_cpu_threads();

  private:
    pid_t pid_;
    std::optional<int> status_;
};

bool wait_until(Seconds timeout, const auto& condition) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        struct timespec pause {
            0, 50'000'000
        };
        nanosleep(&pause, nullptr);
    }
    return true;
}
