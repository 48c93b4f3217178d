/*
 * Turns the command line into ProgramOptions and decides whether the program starts, prints help
 * or its version, or refuses with exit code 2. settle_flags drives it. parse_flags walks argv
 * once, hands each value flag to take_value and checks its value on the spot, and stops at the
 * first fault; combination_makes_sense then checks the flags against each other. Only after a
 * start answer do report_path_usable and upload_usable touch files: the first creates and removes
 * the report file, the second reads the token and tries the CA file. A refusal is shown with the
 * first two paragraphs of usage_text.
 */
#include "app/flags.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/console.h"
#include "app/report_file.h"
#include "report/facts.h"
#include "report/identity.h"
#include "report/series.h"

namespace {

// A lone "-" is not a flag, so "--report -" still names standard output, while "-x" or "--x"
// counts as a flag.
bool looks_like_flag(std::string_view argument) {
    return argument.size() > 1 && argument.front() == '-';
}

// What goes under a wrong command line shown in a box, where no --help is at
// hand: the usage's first two paragraphs, the forms and what no flag does.
std::string usage_hint() {
    const std::string usage = usage_text();
    // The paragraphs of usage_text are split by blank lines, so this finds the end of the forms
    // paragraph and the next search finds the end of the "Without flags" paragraph. Keep those
    // blank lines if the usage text changes.
    const size_t forms_end = usage.find("\n\n");
    // Without a blank line the whole usage is used. If the second paragraph has none after it,
    // substr with npos also keeps everything.
    return forms_end == std::string::npos ? usage
                                          : usage.substr(0, usage.find("\n\n", forms_end + 2));
}

// Plain decimal digits naming 1 to max_series_runs.
bool runs_of(std::string_view text, unsigned& runs) {
    const char* end = text.data() + text.size();
    // from_chars takes no leading spaces and no sign. "12" gives 12. "3x" stops at 'x', so
    // read.ptr != end. A number too large for unsigned sets ec to result_out_of_range, which is
    // refused as well.
    const std::from_chars_result read = std::from_chars(text.data(), end, runs);
    // The leading '+' test and the range 1..max_series_runs both refuse here. "0" reads cleanly
    // but fails runs >= 1.
    return !text.empty() && text.front() != '+' && read.ec == std::errc() && read.ptr == end &&
           runs >= 1 && runs <= max_series_runs;
}

// The flags that take a value, as the next argument or after "=".
struct ValueFlag {
    std::string_view name;
    // Empty means take_value passes any value through, including an empty one, and the flag's own
    // check in parse_flags decides.
    const char* needs;  // what the value is, for the line that says it is missing
    // Only file names are refused when they start with '-' and are longer than one character.
    bool is_path;       // a file name, which must not look like a flag
};
constexpr ValueFlag report_flag{"--report", "a file name, or - for standard output", true};
// The runs are checked by runs_of, after take_value.
constexpr ValueFlag repeat_flag{"--repeat", "", false};
// The label is checked by is_valid_label, after take_value.
constexpr ValueFlag label_flag{"--label", "", false};
constexpr ValueFlag upload_flag{"--upload", "the collector's address", false};
constexpr ValueFlag token_file_flag{"--token-file", "a file name", true};
constexpr ValueFlag ca_file_flag{"--ca-file", "a file name", true};

// "--report" and "--report=x" match, but "--reporter" does not, because the name must end the
// argument or be followed by '='. "--report=" matches with an empty value.
bool names(std::string_view argument, const ValueFlag& flag) {
    return argument == flag.name ||
           (argument.starts_with(flag.name) && argument.size() > flag.name.size() &&
            argument[flag.name.size()] == '=');
}

// The value of `flag` at argv[i], moving i past it. False with `error` when
// it is given twice, or when a file name is missing or looks like a flag.
// Other values are checked by their flag.
bool take_value(const ValueFlag& flag, int argc, const char* const* argv, int& i, bool& seen,
                std::string& value, std::string& error) {
    const std::string name(flag.name);
    // seen is shared with parse_flags, so a second "--report=a" is refused even when the first
    // came in the other form.
    if (seen) {
        error = name + " is given twice";
        return false;
    }
    seen = true;
    const std::string_view argument = argv[i];
    std::string_view given;
    if (argument == flag.name) {
        // The ++i consumes the value, so the loop in parse_flags does not read it as an argument
        // of its own. As the last argument, the flag gets an empty value.
        given = i + 1 < argc ? std::string_view(argv[++i]) : std::string_view();
    } else {
        given = argument.substr(flag.name.size() + 1);
    }
    value = given;
    // repeat and label take any text here, even empty, and leave it to their checks in
    // parse_flags.
    if (!flag.is_path && flag.needs[0] == '\0') {
        return true;
    }
    if (given.empty()) {
        error = name + " needs " + flag.needs;
        return false;
    }
    // "--report --run" is refused with a hint to write "./--run", while "--report -" passes.
    if (flag.is_path && looks_like_flag(given)) {
        error = name + " needs " + flag.needs + ", not " + value + " (write ./" + value +
                " for a file of that name)";
        return false;
    }
    return true;
}

// What the flags ask for together; false with `error` for a combination
// that makes no sense.
bool combination_makes_sense(const ProgramOptions& options, bool report, std::string& error) {
    // The checks run in order and the first failure decides. "--upload URL" with neither --run nor
    // --terminal reports "--upload needs --run or --terminal" before it mentions the missing
    // report.
    const bool unattended = options.run || options.terminal;
    if (options.run && options.terminal) {
        error = "--run cannot be combined with --terminal, which always runs at once";
    } else if (options.repeat != 0 && !unattended) {
        error = "--repeat needs --run or --terminal";
    } else if (options.direct_disk && !unattended) {
        error = "--direct-disk needs --run or --terminal";
    } else if (!options.label.empty() && !report) {
        error = "--label needs --report: the label goes into the report";
    } else if (!options.upload_url.empty() && !unattended) {
        error = "--upload needs --run or --terminal";
    } else if (!options.upload_url.empty() && (!report || options.report_path == "-")) {
        error =
            "--upload needs --report with a file (not -): the document stays on this PC "
            "whatever becomes of the upload";
    } else if (options.upload_url.empty() && !options.token_file.empty()) {
        error = "--token-file needs --upload";
    } else if (options.upload_url.empty() && !options.ca_file.empty()) {
        error = "--ca-file needs --upload";
    } else if (!options.ca_file.empty() && !ca_file_supported()) {
        error =
            "--ca-file is not taken on this system: add the CA's certificate to the "
            "system's certificate store instead";
    } else {
        return true;
    }
    return false;
}

}  // namespace

