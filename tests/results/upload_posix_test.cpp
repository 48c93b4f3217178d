// quickbench-results upload through its own entry against the tests' own
// scripted collector: a document the reader refuses is never sent, each
// other one is sent as its bytes, and the summary line and the exit code
// say what became of them. The waits between tries are recorded, not slept.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "results/command.h"
#include "scripted_server.h"
#include "temp_directory.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so a request body can be compared byte for byte; a missing
// file gives an empty string.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Accepts any delay and returns true at once without sleeping, so the try after a retryable answer
// follows immediately.
bool no_wait(uint32_t, bool (*)()) {
    return true;
}
// Zero jitter keeps the delay between tries fixed.
uint32_t no_jitter() {
    return 0;
}

// What one run of the command produced: its exit code and the text it wrote to standard output and
// to standard error.
struct Outcome {
    int code;
    std::string out;
    std::string err;
};

// Puts the verb first, as it follows the program name on a command line, and runs results_main
// with the real post_document sender but the waiter and jitter above.
Outcome upload(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "upload");
    Outcome outcome;
    outcome.code = results_main(arguments, outcome.out, outcome.err,
                                {{post_document, no_wait, no_jitter, nullptr}, nullptr});
    return outcome;
}

// Only the status is set; every other field keeps the ScriptedReply defaults.
ScriptedReply reply(int status) {
    ScriptedReply made;
    made.status = status;
    return made;
}

class UploadVerb : public ::testing::Test {
  protected:
    // Each test starts with a token in the environment and a reports directory of three fixture
    // documents plus cut.json, which ends after the opening bracket of its tests array.
    void SetUp() override {
        setenv("QUICKBENCH_TOKEN", "qbf_results", 1);
        fs::create_directory("reports");
        for (const char* name : {"office-a.json", "office-b.json", "office-a-series.json"}) {
            fs::copy_file(std::string(QUICKBENCH_RESULTS_FIXTURES) + "/" + name,
                          std::string("reports/") + name);
        }
        std::ofstream("reports/cut.json") << "{\"format\": \"quickbench-report/1\", \"tests\": [";
    }
    // Removes the token so it does not carry into later tests in the same process.
    void TearDown() override { unsetenv("QUICKBENCH_TOKEN"); }

    TempDirectory temp;
};

TEST_F(UploadVerb, SendsWhatReadsSaysWhatBecameOfEachAndSumsItUp) {
    // In name order: cut.json, office-a-series.json, office-a.json, office-b.json.
    ScriptedServer server({reply(201), reply(200), reply(401)});
    // Three replies for four files: the 201 means new, the 200 already there and the 401 a
    // failure, and cut.json takes no reply.
    const Outcome outcome = upload({server.url(), "reports"});
    // Exit code 1 because not every document was stored.
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.out,
              "reports/office-a-series.json: new, id no-id\n"
              "reports/office-a.json: already there, id no-id\n"
              "1 new, 1 already there, 1 failed, 1 not sent\n");
    EXPECT_NE(outcome.err.find("quickbench-results: reports/cut.json: truncated"),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("(not sent)\n"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("quickbench-results: reports/office-b.json: not stored: the "
                               "collector refused it: HTTP 401: scripted answer 401\n"),
              std::string::npos)
        << outcome.err;

    const std::vector<ReceivedRequest> requests = server.requests();
    // Replies are used in order, so the three bodies must come from the three readable files.
    ASSERT_EQ(requests.size(), 3u) << "the truncated file is never sent";
    EXPECT_EQ(requests[0].body, contents("reports/office-a-series.json"));
    EXPECT_EQ(requests[1].body, contents("reports/office-a.json"));
    EXPECT_EQ(requests[2].body, contents("reports/office-b.json"));
    // The token comes from QUICKBENCH_TOKEN and is sent as a bearer token.
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer qbf_results");
    // rfind from position 0 checks that the header starts with the prefix.
    EXPECT_EQ(requests[0].header("User-Agent").rfind("quickbench-results/", 0), 0u);
}

TEST_F(UploadVerb, ExitCodeZeroOnlyWhenEveryDocumentIsStored) {
    // The 503 for office-a.json is retried, the 201 answers the retry and the 200 answers
    // office-b.json, so two documents use three replies.
    ScriptedServer server({reply(503), reply(201), reply(200)});
    const Outcome stored = upload({server.url(), "reports/office-a.json", "reports/office-b.json"});
    EXPECT_EQ(stored.code, 0) << stored.err;
    // A retry that ends stored leaves nothing on standard error.
    EXPECT_EQ(stored.err, "");
    // office-b.json carries its report_id; office-a.json is older than the
    // key, and the scripted collector answers "no-id" for it.
    EXPECT_EQ(stored.out,
              "reports/office-a.json: new, id no-id\n"
              "reports/office-b.json: already there, id 6f1c2a3b-4d5e-4f60-8172-93a4b5c6d7e8\n"
              "1 new, 1 already there, 0 failed, 0 not sent\n");

    // Nothing listens on closed_port, so the connection fails; that counts as failed, not as not
    // sent, and the exit code is 1.
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(closed_port());
    const Outcome failed = upload({unreachable, "reports/office-a.json"});
    EXPECT_EQ(failed.code, 1);
    EXPECT_EQ(failed.out, "0 new, 0 already there, 1 failed, 0 not sent\n");
}

TEST_F(UploadVerb, WrongCommandLinesSendNothingAndExitWithTwo) {
    ScriptedServer server({reply(201)});
    std::ofstream("bad-token") << "qbf with spaces\n";
    // names holds text that the error output must contain for that case.
    const struct {
        std::vector<std::string> arguments;
        const char* names;
    } cases[] = {
        {{}, "upload needs the collector's address and at least one file"},
        {{server.url()}, "upload needs the collector's address and at least one file"},
        {{"ftp://127.0.0.1/", "reports"}, "http:// or https://"},
        {{server.url(), "reports", "--token-file"}, "--token-file needs a file name"},
        {{server.url(), "reports", "--token-file", "missing"}, "cannot read the token file"},
        {{server.url(), "reports", "--token-file", "bad-token"}, "a character outside"},
        {{server.url(), "reports", "--ca-file", "missing.pem"}, "--ca-file: cannot read"},
        {{server.url(), "reports", "-o", "x"}, "unknown option for upload: -o"},
        {{server.url(), "no-such-directory"}, "no-such-directory"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = upload(c.arguments);
        // Every wrong command line exits with 2 and writes nothing to standard output.
        EXPECT_EQ(outcome.code, 2) << c.names;
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(outcome.err.find(c.names), std::string::npos) << outcome.err;
        // The content of bad-token must never be echoed in an error.
        EXPECT_EQ(outcome.err.find("qbf with"), std::string::npos) << "the token is not shown";
    }
    unsetenv("QUICKBENCH_TOKEN");
    // With no token in the environment and no --token-file, the command is refused as well.
    EXPECT_EQ(upload({server.url(), "reports"}).code, 2) << "no token at all";
    // No case reached the collector.
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
