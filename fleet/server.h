// The collector's HTTP side: the upload endpoint with its limits, checks and
// statuses, the read-back of a stored document, the health check, and one
// log line per request. Documents go to the store through one group
// commit.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "fleet/group_commit.h"
#include "fleet/store.h"

namespace httplib {
class Server;
}

// The limits of an upload: a document of a real run is a few kilobytes and a
// series of 99 runs under half a megabyte.
inline constexpr size_t max_upload_bytes = 4 * 1024 * 1024;
inline constexpr int body_deadline_seconds = 30;
// What requests under way may take once a stop is asked for.
inline constexpr int stop_grace_seconds = 10;

struct CollectorSettings {
    bool public_read = false;  // reading back needs no token
    std::string tls_cert;      // both empty: plain HTTP
    std::string tls_key;
};

// Takes one line (without its line break) to log; from any thread.
using LogSink = std::function<void(const std::string&)>;

class Collector {
  public:
    Collector(Store& store, const CollectorSettings& settings, LogSink log);
    ~Collector();
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    // Binds the address; port 0 takes any free port. False with `error`.
    bool bind(const std::string& host, int port, std::string& error);
    int port() const { return port_; }

    // Serves until stop(), then returns once the requests under way have
    // been answered and their uploads written.
    void serve();
    // Stops accepting and ends bodies still arriving; from any thread, once
    // bind() has succeeded and serve() is called or about to be.
    void stop();

    CommitTotals totals() { return commits_.totals(); }

    // POST `path` takes a body of up to the upload limit and answers 201 with
    // a fixed line, with no token, no reading and no store: what the HTTP
    // layer alone costs, for the ingest benchmark to measure beside the
    // upload itself. Before bind().
    void add_answer_only_route(const std::string& path);

  private:
    void add_routes();
    bool takes_body(const std::string& method, const std::string& path) const;

    Store& store_;
    CollectorSettings settings_;
    LogSink log_;
    std::unique_ptr<httplib::Server> http_;
    GroupCommit commits_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> served_{false};
    int port_ = 0;
    std::string answer_only_path_;
};