FlagAction parse_flags(int argc, const char* const* argv, ProgramOptions& options,
                       std::string& error) {
    // Start from the defaults, so a reused options object keeps nothing from an earlier call.
    options = ProgramOptions{};
    bool help = false;
    bool version = false;
    bool report = false;
    bool repeat = false;
    bool label = false;
    bool upload = false;
    bool token_file = false;
    bool ca_file = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // The error names the argument exactly as given, which works for every flag without a
        // value.
        const auto once = [&](bool& seen) {
            if (seen) {
                error = std::string(argument) + " is given twice";
                return false;
            }
            seen = true;
            return true;
        };
        bool taken = true;
        if (argument == "--help" || argument == "--version") {
            // Both names share one branch. Repeating either one is refused here; giving both at
            // once is refused after the loop.
            taken = once(argument == "--help" ? help : version);
        } else if (argument == "--run") {
            taken = once(options.run);
        } else if (argument == "--terminal") {
            taken = once(options.terminal);
        } else if (argument == "--direct-disk") {
            taken = once(options.direct_disk);
        } else if (names(argument, report_flag)) {
            taken = take_value(report_flag, argc, argv, i, report, options.report_path, error);
        } else if (names(argument, repeat_flag)) {
            std::string runs;
            taken = take_value(repeat_flag, argc, argv, i, repeat, runs, error);
            // runs_of may already have written a partial number into options.repeat, so the next
            // line sets it back to 0.
            if (taken && !runs_of(runs, options.repeat)) {
                options.repeat = 0;
                error = "--repeat needs a number of runs from 1 to " +
                        std::to_string(max_series_runs) + (runs.empty() ? "" : ", not " + runs);
                taken = false;
            }
        } else if (names(argument, label_flag)) {
            taken = take_value(label_flag, argc, argv, i, label, options.label, error);
            // Not repeated in the line: it may hold what a terminal would act on.
            if (taken && !is_valid_label(options.label)) {
                error = "--label needs 1 to " + std::to_string(max_label_characters) +
                        " printable characters on one line";
                taken = false;
            }
        } else if (names(argument, upload_flag)) {
            taken = take_value(upload_flag, argc, argv, i, upload, options.upload_url, error);
            // parse_collector_url writes its own reason into error, and the flag's name is put in
            // front of it.
            if (taken && !parse_collector_url(options.upload_url, options.upload.address, error)) {
                error = "--upload: " + error;
                taken = false;
            }
        } else if (names(argument, token_file_flag)) {
            taken =
                take_value(token_file_flag, argc, argv, i, token_file, options.token_file, error);
        } else if (names(argument, ca_file_flag)) {
            taken = take_value(ca_file_flag, argc, argv, i, ca_file, options.ca_file, error);
        } else if (looks_like_flag(argument)) {
            error =
                "unknown flag " + std::string(argument) + " (quickbench --help lists the flags)";
            taken = false;
        } else {
            error = "unexpected argument " + std::string(argument) +
                    " (quickbench --help lists the flags)";
            taken = false;
        }
        if (!taken) {
            // The first fault ends the parse, so error always describes a single argument.
            return FlagAction::refuse;
        }
    }
    // The flags that --help and --version must stand without.
    const bool others = options.run || options.terminal || report || repeat ||
                        options.direct_disk || label || upload || token_file || ca_file;
    if (help || version) {
        // With both given, the line names --help, because help is tested first.
        if (others || (help && version)) {
            error = std::string(help ? "--help" : "--version") + " takes no other flag";
            return FlagAction::refuse;
        }
        return help ? FlagAction::help : FlagAction::version;
    }
    return combination_makes_sense(options, report, error) ? FlagAction::start : FlagAction::refuse;
}

