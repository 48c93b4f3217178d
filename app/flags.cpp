#include "app/flags.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/console.h"
#include "app/report_file.h"
#include "report/facts.h"
#include "report/series.h"

namespace {

constexpr std::string_view report_flag = "--report";
constexpr std::string_view repeat_flag = "--repeat";

bool looks_like_flag(std::string_view argument) {
    return argument.size() > 1 && argument.front() == '-';
}

// What goes under a wrong command line shown in a box, where no --help is at
// hand: the usage's first two paragraphs, the forms and what no flag does.
std::string usage_hint() {
    const std::string usage = usage_text();
    const size_t forms_end = usage.find("\n\n");
    return forms_end == std::string::npos ? usage
                                          : usage.substr(0, usage.find("\n\n", forms_end + 2));
}

// Plain decimal digits naming 1 to max_series_runs.
bool runs_of(std::string_view text, unsigned& runs) {
    const char* end = text.data() + text.size();
    const std::from_chars_result read = std::from_chars(text.data(), end, runs);
    return !text.empty() && text.front() != '+' && read.ec == std::errc() && read.ptr == end &&
           runs >= 1 && runs <= max_series_runs;
}

}  // namespace

FlagAction parse_flags(int argc, const char* const* argv, ProgramOptions& options,
                       std::string& error) {
    options = ProgramOptions{};
    bool help = false;
    bool version = false;
    bool report = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const auto once = [&](bool& seen) {
            if (seen) {
                error = std::string(argument) + " is given twice";
                return false;
            }
            seen = true;
            return true;
        };
        if (argument == "--help" || argument == "--version") {
            if (!once(argument == "--help" ? help : version)) {
                return FlagAction::refuse;
            }
        } else if (argument == "--run") {
            if (!once(options.run)) {
                return FlagAction::refuse;
            }
        } else if (argument == "--terminal") {
            if (!once(options.terminal)) {
                return FlagAction::refuse;
            }
        } else if (argument == "--direct-disk") {
            if (!once(options.direct_disk)) {
                return FlagAction::refuse;
            }
        } else if (argument == report_flag || argument.starts_with("--report=")) {
            if (report) {
                error = "--report is given twice";
                return FlagAction::refuse;
            }
            report = true;
            std::string_view path;
            if (argument == report_flag) {
                if (i + 1 >= argc) {
                    error = "--report needs a file name, or - for standard output";
                    return FlagAction::refuse;
                }
                path = argv[++i];
            } else {
                path = argument.substr(report_flag.size() + 1);
            }
            if (path.empty()) {
                error = "--report needs a file name, or - for standard output";
                return FlagAction::refuse;
            }
            if (looks_like_flag(path)) {
                error = "--report needs a file name, not " + std::string(path) + " (write ./" +
                        std::string(path) + " for a file of that name)";
                return FlagAction::refuse;
            }
            options.report_path = path;
        } else if (argument == repeat_flag || argument.starts_with("--repeat=")) {
            if (options.repeat != 0) {
                error = "--repeat is given twice";
                return FlagAction::refuse;
            }
            std::string_view runs;
            if (argument == repeat_flag) {
                runs = i + 1 < argc ? std::string_view(argv[++i]) : std::string_view();
            } else {
                runs = argument.substr(repeat_flag.size() + 1);
            }
            if (!runs_of(runs, options.repeat)) {
                options.repeat = 0;
                error = "--repeat needs a number of runs from 1 to " +
                        std::to_string(max_series_runs) +
                        (runs.empty() ? std::string() : ", not " + std::string(runs));
                return FlagAction::refuse;
            }
        } else if (looks_like_flag(argument)) {
            error =
                "unknown flag " + std::string(argument) + " (quickbench --help lists the flags)";
            return FlagAction::refuse;
        } else {
            error = "unexpected argument " + std::string(argument) +
                    " (quickbench --help lists the flags)";
            return FlagAction::refuse;
        }
    }
    const bool others =
        options.run || options.terminal || report || options.repeat != 0 || options.direct_disk;
    if (help || version) {
        if (others || (help && version)) {
            error = std::string(help ? "--help" : "--version") + " takes no other flag";
            return FlagAction::refuse;
        }
        return help ? FlagAction::help : FlagAction::version;
    }
    if (options.run && options.terminal) {
        error = "--run cannot be combined with --terminal, which always runs at once";
        return FlagAction::refuse;
    }
    if (options.repeat != 0 && !options.run && !options.terminal) {
        error = "--repeat needs --run or --terminal";
        return FlagAction::refuse;
    }
    if (options.direct_disk && !options.run && !options.terminal) {
        error = "--direct-disk needs --run or --terminal";
        return FlagAction::refuse;
    }
    return FlagAction::start;
}

std::string usage_text() {
    return "Usage: quickbench [--run [--repeat N] [--direct-disk]] [--report FILE]\n"
           "       quickbench --terminal [--repeat N] [--direct-disk] [--report FILE]\n"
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
    if (path.empty() || path == "-") {
        return true;
    }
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
    if (existing == nullptr) {
        remove_file(path.c_str());
    }
    return true;
}

bool settle_flags(int argc, const char* const* argv, ProgramOptions& options, int& exit_code) {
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
            if (report_path_usable(options, error)) {
                return false;
            }
            break;
    }
    tell_user("quickbench: " + error + "\n", true, usage_hint());
    exit_code = 2;
    return true;
}
