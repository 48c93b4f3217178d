// What an uploaded document becomes before it is stored: read by the same
// reader as quickbench-results, checked for plausible figures, and laid out
// as the rows of the store's tables, its bytes kept exactly as they came.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "results/document.h"

struct FigureRow {
    std::string test;
    std::string unit;
    std::optional<double> ms;
    std::optional<double> monotonic_ms;
    std::optional<double> rate;
    std::string marks;  // the kinds of the marks on this test, joined by ";" as in CSV
};

struct RunRow {
    std::string run_id;    // the run's report_id; empty in older documents
    std::string started;   // as the document has it, local time with its offset
    std::string run_time;  // when the run started, in UTC (store_time_text)
    std::optional<double> fps;
    std::optional<double> total;  // the total score
    std::string marks;            // every mark's kind in the run, joined by ";"
    // The run's machine as its document gives it (a series' runs each have
    // their own), for rows that read as the document's own.
    std::string cpu_model;
    std::string machine_id;
    std::string hardware_id;
    std::string label;
    std::vector<FigureRow> figures;  // in the document's order
};

// The machine as the store knows it.
struct MachineFacts {
    std::string key;           // machine_key
    std::string hardware_key;  // the configuration under the machine
    std::string machine_id;
    std::string hardware_id;
    std::string label;
    std::string cpu_model;
    uint64_t logical_processors = 0;
    uint64_t memory_bytes = 0;
    std::string os;
    std::string os_version;
    std::string gl_renderer;
};

struct Intake {
    std::string id;      // report_id, series_id, or the SHA-256 of the bytes
    std::string sha256;  // of the bytes
    bool series = false;
    std::string received;    // store_time_text of its arrival
    std::string token_name;  // the token it came with
    MachineFacts machine;
    std::vector<RunRow> runs;  // in the document's order
    std::string body;          // the bytes as they came
    // The run that stands for the machine's latest when this document is
    // its newest: the one that started last.
    size_t latest_run() const;
};

// Reads `body` and makes its record. 0 when it can be stored; else 400 (not
// a document this program reads) or 422 (implausible figures), with `error`
// one line naming the fault. The body moves into the record.
int take_in(std::string body, std::chrono::system_clock::time_point received,
            const std::string& token_name, Intake& intake, std::string& error);

// The collector's key of a machine: its machine_id, else its hardware_id,
// else a digest of its CPU model, processors, memory and system.
std::string machine_key(const Machine& machine);
// The configuration a run was made on: its hardware_id, else the same
// digest as above.
std::string hardware_key(const Machine& machine);

// Times in the store: UTC to the millisecond, 2026-12-01T01:00:00.000Z, so
// that text order is time order.
std::string store_time_text(std::chrono::system_clock::time_point time);

// Reads 2026-12-01T09:00:00+08:00, with optional fractions of a second and
// Z for UTC (as store times are); false for anything else.
bool read_iso_time(const std::string& text, std::chrono::system_clock::time_point& time);
// Reads a store time back; false for any other text.
bool read_store_time(const std::string& text, std::chrono::system_clock::time_point& time);

// The store's time of a run that started at `started` (ISO 8601 with its
// offset, as reports write it). A run without a readable start, or one that
// claims to start more than a day after it was received, is taken as
// started when it was received: a wrong clock on a PC must not make its run
// the newest for ever.
std::string run_time_text(const std::string& started,
                          std::chrono::system_clock::time_point received);
