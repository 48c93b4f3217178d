// Group commit: the uploads that arrive while the store is busy wait in a
// queue, and one writer commits all of them in one transaction, so that many
// uploads share one flush to disk instead of paying one each. Each upload
// still has its own outcome, and none is acknowledged before its
// transaction has committed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "fleet/store.h"

struct CommitResult {
    bool written = false;  // committed; false with `error` saying why not
    WriteOutcome outcome = WriteOutcome::stored;
    StoreError error;
};

class GroupCommit {
  public:
    // At most `max_batch` uploads share a transaction.
    explicit GroupCommit(UploadWriter& writer, size_t max_batch = 256);
    ~GroupCommit();
    GroupCommit(const GroupCommit&) = delete;
    GroupCommit& operator=(const GroupCommit&) = delete;

    // Queues the upload and returns once the transaction that holds it has
    // committed or failed. From any thread.
    CommitResult submit(const Intake& intake);

    // Writes what is queued, then ends the writer; later submissions fail
    // as unavailable.
    void stop();

  private:
    struct Pending {
        const Intake* intake;
        CommitResult result;
        bool done = false;
    };

    void run();
    void write_batch(const std::vector<Pending*>& batch);
    void write_alone(Pending& pending);

    UploadWriter& writer_;
    const size_t max_batch_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable finished_;
    std::deque<Pending*> queue_;
    bool stopping_ = false;
    std::thread thread_;
};
