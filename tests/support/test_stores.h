// The fleet's tests run against each kind of store the collector keeps:
// a SQLite file, and a PostgreSQL database of the cluster the tests share.
#pragma once

#include <gtest/gtest.h>

#include <string>

enum class StoreKind { sqlite, postgres };

inline const char* kind_name(StoreKind kind) {
    return kind == StoreKind::sqlite ? "Sqlite" : "Postgres";
}

// Both kinds, for INSTANTIATE_TEST_SUITE_P, each test named for its kind.
inline auto each_store_kind() {
    return testing::Values(StoreKind::sqlite, StoreKind::postgres);
}
inline std::string store_kind_test_name(const testing::TestParamInfo<StoreKind>& kind) {
    return kind_name(kind.param);
}

// A store that holds nothing yet: the file `name`.db in `directory`, or a
// schema of its own in the shared cluster.
std::string fresh_store_text(StoreKind kind, const std::string& directory,
                             const std::string& name = "fleet");

// Runs statements on the database behind a store, past the store itself: to
// make a store another program or a later version would leave, or to spoil
// one. Fails the test when they fail.
void execute_on_store(const std::string& text, const std::string& sql);
