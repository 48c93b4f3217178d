#include "fleet/group_commit.h"

#include <algorithm>

GroupCommit::GroupCommit(UploadWriter& writer, size_t max_batch)
    : writer_(writer), max_batch_(max_batch), thread_([this] { run(); }) {}

GroupCommit::~GroupCommit() {
    stop();
}

CommitResult GroupCommit::submit(const Intake& intake) {
    Pending pending{&intake, {}, false, {}};
    std::unique_lock lock(mutex_);
    if (stopping_) {
        pending.result.error = {StoreFault::unavailable, "the collector is stopping"};
        return pending.result;
    }
    queue_.push_back(&pending);
    queued_.notify_one();
    pending.finished.wait(lock, [&] { return pending.done; });
    return pending.result;
}

void GroupCommit::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void GroupCommit::run() {
    std::vector<Pending*> batch;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [&] { return !queue_.empty() || stopping_; });
            if (queue_.empty()) {
                return;
            }
            // Everything that came while the last transaction was under way.
            while (!queue_.empty() && batch.size() < max_batch_) {
                batch.push_back(queue_.front());
                queue_.pop_front();
            }
        }
        // In the order of their machines: writers that share a store then
        // take the machines' locks in one order, and never wait for each
        // other.
        std::stable_sort(batch.begin(), batch.end(), [](const Pending* a, const Pending* b) {
            return a->intake->machine.key < b->intake->machine.key;
        });
        const uint64_t transactions = write_batch(batch);
        {
            std::lock_guard lock(mutex_);
            totals_.transactions += transactions;
            for (Pending* pending : batch) {
                pending->done = true;
                totals_.uploads += pending->result.written;
                // Under the lock: once done, the waiter may return and its
                // Pending be gone.
                pending->finished.notify_one();
            }
        }
        batch.clear();
    }
}

CommitTotals GroupCommit::totals() {
    std::lock_guard lock(mutex_);
    return totals_;
}

uint64_t GroupCommit::write_batch(const std::vector<Pending*>& batch) {
    StoreError error;
    std::vector<const Intake*> intakes;
    for (const Pending* pending : batch) {
        intakes.push_back(pending->intake);
    }
    std::vector<WriteOutcome> outcomes;
    if (writer_.begin(error) && writer_.write_all(intakes, outcomes, error) &&
        writer_.commit(error)) {
        for (size_t i = 0; i < batch.size(); ++i) {
            batch[i]->result.written = true;
            batch[i]->result.outcome = outcomes[i];
        }
        return 1;
    }
    writer_.rollback();
    // A full disk or a busy store fails every upload alike. Any other
    // failure may be one document's: the others are written each on its own,
    // so that one upload never costs its neighbours theirs.
    if (batch.size() == 1 || error.fault != StoreFault::failed) {
        for (Pending* pending : batch) {
            pending->result = {false, WriteOutcome::stored, error};
        }
        return 0;
    }
    uint64_t transactions = 0;
    for (Pending* pending : batch) {
        write_alone(*pending);
        transactions += pending->result.written;
    }
    return transactions;
}

void GroupCommit::write_alone(Pending& pending) {
    StoreError error;
    pending.result = {};
    if (writer_.begin(error) && writer_.write(*pending.intake, pending.result.outcome, error) &&
        writer_.commit(error)) {
        pending.result.written = true;
        return;
    }
    writer_.rollback();
    pending.result = {false, WriteOutcome::stored, error};
}
