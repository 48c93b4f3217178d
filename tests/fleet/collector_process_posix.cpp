/*
 * Runs quickbench-fleet as a child process for the collector's tests. spawn forks and execs it
 * with stdout and stderr sent to files. run_fleet blocks until a one-shot command ends and returns
 * both outputs. CollectorProcess starts `serve` with stderr appended to its log, polls that log to
 * learn the port, and reaps the child through waitpid, setting pid_ to -1 once reaped so the
 * destructor does not kill it twice. http_exchange speaks raw HTTP over loopback and can pace a
 * body byte by byte; it reads the answer by its Content-Length or by chunked framing.
 */
#include "collector_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace {

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts the program with its output in the files; its process id.
pid_t spawn(const std::vector<std::string>& arguments, const std::string& out,
            const std::string& err) {
    // execv does not search PATH, so the program macro must be a path the child can open directly.
    std::vector<std::string> all = {QUICKBENCH_FLEET_PROGRAM};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // The pointers point into the strings of `all`, so `all` must stay unchanged until execv has
    // run in the child.
    std::vector<char*> argv;
    for (std::string& argument : all) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Stdout is truncated but stderr is appended, so a reused error file or log keeps its
        // earlier text.
        const int out_file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err_file = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(out_file, STDOUT_FILENO);
        dup2(err_file, STDERR_FILENO);
        execv(argv[0], argv.data());
        // Reached only when execv fails; exit_code then reports 127.
        _exit(127);
    }
    return pid;
}

