/*
 * Makes empty stores of either kind and runs raw SQL on them. execute_on_store chooses the client
 * library by whether the text is a PostgreSQL URI, so a SQLite store's text is simply its file
 * path.
 */
#include "test_stores.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include "fleet/store.h"
#include "postgres_cluster.h"

std::string fresh_store_text(StoreKind kind, const std::string& directory,
                             const std::string& name) {
    return kind == StoreKind::sqlite ? directory + "/" + name + ".db" : fresh_postgres_store();
}

void execute_on_store(const std::string& text, const std::string& sql) {
    if (is_postgres_uri(text)) {
        // Each call opens its own connection and closes it before returning, so statements from
        // separate calls never share a session.
        PGconn* db = PQconnectdb(text.c_str());
        PGresult* result = PQexec(db, sql.c_str());
        // A statement that returns rows counts as success too, so a SELECT may be passed here.
        EXPECT_TRUE(PQresultStatus(result) == PGRES_COMMAND_OK ||
                    PQresultStatus(result) == PGRES_TUPLES_OK)
            << sql << ": " << PQerrorMessage(db);
        PQclear(result);
        PQfinish(db);
        return;
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(text.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
}
