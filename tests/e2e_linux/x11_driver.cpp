/*
 * Drives the X server named by the environment the way a user would: it finds viewable top-level
 * windows by title, fakes pointer moves and button presses through XTest, asks windows to close
 * with WM_DELETE_WINDOW, reads single screen pixels and fetches the PRIMARY selection through a
 * hidden requestor window. One State holds the connection, the interned atoms and that window for
 * the driver's whole life. Program forks the program under test with a merged environment and an
 * optional taskset prefix, reaps it without blocking, and reads each thread's CPU affinity from
 * /proc. The waits poll through wait_until.
 */
#include "x11_driver.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "window_reading_x11.h"

// The driver owns it: the constructor creates it and the destructor frees it, and every member
// call reaches X through it.
struct X11Driver::State {
    Display* display = nullptr;
    Window root = 0;
    Atom utf8_string = 0;
    Atom wm_protocols = 0;
    Atom wm_delete_window = 0;
    Window requestor = 0;  // where the selection's owner puts its text
};

X11Driver::X11Driver() : state_(new State) {
    state_->display = XOpenDisplay(nullptr);
    // Nothing else can work without a connection, so construction fails.
    if (state_->display == nullptr) {
        throw std::runtime_error("no X display");
    }
    state_->root = DefaultRootWindow(state_->display);
    // Each atom is interned once, with False so the server creates it if it is absent;
    // request_close and select_text reuse them on every call.
    state_->utf8_string = XInternAtom(state_->display, "UTF8_STRING", False);
    state_->wm_protocols = XInternAtom(state_->display, "WM_PROTOCOLS", False);
    state_->wm_delete_window = XInternAtom(state_->display, "WM_DELETE_WINDOW", False);
}

X11Driver::~X11Driver() {
    // The requestor window exists only after select_text has run once, and it must be destroyed
    // while the display is still open.
    if (state_->requestor != 0) {
        XDestroyWindow(state_->display, state_->requestor);
    }
    XCloseDisplay(state_->display);
    delete state_;
}

int X11Driver::screen_width() const {
    // Both sizes are read from screen 0.
    return DisplayWidth(state_->display, 0);
}
int X11Driver::screen_height() const {
    return DisplayHeight(state_->display, 0);
}

namespace {

// Installed only around the scan in find. A window destroyed between being listed and being
// queried then makes that one call fail, instead of reaching Xlib's default handler, which ends
// the process.
int ignore_errors(Display*, XErrorEvent*) {
    return 0;
}  // windows come and go while we look

}  // namespace

