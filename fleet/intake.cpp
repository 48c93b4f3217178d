/*
 * Turns an uploaded body into an Intake: parse_document reads it, check_plausible rejects
 * implausible figures, and then the machine's facts and each run's row and figures are copied out.
 * Each run's start becomes a UTC store time. Machine and hardware keys fall back to a digest of
 * the machine's facts when the document names neither. Store times are written and read back in
 * one fixed UTC millisecond form, while read_iso_time also accepts offsets and fractions.
 */
#include "fleet/intake.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "fleet/digest.h"
#include "fleet/plausibility.h"
#include "results/compare.h"
#include "results/views.h"

namespace {

using std::chrono::system_clock;

// The digest behind a machine or configuration that names neither itself:
// what it is made of and what it runs.
std::string facts_digest(const Machine& machine) {
    // One "name value" line each for CPU model, logical processors, memory and OS; label, OS
    // version and renderer are left out, so changing them does not change the key.
    const std::string text = "cpu " + machine.cpu_model + "\n" + "logical processors " +
                             std::to_string(machine.logical_processors) + "\n" + "memory bytes " +
                             std::to_string(machine.memory_bytes) + "\n" + "os " + machine.os +
                             "\n";
    return short_digest("quickbench-fleet machine 1\n", text);
}

// Empty text, and text from_chars cannot read, give no value; a number followed by other
// characters still reads from its leading part, so "12abc" gives 12.
std::optional<double> score_value(const std::string& text) {
    double value = 0;
    if (text.empty() ||
        std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) {
        return std::nullopt;
    }
    return value;
}

RunRow run_row(const Run& run, const Document& document, system_clock::time_point received) {
    RunRow row;
    row.run_id = run.report_id;
    row.started = run.started;
    row.run_time = run_time_text(run.started, received);
    row.fps = run.fps;
    // The total is the last score slot, which the run keeps as text and which is parsed here.
    row.total = score_value(run.scores[score_slots - 1]);
    std::vector<std::string> kinds;
    // Kinds come from the run's own marks first, then the series' marks, each kind once in the
    // order first met: A, B from the run and B, C from the series give "A;B;C".
    for (const std::vector<DocumentMark>* marks : {&run.marks, &document.series_marks}) {
        for (const DocumentMark& mark : *marks) {
            if (std::find(kinds.begin(), kinds.end(), mark.kind) == kinds.end()) {
                kinds.push_back(mark.kind);
            }
        }
    }
    row.marks = joined(kinds, ";");
    row.cpu_model = run.machine.cpu_model;
    row.machine_id = run.machine.machine_id;
    row.hardware_id = run.machine.hardware_id;
    row.label = run.machine.label;
    // The direct disk tests beside the seven: figures like theirs.
    for (const std::vector<TestFigures>* list : {&run.tests, &run.extra_tests}) {
        for (const TestFigures& test : *list) {
            row.figures.push_back({test.name, test.unit, test.ms, test.monotonic_ms, test.rate,
                                   joined(test_mark_kinds(document, run, test.name), ";")});
        }
    }
    return row;
}

// Reads `count` decimal digits at `at`; false unless all are digits.
bool digits_at(const std::string& text, size_t at, size_t count, int& value) {
    // Bounds are checked first, so short text fails before any character is read.
    if (at + count > text.size()) {
        return false;
    }
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

bool read_iso_time(const std::string& text, system_clock::time_point& time) {
    int year, month, day, hour, minute, second;
    if (!digits_at(text, 0, 4, year) || text.size() < 19 || text[4] != '-' ||
        !digits_at(text, 5, 2, month) || text[7] != '-' || !digits_at(text, 8, 2, day) ||
        text[10] != 'T' || !digits_at(text, 11, 2, hour) || text[13] != ':' ||
        !digits_at(text, 14, 2, minute) || text[16] != ':' || !digits_at(text, 17, 2, second)) {
        return false;
    }
    size_t at = 19;
    int64_t millis = 0;
    if (at < text.size() && text[at] == '.') {
        // Up to three fraction digits count, as hundreds, tens and units of milliseconds; later
        // digits add zero: ".5" gives 500 ms, ".1239" gives 123, and a lone "." gives 0.
        int64_t scale = 100;
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            millis += (text[at] - '0') * scale;
            scale /= 10;
        }
    }
    int offset_minutes = 0;
    // After the seconds and fraction, only Z or a ±hh:mm offset may remain, and it must end the
    // text exactly.
    if (at + 1 == text.size() && text[at] == 'Z') {
        offset_minutes = 0;
    } else if (at + 6 == text.size() && (text[at] == '+' || text[at] == '-') &&
               text[at + 3] == ':') {
        int offset_hours, offset_rest;
        if (!digits_at(text, at + 1, 2, offset_hours) || !digits_at(text, at + 4, 2, offset_rest) ||
            offset_hours > 23 || offset_rest > 59) {
            return false;
        }
        // An offset of -05:30 gives -330 minutes; subtracting it below turns local time into UTC,
        // so 09:00+08:00 becomes 01:00Z.
        offset_minutes = (offset_hours * 60 + offset_rest) * (text[at] == '-' ? -1 : 1);
    } else {
        return false;
    }
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year), std::chrono::month(month),
                              std::chrono::day(day)};
    // date.ok() rejects days a month does not have; second 60 is accepted and lands on the first
    // second of the next minute.
    if (!date.ok() || hour > 23 || minute > 59 || second > 60) {
        return false;
    }
    time = sys_days(date) + hours(hour) + minutes(minute) + seconds(second) + milliseconds(millis) -
           minutes(offset_minutes);
    return true;
}

