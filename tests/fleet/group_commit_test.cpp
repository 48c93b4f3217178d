// The group commit over a fake store: uploads from many threads share
// transactions, none is answered before its transaction has committed, each
// keeps its own outcome, and a failure costs only whom it concerns.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "fleet/group_commit.h"

namespace {

Intake intake(const std::string& id, const std::string& sha256 = "same") {
    Intake made;
    made.id = id;
    made.sha256 = sha256;
    return made;
}

// A store that keeps documents by id in memory, committed only by commit().
class FakeWriter : public UploadWriter {
  public:
    bool begin(StoreError&) override {
        std::lock_guard lock(mutex_);
        pending_.clear();
        return true;
    }
    bool write(const Intake& intake, WriteOutcome& outcome, StoreError& error) override {
        std::lock_guard lock(mutex_);
        if (intake.id == failing_id_) {
            error = {StoreFault::failed, "a constraint failed"};
            return false;
        }
        const auto seen = [&](const std::map<std::string, std::string>& documents) {
            const auto found = documents.find(intake.id);
            return found == documents.end() ? std::string() : found->second;
        };
        std::string there = seen(pending_);
        if (there.empty()) {
            there = seen(committed_);
        }
        if (there.empty()) {
            pending_[intake.id] = intake.sha256;
            outcome = WriteOutcome::stored;
        } else {
            outcome = there == intake.sha256 ? WriteOutcome::already_there : WriteOutcome::conflict;
        }
        return true;
    }
    bool commit(StoreError& error) override {
        std::unique_lock lock(mutex_);
        ++commits_tried_;
        released_.wait(lock, [&] { return !held_; });
        if (commit_fault_ != StoreFault::none) {
            error = {commit_fault_, "the disk is full"};
            return false;
        }
        committed_.insert(pending_.begin(), pending_.end());
        batch_sizes_.push_back(pending_.size());
        pending_.clear();
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a flush takes its time
        return true;
    }
    void rollback() override {
        std::lock_guard lock(mutex_);
        pending_.clear();
    }