std::optional<WindowBox> X11Driver::find(const std::string& title) {
    Display* display = state_->display;
    // The sync sends earlier errors to the previous handler before the swap, and the sync before
    // the restore keeps errors from this scan away from it.
    XSync(display, False);
    auto* previous = XSetErrorHandler(ignore_errors);
    const std::vector<Window> windows = client_windows(display);
    std::optional<WindowBox> found;
    // The last child is the topmost: prefer it.
    for (auto w = windows.rbegin(); w != windows.rend() && !found; ++w) {
        XWindowAttributes attributes{};
        // A failed query (the window is gone) and windows that are not IsViewable (unmapped, or
        // under an unmapped ancestor) are both skipped.
        if (!XGetWindowAttributes(display, *w, &attributes) || attributes.map_state != IsViewable) {
            continue;
        }
        if (window_title(display, *w) != title) {
            continue;
        }
        WindowBox box;
        box.id = *w;
        box.width = attributes.width;
        box.height = attributes.height;
        Window child = 0;
        // Turns the window's origin into root coordinates, so x and y are screen positions that
        // click and pixel accept directly. The child it returns is not used.
        XTranslateCoordinates(display, *w, state_->root, 0, 0, &box.x, &box.y, &child);
        found = box;
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    return found;
}

std::optional<WindowBox> X11Driver::wait_for(const std::string& title, Seconds timeout) {
    std::optional<WindowBox> window;
    // The assignment keeps the result of the last poll, so a success returns its box and a timeout
    // returns the empty result of the final find.
    wait_until(timeout, [&] { return (window = find(title)).has_value(); });
    return window;
}

bool X11Driver::wait_gone(const std::string& title, Seconds timeout) {
    // True as soon as one poll finds no viewable window with the title; false only after the whole
    // timeout has passed.
    return wait_until(timeout, [&] { return !find(title).has_value(); });
}

void X11Driver::click(int x, int y) {
    Display* display = state_->display;
    // The move is synced and given 100 ms before the press, so the press lands at (x, y) after the
    // pointer is already there.
    XTestFakeMotionEvent(display, 0, x, y, CurrentTime);
    XSync(display, False);
    usleep(100'000);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    // The release carries a 50 ms server-side delay, so press and release are not simultaneous.
    XTestFakeButtonEvent(display, 1, False, 50);
    XSync(display, False);
}

void X11Driver::request_close(const WindowBox& window) {
    XEvent event{};
    // This is the ICCCM close request: a format-32 ClientMessage of type WM_PROTOCOLS, with
    // WM_DELETE_WINDOW in its first datum and a timestamp in its second. With an empty event mask
    // it goes to the client that created the window.
    event.xclient.type = ClientMessage;
    event.xclient.window = window.id;
    event.xclient.message_type = state_->wm_protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(state_->wm_delete_window);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(state_->display, window.id, False, NoEventMask, &event);
    XSync(state_->display, False);
}

Rgb X11Driver::pixel(int x, int y) {
    // Grabs a 1x1 image of the root at (x, y). If the grab fails, for example off-screen, the
    // result reads as black.
    XImage* image = XGetImage(state_->display, state_->root, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return {0, 0, 0};
    }
    const unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // Channels are taken as 0xRRGGBB bits; for example a value of 0x336699 gives {51, 102, 153}.
    return {static_cast<int>((value >> 16) & 0xff), static_cast<int>((value >> 8) & 0xff),
            static_cast<int>(value & 0xff)};
}

std::string X11Driver::select_text(int x0, int x1, int y) {
    Display* display = state_->display;
    if (state_->requestor == 0) {
        // Created once and never mapped: a 1x1 window used only as the place where the owner
        // writes the converted text.
        state_->requestor = XCreateSimpleWindow(display, state_->root, 0, 0, 1, 1, 0, 0, 0);
    }
    // Nobody owns the selection now: whatever is offered next comes from
    // this selection, never from an earlier one.
    XSetSelectionOwner(display, XA_PRIMARY, None, CurrentTime);
    // The press lands at x0 after the pointer is there, then the pointer moves in ten steps. With
    // x0=100 and x1=300, step 1 moves to 120 and step 10 to exactly 300, because the division
    // comes after the multiplication.
    XTestFakeMotionEvent(display, 0, x0, y, CurrentTime);
    XSync(display, False);
    usleep(100'000);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    for (int step = 1; step <= 10; ++step) {
        usleep(20'000);
        XTestFakeMotionEvent(display, 0, x0 + (x1 - x0) * step / 10, y, CurrentTime);
        XSync(display, False);
    }
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);

    std::string text;
    // The property on the requestor that SelectionNotify names when the conversion succeeds.
    const Atom target = XInternAtom(display, "QUICKBENCH_SELECTION", False);
    // The owner takes the selection when the button is let go; ask until it
    // answers with a text.
    wait_until(Seconds(5), [&] {
        // Each outer attempt sends a fresh UTF8_STRING request and gives the owner up to one
        // second to send SelectionNotify to the requestor.
        XConvertSelection(display, XA_PRIMARY, state_->utf8_string, target, state_->requestor,
                          CurrentTime);
        XEvent event{};
        if (!wait_until(Seconds(1), [&] {
                return XCheckTypedWindowEvent(display, state_->requestor, SelectionNotify,
                                              &event) == True;
            })) {
            return false;
        }
        // None means the conversion was refused, for example because no owner has taken the
        // selection yet, so the outer loop asks again.
        if (event.xselection.property == None) {
            return false;
        }
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        // Reads up to 1024 32-bit units (4096 bytes) and deletes the property (True), so a later
        // attempt cannot read an earlier answer. For 8-bit data, items counts bytes.
        if (XGetWindowProperty(display, state_->requestor, target, 0, 1024, True, AnyPropertyType,
                               &type, &format, &items, &remaining, &data) == Success &&
            data != nullptr) {
            text.assign(reinterpret_cast<char*>(data), items);
            XFree(data);
        }
        // An empty text keeps polling for up to five seconds; if it is still empty then, the
        // method returns an empty string.
        return !text.empty();
    });
    return text;
}

std::string program_path() {
    const char* path = std::getenv("QUICKBENCH_PROGRAM");
    // The environment variable wins over the compile-time macro of the same name.
    return path != nullptr ? path : QUICKBENCH_PROGRAM;
}

namespace {

// In the child: the stream goes to that file, made anew, when one is named.
bool send_to_file(int stream, const std::string& file) {
    // With no file named, the child keeps the stream it inherited.
    if (file.empty()) {
        return true;
    }
    // The opened descriptor is close-on-exec but its dup2 copy is not, so only the redirected
    // stream survives exec. A relative name is resolved in the child's new working directory
    // because chdir runs first.
    const int descriptor = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return descriptor >= 0 && dup2(descriptor, stream) == stream;
}

}  // namespace

Program::Program(const std::string& path, const std::string& directory, const Launch& launch) {
    // Everything the child needs is made before it exists.
    std::vector<std::string> environment;
    // Copies our environment, minus each variable whose NAME= prefix matches an added entry. For
    // example, an existing LANG=C is dropped when launch adds LANG=fr.
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view existing(*variable);
        const bool replaced = std::any_of(launch.environment.begin(), launch.environment.end(),
                                          [&](const std::string& added) {
                                              return existing.substr(0, existing.find('=') + 1) ==
                                                     added.substr(0, added.find('=') + 1);
                                          });
        if (!replaced) {
            environment.emplace_back(existing);
        }
    }
    // The added entries follow, in their given order.
    environment.insert(environment.end(), launch.environment.begin(), launch.environment.end());
    std::vector<char*> envp;
    for (std::string& variable : environment) {
        // These pointers point into the strings, so environment and command must not change again
        // before exec.
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> command;
    if (launch.only_cpu >= 0) {
        // The path becomes an argument of taskset, and execvpe then finds taskset through PATH.
        command = {"taskset", "-c", std::to_string(launch.only_cpu)};
    }
    command.push_back(path);
    command.insert(command.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : command) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    // The child only changes directory, redirects streams and execs. It exits 126 when setup fails
    // and 127 when exec fails; the parent just keeps the pid.
    pid_ = fork();
    if (pid_ == 0) {
        if (chdir(directory.c_str()) != 0 || !send_to_file(STDOUT_FILENO, launch.standard_output) ||
            !send_to_file(STDERR_FILENO, launch.standard_error)) {
            _exit(126);
        }
        // Searches PATH for argv[0] when it has no slash, and gives the child exactly envp as its
        // environment.
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
}

Program::~Program() {
    // A child that has not been reaped yet is killed and then waited for, so no zombie is left
    // behind.
    if (!status_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::optional<int> Program::wait_exit(Seconds timeout) {
    // The result is the raw waitpid status (decode it with WIFEXITED and related macros); it is
    // empty while the child still runs.
    wait_until(timeout, [&] { return !running(); });
    return status_;
}

bool Program::running() {
    // The status is cached so a reaped pid, which may already be reused, is never waited on again.
    if (status_) {
        return false;
    }
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs and its pid once the child has ended.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return false;
    }
    return true;
}

std::map<int, int> Program::single_cpu_threads() {
    std::map<int, int> cpus;
    // Each entry of /proc/PID/task is named by a thread id.
    const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
    DIR* directory = opendir(tasks.c_str());
    if (directory == nullptr) {
        return cpus;
    }
    while (dirent* entry = readdir(directory)) {
        // Skips "." and "..".
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream status(tasks + "/" + entry->d_name + "/status");
        std::string line;
        while (std::getline(status, line)) {
            const std::string key = "Cpus_allowed_list:";
            // rfind with position 0 is a starts-with test.
            if (line.rfind(key, 0) == 0) {
                // The value after the key's whitespace. For example, "Cpus_allowed_list:\t3" gives
                // "3", while "0-7" or "0,2" contains a range or list separator and is skipped.
                const std::string list = line.substr(line.find_first_not_of(" \t", key.size()));
                if (list.find_first_of(",-") == std::string::npos) {
                    // Maps thread id to its single CPU.
                    cpus[std::stoi(entry->d_name)] = std::stoi(list);
                }
            }
        }
    }
    closedir(directory);
    return cpus;
}
