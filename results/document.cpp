/*
 * Reads a report or series file into a Document and refuses any text not in the expected shape,
 * with a message that names where the fault lies. load_document calls read_document_file, which
 * bounds the size and reads the bytes, and then parse_document. parse_document rejects blank or
 * deeply nested text before the JSON parser runs, then sends a report to read_run or a series to
 * read_series. Each check below throws Refusal with the path of the value, for example
 * runs[0].tests[2].rate. parse_document catches it and turns it into the error text. expand_inputs
 * turns command-line arguments into the list of files to load.
 */
#include "results/document.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "report/identity.h"
#include "results/files.h"

namespace {

using Json = nlohmann::json;

// Thrown by the checks below and caught at the reader's edge, so that each
// check is one line where it is used.
struct Refusal {
    // The whole message, path included, which parse_document hands back as the error.
    std::string what;
};

// Where a value sits, for messages: tests[2].rate
std::string at(const std::string& parent, std::string_view key) {
    // Top-level keys have an empty parent, so the message shows "format" rather than ".format".
    // For example, at("tests[2]", "rate") gives "tests[2].rate".
    return parent.empty() ? std::string(key) : parent + "." + std::string(key);
}

std::string item(const std::string& parent, size_t index) {
    return parent + "[" + std::to_string(index) + "]";
}

std::string type_of(const Json& value) {
    if (value.is_number()) {
        return "a number";
    }
    const std::string name = value.type_name();
    // Null is named bare, with no article.
    if (value.is_null()) {
        return "null";
    }
    // The article follows the type name, giving "an array", "an object", "a string" or "a
    // boolean".
    return (name == "array" || name == "object" ? "an " : "a ") + name;
}

// This never returns, so callers can use it where a value would otherwise be needed.
[[noreturn]] void mistyped(const std::string& path, const Json& value, const char* wanted) {
    throw Refusal{path + " is " + type_of(value) + ", not " + wanted};
}

const Json& member(const Json& object, const std::string& path, std::string_view key) {
    // A missing key gives a Refusal that names its full path, rather than the library's own error.
    const auto found = object.find(key);
    if (found == object.end()) {
        throw Refusal{"no key " + at(path, key)};
    }
    return *found;
}

const Json& object_at(const Json& object, const std::string& path, std::string_view key) {
    const Json& value = member(object, path, key);
    if (!value.is_object()) {
        mistyped(at(path, key), value, "an object");
    }
    return value;
}

const Json& array_at(const Json& object, const std::string& path, std::string_view key) {
    const Json& value = member(object, path, key);
    if (!value.is_array()) {
        mistyped(at(path, key), value, "an array");
    }
    return value;
}

// With null_allowed, a null is read as the empty string. Afterwards it cannot be told apart from a
// written "".
std::string string_at(const Json& object, const std::string& path, std::string_view key,
                      bool null_allowed = false) {
    const Json& value = member(object, path, key);
    if (null_allowed && value.is_null()) {
        return {};
    }
    if (!value.is_string()) {
        mistyped(at(path, key), value, "a string");
    }
    return value.get<std::string>();
}

// Every figure of a run is a count, a time or a rate: finite and not below
// zero.
double figure(const Json& value, const std::string& path) {
    if (!value.is_number()) {
        mistyped(path, value, "a number");
    }
    // An integer in the file is converted to a double here.
    const double number = value.get<double>();
    if (!std::isfinite(number)) {
        throw Refusal{path + " is not a finite number"};
    }
    // Minus zero passes, since it is not below zero.
    if (number < 0) {
        throw Refusal{path + " is negative"};
    }
    return number;
}

std::optional<double> figure_or_null(const Json& object, const std::string& path,
                                     std::string_view key) {
    const Json& value = member(object, path, key);
    // Null means the figure was not measured. It is kept as nullopt, not as 0.
    if (value.is_null()) {
        return std::nullopt;
    }
    return figure(value, at(path, key));
}

uint64_t count_at(const Json& object, const std::string& path, std::string_view key) {
    const Json& value = member(object, path, key);
    // Only a non-negative integer in the text passes. Both 3.0 and -1 are refused.
    if (!value.is_number_unsigned()) {
        mistyped(at(path, key), value, "a whole number of at least 0");
    }
    return value.get<uint64_t>();
}

bool boolean_at(const Json& object, const std::string& path, std::string_view key) {
    const Json& value = member(object, path, key);
    if (!value.is_boolean()) {
        mistyped(at(path, key), value, "true or false");
    }
    return value.get<bool>();
}

// The optional keys that came with identity: absent in older documents,
// null where the writer could not tell; when there, in their one form.
const Json* optional_member(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    // An absent key and a null are treated alike, so older documents and unknown values both give
    // the empty string.
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::string optional_text(const Json& object, const std::string& path, std::string_view key,
                          bool (*valid)(std::string_view), const char* form) {
    const Json* value = optional_member(object, key);
    if (value == nullptr) {
        return {};
    }
    if (!value->is_string()) {
        mistyped(at(path, key), *value, "a string");
    }
    const std::string text = value->get<std::string>();
    // Text outside the form is refused, not dropped.
    if (!valid(text)) {
        throw Refusal{at(path, key) + " is not " + form};
    }
    return text;
}

std::string optional_uuid(const Json& object, const std::string& path, std::string_view key) {
    // The check runs on the text as written, and only then is the text passed through
    // ascii_lowercase. An absent or null key gives the empty string.
    return ascii_lowercase(optional_text(object, path, key, is_uuid_text, "a UUID"));
}

void check_format(const Json& object, const std::string& path, const char* wanted) {
    const std::string format = string_at(object, path, "format");
    if (format != wanted) {
        throw Refusal{at(path, "format") + " is \"" + format + "\", not " + wanted};
    }
}

Machine read_machine(const Json& object, const std::string& path) {
    const std::string system_path = at(path, "system");
    // The system object and its counts are required. Only the identity keys inside it may be
    // missing.
    const Json& system = object_at(object, path, "system");
    Machine machine;
    machine.cpu_model = string_at(system, system_path, "cpu_model", true);
    machine.logical_processors = count_at(system, system_path, "logical_processors");
    machine.processors_used = count_at(system, system_path, "processors_used");
    machine.memory_bytes = count_at(system, system_path, "memory_bytes");
    machine.os = string_at(system, system_path, "os", true);
    machine.os_version = string_at(system, system_path, "os_version", true);
    machine.hypervisor = boolean_at(system, system_path, "hypervisor");
    machine.machine_id = optional_text(system, system_path, "machine_id", is_identity_digest,
                                       "32 lowercase hexadecimal digits");
    machine.hardware_id = optional_text(system, system_path, "hardware_id", is_identity_digest,
                                        "32 lowercase hexadecimal digits");
    machine.label = optional_text(system, system_path, "label", is_valid_label,
                                  "a label of 1 to 64 printable characters");
    // The gl key must be present but may be null. Null leaves gl_measured and the gl texts at
    // their defaults in Machine.
    const Json& gl = member(system, system_path, "gl");
    if (!gl.is_null()) {
        const std::string gl_path = at(system_path, "gl");
        if (!gl.is_object()) {
            mistyped(gl_path, gl, "an object or null");
        }
        machine.gl_measured = true;
        machine.gl_vendor = string_at(gl, gl_path, "vendor", true);
        machine.gl_renderer = string_at(gl, gl_path, "renderer", true);
        machine.gl_version = string_at(gl, gl_path, "version", true);
    }
    return machine;
}

std::vector<DocumentMark> read_marks(const Json& marks, const std::string& path,
                                     bool series_own_only) {
    std::vector<DocumentMark> out;
    for (size_t i = 0; i < marks.size(); ++i) {
        const std::string mark_path = item(path, i);
        const Json& mark = marks[i];
        if (!mark.is_object()) {
            mistyped(mark_path, mark, "an object");
        }
        // All three fields are required strings, and a null in any of them is refused.
        DocumentMark read{string_at(mark, mark_path, "test"), string_at(mark, mark_path, "kind"),
                          string_at(mark, mark_path, "reason")};
        // A series lists every run's marks with the run's index beside its
        // own, which have none; the runs' marks are read from the runs.
        const auto run = mark.find("run");
        const bool of_a_run = run != mark.end() && !run->is_null();
        // A run index must be a non-negative integer. This is checked even where the mark is then
        // skipped.
        if (of_a_run && !run->is_number_unsigned()) {
            mistyped(at(mark_path, "run"), *run, "a run's index");
        }
        // A run's own list keeps every mark. A series keeps only the marks that have no run index.
        if (!series_own_only || !of_a_run) {
            out.push_back(read);
        }
    }
    return out;
}

void check_score(const std::string& text, const std::string& path) {
    double value = 0;
    const char* end = text.data() + text.size();
    // The text must be a number from its first character to its last. "12.5" passes, while " 12.5"
    // and "12.5x" are refused. "inf" and "nan" parse but are refused by isfinite.
    const std::from_chars_result read = std::from_chars(text.data(), end, value);
    if (read.ec != std::errc() || read.ptr != end || !std::isfinite(value)) {
        throw Refusal{path + " is not a number in text"};
    }
}

// The tests of `list` into `out`, one of the run's two lists: a name may
// come once in the whole run, among its tests and extra tests together.
void read_tests(const Json& list, const std::string& path, Run& run,
                std::vector<TestFigures>& out) {
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string test_path = item(path, i);
        const Json& test = list[i];
        if (!test.is_object()) {
            mistyped(test_path, test, "an object");
        }
        TestFigures figures;
        figures.name = string_at(test, test_path, "name");
        figures.unit = string_at(test, test_path, "unit");
        figures.ms = figure_or_null(test, test_path, "ms");
        figures.monotonic_ms = figure_or_null(test, test_path, "monotonic_ms");
        figures.rate = figure_or_null(test, test_path, "rate");
        // The test is checked against both of the run's lists, the one being filled included, so a
        // name repeated within one list is caught too. Because tests are read first, a clash
        // between the two lists is reported at extra_tests.
        const auto named = [&](const TestFigures& t) { return t.name == figures.name; };
        if (std::any_of(run.tests.begin(), run.tests.end(), named) ||
            std::any_of(run.extra_tests.begin(), run.extra_tests.end(), named)) {
            throw Refusal{at(test_path, "name") + " \"" + figures.name + "\" comes twice"};
        }
        out.push_back(figures);
    }
}

Run read_run(const Json& report, const std::string& path) {
    if (!report.is_object()) {
        // The top level has an empty path, so its message names "the document".
        mistyped(path.empty() ? "the document" : path, report, "an object");
    }
    // The format is checked first, so a series entry that is not a report is refused before its
    // fields are read.
    check_format(report, path, report_format_name);
    Run run;
    run.report_id = optional_uuid(report, path, "report_id");
    const std::string program_path = at(path, "program");
    const Json& program = object_at(report, path, "program");
    run.version = string_at(program, program_path, "version");
    run.build = string_at(program, program_path, "build");
    run.started = string_at(program, program_path, "started", true);
    run.ended = string_at(program, program_path, "ended", true);
    run.machine = read_machine(report, path);

    read_tests(array_at(report, path, "tests"), at(path, "tests"), run, run.tests);
    // Older documents have no extra tests.
    if (const auto extra = report.find("extra_tests"); extra != report.end()) {
        if (!extra->is_array()) {
            mistyped(at(path, "extra_tests"), *extra, "an array");
        }
        read_tests(*extra, at(path, "extra_tests"), run, run.extra_tests);
    }

    const std::string frames_path = at(path, "fps_per_second");
    // The key is required but may be null, which leaves fps_per_second empty. Each element must be
    // a finite figure of at least zero.
    const Json& frames = member(report, path, "fps_per_second");
    if (!frames.is_null()) {
        if (!frames.is_array()) {
            mistyped(frames_path, frames, "an array or null");
        }
        for (size_t i = 0; i < frames.size(); ++i) {
            run.fps_per_second.push_back(figure(frames[i], item(frames_path, i)));
        }
    }
    run.fps = figure_or_null(report, path, "fps");

    const std::string scores_path = at(path, "scores");
    const Json& scores = object_at(report, path, "scores");
    for (size_t i = 0; i < score_slots; ++i) {
        // Each slot's key is required. Null or "" leaves the slot empty and skips the number
        // check.
        run.scores[i] = string_at(scores, scores_path, score_names[i], true);
        if (!run.scores[i].empty()) {
            check_score(run.scores[i], at(scores_path, score_names[i]));
        }
    }
    run.marks = read_marks(array_at(report, path, "marks"), at(path, "marks"), false);
    return run;
}

void read_series(const Json& series, Document& document) {
    document.series = true;
    document.series_id = optional_uuid(series, "", "series_id");
    // The program and summary objects must exist, but their contents are not read.
    object_at(series, "", "program");
    document.machine = read_machine(series, "");
    const Json& runs = array_at(series, "", "runs");
    // This guarantees that a series read here holds at least one run.
    if (runs.empty()) {
        throw Refusal{"runs is empty"};
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        // Run paths carry the index, so a message reads, for example, "runs[0].tests[2].rate is
        // negative".
        document.runs.push_back(read_run(runs[i], item("runs", i)));
    }
    document.complete = boolean_at(series, "", "complete");
    object_at(series, "", "summary");
    // Marks with a run index are skipped here, because they were already read from their runs.
    document.series_marks = read_marks(array_at(series, "", "marks"), "marks", true);
}

// The deepest nesting of arrays and objects, strings skipped; counted
// before the parser builds anything, so that a nesting bomb costs no memory.
// The parser still judges whether the text is JSON at all.
int nesting_depth(std::string_view text) {
    int depth = 0;
    int deepest = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                // The escaped character is skipped, so that \" does not end the string.
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // Depth rises at each opener. For example, [{"a":[1]}] gives 3. A stray closer can
            // take depth below zero, but only the highest value is kept.
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// Line and column of a byte offset, counted from 1.
std::string position(std::string_view text, size_t offset) {
    // An offset past the end is clamped, so counting stops at the last byte.
    offset = std::min(offset, text.size());
    size_t line = 1;
    size_t column = 1;
    for (size_t i = 0; i < offset; ++i) {
        // Columns count bytes, not characters, and a CR counts as a column.
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The parser's words name the fault; the message keeps its own, so that no
// byte of the file reaches the terminal.
std::string parse_failure(const nlohmann::json::parse_error& failure, std::string_view text) {
    const std::string what = failure.what();
    // The parser's byte count is turned into a 0-based offset. A count of 0 stays 0.
    const size_t offset = failure.byte > 0 ? failure.byte - 1 : 0;
    // The fault is recognised from the library's message text, and UTF-8 faults are tested first.
    if (what.find("UTF-8") != std::string::npos || what.find("surrogate") != std::string::npos) {
        return "a string is not valid UTF-8 (" + position(text, offset) + ")";
    }
    // A position at or past the end of the text means the parser ran out of input.
    if (failure.byte >= text.size() || what.find("unexpected end of input") != std::string::npos) {
        return "truncated: the text ends before the document does (" + position(text, offset) + ")";
    }
    return "not JSON: syntax error at " + position(text, offset);
}

}  // namespace

const std::string& document_id(const Document& document) {
    // A series gives series_id and a single report gives its run's report_id. A document with no
    // runs falls back to series_id.
    return document.series || document.runs.empty() ? document.series_id
                                                    : document.runs.front().report_id;
}

bool parse_document(std::string_view text, Document& document, std::string& error) {
    // Text made only of spaces, tabs and line breaks is refused before the parser sees it.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        error = "empty: no JSON in it";
        return false;
    }
    // The nesting is checked before parsing, so deep text is refused without building anything.
    if (nesting_depth(text) > max_document_depth) {
        error =
            "nested deeper than " + std::to_string(max_document_depth) + " levels: not a report";
        return false;
    }
    Json root;
    try {
        root = Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& failure) {
        error = parse_failure(failure, text);
        return false;
    } catch (const Json::out_of_range&) {
        error = "not JSON this program can read: a number beyond the range of a double";
        return false;
    }
    try {
        if (!root.is_object()) {
            mistyped("the document", root, "an object");
        }
        const std::string format = string_at(root, "", "format");
        // The fields are reset before reading, so a reused Document cannot carry old runs or marks
        // into the new one. The name is left as it is.
        document.runs.clear();
        document.series_marks.clear();
        document.series_id.clear();
        if (format == report_format_name) {
            document.series = false;
            // A single report always counts as complete, and its machine is copied from its one
            // run.
            document.complete = true;
            document.runs.push_back(read_run(root, ""));
            document.machine = document.runs.front().machine;
        } else if (format == series_format_name) {
            read_series(root, document);
        } else {
            error = "format \"" + format + "\" is not one this program reads (" +
                    report_format_name + ", " + series_format_name + ")";
            return false;
        }
    } catch (const Refusal& refusal) {
        // Refusal messages already carry their path.
        error = refusal.what;
        return false;
    } catch (const Json::exception& failure) {
        // Every access above is checked first; this is the last guard.
        error = std::string("unreadable: ") + failure.what();
        return false;
    }
    return true;
}

bool read_document_file(const std::string& path, std::string& text, std::string& error) {
    namespace fs = std::filesystem;
    const fs::path file = path_from_utf8(path);
    std::error_code failure;
    // std::filesystem::status follows symbolic links, so a link to a regular file passes.
    const fs::file_status status = fs::status(file, failure);
    if (failure) {
        error = path + ": cannot read it: " + failure.message();
        return false;
    }
    if (!fs::is_regular_file(status)) {
        error = path + ": not a regular file";
        return false;
    }
    // The size is checked before anything is allocated, so the buffer below is bounded by
    // max_document_bytes.
    const uintmax_t size = fs::file_size(file, failure);
    if (failure) {
        error = path + ": cannot read it: " + failure.message();
        return false;
    }
    if (size > max_document_bytes) {
        error = path + ": " + std::to_string(size) + " bytes, more than the " +
                std::to_string(max_document_bytes / (1024 * 1024)) +
                " MiB a report or series may have";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    // One byte more than the file had: a file that grew since is refused too.
    text.assign(static_cast<size_t>(size) + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A short read sets eof and fail, not bad, so it is not treated as an error. gcount gives the
    // bytes that actually arrived.
    if (in.bad() || !in.is_open()) {
        error = path + ": cannot read it";
        return false;
    }
    // A file that shrank since its size was taken is accepted at its new length.
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > size) {
        error = path + ": it changed while it was read";
        return false;
    }
    return true;
}

bool load_document(const std::string& path, Document& document, std::string& error) {
    std::string text;
    if (!read_document_file(path, text, error)) {
        return false;
    }
    // The name is set before parsing, so it holds the path even when parsing fails.
    document.name = path;
    if (!parse_document(text, document, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool expand_inputs(const std::vector<std::string>& arguments, std::vector<std::string>& files,
                   std::string& error) {
    namespace fs = std::filesystem;
    for (const std::string& argument : arguments) {
        const fs::path named = path_from_utf8(argument);
        std::error_code failure;
        // is_directory returns false on an error, and exists then decides. A path that cannot be
        // examined is reported as missing.
        if (!fs::is_directory(named, failure)) {
            if (!fs::exists(named, failure)) {
                error = argument + ": no such file or directory";
                return false;
            }
            // A named file is kept as written. Whether it is a regular file is checked only when
            // it is read.
            files.push_back(argument);
            continue;
        }
        std::vector<std::string> found;
        // The error_code forms keep this loop from throwing. The loop stops at the first error,
        // which is reported below.
        for (fs::directory_iterator entry(named, failure), end; !failure && entry != end;
             entry.increment(failure)) {
            std::string extension = utf8_from_path(entry->path().extension());
            // Lowercasing is ASCII only, so ".JSON" matches while other bytes stay as they are.
            std::transform(extension.begin(), extension.end(), extension.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
            std::error_code ignored;
            // An error in this check counts as not a regular file, and the entry is skipped.
            if (extension == ".json" && entry->is_regular_file(ignored)) {
                found.push_back(utf8_from_path(named / entry->path().filename()));
            }
        }
        if (failure) {
            error = argument + ": cannot read the directory: " + failure.message();
            return false;
        }
        if (found.empty()) {
            error = argument + ": no *.json file in this directory";
            return false;
        }
        // Sorting makes the order independent of how the directory lists its entries. The order is
        // byte order, so "B.json" comes before "a.json".
        std::sort(found.begin(), found.end());
        // These files go after the files of earlier arguments, and duplicates are not removed.
        files.insert(files.end(), found.begin(), found.end());
    }
    return true;
}
