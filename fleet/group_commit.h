// Group commit: the uploads that arrive while the store is busy wait in a
// queue, and one writer commits all of them in one transaction, so that many
// uploads share one flush to disk instead of paying one each. Each upload
// still has its own outcome, and none is acknowledged before its
// transaction has committed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "fleet/store.h"

// What the writer has done so far.
struct CommitTotals {
    uint64_t uploads = 0;       // answered from a committed transaction
    uint64_t transactions = 0;  // committed
};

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

    CommitTotals totals();

  private:
    // An upload waiting for its transaction, woken by its own condition so
    // that a commit wakes only the uploads it holds.
    struct Pending {
        const Intake* intake;
        CommitResult result;
        bool done = false;
        std::condition_variable finished;
    };

    void run();
    // The transactions it committed.
    uint64_t write_batch(const std::vector<Pending*>& batch);
    void write_alone(Pending& pending);

    UploadWriter& writer_;
    const size_t max_batch_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<Pending*> queue_;
    bool stopping_ = false;
    CommitTotals totals_;
    std::thread thread_;
};
