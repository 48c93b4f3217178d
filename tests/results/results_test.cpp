// quickbench-results through its own entry, on small hand-made documents:
// the checks of untrusted input, the statistics, the compare rule, and what
// each verb makes of the documents.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "results/command.h"
#include "results/compare.h"
#include "results/document.h"
#include "results/views.h"
#include "temp_directory.h"

namespace {

namespace fs = std::filesystem;

std::string fixture_path(const std::string& name) {
    // The macro names the fixture directory, so fixture paths do not depend on the current
    // directory that a test's TempDirectory may set.
    return std::string(QUICKBENCH_RESULTS_FIXTURES) + "/" + name;
}

std::string contents(const std::string& path) {
    // Going through std::u8string makes a UTF-8 path open correctly on Windows too; binary mode
    // keeps CRLF and every other byte exactly as stored.
    std::ifstream in(fs::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void put(const std::string& path, const std::string& text) {
    // Binary mode writes the text byte for byte with no newline translation, so the line and
    // column numbers in the expected messages hold.
    std::ofstream(path, std::ios::binary) << text;
}

// The fixture's text with the first `from` replaced by `to`.
std::string changed(const std::string& fixture, const std::string& from, const std::string& to) {
    std::string text = contents(fixture_path(fixture));
    const size_t at = text.find(from);
    // A missing `from` fails the calling test but still returns the unchanged text, so the case
    // runs on and its own expectations report the effect.
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

Outcome run(const std::vector<std::string>& arguments) {
    Outcome outcome;
    // results_main takes the arguments without a program name and writes into the two strings
    // instead of the streams, so one call gives the exit code and both outputs.
    outcome.code = results_main(arguments, outcome.out, outcome.err);
    return outcome;
}

const std::string a = fixture_path("office-a.json");
const std::string b = fixture_path("office-b.json");
const std::string series = fixture_path("office-a-series.json");

// The line of each output that starts with `start`; empty if none does.
std::string line_starting(const std::string& text, const std::string& start) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 matches only at the start, so this is a prefix test; the first
        // matching line wins and comes back without its newline.
        if (line.rfind(start, 0) == 0) {
            return line;
        }
    }
    return {};
}

struct BadInput {
    const char* label;
    std::string text;
    std::string message;
    // Only the 1 GiB case sets grown_to: the file holds just "{" and is then extended, so the
    // error has to come from the size check, not from parsing.
    uintmax_t grown_to = 0;  // a sparse size for the file: nothing more is written
};

TEST(ResultsInput, EachBadFileGetsOneLineNamingItAndExitCodeTwo) {
    // 100000 opening brackets and as many closing ones are well-formed JSON nested far past the
    // limit of 16, so only the depth check can refuse it.
    const std::string bomb = std::string(100000, '[') + std::string(100000, ']');
    const BadInput cases[] = {
        {"not JSON", "quickbench ran fine\n", "not JSON: syntax error at line 1, column 1"},
        {"NaN", changed("office-a.json", "\"rate\": 2.0", "\"rate\": NaN"),
         "not JSON: syntax error at line 26, column 75"},
        {"truncated between values", contents(a).substr(0, contents(a).find("\"tests\": [") + 10),
         "truncated: the text ends before the document does (line 24, column 13)"},
        {"truncated in a string", contents(a).substr(0, contents(a).find("Office") + 3),
         "truncated: the text ends before the document does (line 11, column 22)"},
        {"empty", "", "empty: no JSON in it"},
        {"blank", " \r\n\t\n", "empty: no JSON in it"},
        {"unknown format", "{\"format\": \"quickbench-report/2\"}",
         "format \"quickbench-report/2\" is not one this program reads (quickbench-report/1, "
         "quickbench-series/1)"},
        {"format with a line break and an escape", "{\"format\": \"report\\n\\u001b[2J\"}",
         "format \"report??[2J\" is not one this program reads (quickbench-report/1, "
         "quickbench-series/1)"},
        {"no format", "{\"tests\": []}", "no key format"},
        {"not an object", "[1, 2]", "the document is an array, not an object"},
        {"missing key", changed("office-a.json", "\"memory_bytes\": 8589934592,", ""),
         "no key system.memory_bytes"},
        {"mistyped key", changed("office-a.json", "\"rate\": 2.0", "\"rate\": \"fast\""),
         "tests[1].rate is a string, not a number"},
        {"mistyped count",
         changed("office-a.json", "\"logical_processors\": 4", "\"logical_processors\": -4"),
         "system.logical_processors is a number, not a whole number of at least 0"},
        {"negative rate", changed("office-a.json", "\"rate\": 2.0", "\"rate\": -2.0"),
         "tests[1].rate is negative"},
        {"rate beyond a double", changed("office-a.json", "\"rate\": 2.0", "\"rate\": 1e999"),
         "not JSON this program can read: a number beyond the range of a double"},
        {"negative frame count", changed("office-a.json", "[4, 5", "[4, -5"),
         "fps_per_second[1] is negative"},
        {"score not a number", changed("office-a.json", "\"8630.000000\"", "\"fast\""),
         "scores.cpu is not a number in text"},
        {"test twice", changed("office-a.json", "\"memory_read\"", "\"cpu\""),
         "tests[1].name \"cpu\" comes twice"},
        {"not UTF-8", changed("office-a.json", "Office CPU", "Office \xff\xfe CPU"),
         "a string is not valid UTF-8 (line 11, column 26)"},
        {"lone surrogate", changed("office-a.json", "Office CPU", "Office \\ud800 CPU"),
         "a string is not valid UTF-8 (line 11, column 32)"},
        {"nesting bomb", bomb, "nested deeper than 16 levels: not a report"},
        {"1 GiB", "{", "1073741824 bytes, more than the 16 MiB a report or series may have",
         1ull << 30},
        {"series run of another format",
         changed("office-a-series.json", "\"quickbench-report/1\"", "\"quickbench-report/9\""),
         "runs[0].format is \"quickbench-report/9\", not quickbench-report/1"},
        {"series without runs",
         "{\"format\": \"quickbench-series/1\", \"program\": {}, \"system\": {\"cpu_model\": null, "
         "\"logical_processors\": 1, \"processors_used\": 1, \"memory_bytes\": 1, \"os\": null, "
         "\"os_version\": null, \"hypervisor\": false, \"gl\": null}, \"runs\": []}",
         "runs is empty"},
        {"series mark's run mistyped",
         changed("office-a-series.json", "\"run\": 2", "\"run\": \"2\""),
         "marks[0].run is a string, not a run's index"},
        {"report_id not a UUID",
         changed("office-a.json", "\"program\": {", "\"report_id\": \"1234\", \"program\": {"),
         "report_id is not a UUID"},
        {"machine_id in capitals",
         changed("office-a.json", "\"hypervisor\": false,",
                 "\"hypervisor\": false, \"machine_id\": \"0123456789ABCDEF0123456789ABCDEF\","),
         "system.machine_id is not 32 lowercase hexadecimal digits"},
        {"hardware_id a number",
         changed("office-a.json", "\"hypervisor\": false,",
                 "\"hypervisor\": false, \"hardware_id\": 7,"),
         "system.hardware_id is a number, not a string"},
        {"label with a line break",
         changed("office-a.json", "\"hypervisor\": false,",
                 "\"hypervisor\": false, \"label\": \"lab\\nPC\","),
         "system.label is not a label of 1 to 64 printable characters"},
        {"label with a right-to-left override",
         changed("office-a.json", "\"hypervisor\": false,",
                 "\"hypervisor\": false, \"label\": \"lab \\u202e3c\","),
         "system.label is not a label of 1 to 64 printable characters"},
        {"label of 65 characters",
         changed("office-a.json", "\"hypervisor\": false,",
                 "\"hypervisor\": false, \"label\": \"" + std::string(65, 'x') + "\","),
         "system.label is not a label of 1 to 64 printable characters"},
        {"empty label",
         changed("office-a.json", "\"hypervisor\": false,",
                 "\"hypervisor\": false, \"label\": \"\","),
         "system.label is not a label of 1 to 64 printable characters"},
        {"extra_tests not an array",
         changed("office-b.json", "\"extra_tests\": [", "\"extra_tests\": \"no\", \"x\": ["),
         "extra_tests is a string, not an array"},
        {"extra test mistyped", changed("office-b.json", "\"rate\": 699.051", "\"rate\": \"fast\""),
         "extra_tests[0].rate is a string, not a number"},
        {"extra test named as a test", changed("office-b.json", "\"disk_read_direct\"", "\"cpu\""),
         "extra_tests[1].name \"cpu\" comes twice"},
        {"series_id not a UUID",
         changed("office-a-series.json", "\"format\": \"quickbench-series/1\",",
                 "\"format\": \"quickbench-series/1\", \"series_id\": \"x\","),
         "series_id is not a UUID"},
    };
    // Each case gets its own directory and expects exit code 2, nothing on standard output, and
    // exactly one error line of program name, file name as given, and message.
    for (const BadInput& bad : cases) {
        SCOPED_TRACE(bad.label);
        TempDirectory directory;
        put("bad.json", bad.text);
        // resize_file extends the one-byte file to the full size without writing its contents, so
        // the size limit is reached cheaply.
        if (bad.grown_to > 0) {
            fs::resize_file("bad.json", bad.grown_to);
        }
        const Outcome outcome = run({"show", "bad.json"});
        EXPECT_EQ(outcome.code, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "quickbench-results: bad.json: " + bad.message + "\n");
    }
}

TEST(ResultsInput, IdentityKeysAreReadWhereADocumentHasThem) {
    // 64 characters of Chinese: a label counts characters, not bytes.
    std::string label;
    // 32 repetitions of six UTF-8 bytes make 192 bytes but 64 characters, exactly the limit, so a
    // byte count would refuse what the character count accepts.
    for (int i = 0; i < 32; ++i) {
        label += "\xe5\xae\x9e\xe9\xaa\x8c";  // 实验
    }
    const std::string identity =
        "\"hypervisor\": false, \"machine_id\": \"0123456789abcdef0123456789abcdef\", "
        "\"hardware_id\": \"fedcba9876543210fedcba9876543210\", \"label\": \"" +
        label + "\",";
    std::string text = changed("office-a.json", "\"hypervisor\": false,", identity);
    // Twelve characters is the length of `"program": {`, so the report_id key goes in just in
    // front of the program object.
    text.replace(text.find("\"program\": {"), 12,
                 "\"report_id\": \"6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8\", \"program\": {");
    Document document;
    std::string error;
    ASSERT_TRUE(parse_document(text, document, error)) << error;
    // The id is written in capitals and read back in lowercase, while machine_id must already be
    // lowercase, as the bad-input case with capitals shows.
    EXPECT_EQ(document_id(document), "6f1c2a3b-4d5e-4f60-8172-93a4b5c6d7e8");
    EXPECT_EQ(document.machine.machine_id, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(document.machine.hardware_id, "fedcba9876543210fedcba9876543210");
    EXPECT_EQ(document.machine.label, label);

    // Older documents have none of them; null says the writer could not tell.
    ASSERT_TRUE(parse_document(contents(a), document, error)) << error;
    EXPECT_EQ(document_id(document), "");
    EXPECT_EQ(document.machine.machine_id, "");
    text = changed("office-a-series.json", "\"format\": \"quickbench-series/1\",",
                   "\"format\": \"quickbench-series/1\", \"series_id\": "
                   "\"00000000-0000-4000-8000-000000000001\",");
    // Twenty characters is the length of `"hypervisor": false,`; machine_id null is then added
    // after it and must read as empty, like an absent key.
    text.replace(text.find("\"hypervisor\": false,"), 20,
                 "\"hypervisor\": false, \"machine_id\": null,");
    ASSERT_TRUE(parse_document(text, document, error)) << error;
    // For a series, document_id gives its series_id rather than a report_id.
    EXPECT_EQ(document_id(document), "00000000-0000-4000-8000-000000000001");
    EXPECT_EQ(document.machine.machine_id, "");
}

TEST(ResultsInput, EveryBadFileOfADirectoryIsNamed) {
    TempDirectory directory;
    fs::create_directory("fleet");
    put("fleet/1-good.json", contents(a));
    put("fleet/2-bad.json", "{");
    put("fleet/3-bad.json", "");
    // All bad files are reported before the program gives up, and the good file produces no output
    // on standard output; the exit code is still 2.
    const Outcome outcome = run({"compare", "fleet"});
    EXPECT_EQ(outcome.code, 2);
    EXPECT_EQ(outcome.out, "");
    // Files found in a directory are named with the platform's separator, a backslash on Windows
    // and a slash elsewhere.
    const std::string separator = std::string(1, static_cast<char>(fs::path::preferred_separator));
    EXPECT_EQ(outcome.err,
              "quickbench-results: fleet" + separator +
                  "2-bad.json: truncated: the text ends before the document does (line 1, "
                  "column 2)\nquickbench-results: fleet" +
                  separator + "3-bad.json: empty: no JSON in it\n");
}

TEST(ResultsCommandLine, WrongCommandLinesAreOneLineAndExitCodeTwo) {
    TempDirectory directory;
    // nothing holds a file but no *.json, so expanding the directory finds no input at all.
    fs::create_directory("nothing");
    put("nothing/notes.txt", "not a report");
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{}, "no verb: show, compare, csv, html or upload (see --help)"},
        {{"plot", a}, "unknown verb: plot (show, compare, csv, html, upload; see --help)"},
        {{"show"}, "show needs at least one file or directory"},
        {{"show", "missing.json"}, "missing.json: no such file or directory"},
        {{"show", "nothing"}, "nothing: no *.json file in this directory"},
        {{"compare", a}, "compare needs a base and at least one more document"},
        {{"html", a, b}, "html needs -o OUT.html: the page is a file"},
        {{"csv", a, "-o"}, "-o needs a file name"},
        {{"csv", a, "-o", "x.csv", "-o", "y.csv"}, "-o is given twice"},
        {{"show", a, "-o", "x.txt"}, "unknown option for show: -o"},
        {{"compare", a, b, "--noise=3"}, "unknown option for compare: --noise=3"},
        {{"show", "--help"}, "unknown option for show: --help"},
    };
    for (const auto& wrong : cases) {
        SCOPED_TRACE(wrong.message);
        const Outcome outcome = run(wrong.arguments);
        EXPECT_EQ(outcome.code, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "quickbench-results: " + wrong.message + "\n");
    }
    // The case with -o given twice must fail while reading the command line, before any output is
    // written, so x.csv never appears.
    EXPECT_FALSE(fs::exists("x.csv"));
}

TEST(ResultsCommandLine, HelpStatesTheCompareRule) {
    // Help goes to standard output with exit code 0, while --help after a verb counts as an
    // unknown option, as the cases above show.
    const Outcome outcome = run({"--help"});
    EXPECT_EQ(outcome.code, 0);
    EXPECT_NE(outcome.out.find("twice the larger of their coefficients of\nvariation"),
              std::string::npos);
    EXPECT_NE(outcome.out.find("so: same (single run, noise 185 %)."), std::string::npos);
    EXPECT_EQ(run({"--version"}).out, "quickbench-results 1.0.0\n");
}

TEST(ResultsStatistics, SpreadOfAFewRates) {
    // The spread uses the sample deviation: {4, 2} has mean 3 and squared deviations 1 + 1 over n
    // - 1 = 1, so stdev is √2 ≈ 1.414 and cv is 1.414 / 3 ≈ 0.471; {3, 1, 2} gives 2 / 2 = 1 and
    // cv 0.5; empty, single and all-equal inputs give 0, and {0, 0} has cv 0 rather than dividing
    // by a zero mean.
    const struct {
        std::vector<double> values;
        Spread expected;
    } cases[] = {
        {{}, {}},
        {{7}, {.n = 1, .median = 7, .mean = 7, .min = 7, .max = 7}},
        {{4, 2},
         {.n = 2,
          .median = 3,
          .mean = 3,
          .min = 2,
          .max = 4,
          .stdev = 1.4142135623730951,
          .cv = 0.47140452079103173}},
        {{5, 5, 5}, {.n = 3, .median = 5, .mean = 5, .min = 5, .max = 5}},
        {{3, 1, 2}, {.n = 3, .median = 2, .mean = 2, .min = 1, .max = 3, .stdev = 1, .cv = 0.5}},
        {{0, 0}, {.n = 2}},
    };
    for (const auto& c : cases) {
        const Spread spread = spread_of(c.values);
        SCOPED_TRACE(c.values.size());
        EXPECT_EQ(spread.n, c.expected.n);
        EXPECT_DOUBLE_EQ(spread.median, c.expected.median);
        EXPECT_DOUBLE_EQ(spread.mean, c.expected.mean);
        EXPECT_DOUBLE_EQ(spread.min, c.expected.min);
        EXPECT_DOUBLE_EQ(spread.max, c.expected.max);
        EXPECT_DOUBLE_EQ(spread.stdev, c.expected.stdev);
        EXPECT_DOUBLE_EQ(spread.cv, c.expected.cv);
    }
}

// One rate: n 1 and cv 0, the shape the compare rule treats as a single run.
Spread single(double rate) {
    return spread_of({rate});
}

// Only n, median and cv are set, which is all these compare cases feed the rule; n of 5 makes it a
// series rather than a single run.
Spread with_cv(double median, double cv, size_t n = 5) {
    Spread spread;
    spread.n = n;
    spread.median = median;
    spread.cv = cv;
    return spread;
}

TEST(ResultsCompareRule, VerdictsAgainstTheNoise) {
    // Single runs pass as long as the larger rate is at most 1 + noise times the smaller: 125 /
    // 100 = 1.25 and 100 / 80 = 1.25 are same at noise 0.25, while 125.1 and 79.9 go past; with
    // noise 1.2, 100 / 40 = 2.5 exceeds 2.2, so the rate is slower.
    const struct {
        const char* label;
        Spread base;
        Spread other;
        double single_run_noise;
        std::string verdict;
        std::string change;
    } cases[] = {
        {"single runs within the noise", single(100), single(124.9), 0.25,
         "same (single run, noise 25 %)", "+24.9 %"},
        {"single runs at the noise exactly", single(100), single(125), 0.25,
         "same (single run, noise 25 %)", "+25.0 %"},
        {"single runs beyond the noise", single(100), single(125.1), 0.25,
         "faster (single run, noise 25 %)", "+25.1 %"},
        // The noise is a factor either way: 100 is 1.25 x 80.
        {"slower at the noise exactly", single(100), single(80), 0.25,
         "same (single run, noise 25 %)", "-20.0 %"},
        {"slower beyond the noise", single(100), single(79.9), 0.25,
         "slower (single run, noise 25 %)", "-20.1 %"},
        {"a noise beyond 100 % still lets a figure be slower", single(100), single(40), 1.2,
         "slower (single run, noise 120 %)", "-60.0 %"},
        {"a noise finer than a whole per cent", single(100), single(104), 0.034,
         "faster (single run, noise 3.4 %)", "+4.0 %"},
        {"a noise below 1 %, as a long history may give", single(8639.8), single(8630), 0.0005,
         "slower (single run, noise 0.05 %)", "-0.1 %"},
        {"quiet series against a single run", with_cv(100, 0.001), single(103), 0.05,
         "same (single run, noise 5 %)", "+3.0 %"},
        {"a series wider than the single run's noise", with_cv(100, 0.1), single(118), 0.15,
         "same (single run, noise 20 %)", "+18.0 %"},
        {"series: twice the larger CV", with_cv(100, 0.01), with_cv(103, 0.02), 0.5, "same",
         "+3.0 %"},
        {"series beyond the noise", with_cv(100, 0.01), with_cv(95, 0.02), 0.5, "slower", "-5.0 %"},
        {"quiet series see a small change", with_cv(100, 0.001), with_cv(101, 0.002), 0.5, "faster",
         "+1.0 %"},
        {"no change", with_cv(100, 0), with_cv(100, 0), 0.5, "same", "0.0 %"},
        {"base without the figure", Spread{}, single(100), 0.15, "", ""},
        {"other without the figure", single(100), Spread{}, 0.15, "", ""},
        {"base of zero", single(0), single(100), 0.15, "", ""},
    };
    // Against a series, the noise is the larger of the single-run noise and twice the series' CV:
    // 2 × 0.1 = 20 % beats 15 %, so 118 stays same; series against series uses twice the larger
    // CV, 4 % (103 same, 100 / 95 ≈ 1.053 slower) or 0.4 % (101 faster); a missing figure or a
    // base of zero gives empty texts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Change change = compare_spreads(c.base, c.other, c.single_run_noise);
        EXPECT_EQ(verdict_text(change), c.verdict);
        EXPECT_EQ(change_text(change), c.change);
    }
}

