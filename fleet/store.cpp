#include "fleet/store.h"

#include "fleet/postgres_store.h"
#include "fleet/sqlite_store.h"

bool is_postgres_uri(const std::string& text) {
    // rfind from position 0 matches only at the start, so this is a case-sensitive prefix test.
    return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

std::unique_ptr<Store> open_store(const std::string& text, StoreOpening opening,
                                  std::string& error) {
    if (is_postgres_uri(text)) {
        return open_postgres_store(text, opening, error);
    }
    if (text.empty()) {
        error = "--store needs a file name or a postgresql:// URI";
        return nullptr;
    }
    return open_sqlite_store(text, opening, error);
}
