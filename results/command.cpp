#include "results/command.h"

#include <cstdio>

#include "report/facts.h"
#include "results/document.h"
#include "results/files.h"
#include "results/tables.h"
#include "results/views.h"

namespace {

const char* const program = "quickbench-results";

struct Command {
    std::string verb;
    std::vector<std::string> inputs;
    std::string output;  // after -o; empty for standard output
};

// Names and values in the line come from files and directories: printable,
// so that it stays one line and cannot steer the terminal.
void say(std::string& err, const std::string& line) {
    err += std::string(program) + ": " + printable(line) + "\n";
}

int refuse(std::string& err, const std::string& line) {
    say(err, line);
    return 2;
}

// False with `error` when the command line is wrong.
bool read_command(const std::vector<std::string>& arguments, Command& command, std::string& error) {
    command.verb = arguments.front();
    const bool writes_files = command.verb == "csv" || command.verb == "html";
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-o" && writes_files) {
            if (!command.output.empty()) {
                error = "-o is given twice";
                return false;
            }
            if (i + 1 == arguments.size() || arguments[i + 1].empty()) {
                error = "-o needs a file name";
                return false;
            }
            command.output = arguments[++i];
        } else if (argument.size() > 1 && argument[0] == '-') {
            error = "unknown option for " + command.verb + ": " + argument;
            return false;
        } else {
            command.inputs.push_back(argument);
        }
    }
    if (command.inputs.empty()) {
        error = command.verb + " needs at least one file or directory";
        return false;
    }
    if (command.verb == "html" && command.output.empty()) {
        error = "html needs -o OUT.html: the page is a file";
        return false;
    }
    return true;
}

}  // namespace

std::string results_usage() {
    return R"(Usage: quickbench-results VERB FILE...
Reads reports of quickbench runs (quickbench-report/1) and series of runs
(quickbench-series/1). A directory stands for every *.json file in it, in
name order.

  show FILE...              each document's machine, tests, scores and marks
  compare BASE FILE...      one table: a row per test and score, a column per
                            document, each after the first with its change
                            against BASE in per cent and a verdict
  csv FILE... [-o OUT]      one row per test per run (RFC 4180, with a header)
  html FILE... -o OUT.html  one page, self-contained: machines, comparison,
                            a bar chart per test, each run's frame rate, marks
  --help, --version

Verdicts: a change beyond the noise is "faster" or "slower", one within it
"same". The noise of two series is twice the larger of their coefficients of
variation (CV). A single run's noise is how far its test moves from run to
run on its own, measured per test on a busy machine, and the verdict says
so: same (single run, noise 185 %). Series of three runs (quickbench
--repeat 3) on both sides tell for certain. The noise is a factor either
way: faster above BASE x (1 + noise), slower below BASE / (1 + noise).
Every figure here is better higher. A mark on a test in either document
(background-load, page-cache, unsteady, ...) is shown beside its verdict.

A file that is not such a document (not JSON, truncated, an unknown format, a
missing or mistyped key, a negative rate, deeper than 16 levels, larger than
16 MiB) gets one line naming it. Outputs are written whole or not at all.
Exit codes: 0 done, 1 an output could not be written, 2 a wrong command line
or a bad input file.
)";
}

int results_main(const std::vector<std::string>& arguments, std::string& out, std::string& err) {
    if (arguments.empty()) {
        return refuse(err, "no verb: show, compare, csv or html (see --help)");
    }
    if (arguments.size() == 1 && arguments.front() == "--help") {
        out += results_usage();
        return 0;
    }
    if (arguments.size() == 1 && arguments.front() == "--version") {
        out += std::string(program) + " " + program_version() + "\n";
        return 0;
    }
    const std::string& verb = arguments.front();
    if (verb != "show" && verb != "compare" && verb != "csv" && verb != "html") {
        return refuse(err, "unknown verb: " + verb + " (show, compare, csv, html; see --help)");
    }
    Command command;
    std::string error;
    std::vector<std::string> files;
    if (!read_command(arguments, command, error) || !expand_inputs(command.inputs, files, error)) {
        return refuse(err, error);
    }
    // Every bad file is named, not only the first.
    std::vector<Document> documents(files.size());
    bool all_read = true;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!load_document(files[i], documents[i], error)) {
            refuse(err, error);
            all_read = false;
        }
    }
    if (!all_read) {
        return 2;
    }
    if (verb == "compare" && documents.size() < 2) {
        return refuse(err, "compare needs a base and at least one more document");
    }

    std::string result;
    if (verb == "show") {
        for (size_t i = 0; i < documents.size(); ++i) {
            result += (i > 0 ? "\n" : "") + show_text(documents[i]);
        }
    } else if (verb == "compare") {
        result = compare_text(documents);
    } else if (verb == "csv") {
        result = csv_text(documents);
    } else {
        result = html_page(documents);
    }
    if (command.output.empty()) {
        out += result;
        return 0;
    }
    if (!write_whole_file(command.output, result, error)) {
        say(err, error);
        return 1;
    }
    return 0;
}

int results_program(const std::vector<std::string>& arguments) {
    std::string out;
    std::string err;
    const int code = results_main(arguments, out, err);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    // A full disk or a closed pipe behind standard output fails the run.
    return std::fflush(stdout) == 0 || code != 0 ? code : 1;
}