// Besides --help, the text feeds usage_hint, which cuts it at its blank lines.
std::string usage_text() {
    return "Usage: quickbench [--run [--repeat N] [--direct-disk]] [--report FILE]\n"
           "       quickbench --terminal [--repeat N] [--direct-disk] [--report FILE]\n"
           "         each with [--label TEXT] beside --report, and with --run or --terminal\n"
           "         [--upload URL [--token-file FILE] [--ca-file FILE]] beside --report FILE\n"
           "       quickbench --help | --version\n"
           "\n"
           "Without flags the program opens its main window and waits for the start button.\n"
           "\n"
           "  --run            press the start button as soon as the main window is shown and\n"
           "                   end with the run, without the results window: exit code 0 after\n"
           "                   a complete run, 1 after a failed one (its message goes to\n"
           "                   standard error)\n"
           "  --report FILE    write a JSON report of each completed run to FILE (- for\n"
           "                   standard output): the measured times, rates, system facts,\n"
           "                   scores and confidence marks\n"
           "  --terminal       no windows: status lines and progress bars on the terminal, then\n"
           "                   the scores and the marks; the graphics test runs in its window\n"
           "                   when there is a display and is skipped when there is none; with\n"
           "                   --report - the lines go to standard error\n"
           "  --repeat N       with --run or --terminal: N whole runs (1 to 99), 5 seconds\n"
           "                   apart; --report then writes one series document with every\n"
           "                   run's report and each figure's median, range and spread, and\n"
           "                   the terminal ends with a table of them\n"
           "  --direct-disk    with --run or --terminal: after the graphics test, write and\n"
           "                   read another 500 MiB file past the system's file cache, so that\n"
           "                   the report's extra_tests show the disk itself; where the file\n"
           "                   system cannot do that, a mark says why\n"
           "  --label TEXT     with --report: names this PC in the report for people (1 to 64\n"
           "                   printable characters); the report never holds the host or\n"
           "                   user name\n"
           "  --upload URL     with --run or --terminal and --report FILE: once the document is\n"
           "                   written, send it to the collector at URL (http:// or https://),\n"
           "                   trying again while it is out of reach or busy; exit code 3 when\n"
           "                   it could not be sent (the document stays, and a line says the\n"
           "                   command that sends it later)\n"
           "  --token-file FILE  the collector's token on the first line of FILE; without it\n"
           "                   the token comes from QUICKBENCH_TOKEN, never from the command line\n"
           "  --ca-file FILE   with --upload, on Linux: trust the CA certificates in FILE for an\n"
           "                   https:// collector, instead of the system's\n"
           "  --help           print this text\n"
           "  --version        print the version and the build\n"
           "\n"
           "A whole run takes about two minutes and writes a 500 MiB file below the current\n"
           "directory; do not use the computer meanwhile. With --run or --terminal, Ctrl+C\n"
           "stops the run at the end of the current test and removes its files (exit code\n"
           "130 on Linux); on Linux a second Ctrl+C ends the program at once.\n";
}