TEST(ResultsCompareRule, ATimeBasedScoreIsJudgedByTheTimeItIsMadeOf) {
    // The CPU score is what a day leaves after the CPU test's time, in 10 s:
    // a time 3.05 times as long (the test's noise of 205 %) is beyond the
    // noise, however long the time and however little the score moves.
    const struct {
        const char* label;
        const char* base;
        const char* other;
        std::string verdict;
        std::string change;
    } cases[] = {
        {"100 s to 310 s", "8630.000000", "8609.000000", "slower (single run, noise 205 %)",
         "-0.2 %"},
        {"100 s to 300 s", "8630.000000", "8610.000000", "same (single run, noise 205 %)",
         "-0.2 %"},
        {"310 s to 100 s", "8609.000000", "8630.000000", "faster (single run, noise 205 %)",
         "+0.2 %"},
        {"3000 s to 9300 s", "8340.000000", "7710.000000", "slower (single run, noise 205 %)",
         "-7.6 %"},
        {"3000 s to 9000 s", "8340.000000", "7740.000000", "same (single run, noise 205 %)",
         "-7.2 %"},
        {"a score beyond a day's", "8630.000000", "8650.000000", "", ""},
    };
    const RowKey cpu_score{RowKind::score, "cpu", "score", 0};
    // The score is 8640 minus the time in tenths of a second's tens: 8630 is 100 s and 8609 is 310
    // s, a factor of 3.1, past 3.05, so slower; 8610 is 300 s, a factor of 3.0, so same; 8340 to
    // 7710 is 3000 s to 9300 s (slower) and 7740 is 9000 s (same); 8650 would be a negative time,
    // so there is no verdict.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Document base;
        Document other;
        std::string error;
        // Both sides are the same fixture with only the CPU score replaced, so only the time
        // behind that row differs.
        ASSERT_TRUE(parse_document(changed("office-a.json", "8630.000000", c.base), base, error));
        ASSERT_TRUE(parse_document(changed("office-a.json", "8630.000000", c.other), other, error));
        const Change change = compare_row(base, other, cpu_score);
        EXPECT_EQ(verdict_text(change), c.verdict);
        EXPECT_EQ(change_text(change), c.change);
    }
}

