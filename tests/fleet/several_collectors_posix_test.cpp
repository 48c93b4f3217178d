// Several real collectors in front of one PostgreSQL database, as a fleet
// that must not wait for a restart runs them: the same reports sent through
// two at once, one of them killed, the database stopped as a crash would
// stop it. Whatever happens, each report is stored exactly once and nothing
// acknowledged is lost.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "collector_process.h"
#include "fleet/operations.h"
#include "fleet/store.h"
#include "fleet_documents.h"
#include "load_client.h"
#include "postgres_cluster.h"
#include "temp_directory.h"

namespace {

using Json = nlohmann::json;

// Two collectors on one database, each with a log of its own.
struct TwoCollectors {
    explicit TwoCollectors(const std::string& store_text)
        : store(store_text),
          token(make_token(store, "office", "upload")),
          reader(make_token(store, "reader", "read")) {}

    // The fleet's page from the first collector.
    RawAnswer page() const {
        return http_exchange(first.port(), http_request("GET", "/",
                                                        {"Authorization: Bearer " + reader,
                                                         "Connection: close"},
                                                        ""));
    }

    TempDirectory directory;
    std::string store;
    std::string token;
    std::string reader;
    CollectorProcess first{{"--listen", "127.0.0.1:0", "--store", store},
                           (directory.path() / "first.log").string()};
    CollectorProcess second{{"--listen", "127.0.0.1:0", "--store", store},
                            (directory.path() / "second.log").string()};
};

// Every document through both collectors at once, 8 clients each. `answered`
// hears each final answer with the collector's number, 0 or 1; the answers
// of each collector in the documents' order.
std::vector<std::vector<UploadAnswer>> through_both(
    TwoCollectors& collectors, const std::vector<FleetDocument>& documents,
    const std::vector<int>& attempts,
    const std::function<void(int, size_t, const UploadAnswer&)>& answered) {
    std::vector<std::vector<UploadAnswer>> answers(2);
    std::vector<std::thread> fleets;
    for (int c = 0; c < 2; ++c) {
        fleets.emplace_back([&, c] {
            LoadSettings settings;
            settings.url = (c == 0 ? collectors.first : collectors.second).url();
            settings.token = collectors.token;
            settings.clients = 8;
            settings.attempts = attempts[c];
            settings.first_delay_ms = 50;
            settings.longest_delay_ms = 1000;
            answers[c] = upload_all(settings, documents,
                                    [&](size_t i, const UploadAnswer& a) { answered(c, i, a); });
        });
    }
    for (std::thread& fleet : fleets) {
        fleet.join();
    }
    return answers;
}

bool acknowledged(const UploadAnswer& answer) {
    return answer.status == 200 || answer.status == 201;
}

// Every document is in the store once and byte for byte, its runs and
// figures once, and the store's own check finds nothing amiss.
void expect_each_once(const std::string& text, const std::vector<FleetDocument>& documents) {
    std::string error;
    std::unique_ptr<Store> store = open_store(text, StoreOpening::existing, error);
    ASSERT_TRUE(store) << error;
    StoreCounts counts;
    StoreError failure;
    ASSERT_TRUE(store->counts(counts, failure)) << failure.line;
    const DocumentRows rows = rows_of(documents);
    EXPECT_EQ(counts.reports, static_cast<int64_t>(documents.size()));
    EXPECT_EQ(counts.runs, rows.runs);
    EXPECT_EQ(counts.figures, rows.figures);
    EXPECT_EQ(counts.run_count_sum, counts.runs);
    size_t different = 0;
    for (const FleetDocument& document : documents) {
        std::optional<StoredReport> stored;
        ASSERT_TRUE(store->report(document.id, stored, failure)) << failure.line;
        different += !stored || stored->document != document.text;
    }
    EXPECT_EQ(different, 0u);
    int64_t checked = 0;
    int64_t faults = 0;
    EXPECT_TRUE(check_store(
        *store, [](const std::string& line) { ADD_FAILURE() << line; }, checked, faults, error))
        << error;
    EXPECT_EQ(faults, 0);
}

TEST(SeveralCollectors, TwoTakeTheSameReportsAtOnceAndStoreEachOnce) {
    TwoCollectors collectors(fresh_postgres_store());
    ASSERT_TRUE(collectors.first.started()) << collectors.first.log();
    ASSERT_TRUE(collectors.second.started()) << collectors.second.log();
    const std::vector<FleetDocument> documents = fleet_documents(2000, 300, 5);

    // Which collector said "new" for each document: exactly one of them.
    std::mutex mutex;
    std::vector<int> told_new(documents.size(), 0);
    const auto answers =
        through_both(collectors, documents, {5, 5}, [&](int, size_t i, const UploadAnswer& answer) {
            const Json body = Json::parse(answer.body, nullptr, false);
            std::lock_guard lock(mutex);
            told_new[i] += body.is_object() && body.value("new", false);
        });
    for (int c = 0; c < 2; ++c) {
        for (size_t i = 0; i < documents.size(); ++i) {
            ASSERT_TRUE(acknowledged(answers[c][i]))
                << c << " " << i << ": " << answers[c][i].status << " " << answers[c][i].body;
        }
    }
    EXPECT_EQ(std::count(told_new.begin(), told_new.end(), 1),
              static_cast<std::ptrdiff_t>(documents.size()));
    EXPECT_EQ(collectors.first.stop(), 0) << collectors.first.log();
    EXPECT_EQ(collectors.second.stop(), 0) << collectors.second.log();
    expect_each_once(collectors.store, documents);
}

TEST(SeveralCollectors, OneKilledMidLoadLosesNothingItAcknowledged) {
    TwoCollectors collectors(fresh_postgres_store());
    ASSERT_TRUE(collectors.first.started()) << collectors.first.log();
    ASSERT_TRUE(collectors.second.started()) << collectors.second.log();
    const std::vector<FleetDocument> documents = fleet_documents(2000, 300, 6);

    std::mutex mutex;
    std::set<size_t> acknowledged_by_first;
    std::atomic<size_t> answered_by_first{0};
    std::thread killer([&] {
        while (answered_by_first < 600) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        collectors.first.kill_hard();
    });
    // The first collector's clients give up soon after it is gone; the
    // second's send everything.
    const auto answers = through_both(collectors, documents, {2, 5},
                                      [&](int c, size_t i, const UploadAnswer& answer) {
                                          if (c == 0) {
                                              std::lock_guard lock(mutex);
                                              if (acknowledged(answer)) {
                                                  acknowledged_by_first.insert(i);
                                              }
                                              ++answered_by_first;
                                          }
                                      });
    killer.join();
    EXPECT_GE(acknowledged_by_first.size(), 500u);
    EXPECT_LT(acknowledged_by_first.size(), documents.size());
    for (size_t i = 0; i < documents.size(); ++i) {
        ASSERT_TRUE(acknowledged(answers[1][i])) << i << ": " << answers[1][i].status;
    }
    EXPECT_EQ(collectors.second.stop(), 0) << collectors.second.log();
    expect_each_once(collectors.store, documents);
}

TEST(SeveralCollectors, TheDatabaseStoppedMidLoadIsAnswered503AndNothingAcknowledgedIsLost) {
    // A cluster of this test's own: the shared one serves other tests.
    PostgresCluster cluster("/tmp/quickbench-postgres-stop-" + std::to_string(getpid()));
    struct Removal {
        PostgresCluster& cluster;
        ~Removal() { cluster.remove(); }
    } removal{cluster};
    std::string error;
    ASSERT_TRUE(cluster.create(error)) << error;
    TwoCollectors collectors(cluster.uri());
    ASSERT_TRUE(collectors.first.started()) << collectors.first.log();
    ASSERT_TRUE(collectors.second.started()) << collectors.second.log();
    const std::vector<FleetDocument> documents = fleet_documents(2000, 300, 7);

    std::mutex mutex;
    std::set<size_t> acknowledged_before_stop;
    std::atomic<bool> stopped{false};
    std::atomic<size_t> answered{0};
    RawAnswer meanwhile;
    RawAnswer page_meanwhile;
    std::thread database([&] {
        while (answered < 600) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::string failure;
        stopped = true;
        EXPECT_TRUE(cluster.stop(true, failure)) << failure;
        // An upload while the database is down: 503, and when to come back.
        meanwhile =
            http_exchange(collectors.first.port(),
                          http_request("POST", "/api/v1/reports",
                                       {"Authorization: Bearer " + collectors.token,
                                        "Content-Type: application/json", "Connection: close"},
                                       documents[0].text));
        // A page: a plain page that says so.
        page_meanwhile = collectors.page();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_TRUE(cluster.start(failure)) << failure;
    });
    // Enough retries to outlast the database's absence.
    const auto answers = through_both(collectors, documents, {20, 20},
                                      [&](int, size_t i, const UploadAnswer& answer) {
                                          std::lock_guard lock(mutex);
                                          if (!stopped && acknowledged(answer)) {
                                              acknowledged_before_stop.insert(i);
                                          }
                                          ++answered;
                                      });
    database.join();
    EXPECT_EQ(meanwhile.status, 503) << meanwhile.body;
    EXPECT_NE(meanwhile.headers.find("Retry-After: "), std::string::npos) << meanwhile.headers;
    EXPECT_NE(meanwhile.body.find("the store cannot be reached"), std::string::npos)
        << meanwhile.body;
    EXPECT_EQ(page_meanwhile.status, 503) << page_meanwhile.body;
    EXPECT_NE(page_meanwhile.headers.find("Content-Type: text/html"), std::string::npos);
    EXPECT_NE(page_meanwhile.body.find("the store is unavailable"), std::string::npos)
        << page_meanwhile.body;
    EXPECT_EQ(collectors.page().status, 200);
    EXPECT_GE(acknowledged_before_stop.size(), 250u);
    for (int c = 0; c < 2; ++c) {
        for (size_t i = 0; i < documents.size(); ++i) {
            ASSERT_TRUE(acknowledged(answers[c][i]))
                << c << " " << i << ": " << answers[c][i].status << " " << answers[c][i].body;
        }
    }
    // The collectors went on serving once the database was back.
    EXPECT_NE(collectors.first.log().find(" 503 "), std::string::npos);
    EXPECT_EQ(collectors.first.stop(), 0) << collectors.first.log();
    EXPECT_EQ(collectors.second.stop(), 0) << collectors.second.log();
    expect_each_once(collectors.store, documents);
}

}  // namespace
