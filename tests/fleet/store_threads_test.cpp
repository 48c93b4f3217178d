// A store under the threads of collectors: uploads from many threads
// through the group commit while others read, and on PostgreSQL two
// collectors' writers on one database at once. Each document is stored
// once, exactly one upload of it hears that it is new, and the reads never
// wait for the writers nor see half a document. Under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "fleet/group_commit.h"
#include "fleet/store.h"
#include "fleet_documents.h"
#include "temp_directory.h"
#include "test_stores.h"

namespace {

class StoreThreads : public testing::TestWithParam<StoreKind> {};

TEST_P(StoreThreads, EachDocumentIsNewOnceWhateverThreadAndWriterSendsIt) {
    TempDirectory directory;
    const std::string text = fresh_store_text(GetParam(), directory.path().string());
    // One writer per store object, as each collector has; a SQLite file
    // has one collector.
    const size_t writers = GetParam() == StoreKind::postgres ? 2 : 1;
    std::vector<std::unique_ptr<Store>> stores;
    std::vector<std::unique_ptr<GroupCommit>> commits;
    for (size_t w = 0; w < writers; ++w) {
        std::string error;
        stores.push_back(open_store(text, StoreOpening::create, error));
        ASSERT_TRUE(stores.back()) << error;
        commits.push_back(std::make_unique<GroupCommit>(*stores.back()));
    }
    std::vector<Intake> intakes;
    for (const FleetDocument& document : fleet_documents(120, 10, 3)) {
        Intake intake;
        std::string error;
        ASSERT_EQ(take_in(document.text, std::chrono::system_clock::now(), "office", intake, error),
                  0)
            << error;
        intakes.push_back(std::move(intake));
    }

    // Every document sent by two threads, through different writers where
    // there are two; readers count meanwhile.
    std::mutex mutex;
    std::vector<int> told_new(intakes.size(), 0);
    std::atomic<int> failures{0};
    std::atomic<bool> writing{true};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (size_t i = t % 4; i < intakes.size(); i += 4) {
                const CommitResult result = commits[t / 4 % writers]->submit(intakes[i]);
                std::lock_guard lock(mutex);
                failures += !result.written;
                told_new[i] += result.outcome == WriteOutcome::stored;
            }
        });
    }
    std::atomic<int64_t> runs_seen_short{0};
    for (size_t r = 0; r < 12; ++r) {
        threads.emplace_back([&, r] {
            Store& store = *stores[r % writers];
            while (writing) {
                StoreCounts counts;
                StoreError error;
                if (!store.counts(counts, error)) {
                    ++failures;
                    return;
                }
                // Never a document without its runs, nor a machine's count
                // ahead of its runs.
                runs_seen_short += counts.runs < counts.reports;
            }
        });
    }
    for (size_t t = 0; t < 8; ++t) {
        threads[t].join();
    }
    writing = false;
    for (size_t t = 8; t < threads.size(); ++t) {
        threads[t].join();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(runs_seen_short, 0);
    EXPECT_EQ(std::count(told_new.begin(), told_new.end(), 1),
              static_cast<std::ptrdiff_t>(intakes.size()));
    StoreCounts counts;
    StoreError error;
    ASSERT_TRUE(stores[0]->counts(counts, error)) << error.line;
    EXPECT_EQ(counts.reports, static_cast<int64_t>(intakes.size()));
    EXPECT_EQ(counts.run_count_sum, counts.runs);
    EXPECT_EQ(counts.machines, 10);
}

INSTANTIATE_TEST_SUITE_P(EachStore, StoreThreads, each_store_kind(), store_kind_test_name);

}  // namespace
