// The collector's pages for people: the fleet at a glance, one machine's
// history and standing among its peers, and a comparison of documents.
// Plain HTML with inline CSS and SVG: no script, nothing fetched, every
// text that came from a document escaped; sorting, filtering and paging
// are links and a plain form.
#pragma once

#include <string>

#include "fleet/api.h"
#include "fleet/reading.h"
#include "fleet/store.h"

// The fleet's rows a page.
inline constexpr int64_t fleet_page_rows = 100;
// A machine's runs a page.
inline constexpr int64_t machine_page_runs = 50;
// Documents on one comparison.
inline constexpr size_t max_compared = 10;

// `now` is the store's time of the request, for what counts as stale.
Answer fleet_page(Store& store, const Parameters& parameters, const std::string& now);
Answer machine_page(Store& store, const std::string& key, const Parameters& parameters,
                    const std::string& now);
// The page quickbench-results html makes of the documents base and with.
Answer compare_page(Store& store, const Parameters& parameters);

// A refusal as a page: the status and its line.
Answer page_refusal(int status, const std::string& line);
// A store's failure as a page: 503 with a plain line; the log has the store's.
Answer page_store_refusal(const StoreError& error);