TEST(ResultsCompare, OneTableWithVerdictsAndTheMarksOfEitherDocument) {
    const Outcome outcome = run({"compare", a, b, series});
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    std::istringstream lines(outcome.out);
    std::string names;
    std::string machines;
    std::getline(lines, names);
    std::getline(lines, machines);
    EXPECT_NE(names.find(a + " (base)"), std::string::npos);
    // The label and short id under the one document that has them.
    EXPECT_EQ(machines.find_first_not_of(' '), names.find(b));
    EXPECT_EQ(machines.substr(machines.find_first_not_of(' ')), "lab PC 3 (01234567)");
    const struct {
        const char* row;
        std::vector<std::string> parts;  // in order along the row
    } rows[] = {
        {"cpu  ",
         {"1000.000", "3500.000", "+250.0 %", "faster (single run, noise 205 %)", "1000.000",
          "0.0 %", "same (single run, noise 205 %)"}},
        // Marks of a series' run and the series' own.
        {"memory_read",
         {"2.000", "2.040", "+2.0 %", "same (single run, noise 185 %)",
          "same (single run, noise 185 %) [background-load, unsteady]"}},
        // A mark of the other document only; the noise is a factor either
        // way: 1000 / 2.45 is 408.
        {"disk_read ",
         {"1000.000", "200.000", "-80.0 %", "slower (single run, noise 145 %) [page-cache]"}},
        // Extra tests that only the other document has: no change, its mark.
        {"disk_write_direct", {"-", "699.051", "-", "[background-load]", "-", "-", "-"}},
        {"disk_read_direct", {"-", "903.166", "-", "-", "-", "-", "-"}},
        // A figure the other document lacks: no change, the base's mark.
        {"fps",
         {"5", "-", "-", "[software-renderer]", "6", "+20.0 %",
          "same (single run, noise 100 %) [software-renderer]"}},
        // The extra tests make no score: their marks bend none.
        {"disk  ",
         {"8639.950000", "8639.900000", "0.0 %", "same (single run, noise 145 %) [page-cache]  "}},
        {"display", {"5000.000000", "-", "-", "[software-renderer]"}},
    };
    std::vector<size_t> order;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        const std::string line = line_starting(outcome.out, row.row);
        // Each row's offset in the whole output is kept, and the rows are listed in the order they
        // must appear, so sorted offsets check the table's layout.
        order.push_back(outcome.out.find(line));
        size_t at = 0;
        for (const std::string& part : row.parts) {
            // Each part is searched from the end of the previous one, so the parts must appear in
            // this order along the line, with anything between them.
            at = line.find(part, at);
            ASSERT_NE(at, std::string::npos) << part << " in: " << line;
            at += part.size();
        }
    }
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()))
        << "the extra tests after the seven, before the frame rate and the scores";
    EXPECT_NE(outcome.out.find("marks on whole runs:\n  " + b + ": busy-at-start\n"),
              std::string::npos);
    // The output ends with the single-run hint because single runs are compared here; the
    // series-only test below checks that it is absent.
    EXPECT_EQ(outcome.out.substr(outcome.out.size() - std::string(single_run_hint_text).size()),
              single_run_hint_text);
}

