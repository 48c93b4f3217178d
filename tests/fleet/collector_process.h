// The real quickbench-fleet for the collector's tests: a serve of its own on a
// loopback port, the token verbs run as a user runs them, and plain HTTP
// spoken over a socket where a test needs every byte of a request its own.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "temp_directory.h"
#include "test_stores.h"

struct ProgramRun {
    int code = -1;
    std::string out;
    std::string err;
};

// quickbench-fleet with the arguments, to its end.
ProgramRun run_fleet(const std::vector<std::string>& arguments);

// A token made by `token add`; fails the test when none is made.
std::string make_token(const std::string& store, const std::string& name, const std::string& scope);

class CollectorProcess {
  public:
    // serve with the arguments, its log in `log_path`; started() once it
    // listens.
    CollectorProcess(const std::vector<std::string>& arguments, const std::string& log_path);
    ~CollectorProcess();
    CollectorProcess(const CollectorProcess&) = delete;
    CollectorProcess& operator=(const CollectorProcess&) = delete;

    // Waits for the line that says where it listens; false when it ends or
    // says nothing within 20 s.
    bool started();
    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string log() const;

    // SIGTERM, and its exit code once it ends; -1 when it does not within
    // `patience`.
    int stop(std::chrono::seconds patience = std::chrono::seconds(20));
    void kill_hard();
    // Its exit code once it has ended by itself; -1 while it runs after
    // `patience`.
    int wait(std::chrono::seconds patience);

  private:
    pid_t pid_ = -1;
    std::string log_path_;
    int port_ = 0;
};

// A collector on a fresh store of its own, with an upload and a read token.
struct FreshCollector {
    explicit FreshCollector(StoreKind kind)
        : store(fresh_store_text(kind, directory.path().string())) {}

    TempDirectory directory;
    std::string store;
    std::string upload_token = make_token(store, "office", "upload");
    std::string read_token = make_token(store, "reader", "read");
    CollectorProcess collector{{"--listen", "127.0.0.1:0", "--store", store},
                               (directory.path() / "serve.log").string()};
};

struct RawAnswer {
    int status = 0;
    std::string headers;
    std::string body;
    bool closed = false;  // the collector closed the connection after it
    // The whole body came: its length, or a chunked one's last chunk.
    bool complete = false;
};

// Sends `request` on a fresh connection and reads one answer (a chunked one
// decoded), and whether the connection ends after it. `wait` bounds each read. With a `pace`, the
// body goes a byte at a time that far apart, until the answer comes.
RawAnswer http_exchange(int port, const std::string& request,
                        std::chrono::milliseconds wait = std::chrono::milliseconds(10000),
                        std::chrono::milliseconds pace = std::chrono::milliseconds(0));

// An HTTP/1.1 request with a Content-Length of its body unless `headers`
// names one or a Transfer-Encoding.
std::string http_request(const std::string& method, const std::string& path,
                         const std::vector<std::string>& headers, const std::string& body);
