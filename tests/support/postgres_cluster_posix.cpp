/*
 * Drives PostgreSQL's command-line tools through std::system to build, start, stop and delete a
 * cluster under directory_, running them as nobody when the process is root. Every tool call goes
 * through run(), which sends its output to command.log in the directory and turns a non-zero exit
 * into an error holding that log. create() removes whatever was there, makes the directory, runs
 * initdb and then start(); remove() stops a server only when its pid file exists. Tests reach the
 * cluster by a libpq URI naming the socket directory, and fresh_postgres_store gives each caller a
 * schema of its own.
 */
#include "postgres_cluster.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

// Prepended directly to each tool name, so it must be empty or end in a path separator.
const char* const binaries = QUICKBENCH_POSTGRES_BINARIES;

// As the user who runs the server: nobody when the tests run as root.
std::string as_server(const std::string& command) {
    // env -i drops the test's environment, so nothing but a fixed PATH reaches the tools.
    const std::string plain = "env -i PATH=/usr/bin:/bin " + command;
    return geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " + plain
                          : plain;
}

std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        // Each single quote becomes close-quote, escaped quote, reopen: e.g. it's becomes
        // 'it'\''s'.
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

}  // namespace

PostgresCluster::PostgresCluster(std::string directory) : directory_(std::move(directory)) {}

bool PostgresCluster::run(const std::string& command, const std::string& doing,
                          std::string& error) const {
    const std::string log = directory_ + "/command.log";
    // Both output streams go to the log, which each command overwrites, so the error quotes only
    // the failing command's output.
    if (std::system((command + " >" + shell_quoted(log) + " 2>&1").c_str()) == 0) {
        return true;
    }
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    error = doing + " failed: " + text;
    return false;
}

bool PostgresCluster::create(std::string& error) {
    remove();
    std::error_code failure;
    std::filesystem::create_directories(directory_, failure);
    if (failure) {
        error = directory_ + ": " + failure.message();
        return false;
    }
    // The directory made by root would not be writable by nobody, who runs initdb and the server,
    // so it is handed over first.
    if (geteuid() == 0 &&
        std::system(("chown nobody:nogroup " + shell_quoted(directory_)).c_str()) != 0) {
        error = "cannot give " + directory_ + " to nobody";
        return false;
    }
    // --no-sync: the cluster is thrown away; the server itself keeps fsync
    // on, so that a test of durability is one.
    return run(as_server(std::string(binaries) + "initdb -D " + shell_quoted(directory_ + "/data") +
                         " -U quickbench -A trust -E UTF8 --locale=C.UTF-8 --no-sync"),
               "initdb", error) &&
           start(error);
}

bool PostgresCluster::start(std::string& error) {
    // -w waits until the server accepts connections; -k puts the Unix socket in directory_, and an
    // empty listen_addresses opens no TCP port.
    return run(as_server(std::string(binaries) + "pg_ctl -D " + shell_quoted(directory_ + "/data") +
                         " -l " + shell_quoted(directory_ + "/server.log") + " -w -o " +
                         shell_quoted("-k " + directory_ + " -c listen_addresses=") + " start"),
               "pg_ctl start", error);
}

bool PostgresCluster::stop(bool immediate, std::string& error) {
    // fast ends the sessions and checkpoints; immediate skips the checkpoint, so the next start
    // goes through crash recovery.
    return run(as_server(std::string(binaries) + "pg_ctl -D " + shell_quoted(directory_ + "/data") +
                         " -w -m " + (immediate ? "immediate" : "fast") + " stop"),
               "pg_ctl stop", error);
}

void PostgresCluster::remove() {
    std::error_code ignored;
    // A stop is tried only when a pid file is there; its result is ignored, since the directory is
    // removed either way.
    if (std::filesystem::exists(directory_ + "/data/postmaster.pid", ignored)) {
        std::string unused;
        stop(true, unused);
    }
    std::filesystem::remove_all(directory_, ignored);
}

std::string PostgresCluster::uri(const std::string& schema) const {
    // No host before the path: the host parameter names the socket directory instead, and a value
    // starting with a slash makes libpq use a Unix socket.
    std::string text = "postgresql://quickbench@/postgres?host=" + directory_;
    // %3D is an encoded '=', so the server gets -csearch_path=<schema>: e.g. schema s1 gives
    // ...&options=-csearch_path%3Ds1.
    return schema.empty() ? text : text + "&options=-csearch_path%3D" + schema;
}

PostgresCluster& shared_test_cluster() {
    // Never destroyed: the removal at exit below still needs it.
    static PostgresCluster* const cluster = [] {
        const char* given = std::getenv("QUICKBENCH_TEST_POSTGRES");
        if (given != nullptr && *given != '\0') {
            return new PostgresCluster(given);
        }
        // Run by hand: a cluster of this process's own, gone with it.
        auto* own = new PostgresCluster("/tmp/quickbench-postgres-" + std::to_string(getpid()));
        std::string error;
        if (!own->create(error)) {
            std::fprintf(stderr, "cannot start a PostgreSQL cluster for the tests: %s\n",
                         error.c_str());
            std::abort();
        }
        std::atexit([] { shared_test_cluster().remove(); });
        return own;
    }();
    return *cluster;
}

std::string fresh_postgres_store() {
    static std::atomic<int> made{0};
    std::random_device random;
    // The pid, a per-process counter and a random number keep names apart across processes sharing
    // one cluster and across calls in one: e.g. pid 4242, third call, random 317 gives
    // store_4242_2_317.
    const std::string schema = "store_" + std::to_string(getpid()) + "_" + std::to_string(made++) +
                               "_" + std::to_string(random() % 100000);
    PostgresCluster& cluster = shared_test_cluster();
    PGconn* db = PQconnectdb(cluster.uri().c_str());
    PQclear(PQexec(db, ("CREATE SCHEMA " + schema).c_str()));
    PQfinish(db);
    return cluster.uri(schema);
}
