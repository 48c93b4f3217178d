// The collector's read API: the machines a page at a time, one machine with
// its configurations and its figures' statistics, its documents, and the
// figures of every run as CSV, streamed. Every answer is JSON but the
// export's; a wrong parameter is 400 with one line.
#pragma once

#include <string>

#include "fleet/reading.h"
#include "fleet/store.h"

// What a handler answers: the server sends it as it is.
struct Answer {
    int status = 200;
    std::string content_type;
    std::string body;
    std::string reason;  // for the log: why it was refused
};

// {"error": line} with the status.
Answer json_refusal(int status, const std::string& line);
// A store's failure as the reader sees it: 503, the line.
Answer store_refusal(const StoreError& error);

// GET /api/v1/machines?q=&sort=&order=&page=&per_page=
Answer api_machines(Store& store, const Parameters& parameters);
// GET /api/v1/machines/{key}
Answer api_machine(Store& store, const std::string& key, const Parameters& parameters);
// GET /api/v1/machines/{key}/reports?page=&per_page=
Answer api_machine_reports(Store& store, const std::string& key, const Parameters& parameters);

// GET /api/v1/export.csv?machine=&since=: false with `error` for a wrong
// parameter. `since` is a day (2026-12-01) or a time with its offset, the
// runs that started then or later.
bool read_export_query(const Parameters& parameters, ExportQuery& query, std::string& error);

// The export a batch of runs at a time, so that its memory stays the same
// however large the store: the header, then each batch's rows.
class CsvExport {
  public:
    CsvExport(Store& store, ExportQuery query);
    // Appends the next part to `out`; false with `error` when the store
    // fails. Once done(), nothing is left.
    bool next(std::string& out, StoreError& error);
    bool done() const { return cursor_.finished; }

  private:
    Store& store_;
    ExportQuery query_;
    ExportCursor cursor_;
    bool header_sent_ = false;
    std::vector<ExportRow> rows_;
};

// The export's runs a batch.
inline constexpr size_t export_batch_runs = 256;
