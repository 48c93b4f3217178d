// The documents quickbench-results reads: the report of one run
// (quickbench-report/1) and a series of runs (quickbench-series/1). They come
// from other machines and by mail, so every key that is used is checked for
// its presence and type, and a bad file is refused with one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char report_format_name[] = "quickbench-report/1";
inline constexpr char series_format_name[] = "quickbench-series/1";

// A report is a few kilobytes and a series of 99 runs under half a
// megabyte: anything beyond this is refused before it is read.
inline constexpr uint64_t max_document_bytes = 16 * 1024 * 1024;
// A report nests four levels and a series six; a deeper document is not
// one, and is refused before the parser builds anything of it.
inline constexpr int max_document_depth = 16;

struct Machine {
    std::string cpu_model;  // empty where the report has null
    uint64_t logical_processors = 0;
    uint64_t processors_used = 0;
    uint64_t memory_bytes = 0;
    std::string os;
    std::string os_version;
    bool hypervisor = false;
    // The identity keys; empty in documents older than them, and where the
    // program could not tell (machine_id) or was given no --label.
    std::string machine_id;   // 32 hex digits
    std::string hardware_id;  // 32 hex digits
    std::string label;
    bool gl_measured = false;
    std::string gl_vendor;
    std::string gl_renderer;
    std::string gl_version;
};

struct TestFigures {
    std::string name;
    std::string unit;
    std::optional<double> ms;  // as shown, from the local clock
    std::optional<double> monotonic_ms;
    std::optional<double> rate;
};

struct DocumentMark {
    std::string test;
    std::string kind;
    std::string reason;
};

inline constexpr size_t score_slots = 5;
inline constexpr const char* score_names[score_slots] = {"cpu", "memory", "disk", "display",
                                                         "total"};

// One run: a whole report, or one of a series' runs.
struct Run {
    std::string report_id;  // a UUID in lowercase; empty in older documents
    std::string version;
    std::string build;
    std::string started;
    std::string ended;
    Machine machine;
    std::vector<TestFigures> tests;
    // The tests beyond the seven (the direct disk tests); empty in older
    // documents. They make no score.
    std::vector<TestFigures> extra_tests;
    std::vector<double> fps_per_second;  // empty when the graphics test was skipped
    std::optional<double> fps;
    std::string scores[score_slots];  // the results window's texts; empty for null
    std::vector<DocumentMark> marks;
};

struct Document {
    std::string name;  // the file as the user named it
    bool series = false;
    bool complete = true;
    // A series' own id; a single report's id is its run's report_id.
    std::string series_id;
    Machine machine;
    std::vector<Run> runs;
    // The series' own marks (unsteady and the like), beside each run's.
    std::vector<DocumentMark> series_marks;
};

// The id a document is known by: its series_id or its report_id; empty for
// a document older than them.
const std::string& document_id(const Document& document);

// Reads a document from its text. False with `error` saying what is wrong
// (without the file's name) when the text is not a document this program
// reads.
bool parse_document(std::string_view text, Document& document, std::string& error);

// The file's bytes as they are, refused by its size before they are read.
// False with `error` as one line naming the file.
bool read_document_file(const std::string& path, std::string& text, std::string& error);

// Reads the file as read_document_file does, then parses it. False with
// `error` as one line naming the file.
bool load_document(const std::string& path, Document& document, std::string& error);

// The files that the arguments name: a directory stands for every *.json in
// it, in name order. False with `error` for a name that is neither a file
// nor a directory, or a directory without a single *.json.
bool expand_inputs(const std::vector<std::string>& arguments, std::vector<std::string>& files,
                   std::string& error);