TEST(ResultsCompare, SeriesAgainstSeriesHoldTheChangeAgainstTwiceTheirCv) {
    // The series' memory rates 2.0, 2.2, 1.8 have a CV of 10 %: a change
    // must exceed 20 %.
    const struct {
        const char* rates[3];
        std::string expected;
    } cases[] = {
        {{"2.3", "2.53", "2.07"}, "+15.0 %  same [background-load, unsteady]"},
        {{"2.5", "2.75", "2.25"}, "+25.0 %  faster [background-load, unsteady]"},
    };
    // Each new set is the old one times a constant factor (1.15 or 1.25), so its CV stays 10 % and
    // the median moves by exactly that factor: +15 % is inside the 20 % and stays same, +25 % is
    // beyond it and reads faster.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        TempDirectory directory;
        std::string text = contents(series);
        // The trailing comma keeps each pattern from matching a longer number that begins the same
        // way.
        const char* before[3] = {"\"rate\": 2.0,", "\"rate\": 2.2,", "\"rate\": 1.8,"};
        for (size_t i = 0; i < 3; ++i) {
            text.replace(text.find(before[i]), std::string(before[i]).size(),
                         "\"rate\": " + std::string(c.rates[i]) + ",");
        }
        put("after.json", text);
        const Outcome outcome = run({"compare", series, "after.json"});
        ASSERT_EQ(outcome.code, 0) << outcome.err;
        const std::string line = line_starting(outcome.out, "memory_read");
        EXPECT_NE(line.find(c.expected), std::string::npos) << line;
        EXPECT_EQ(outcome.out.find(single_run_hint_text), std::string::npos);
    }
}