int exit_code(int status) {
    // A signal death becomes 128 plus the signal number: SIGKILL (9) gives 137 and SIGTERM (15)
    // gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

ProgramRun run_fleet(const std::vector<std::string>& arguments) {
    // mkstemp replaces the Xs in place and creates the file; it is closed at once because spawn
    // reopens it by name.
    char out_name[] = "/tmp/fleet-out-XXXXXX";
    char err_name[] = "/tmp/fleet-err-XXXXXX";
    close(mkstemp(out_name));
    close(mkstemp(err_name));
    const pid_t pid = spawn(arguments, out_name, err_name);
    int status = 0;
    waitpid(pid, &status, 0);
    ProgramRun run{exit_code(status), contents(out_name), contents(err_name)};
    unlink(out_name);
    unlink(err_name);
    return run;
}

std::string make_token(const std::string& store, const std::string& name,
                       const std::string& scope) {
    const ProgramRun run = run_fleet({"token", "add", name, "--scope", scope, "--store", store});
    EXPECT_EQ(run.code, 0) << run.err;
    // The token is the first line of stdout; with no newline, find gives npos and the whole output
    // is returned.
    return run.out.substr(0, run.out.find('\n'));
}

CollectorProcess::CollectorProcess(const std::vector<std::string>& arguments,
                                   const std::string& log_path)
    : log_path_(log_path) {
    std::vector<std::string> all = {"serve"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // Stdout is discarded, so started() sees the listening line only if serve writes it to stderr.
    pid_ = spawn(all, "/dev/null", log_path);
}

CollectorProcess::~CollectorProcess() {
    if (pid_ > 0) {
        kill_hard();
    }
}

bool CollectorProcess::started() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = log();
        const size_t at = text.find("listening on http");
        if (at != std::string::npos && text.find(", store", at) != std::string::npos) {
            const size_t colon = text.find(':', text.find("//", at) + 2);
            port_ = std::stoi(text.substr(colon + 1));
            return true;
        }
        int status = 0;
        // The child ended before listening; it is reaped here, so pid_ no longer names a process.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string CollectorProcess::log() const {
    return contents(log_path_);
}

int CollectorProcess::stop(std::chrono::seconds patience) {
    kill(pid_, SIGTERM);
    return wait(patience);
}

void CollectorProcess::kill_hard() {
    kill(pid_, SIGKILL);
    // Blocking until the child is reaped leaves no zombie behind.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

int CollectorProcess::wait(std::chrono::seconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return exit_code(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

std::string http_request(const std::string& method, const std::string& path,
                         const std::vector<std::string>& headers, const std::string& body) {
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    bool length_given = false;
    for (const std::string& header : headers) {
        text += header + "\r\n";
        // rfind at position 0 is a case-sensitive prefix test. Given {"Transfer-Encoding:
        // chunked"}, no Content-Length is added; an empty body never gets one either.
        length_given = length_given || header.rfind("Content-Length:", 0) == 0 ||
                       header.rfind("Transfer-Encoding:", 0) == 0;
    }
    if (!length_given && !body.empty()) {
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    return text + "\r\n" + body;
}

namespace {

// The body of a chunked answer so far; true once its last chunk has come.
bool dechunked(const std::string& text, std::string& body) {
    body.clear();
    size_t at = 0;
    for (;;) {
        const size_t line_end = text.find("\r\n", at);
        if (line_end == std::string::npos) {
            return false;
        }
        // The size line is hex, so "1a" is 26; stoul stops at a ';' before any chunk extension.
        const size_t size = std::stoul(text.substr(at, line_end - at), nullptr, 16);
        // Each chunk needs its size in bytes plus a trailing CRLF. The last chunk, "0\r\n\r\n",
        // counts only once its final CRLF has arrived.
        if (text.size() < line_end + 2 + size + 2) {
            return false;
        }
        if (size == 0) {
            return true;
        }
        body.append(text, line_end + 2, size);
        at = line_end + 2 + size + 2;
    }
}

}  // namespace

RawAnswer http_exchange(int port, const std::string& request, std::chrono::milliseconds wait,
                        std::chrono::milliseconds pace) {
    RawAnswer answer;
    const int connection = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(connection);
        return answer;
    }
    // Paced: the head at once, then the body a byte at a time until the
    // collector answers.
    const size_t head = pace.count() > 0 ? request.find("\r\n\r\n") + 4 : request.size();
    for (size_t sent = 0; sent < request.size();) {
        // The head goes in one call, repeated for whatever send leaves unsent; after it, only one
        // byte goes per call. Without a pace, head is the whole request, so the poll below never
        // runs.
        const size_t size = sent < head ? head - sent : 1;
        const ssize_t written = send(connection, request.data() + sent, size, MSG_NOSIGNAL);
        if (written <= 0) {
            break;
        }
        sent += static_cast<size_t>(written);
        // Each body byte waits up to `pace` for the collector to become readable. An early answer,
        // such as a rejection mid-body, stops the sending.
        if (sent > head) {
            pollfd ready{connection, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(pace.count())) == 1) {
                break;
            }
        }
    }
    std::string received;
    // Returns false on a timeout without setting closed; only EOF or a recv error marks the
    // connection closed.
    const auto read_some = [&] {
        pollfd ready{connection, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(wait.count())) != 1) {
            return false;
        }
        char buffer[65536];
        const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) {
            answer.closed = true;
            return false;
        }
        received.append(buffer, static_cast<size_t>(got));
        return true;
    };
    while (received.find("\r\n\r\n") == std::string::npos && read_some()) {
    }
    const size_t end = received.find("\r\n\r\n");
    if (end != std::string::npos) {
        // The status is the three characters after the first space: "HTTP/1.1 413 …" gives 413.
        answer.status = std::stoi(received.substr(received.find(' ') + 1, 3));
        // The final CRLF of the last header line is kept, so searches for "Name: value\r\n" also
        // match that last header.
        answer.headers = received.substr(0, end + 2);
        if (answer.headers.find("Transfer-Encoding: chunked\r\n") != std::string::npos) {
            // Chunks until the empty last one; a connection that ends
            // before it leaves the answer incomplete.
            while (!(answer.complete = dechunked(received.substr(end + 4), answer.body)) &&
                   read_some()) {
            }
            close(connection);
            return answer;
        }
        answer.complete = true;
        // Without a Content-Length, the length is 0 and the body is empty. stoul reads the digits
        // that follow "Content-Length: ", whose 16 characters are skipped.
        const size_t at = answer.headers.find("Content-Length: ");
        const size_t length =
            at == std::string::npos ? 0 : std::stoul(answer.headers.substr(at + 16));
        while (received.size() < end + 4 + length && read_some()) {
        }
        answer.body = received.substr(end + 4, length);
        // Whatever else comes before the connection ends would be a second
        // answer; a closed connection reads as its end.
        if (!answer.closed) {
            // Bytes beyond this answer mean the collector sent more, so closed stays false.
            const std::string rest = received.substr(std::min(received.size(), end + 4 + length));
            if (rest.empty()) {
                // A close is recognised only as a zero-byte peek within 500 ms; a timeout or
                // further data leaves closed false.
                pollfd ready{connection, POLLIN, 0};
                char byte;
                answer.closed =
                    poll(&ready, 1, 500) == 1 && recv(connection, &byte, 1, MSG_PEEK) == 0;
            }
        }
    }
    close(connection);
    return answer;
}
