#include "fleet/store.h"

#include "fleet/sqlite_store.h"

std::unique_ptr<Store> open_store(const std::string& text, StoreOpening opening,
                                  std::string& error) {
    if (text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0) {
        error = "--store " + text.substr(0, text.find(':')) +
                "://...: this quickbench-fleet keeps its store in a SQLite file only";
        return nullptr;
    }
    if (text.empty()) {
        error = "--store needs a file name";
        return nullptr;
    }
    return open_sqlite_store(text, opening, error);
}