TEST(ResultsShow, MachineTestsScoresAndMarks) {
    const Outcome outcome = run({"show", series, b});
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    const std::string& out = outcome.out;
    EXPECT_EQ(line_starting(out, series), series +
                                              ": a series of 3 runs, quickbench 1.0.0 (Linux "
                                              "x86-64), started 2026-12-03T09:00:00+08:00");
    // One row per test of a series: the time, the median rate, the lowest to highest rate, the CV,
    // the unit and the number of runs.
    EXPECT_EQ(line_starting(out, "  memory_read"),
              "  memory_read  10000      2.000     1.800 to 2.200       10.0 %  GB/s      3");
    EXPECT_EQ(line_starting(out, "    run 2"),
              "    run 2: background-load (memory_read): other processes used 0.4 of a processor");
    EXPECT_EQ(line_starting(out, "    series"),
              "    series: unsteady (memory_read): the rate moves by 10.0 % between runs");
    // The search starts at b's heading, so the GL line found is b's and not the series'.
    EXPECT_EQ(line_starting(out.substr(out.find(b + ":")), "  GL"), "  GL          not measured");
    EXPECT_EQ(line_starting(out, "  CPU   "), "  CPU         Office CPU, 4 cores");
    EXPECT_EQ(line_starting(out, "  display"), "  display         5000.000000");
    // The other document's label and short id, and its extra tests after the
    // seven.
    const std::string of_b = out.substr(out.find(b + ":"));
    EXPECT_EQ(line_starting(of_b, "  machine"), "  machine     lab PC 3 (01234567)");
    EXPECT_EQ(line_starting(out, "  machine"), line_starting(of_b, "  machine"))
        << "nothing for a document without them";
    EXPECT_NE(of_b.find("  disk_read          2621       200.000   MB/s\n"
                        "  disk_write_direct  750        699.051   MB/s\n"
                        "  disk_read_direct   580        903.166   MB/s\n"),
              std::string::npos);
}

