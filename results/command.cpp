/*
 * Runs quickbench-results from its arguments. results_main checks the verb, parses the options
 * into a Command and expands files and directories. It then either uploads each document or loads
 * all of them and builds one show, compare, csv or html text. Everything printed collects in the
 * out and err strings, which results_program writes to standard output and error at the end;
 * upload also hands them to the services' flush after each document. Lines sent to err pass
 * through printable, and the exit code is 0, 1 or 2.
 */
#include "results/command.h"

#include <cstdio>
#include <fstream>

#include "report/facts.h"
#include "results/document.h"
#include "results/files.h"
#include "results/tables.h"
#include "results/views.h"

namespace {

const char* const program = "quickbench-results";

// The parsed command line. Each option field stays empty until its option is seen, which is how a
// repeated option is caught.
struct Command {
    std::string verb;
    std::vector<std::string> inputs;  // upload: the collector's address first
    std::string output;               // after -o; empty for standard output
    std::string token_file;           // upload: after --token-file
    std::string ca_file;              // upload: after --ca-file
};

// Names and values in the line come from files and directories: printable,
// so that it stays one line and cannot steer the terminal.
void say(std::string& err, const std::string& line) {
    err += std::string(program) + ": " + printable(line) + "\n";
}

// Prints the line and gives exit code 2, the code for a wrong command line or a bad input file.
int refuse(std::string& err, const std::string& line) {
    say(err, line);
    return 2;
}

// False with `error` when the command line is wrong.
bool read_command(const std::vector<std::string>& arguments, Command& command, std::string& error) {
    // The arguments must not be empty; results_main checks that first. Which options are taken
    // depends on the verb: -o only for csv and html, and --token-file and --ca-file only for
    // upload.
    command.verb = arguments.front();
    const bool writes_files = command.verb == "csv" || command.verb == "html";
    const bool uploads = command.verb == "upload";
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::string* value = nullptr;
        // An option given to a verb that does not take it matches none of these, so -o under show
        // is refused as an unknown option.
        if (argument == "-o" && writes_files) {
            value = &command.output;
        } else if (argument == "--token-file" && uploads) {
            value = &command.token_file;
        } else if (argument == "--ca-file" && uploads) {
            value = &command.ca_file;
        }
        if (value != nullptr) {
            if (!value->empty()) {
                error = argument + " is given twice";
                return false;
            }
            // An empty next argument counts as missing. Otherwise -o "" would leave output empty,
            // and the result would go to standard output instead of a file.
            if (i + 1 == arguments.size() || arguments[i + 1].empty()) {
                error = argument + " needs a file name";
                return false;
            }
            *value = arguments[++i];
        } else if (argument.size() > 1 && argument[0] == '-') {
            error = "unknown option for " + command.verb + ": " + argument;
            return false;
        } else {
            command.inputs.push_back(argument);
        }
    }
    // For upload the first input is the address, so "upload URL" with no files fails here.
    if (uploads && command.inputs.size() < 2) {
        error = "upload needs the collector's address and at least one file or directory";
        return false;
    }
    if (command.inputs.empty()) {
        error = command.verb + " needs at least one file or directory";
        return false;
    }
    // csv without -o writes to standard output, but html must have a file.
    if (command.verb == "html" && command.output.empty()) {
        error = "html needs -o OUT.html: the page is a file";
        return false;
    }
    return true;
}

// The collector's settings from the command line; false with `error` as one
// line.
bool upload_settings(const Command& command, UploadSettings& settings, std::string& error) {
    // The first input is the collector's address; the rest are the files to send.
    if (!parse_collector_url(command.inputs.front(), settings.address, error)) {
        return false;
    }
    if (!command.ca_file.empty()) {
        if (!ca_file_supported()) {
            error =
                "--ca-file is not taken on this system: add the CA's certificate to the "
                "system's certificate store instead";
            return false;
        }
        // Only that the file opens is checked here.
        if (!std::ifstream(path_from_utf8(command.ca_file)).is_open()) {
            error = "--ca-file: cannot read " + command.ca_file;
            return false;
        }
    }
    settings.ca_file = command.ca_file;
    settings.user_agent = std::string(program) + "/" + program_version();
    return read_token(command.token_file, settings.token, error);
}

// The file's bytes, when they are a document the other verbs would read;
// false with `error` as one line naming the file.
bool read_readable_document(const std::string& file, std::string& text, std::string& error) {
    Document document;
    // The bytes stay in `text` for sending; the parsed Document only serves as the check and is
    // then dropped.
    if (!read_document_file(file, text, error)) {
        return false;
    }
    // read_document_file's error is used as it comes, while the parse error gets the file's name
    // put before it.
    if (!parse_document(text, document, error)) {
        error = file + ": " + error;
        return false;
    }
    return true;
}

