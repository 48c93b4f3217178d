// The store in one SQLite file: WAL, so that reads never wait for the
// writer, and synchronous=FULL, so that a committed document survives a
// crash or a power cut. One collector serves a file at a time.
#pragma once

#include <memory>
#include <string>

#include "fleet/store.h"

std::unique_ptr<Store> open_sqlite_store(const std::string& path, StoreOpening opening,
                                         std::string& error);
