// A throwaway PostgreSQL cluster for tests: initdb in a directory of its
// own, the server listening on a Unix socket inside it and on no TCP port.
// The server refuses to run as root, which CI runs as: then it runs as
// nobody.
#pragma once

#include <string>

class PostgresCluster {
  public:
    // The cluster in `directory`, which start() makes.
    explicit PostgresCluster(std::string directory);

    // Makes the cluster afresh (whatever was in the directory goes, a server
    // left running there stopped first) and starts it; false with `error`.
    bool create(std::string& error);
    // Starts the server of a cluster made before.
    bool start(std::string& error);
    // Stops the server: `immediate` as a crash would (no checkpoint), else
    // the sessions ended and everything written out.
    bool stop(bool immediate, std::string& error);
    // Stops the server if it runs and removes the directory.
    void remove();

    const std::string& directory() const { return directory_; }
    // A libpq URI of the cluster's database; with `schema`, one whose
    // tables go into that schema.
    std::string uri(const std::string& schema = "") const;

  private:
    bool run(const std::string& command, const std::string& doing, std::string& error) const;

    std::string directory_;
};

// The cluster the fleet's tests share: the one whose directory
// QUICKBENCH_TEST_POSTGRES names (CTest starts it before them), else one
// started on first use and removed when the process ends.
PostgresCluster& shared_test_cluster();

// A URI of the shared cluster for a store nobody else uses: a schema of its
// own, made now.
std::string fresh_postgres_store();
