/*
 * Exercises the command-line parser through a table of argument lists, then the two checks that
 * ready a start: report_path_usable and upload_usable. Each row goes through parse and is judged
 * by the returned FlagAction. For start, every option field must match; for refuse, the one-line
 * error must contain the row's text. The later tests run in a TempDirectory, so relative report,
 * token and CA file names land in a fresh directory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/flags.h"
#include "report/facts.h"
#include "temp_directory.h"

namespace {

// One parse_flags run: the arguments after the program name, the action wanted, and what is
// checked for that action only.
struct FlagCase {
    std::vector<const char*> arguments;
    FlagAction action;
    ProgramOptions options;        // for start
    // The empty default text is found in any string, so a refuse row without it would check
    // nothing; every refuse row here names something.
    const char* error_names = "";  // what the error line must name, for refuse
};

// Builds the expected options of a start row; any field not passed stays at its ProgramOptions
// default, and start rows compare every field.
ProgramOptions with(bool run, bool terminal, const char* report_path = "", unsigned repeat = 0,
                    bool direct_disk = false) {
    ProgramOptions options;
    options.run = run;
    options.terminal = terminal;
    options.report_path = report_path;
    options.repeat = repeat;
    options.direct_disk = direct_disk;
    return options;
}

// Takes the options by value and returns a changed copy, so it nests around with(), as in
// labelled(with(...), "lab").
ProgramOptions labelled(ProgramOptions options, const char* label) {
    options.label = label;
    return options;
}

// Uses the same pattern for the three upload fields; the token and CA file default to empty, as in
// a row that gives only --upload.
ProgramOptions uploading(ProgramOptions options, const char* url, const char* token_file = "",
                         const char* ca_file = "") {
    options.upload_url = url;
    options.token_file = token_file;
    options.ca_file = ca_file;
    return options;
}

// 65 characters is one past the 64 that the label error names, so the upper bound is tested at the
// first length that is refused.
const std::string long_label(65, 'x');

FlagAction parse(const std::vector<const char*>& arguments, ProgramOptions& options,
                 std::string& error) {
    // parse_flags gets the program name at index 0, so the arguments under test start at index 1.
    std::vector<const char*> argv = {"quickbench"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return parse_flags(static_cast<int>(argv.size()), argv.data(), options, error);
}

TEST(Flags, EachFormEachMistakeAndEachCombination) {
    // Rules the rows pin down: any flag given twice, in either form, is refused; --help and
    // --version must stand alone; --run and --terminal exclude each other. --repeat, --direct-disk
    // and --upload each need one of those two, --label needs --report, and --upload also needs a
    // report file other than -. A value starting with -- counts as missing, so --report --run is
    // refused while ./--run is a path. --repeat 4294967299 is 2^32 + 3, which would wrap to 3 in
    // 32 bits and pass the 1 to 99 range, so it must be refused.
    const FlagCase cases[] = {
        {{}, FlagAction::start, {}},
        {{"--run"}, FlagAction::start, with(true, false)},
        {{"--terminal"}, FlagAction::start, with(false, true)},
        {{"--report", "run.json"}, FlagAction::start, with(false, false, "run.json")},
        {{"--report=run.json"}, FlagAction::start, with(false, false, "run.json")},
        {{"--report", "-"}, FlagAction::start, with(false, false, "-")},
        {{"--run", "--report", "run.json"}, FlagAction::start, with(true, false, "run.json")},
        {{"--report", "./--run", "--run"}, FlagAction::start, with(true, false, "./--run")},
        {{"--terminal", "--report", "-"}, FlagAction::start, with(false, true, "-")},
        {{"--terminal", "--repeat", "3"}, FlagAction::start, with(false, true, "", 3)},
        {{"--repeat=1", "--run"}, FlagAction::start, with(true, false, "", 1)},
        {{"--run", "--repeat", "99", "--report", "s.json"},
         FlagAction::start,
         with(true, false, "s.json", 99)},
        {{"--help"}, FlagAction::help, {}},
        {{"--version"}, FlagAction::version, {}},

        {{"--fast"}, FlagAction::refuse, {}, "--fast"},
        {{"-r"}, FlagAction::refuse, {}, "-r"},
        {{"--RUN"}, FlagAction::refuse, {}, "--RUN"},
        {{"run"}, FlagAction::refuse, {}, "run"},
        {{"-"}, FlagAction::refuse, {}, "-"},
        {{"--run", "extra"}, FlagAction::refuse, {}, "extra"},
        {{"--run=yes"}, FlagAction::refuse, {}, "--run=yes"},
        {{"--report"}, FlagAction::refuse, {}, "--report"},
        {{"--report="}, FlagAction::refuse, {}, "--report"},
        {{"--report", ""}, FlagAction::refuse, {}, "--report"},
        {{"--report", "--run"}, FlagAction::refuse, {}, "--report"},
        {{"--report", "a.json", "--report", "b.json"}, FlagAction::refuse, {}, "--report"},
        {{"--run", "--run"}, FlagAction::refuse, {}, "--run"},
        {{"--terminal", "--terminal"}, FlagAction::refuse, {}, "--terminal"},
        {{"--help", "--help"}, FlagAction::refuse, {}, "--help"},
        {{"--run", "--terminal"}, FlagAction::refuse, {}, "--run"},
        {{"--help", "--run"}, FlagAction::refuse, {}, "--help"},
        {{"--version", "--report", "x"}, FlagAction::refuse, {}, "--version"},
        {{"--help", "--version"}, FlagAction::refuse, {}, "--help"},
        {{"--repeat", "3"}, FlagAction::refuse, {}, "--repeat needs --run or --terminal"},
        {{"--report", "s.json", "--repeat", "3"}, FlagAction::refuse, {}, "--run or --terminal"},
        {{"--terminal", "--repeat"}, FlagAction::refuse, {}, "--repeat"},
        {{"--terminal", "--repeat="}, FlagAction::refuse, {}, "--repeat"},
        {{"--terminal", "--repeat", "0"}, FlagAction::refuse, {}, "from 1 to 99, not 0"},
        {{"--terminal", "--repeat", "100"}, FlagAction::refuse, {}, "not 100"},
        {{"--terminal", "--repeat", "-3"}, FlagAction::refuse, {}, "not -3"},
        {{"--terminal", "--repeat", "+3"}, FlagAction::refuse, {}, "not +3"},
        {{"--terminal", "--repeat", "3x"}, FlagAction::refuse, {}, "not 3x"},
        {{"--terminal", "--repeat", "4294967299"}, FlagAction::refuse, {}, "not 4294967299"},
        {{"--terminal", "--repeat", "--run"}, FlagAction::refuse, {}, "not --run"},
        {{"--run", "--repeat", "2", "--repeat=3"},
         FlagAction::refuse,
         {},
         "--repeat is given twice"},
        {{"--help", "--repeat", "2"}, FlagAction::refuse, {}, "--help"},
        {{"--terminal", "--direct-disk"}, FlagAction::start, with(false, true, "", 0, true)},
        {{"--direct-disk", "--run", "--report", "-"},
         FlagAction::start,
         with(true, false, "-", 0, true)},
        {{"--direct-disk"}, FlagAction::refuse, {}, "--direct-disk needs --run or --terminal"},
        {{"--direct-disk", "--report", "x"}, FlagAction::refuse, {}, "--direct-disk"},
        {{"--terminal", "--direct-disk", "--direct-disk"}, FlagAction::refuse, {}, "--direct-disk"},
        {{"--help", "--direct-disk"}, FlagAction::refuse, {}, "--help"},

        {{"--report", "r.json", "--label", "机房 A-12"},
         FlagAction::start,
         labelled(with(false, false, "r.json"), "机房 A-12")},
        {{"--terminal", "--report=-", "--label=lab"},
         FlagAction::start,
         labelled(with(false, true, "-"), "lab")},
        {{"--label", "lab"}, FlagAction::refuse, {}, "--label needs --report"},
        {{"--report", "r.json", "--label"}, FlagAction::refuse, {}, "--label needs 1 to 64"},
        {{"--report", "r.json", "--label="}, FlagAction::refuse, {}, "--label needs 1 to 64"},
        {{"--report", "r.json", "--label", "a\tb"}, FlagAction::refuse, {}, "printable"},
        {{"--report", "r.json", "--label", "a\xe2\x80\xae" "b"}, FlagAction::refuse, {}, "printable"},
        {{"--report", "r.json", "--label", long_label.c_str()}, FlagAction::refuse, {}, "1 to 64"},
        {{"--report", "r.json", "--label", "a", "--label", "b"},
         FlagAction::refuse,
         {},
         "--label is given twice"},

        {{"--terminal", "--report", "r.json", "--upload", "https://fleet.example.org/qb/"},
         FlagAction::start,
         uploading(with(false, true, "r.json"), "https://fleet.example.org/qb/")},
        // Windows trusts its own certificate store only.
        {{"--run", "--repeat", "3", "--report", "s.json", "--upload=http://127.0.0.1:8470",
          "--token-file", "t", "--ca-file=ca.pem"},
         ca_file_supported() ? FlagAction::start : FlagAction::refuse,
         uploading(with(true, false, "s.json", 3), "http://127.0.0.1:8470", "t", "ca.pem")},
        {{"--report", "r.json", "--upload", "http://h/"},
         FlagAction::refuse,
         {},
         "--upload needs --run or --terminal"},
        {{"--terminal", "--upload", "http://h/"},
         FlagAction::refuse,
         {},
         "--upload needs --report with a file"},
        {{"--terminal", "--report", "-", "--upload", "http://h/"},
         FlagAction::refuse,
         {},
         "--upload needs --report with a file (not -)"},
        {{"--terminal", "--report", "r.json", "--upload"},
         FlagAction::refuse,
         {},
         "--upload needs the collector's address"},
        {{"--terminal", "--report", "r.json", "--upload", "ftp://h/"},
         FlagAction::refuse,
         {},
         "--upload: the collector's address must start with http:// or https://"},
        {{"--terminal", "--report", "r.json", "--upload", "http://user:pw@h/"},
         FlagAction::refuse,
         {},
         "no user name or password"},
        {{"--terminal", "--report", "r.json", "--token-file", "t"},
         FlagAction::refuse,
         {},
         "--token-file needs --upload"},
        {{"--terminal", "--report", "r.json", "--ca-file", "c"},
         FlagAction::refuse,
         {},
         "--ca-file needs --upload"},
        {{"--terminal", "--report", "r.json", "--upload", "http://h/", "--token-file", "--run"},
         FlagAction::refuse,
         {},
         "--token-file needs a file name, not --run"},
        {{"--terminal", "--report", "r.json", "--upload", "http://h/", "--upload", "http://h/"},
         FlagAction::refuse,
         {},
         "--upload is given twice"},
        {{"--version", "--upload", "http://h/"}, FlagAction::refuse, {}, "--version"},
    };
    for (const FlagCase& c : cases) {
        // The argument list, joined with spaces, becomes the scoped trace, so a failure names its
        // row.
        std::string trace;
        for (const char* a : c.arguments) {
            trace += std::string(a) + " ";
        }
        SCOPED_TRACE(trace);
        ProgramOptions options;
        options.run = true;  // whatever was there before does not stay
        std::string error;
        const FlagAction action = parse(c.arguments, options, error);
        // ASSERT ends the whole test at the first wrong action, since the later checks would
        // compare against the wrong kind of result; the error shows why.
        ASSERT_EQ(action, c.action) << error;
        if (action == FlagAction::refuse) {
            EXPECT_NE(error.find(c.error_names), std::string::npos) << error;
            // An error of more than one line fails even when it contains the expected text.
            EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
        } else if (action == FlagAction::start) {
            EXPECT_EQ(options.run, c.options.run);
            EXPECT_EQ(options.terminal, c.options.terminal);
            EXPECT_EQ(options.report_path, c.options.report_path);
            EXPECT_EQ(options.repeat, c.options.repeat);
            EXPECT_EQ(options.direct_disk, c.options.direct_disk);
            EXPECT_EQ(options.label, c.options.label);
            EXPECT_EQ(options.upload_url, c.options.upload_url);
            EXPECT_EQ(options.token_file, c.options.token_file);
            EXPECT_EQ(options.ca_file, c.options.ca_file);
        }
    }
}

TEST(Flags, ReportPathIsTriedWithoutLeavingAFileBehind) {
    namespace fs = std::filesystem;
    TempDirectory temp;
    // The u8 literal makes the directory name UTF-8 whatever the narrow execution encoding, and
    // the second report path reaches it by a relative name.
    ASSERT_TRUE(fs::create_directory(fs::path(u8"报告")));
    std::string error;
    ProgramOptions options;
    // The second name is outside the ANSI code page of a Windows in a UTF-8
    // locale, and so are the names its wide calls take.
    for (const std::string name : {"run.json", "报告/отчёт.json"}) {
        SCOPED_TRACE(name);
        // The std::string holds UTF-8 bytes; copying them into a u8string makes filesystem::path
        // read them as UTF-8, while report_path_usable gets the narrow bytes unchanged.
        const fs::path file(std::u8string(name.begin(), name.end()));
        options.report_path = name;
        // On the first pass the file does not exist yet, and a usable answer must not create it.
        EXPECT_TRUE(report_path_usable(options, error)) << error;
        EXPECT_FALSE(fs::exists(file));

        // On the second pass the file exists: the check must still pass, and getline confirms that
        // it neither truncated nor rewrote the file.
        std::ofstream(file) << "earlier";
        EXPECT_TRUE(report_path_usable(options, error)) << error;
        std::ifstream kept(file);
        std::string contents;
        std::getline(kept, contents);
        EXPECT_EQ(contents, "earlier") << "an existing file is left as it is";
    }

    options.report_path = "missing/run.json";
    EXPECT_FALSE(report_path_usable(options, error));
    // rfind at position 0 matches only at the start, so the error must begin with the flag and the
    // path, and whatever follows is left free.
    EXPECT_EQ(error.rfind("--report: cannot write missing/run.json", 0), 0u) << error;

    // The report path - passes this check as well.
    options.report_path = "-";
    EXPECT_TRUE(report_path_usable(options, error));
}

// The token and the CA file are read before anything runs, so that a run of
// minutes does not end in a refusal it could have had at once.
TEST(Flags, UploadIsReadiedBeforeAnythingRuns) {
    TempDirectory temp;
    // The token file ends in CR LF, and the expected token shows that upload_usable must strip it.
    std::ofstream("token") << "qbf_flags\r\n";
    std::ofstream("ca.pem") << "certificates\n";
    ProgramOptions options;
    // Only the address and the token file are set, so this first check runs without a CA file.
    options.upload_url = "https://fleet.example.org/";
    options.token_file = "token";
    std::string error;
    ASSERT_TRUE(upload_usable(options, error)) << error;
    EXPECT_EQ(options.upload.token, "qbf_flags");
    // The user agent joins quickbench/ with program_version().
    EXPECT_EQ(options.upload.user_agent, std::string("quickbench/") + program_version());

    options.token_file = "missing";
    EXPECT_FALSE(upload_usable(options, error));
    // A missing token file gives exactly this line, with the file name as given.
    EXPECT_EQ(error, "--upload: cannot read the token file missing");

    // Where CA files are not supported, the parse table refuses --ca-file, so these checks run
    // only where it is supported.
    if (ca_file_supported()) {
        options.token_file = "token";
        options.ca_file = "ca.pem";
        ASSERT_TRUE(upload_usable(options, error)) << error;
        // A readable CA file is passed by name into the upload settings.
        EXPECT_EQ(options.upload.ca_file, "ca.pem");
        options.ca_file = "missing.pem";
        EXPECT_FALSE(upload_usable(options, error));
        // This is a prefix check again: the message must start with the flag and the file name.
        EXPECT_EQ(error.rfind("--ca-file: cannot read missing.pem", 0), 0u) << error;
    }
}

}  // namespace