// Each document is read as the other verbs read it, and only one that reads
// is sent: a collector sees nothing this program would refuse.
int upload(const Command& command, std::string& out, std::string& err,
           const ResultsServices& services) {
    UploadSettings settings;
    std::string error;
    std::vector<std::string> files;
    // Leaves out the address, which upload_settings has already taken.
    const std::vector<std::string> inputs(command.inputs.begin() + 1, command.inputs.end());
    // The settings and the file list are both checked before anything is sent, so a wrong address,
    // CA file or token ends the run with code 2 and nothing uploaded.
    if (!upload_settings(command, settings, error) || !expand_inputs(inputs, files, error)) {
        return refuse(err, error);
    }
    if (const std::string warning = unencrypted_warning(settings.address); !warning.empty()) {
        say(err, "warning: " + warning);
    }
    size_t stored = 0, already_there = 0, failed = 0, not_sent = 0;
    for (const std::string& file : files) {
        std::string text;
        // A document that does not read is counted as not sent, and the loop goes on to the next
        // file.
        if (!read_readable_document(file, text, error)) {
            say(err, error + " (not sent)");
            ++not_sent;
        } else if (const UploadOutcome outcome = upload_document(settings, text, services.upload);
                   outcome.kind == UploadOutcome::stored ||
                   outcome.kind == UploadOutcome::already_there) {
            out += printable(file) + ": " + stored_text(outcome) + "\n";
            // The outcome picks the counter: stored or already there.
            ++(outcome.kind == UploadOutcome::stored ? stored : already_there);
        } else {
            // Any other outcome counts as failed, with the reason that upload_document gave.
            say(err, file + ": not stored: " + outcome.reason);
            ++failed;
        }
        // With print_so_far as flush, each file's line appears as soon as that file is done; with
        // null, everything waits in the strings.
        if (services.flush != nullptr) {
            services.flush(out, err);
        }
    }
    out += std::to_string(stored) + " new, " + std::to_string(already_there) + " already there, " +
           std::to_string(failed) + " failed, " + std::to_string(not_sent) + " not sent\n";
    // Exit 1 when any file failed or was not sent; wrong command lines have already returned 2.
    return failed == 0 && not_sent == 0 ? 0 : 1;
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
  upload URL FILE... [--token-file FILE] [--ca-file FILE]
                            sends each document to the collector at URL
                            (http:// or https://) with the token from
                            QUICKBENCH_TOKEN or the first line of --token-file;
                            --ca-file (Linux): trust the CA certificates in FILE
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

upload reads each document first, as the other verbs do: one it would refuse
gets its line and is not sent. Out of reach, 408, 429 and 5xx are tried again
up to 4 times, waiting 1, 2, 4 and 8 seconds or less (random jitter), or
what Retry-After asks (up to 60 seconds); other answers are final. It ends
with "N new, M already there, K failed, B not sent"; exit code 0 when every
document is stored, 1 otherwise, 2 for a wrong command line.
)";
}

int results_main(const std::vector<std::string>& arguments, std::string& out, std::string& err,
                 const ResultsServices& services) {
    if (arguments.empty()) {
        return refuse(err, "no verb: show, compare, csv, html or upload (see --help)");
    }
    // --help and --version are taken only when alone. With other arguments they reach the verb
    // check and are refused as unknown verbs.
    if (arguments.size() == 1 && arguments.front() == "--help") {
        out += results_usage();
        return 0;
    }
    if (arguments.size() == 1 && arguments.front() == "--version") {
        out += std::string(program) + " " + program_version() + "\n";
        return 0;
    }
    const std::string& verb = arguments.front();
    if (verb != "show" && verb != "compare" && verb != "csv" && verb != "html" &&
        verb != "upload") {
        return refuse(err,
                      "unknown verb: " + verb + " (show, compare, csv, html, upload; see --help)");
    }
    Command command;
    std::string error;
    if (!read_command(arguments, command, error)) {
        return refuse(err, error);
    }
    // upload returns before the loading below: it reads each document itself and goes on past bad
    // ones, whereas the other verbs stop.
    if (verb == "upload") {
        return upload(command, out, err, services);
    }
    std::vector<std::string> files;
    if (!expand_inputs(command.inputs, files, error)) {
        return refuse(err, error);
    }
    // Every bad file is named, not only the first.
    std::vector<Document> documents(files.size());
    bool all_read = true;
    for (size_t i = 0; i < files.size(); ++i) {
        // refuse's code 2 is dropped here so that the loop goes on and names every bad file.
        if (!load_document(files[i], documents[i], error)) {
            refuse(err, error);
            all_read = false;
        }
    }
    if (!all_read) {
        return 2;
    }
    // Checked after loading, so that bad files are named even when too few are given.
    if (verb == "compare" && documents.size() < 2) {
        return refuse(err, "compare needs a base and at least one more document");
    }

    std::string result;
    if (verb == "show") {
        for (size_t i = 0; i < documents.size(); ++i) {
            // The documents are separated by one blank line.
            result += (i > 0 ? "\n" : "") + show_text(documents[i]);
        }
    } else if (verb == "compare") {
        result = compare_text(documents);
    } else if (verb == "csv") {
        result = csv_text(documents);
    } else {
        result = html_page(documents);
    }
    // show and compare never take -o, so their result always goes to `out`.
    if (command.output.empty()) {
        out += result;
        return 0;
    }
    // Exit 1, not 2: the inputs were good, and only the output failed.
    if (!write_whole_file(command.output, result, error)) {
        say(err, error);
        return 1;
    }
    return 0;
}

namespace {

// Both streams as far as they go, so that a long upload shows each document
// as it is done.
void print_so_far(std::string& out, std::string& err) {
    // Writes both strings and then empties them, so that the last writes in results_program do not
    // repeat them. Only stdout is flushed, since stderr is unbuffered by default.
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    std::fflush(stdout);
    out.clear();
    err.clear();
}

}  // namespace

int results_program(const std::vector<std::string>& arguments) {
    std::string out;
    std::string err;
    // The real program gets the system's upload services and print_so_far as flush.
    const int code = results_main(arguments, out, err, {system_upload_services(), print_so_far});
    // What print_so_far has not already written goes out here. The return then turns a failed
    // flush of standard output into exit 1, but a nonzero code from results_main is kept as it is.
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    // A full disk or a closed pipe behind standard output fails the run.
    return std::fflush(stdout) == 0 || code != 0 ? code : 1;
}
