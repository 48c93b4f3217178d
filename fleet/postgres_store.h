// The store in a PostgreSQL database: the same tables as the SQLite store,
// for fleets that outgrow one file and for several collectors in front of
// one store. A connection that is lost is made again at its next use; while
// the database cannot be reached, every call fails as unavailable.
#pragma once

#include <memory>
#include <string>

#include "fleet/store.h"

// `uri` is a libpq connection URI, postgresql://USER@HOST/DATABASE?...; the
// tables live in the connection's current schema.
std::unique_ptr<Store> open_postgres_store(const std::string& uri, StoreOpening opening,
                                           std::string& error);

// The URI as it may be shown: without its password.
std::string shown_uri(const std::string& uri);