size_t Intake::latest_run() const {
    size_t latest = 0;
    for (size_t i = 1; i < runs.size(); ++i) {
        // With >=, a later run with the same time wins; run_time texts compare as times because of
        // their fixed UTC form.
        if (runs[i].run_time >= runs[latest].run_time) {
            latest = i;
        }
    }
    return latest;
}

std::string machine_key(const Machine& machine) {
    if (!machine.machine_id.empty()) {
        return machine.machine_id;
    }
    return hardware_key(machine);
}

std::string hardware_key(const Machine& machine) {
    return machine.hardware_id.empty() ? facts_digest(machine) : machine.hardware_id;
}

std::string store_time_text(system_clock::time_point time) {
    using namespace std::chrono;
    // Floored, not rounded: 12:00:00.9996 gives .999.
    const auto millis = floor<milliseconds>(time);
    const sys_days day = floor<days>(millis);
    const year_month_day date(day);
    const hh_mm_ss<milliseconds> clock(millis - day);
    char text[40];
    const int written = std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
        static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return std::string(text, static_cast<size_t>(written));
}

bool read_store_time(const std::string& text, system_clock::time_point& time) {
    // Only the exact 24-character form ending in Z, with three fraction digits, that
    // store_time_text writes.
    return text.size() == 24 && text.back() == 'Z' && read_iso_time(text, time);
}

std::string run_time_text(const std::string& started, system_clock::time_point received) {
    system_clock::time_point time;
    // A start more than 24 hours after receipt counts as a wrong clock; an earlier start, however
    // old, is kept.
    if (!read_iso_time(started, time) || time > received + std::chrono::hours(24)) {
        time = received;
    }
    return store_time_text(time);
}

int take_in(std::string body, system_clock::time_point received, const std::string& token_name,
            Intake& intake, std::string& error) {
    Document document;
    // A body that does not parse gives 400 and one with implausible figures gives 422. Intake is
    // reset only after both checks pass, so a rejected upload leaves it as it was.
    if (!parse_document(body, document, error)) {
        return 400;
    }
    if (!check_plausible(document, error)) {
        return 422;
    }
    intake = Intake{};
    intake.sha256 = sha256_hex(body);
    // A document that names no id takes the digest of its bytes, so the same bytes uploaded twice
    // get the same id.
    intake.id = document_id(document).empty() ? intake.sha256 : document_id(document);
    intake.series = document.series;
    intake.received = store_time_text(received);
    intake.token_name = token_name;
    const Machine& machine = document.machine;
    MachineFacts& facts = intake.machine;
    facts.key = machine_key(machine);
    facts.hardware_key = hardware_key(machine);
    facts.machine_id = machine.machine_id;
    facts.hardware_id = machine.hardware_id;
    facts.label = machine.label;
    facts.cpu_model = machine.cpu_model;
    facts.logical_processors = machine.logical_processors;
    facts.memory_bytes = machine.memory_bytes;
    facts.os = machine.os;
    facts.os_version = machine.os_version;
    facts.gl_renderer = machine.gl_renderer;
    for (const Run& run : document.runs) {
        intake.runs.push_back(run_row(run, document, received));
    }
    // Moved last, because sha256 above had to read the body first.
    intake.body = std::move(body);
    return 0;
}