std::string version_text() {
    return std::string("quickbench ") + program_version() + " (" + program_build() + ")\n";
}

bool report_path_usable(const ProgramOptions& options, std::string& error) {
    const std::string& path = options.report_path;
    // With no report, or a report to standard output, there is no file to try.
    if (path.empty() || path == "-") {
        return true;
    }
    // The file's existence is noted before the append below, which would create it. Only a file
    // created by this probe is removed again.
    std::FILE* existing = fopen_utf8(path.c_str(), "rb");
    if (existing != nullptr) {
        std::fclose(existing);
    }
    // Appending changes nothing in a file that is there.
    std::FILE* file = fopen_utf8(path.c_str(), "ab");
    if (file == nullptr) {
        error = "--report: cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    std::fclose(file);
    // A report that was already there is kept as it was.
    if (existing == nullptr) {
        remove_file(path.c_str());
    }
    return true;
}

bool upload_usable(ProgramOptions& options, std::string& error) {
    if (options.upload_url.empty()) {
        return true;
    }
    // The token goes straight into options.upload, and read_token's message is prefixed with the
    // flag.
    if (!read_token(options.token_file, options.upload.token, error)) {
        error = "--upload: " + error;
        return false;
    }
    if (!options.ca_file.empty()) {
        std::string start;
        // This only checks that the start of the file can be read; the certificates are not read
        // here.
        if (!read_file_start(options.ca_file, 1, start)) {
            error = "--ca-file: cannot read " + options.ca_file;
            return false;
        }
        options.upload.ca_file = options.ca_file;
    }
    // The user agent is the program name and its version, for example "quickbench/" followed by
    // program_version().
    options.upload.user_agent = std::string("quickbench/") + program_version();
    return true;
}

bool settle_flags(int argc, const char* const* argv, ProgramOptions& options, int& exit_code) {
    // Without arguments the console is left alone, as the window mode needs no console.
    if (argc > 1) {
        prepare_console();
    }
    std::string error;
    switch (parse_flags(argc, argv, options, error)) {
        case FlagAction::help:
            tell_user(usage_text(), false, "");
            exit_code = 0;
            return true;
        case FlagAction::version:
            tell_user(version_text(), false, "");
            exit_code = 0;
            return true;
        case FlagAction::refuse:
            break;
        case FlagAction::start:
            if (report_path_usable(options, error) && upload_usable(options, error)) {
                // The warning is worked out even without --upload, but it is printed only when
                // --upload was given and the warning is not empty. It does not stop the start.
                if (const std::string warning = unencrypted_warning(options.upload.address);
                    !options.upload_url.empty() && !warning.empty()) {
                    std::fprintf(stderr, "quickbench: warning: %s\n", warning.c_str());
                }
                // False means the program goes on with options, now checked and carrying the
                // upload settings.
                return false;
            }
            break;
    }
    // Reached on refusal and on a failed file check alike. The error goes out as one "quickbench:"
    // line together with the short usage, and the exit code is 2.
    tell_user("quickbench: " + error + "\n", true, usage_hint());
    exit_code = 2;
    return true;
}