TEST(ResultsShow, ControlCharactersOfADocumentNeverReachTheTerminal) {
    TempDirectory directory;
    put("escape.json", changed("office-a.json", "Office CPU", "\\u001b]0;owned\\u0007\\u009b2J"));
    const Outcome outcome = run({"show", "escape.json"});
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_EQ(line_starting(outcome.out, "  CPU"), "  CPU         ?]0;owned??2J, 4 cores");
}

TEST(ResultsCsv, OneRowPerTestPerRunQuotedAsRfc4180) {
    TempDirectory directory;
    const Outcome outcome = run({"csv", b, series, "-o", "fleet.csv"});
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    const std::string csv = contents("fleet.csv");
    std::vector<std::string> lines;
    // Splitting only on CRLF makes a last line without CRLF fail the test instead of being
    // dropped.
    for (size_t at = 0; at < csv.size();) {
        const size_t end = csv.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "every line ends with CRLF";
        lines.push_back(csv.substr(at, end - at));
        at = end + 2;
    }
    // One header, b's three tests and two extra tests, then three tests for each of the series'
    // three runs.
    ASSERT_EQ(lines.size(), 1 + 3 + 2 + 3 * 3);
    // The columns before the identity's are as they always were.
    EXPECT_EQ(lines[0],
              "document,run,cpu_model,started,test,ms,monotonic_ms,rate,unit,marks,report_id,"
              "machine_id,hardware_id,label");
    const std::string identity =
        ",6f1c2a3b-4d5e-4f60-8172-93a4b5c6d7e8,0123456789abcdef0123456789abcdef,"
        "fedcba9876543210fedcba9876543210,lab PC 3";
    // A field with a comma or quote is wrapped in quotes with each inner quote doubled, as RFC
    // 4180 has it; the series has no identity, hence the four empty fields at the end of its rows.
    EXPECT_EQ(lines[3], b +
                            ",1,\"Newer CPU, \"\"8\"\" cores\",2026-12-02T10:00:00+08:00,disk_read,"
                            "2621,2621.44,200,MB/s,page-cache" +
                            identity);
    EXPECT_EQ(lines[4], b +
                            ",1,\"Newer CPU, \"\"8\"\" cores\",2026-12-02T10:00:00+08:00,"
                            "disk_write_direct,750,750,699.051,MB/s,background-load" +
                            identity);
    EXPECT_EQ(lines[6], series +
                            ",1,\"Office CPU, 4 cores\",2026-12-03T09:00:00+08:00,cpu,100000,"
                            "100000.5,1000,MFLOPS,,,,,");
    EXPECT_EQ(lines[10], series +
                             ",2,\"Office CPU, 4 cores\",2026-12-03T09:05:00+08:00,"
                             "memory_read,10000,10000,2.2,GB/s,background-load;unsteady,,,,");
}