    // Commits wait until release(): the uploads that come meanwhile queue.
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
        held_at_ = commits_tried_;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }
    // Waits until a commit has begun since hold(), and is held.
    void await_commit() {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (commits_tried_ > held_at_) {
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void fail_writes_of(const std::string& id) {
        std::lock_guard lock(mutex_);
        failing_id_ = id;
    }
    void fail_commits(StoreFault fault) {
        std::lock_guard lock(mutex_);
        commit_fault_ = fault;
    }
    bool committed(const std::string& id) {
        std::lock_guard lock(mutex_);
        return committed_.count(id) == 1;
    }
    std::vector<size_t> batch_sizes() {
        std::lock_guard lock(mutex_);
        return batch_sizes_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    int commits_tried_ = 0;
    int held_at_ = 0;
    std::string failing_id_;
    StoreFault commit_fault_ = StoreFault::none;
    std::map<std::string, std::string> pending_;
    std::map<std::string, std::string> committed_;
    std::vector<size_t> batch_sizes_;
};

// Submits each intake on a thread of its own while the first commit is held,
// so that all of them wait for the next transaction together.
std::vector<CommitResult> submit_together(GroupCommit& commits, FakeWriter& store,
                                          const std::vector<Intake>& intakes) {
    store.hold();
    const Intake opener = intake("opener");
    std::thread first([&] { commits.submit(opener); });
    store.await_commit();
    std::vector<CommitResult> results(intakes.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < intakes.size(); ++i) {
        threads.emplace_back([&, i] { results[i] = commits.submit(intakes[i]); });
    }
    // Long enough for every thread to have queued; a slow one only makes
    // the later batch smaller, which the checks below allow for.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    store.release();
    first.join();
    for (std::thread& thread : threads) {
        thread.join();
    }
    return results;
}

TEST(GroupCommit, ManyUploadsShareTransactionsAndNoneIsAnsweredBeforeItsCommit) {
    FakeWriter store;
    GroupCommit commits(store);
    constexpr int threads = 16;
    constexpr int per_thread = 25;
    std::atomic<int> answered_early{0};
    std::atomic<int> wrong_outcomes{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < threads; ++t) {
        clients.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                const std::string id = std::to_string(t) + "-" + std::to_string(i);
                const CommitResult result = commits.submit(intake(id));
                answered_early += !store.committed(id);
                wrong_outcomes += !result.written || result.outcome != WriteOutcome::stored;
            }
            // The same again, and the same id with other bytes.
            const std::string id = std::to_string(t) + "-0";
            wrong_outcomes += commits.submit(intake(id)).outcome != WriteOutcome::already_there;
            wrong_outcomes += commits.submit(intake(id, "other")).outcome != WriteOutcome::conflict;
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    EXPECT_EQ(answered_early, 0);
    EXPECT_EQ(wrong_outcomes, 0);
    const std::vector<size_t> batches = store.batch_sizes();
    size_t stored = 0;
    for (size_t size : batches) {
        stored += size;
    }
    EXPECT_EQ(stored, static_cast<size_t>(threads * per_thread));
    // Sixteen clients and a flush that takes its time: transactions hold
    // several uploads each.
    EXPECT_LT(batches.size(), static_cast<size_t>(threads * per_thread) / 2);
}

TEST(GroupCommit, DuplicatesInOneTransactionAreAlreadyThereOrAConflict) {
    FakeWriter store;
    GroupCommit commits(store);
    const std::vector<CommitResult> results = submit_together(
        commits, store, {intake("a"), intake("a"), intake("a", "other"), intake("b")});
    int stored = 0;
    int already = 0;
    int conflicts = 0;
    for (size_t i = 0; i < results.size(); ++i) {
        ASSERT_TRUE(results[i].written) << i;
        stored += results[i].outcome == WriteOutcome::stored;
        already += results[i].outcome == WriteOutcome::already_there;
        conflicts += results[i].outcome == WriteOutcome::conflict;
    }
    // Which of the three "a" comes first is the threads' race; whichever it
    // is, it is stored, and the others are judged against it.
    EXPECT_EQ(stored, 2);
    EXPECT_EQ(already + conflicts, 2);
    EXPECT_TRUE(results[3].outcome == WriteOutcome::stored);
}

TEST(GroupCommit, AFailingDocumentCostsOnlyItselfAFullDiskCostsTheWholeTransaction) {
    FakeWriter store;
    GroupCommit commits(store);
    store.fail_writes_of("bad");
    std::vector<CommitResult> results =
        submit_together(commits, store, {intake("a"), intake("bad"), intake("b")});
    EXPECT_TRUE(results[0].written);
    EXPECT_FALSE(results[1].written);
    EXPECT_EQ(results[1].error.fault, StoreFault::failed);
    EXPECT_TRUE(results[2].written);
    EXPECT_TRUE(store.committed("a") && store.committed("b"));

    store.fail_commits(StoreFault::full);
    results = submit_together(commits, store, {intake("c"), intake("d")});
    for (const CommitResult& result : results) {
        EXPECT_FALSE(result.written);
        EXPECT_EQ(result.error.fault, StoreFault::full);
    }
    EXPECT_FALSE(store.committed("c") || store.committed("d"));

    // Room again: the next upload goes in.
    store.fail_commits(StoreFault::none);
    EXPECT_TRUE(commits.submit(intake("c")).written);
}

TEST(GroupCommit, StopWritesWhatIsQueuedAndRefusesWhatComesAfter) {
    FakeWriter store;
    GroupCommit commits(store);
    store.hold();
    const Intake queued = intake("queued");
    std::thread first([&] { EXPECT_TRUE(commits.submit(queued).written); });
    store.await_commit();
    std::thread stopper([&] { commits.stop(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    store.release();
    first.join();
    stopper.join();
    EXPECT_TRUE(store.committed("queued"));
    const CommitResult late = commits.submit(intake("late"));
    EXPECT_FALSE(late.written);
    EXPECT_EQ(late.error.fault, StoreFault::unavailable);
}

}  // namespace