TEST(ResultsCsv, ANullRateIsAnEmptyField) {
    TempDirectory directory;
    put("short.json", changed("office-a.json", "\"rate\": 1000.0, \"unit\": \"MB/s\"",
                              "\"rate\": null, \"unit\": \"MB/s\""));
    const Outcome outcome = run({"csv", "short.json"});
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    // The empty rate field sits between monotonic_ms and unit, so the column count stays the same.
    EXPECT_NE(outcome.out.find(",disk_read,500,500.25,,MB/s,,,,,\r\n"), std::string::npos)
        << outcome.out;
}

TEST(ResultsHtml, OnePageOfItsOwnWithEveryPart) {
    TempDirectory directory;
    // The CPU name and the label are replaced with markup, which the page must carry only as
    // escaped text.
    std::string hostile = changed("office-b.json", "Newer CPU", "<script>fetch('x')</script>");
    hostile.replace(hostile.find("lab PC 3"), 8, "<img src=x onerror=alert(1)>");
    put("hostile.json", hostile);
    const Outcome outcome = run({"html", a, "hostile.json", series, "-o", "page.html"});
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    const std::string page = contents("page.html");
    const auto count = [&](const std::string& part) {
        size_t n = 0;
        // Restarting one past each hit lets count find overlapping matches too.
        for (size_t at = page.find(part); at != std::string::npos; at = page.find(part, at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count("<table class=\"machines\""), 1u);
    EXPECT_EQ(count("<table class=\"comparison\""), 1u);
    EXPECT_EQ(count("<svg"), 3u + 2 + 1 + 1)
        << "a chart per test and extra test and the frame rate, the frames";
    EXPECT_EQ(count("<path class=\"whisker\""), 4u) << "the series' whiskers";
    EXPECT_EQ(count("<polyline"), 1u + 3) << "the report's run and the series' three";
    // Nothing to fetch, no script of the page's own, the hostile name as text.
    EXPECT_EQ(count("<script"), 0u);
    EXPECT_EQ(count("src=\""), 0u);
    EXPECT_EQ(count("<img"), 0u);
    EXPECT_EQ(count("href="), 0u);
    EXPECT_EQ(count("url("), 0u);
    EXPECT_EQ(count("&lt;script&gt;fetch(&#39;x&#39;)&lt;/script&gt;"), 1u);
    EXPECT_EQ(count("&lt;img src=x onerror=alert(1)&gt; (01234567)"), 2u)
        << "the label and short id in the machines and the comparison";
    EXPECT_EQ(count("unsteady"), 4u) << "memory_read, the memory and total scores, the marks";
}

TEST(ResultsOutput, AFailedWriteLeavesNoFileAndTheOldOneWhole) {
    TempDirectory directory;
    put("page.html", "the page before");
    // An existing file at the output path is replaced by the new page.
    ASSERT_EQ(run({"html", a, "-o", "page.html"}).code, 0);
    EXPECT_NE(contents("page.html").find("<!DOCTYPE html>"), std::string::npos);

    fs::create_directory("taken");
    put("taken/keep.txt", "kept");
    const Outcome into_directory = run({"csv", a, "-o", "taken"});
    // Writing onto a directory and into a missing directory both give exit code 1 and the "cannot
    // write it" line.
    EXPECT_EQ(into_directory.code, 1);
    EXPECT_EQ(into_directory.err.rfind("quickbench-results: taken: cannot write it", 0), 0u)
        << into_directory.err;
    const Outcome nowhere = run({"csv", a, "-o", "no/such/dir/out.csv"});
    EXPECT_EQ(nowhere.code, 1);
    EXPECT_EQ(nowhere.err.rfind("quickbench-results: no/such/dir/out.csv: cannot write it", 0), 0u)
        << nowhere.err;

    std::vector<std::string> left;
    // The recursive listing shows that neither failed write left a file behind, not even a partial
    // or temporary one, and that the directory's own file is untouched.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(".")) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"keep.txt", "page.html", "taken"}));
    EXPECT_EQ(contents("taken/keep.txt"), "kept");
}

TEST(ResultsInput, ADirectoryMeansItsJsonFilesInNameOrder) {
    TempDirectory directory;
    fs::create_directory("fleet");
    put("fleet/b.json", contents(b));
    put("fleet/A.JSON", contents(a));
    put("fleet/notes.txt", "not read");
    // A directory named like a JSON file is not read as one, and notes.txt is skipped for its
    // extension, while A.JSON is taken despite its capitals.
    fs::create_directory("fleet/sub.json");
    std::vector<std::string> files;
    std::string error;
    ASSERT_TRUE(expand_inputs({"fleet", a}, files, error)) << error;
    const std::string separator = std::string(1, static_cast<char>(fs::path::preferred_separator));
    // The directory's files come in name order, A.JSON first, and take the directory's place among
    // the arguments, before a.
    EXPECT_EQ(files, (std::vector<std::string>{"fleet" + separator + "A.JSON",
                                               "fleet" + separator + "b.json", a}));
}

}  // namespace
