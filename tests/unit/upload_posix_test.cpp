// The upload through libcurl against the tests' own scripted collector on a
// loopback port: the request as it goes out, which answers are tried again
// and how long it waits between tries (the waits recorded, not slept), TLS
// with and without the CA, and the token from the environment.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "scripted_server.h"
#include "upload/upload.h"

namespace {

// Shared by every test here and cleared before each upload whose waits are checked; record_wait
// appends each wait the upload asks for.
std::vector<uint32_t> waits;
// Returns true at once, so the upload goes on to its next try without sleeping; the stop check
// passed in is ignored.
bool record_wait(uint32_t milliseconds, bool (*)()) {
    waits.push_back(milliseconds);
    return true;
}
// Zero jitter makes the recorded waits exact: 500, 1000, 2000 and 4000 ms for the four retries in
// the cases below.
uint32_t no_jitter() {
    return 0;
}
// post_document does the sending; only the waiting and the randomness are replaced, and the last
// member is left null.
const UploadServices recorded{post_document, record_wait, no_jitter, nullptr};

// Holds every character class the token check allows, so the Authorization comparison shows that
// none is altered or escaped.
const char* const token = "qbf_AZaz09-._~+/=";
// A report as the program writes it, with what a byte-for-byte copy must
// keep: its own line breaks and text beyond ASCII.
const std::string document =
    "{\n  \"format\": \"quickbench-report/1\",\n"
    "  \"report_id\": \"6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f\",\n"
    "  \"system\": {\"label\": \"机房 A-12\"}\n}\n";

// A URL the parser rejects fails the test without stopping it, and the settings are still returned
// with whatever address was left.
UploadSettings settings_for(const std::string& url) {
    UploadSettings settings;
    std::string error;
    EXPECT_TRUE(parse_collector_url(url, settings.address, error)) << error;
    settings.token = token;
    settings.user_agent = "quickbench/9.9.9";
    return settings;
}

// Header lines are passed raw, each ending in CRLF, as the callers write them.
ScriptedReply reply(int status, std::string headers = "", std::string body = "") {
    ScriptedReply made;
    made.status = status;
    made.headers = std::move(headers);
    made.body = std::move(body);
    return made;
}

// With a single 201 answer, the expected id is the report_id inside the document, and no wait is
// recorded because nothing is retried.
TEST(UploadOverHttp, SendsTheDocumentsBytesWithTheTokenAndReadsTheCollectorsAnswer) {
    ScriptedServer server({reply(201)});
    waits.clear();
    const UploadOutcome outcome =
        upload_document(settings_for(server.url() + "/qb/"), document, recorded);
    ASSERT_EQ(outcome.kind, UploadOutcome::stored) << outcome.reason;
    EXPECT_EQ(outcome.id, "6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f");
    EXPECT_EQ(outcome.machine, "scripted-machine");
    EXPECT_EQ(stored_text(outcome), "new, id 6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f");
    EXPECT_EQ(outcome.attempts, 1u);
    EXPECT_TRUE(waits.empty());

    const std::vector<ReceivedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const ReceivedRequest& sent = requests[0];
    EXPECT_EQ(sent.method, "POST");
    // The base path /qb/ already ends in a slash, so the join must not double it before api.
    EXPECT_EQ(sent.target, "/qb/api/v1/reports");
    EXPECT_EQ(sent.header("Authorization"), std::string("Bearer ") + token);
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(sent.header("Content-Length"), std::to_string(document.size()));
    EXPECT_EQ(sent.header("User-Agent"), "quickbench/9.9.9");
    // No Transfer-Encoding and no Expect, with a Content-Length equal to the size, mean the whole
    // body goes out in the first request.
    EXPECT_EQ(sent.header("Transfer-Encoding"), "") << "no chunked body";
    EXPECT_EQ(sent.header("Expect"), "");
    EXPECT_EQ(sent.body, document);
}

TEST(UploadOverHttp, BusyOrUnreachableIsTriedAgainOtherRefusalsAreFinal) {
    // Four doubling waits between five attempts: the cost of a collector that never succeeds, with
    // no jitter.
    const std::vector<uint32_t> backoff = {500, 1000, 2000, 4000};
    struct Case {
        const char* name;
        std::vector<ScriptedReply> script;  // empty: nothing listens
        UploadOutcome::Kind kind;
        unsigned attempts;
        std::vector<uint32_t> waits;
        const char* reason;
    };
    // The server closes the connection without answering; the case below shows this is retried
    // like a busy answer.
    ScriptedReply hang_up;
    hang_up.hang_up = true;
    // 70 KiB is over the 64 KiB limit named in the expected reason, and that failure is final
    // after one attempt.
    const std::string long_answer(70 * 1024, 'x');
    // 30000 nested brackets make JSON too deep to accept, so it is refused and not tried again.
    const std::string deep_answer = std::string(30000, '[') + std::string(30000, ']');
    // A script shorter than the attempts keeps answering: one 408 entry meets all five tries, as
    // the server's request count confirms. A Retry-After of 3 gives a 3000 ms wait in place of
    // 500, and an escape byte reaches the reason as ?.
    const Case cases[] = {
        {"connection refused", {}, UploadOutcome::failed, 5, backoff, "cannot connect to"},
        {"503 with Retry-After, then 201",
         {reply(503, "Retry-After: 3\r\n"), reply(201)},
         UploadOutcome::stored,
         2,
         {3000},
         ""},
        {"408 every time", {reply(408)}, UploadOutcome::failed, 5, backoff, "408"},
        {"429, then already there",
         {reply(429), reply(200)},
         UploadOutcome::already_there,
         2,
         {500},
         ""},
        {"500, 502, then 201",
         {reply(500), reply(502), reply(201)},
         UploadOutcome::stored,
         3,
         {500, 1000},
         ""},
        {"hung up on, then 201", {hang_up, reply(201)}, UploadOutcome::stored, 2, {500}, ""},
        {"400", {reply(400)}, UploadOutcome::refused, 1, {}, "HTTP 400: scripted answer 400"},
        {"401", {reply(401)}, UploadOutcome::refused, 1, {}, "HTTP 401: scripted answer 401"},
        {"403", {reply(403)}, UploadOutcome::refused, 1, {}, "HTTP 403: scripted answer 403"},
        {"409", {reply(409)}, UploadOutcome::refused, 1, {}, "HTTP 409: scripted answer 409"},
        {"413", {reply(413)}, UploadOutcome::refused, 1, {}, "HTTP 413"},
        {"422", {reply(422)}, UploadOutcome::refused, 1, {}, "HTTP 422: scripted answer 422"},
        {"a redirect is not followed",
         {reply(301, "Location: http://elsewhere.example/\r\n", "{}")},
         UploadOutcome::refused,
         1,
         {},
         "redirect"},
        {"a portal's page is not a collector's answer",
         {reply(200, "", "<html>sign in</html>")},
         UploadOutcome::refused,
         1,
         {},
         "not a collector's"},
        {"an answer nested too deep to be one",
         {reply(200, "", deep_answer)},
         UploadOutcome::refused,
         1,
         {},
         "not a collector's"},
        {"an answer too long to be one",
         {reply(201, "", long_answer)},
         UploadOutcome::failed,
         1,
         {},
         "longer than 64 KiB"},
        {"a collector's line that would steer the terminal",
         {reply(422, "", "{\"error\": \"rate \\u001b[31mred\"}")},
         UploadOutcome::refused,
         1,
         {},
         "rate ?[31mred"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        waits.clear();
        std::unique_ptr<ScriptedServer> server;
        // With no script nothing listens, so the URL names closed_port() and every attempt is
        // refused.
        std::string url = "http://127.0.0.1:" + std::to_string(closed_port());
        if (!c.script.empty()) {
            server = std::make_unique<ScriptedServer>(c.script);
            url = server->url();
        }
        const UploadOutcome outcome = upload_document(settings_for(url), document, recorded);
        EXPECT_EQ(outcome.kind, c.kind) << outcome.reason;
        EXPECT_EQ(outcome.attempts, c.attempts);
        EXPECT_EQ(waits, c.waits);
        EXPECT_NE(outcome.reason.find(c.reason), std::string::npos) << outcome.reason;
        // Whatever the collector sent, the reason stays on one line.
        EXPECT_EQ(outcome.reason.find('\n'), std::string::npos);
        if (server) {
            // Counts what the server saw, so each reported attempt was really sent.
            EXPECT_EQ(server->requests().size(), c.attempts);
        }
    }
}

TEST(UploadOverHttp, RetriesAreSaidAndAnInterruptEndsTheWait) {
    // The lone 503 answers all five attempts, and the reason ends with their count.
    ScriptedServer server({reply(503)});
    const UploadOutcome gave_up = upload_document(settings_for(server.url()), document, recorded);
    EXPECT_EQ(gave_up.reason, "the collector answered HTTP 503: scripted answer 503 (5 attempts)");

    // These are the system services except for a stop check that always returns true: one try is
    // made, then the wait before the second ends the upload.
    UploadServices stopped = system_upload_services();
    stopped.stop = [] { return true; };
    const UploadOutcome interrupted =
        upload_document(settings_for(server.url()), document, stopped);
    EXPECT_EQ(interrupted.kind, UploadOutcome::failed);
    EXPECT_EQ(interrupted.reason, "interrupted");
    EXPECT_EQ(interrupted.attempts, 1u);
}

TEST(UploadOverHttps, TheCertificateIsVerifiedAgainstTheGivenCaOrTheSystems) {
    const std::string tls = QUICKBENCH_TLS_FIXTURES;
    const TlsFiles files{tls + "/server.pem", tls + "/server.key"};
    // The server presents the fixture certificate; with ca.pem named, the upload verifies it and
    // stores.
    ScriptedServer server({reply(201)}, &files);
    waits.clear();

    UploadSettings trusted = settings_for(server.url());
    trusted.ca_file = tls + "/ca.pem";
    const UploadOutcome stored = upload_document(trusted, document, recorded);
    EXPECT_EQ(stored.kind, UploadOutcome::stored) << stored.reason;
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].body, document);

    // The test CA is in no system's store: nothing is sent, and a retry
    // would go no better.
    const UploadOutcome untrusted = upload_document(settings_for(server.url()), document, recorded);
    EXPECT_EQ(untrusted.kind, UploadOutcome::failed);
    EXPECT_EQ(untrusted.attempts, 1u);
    EXPECT_NE(untrusted.reason.find("the certificate of 127.0.0.1 is not trusted"),
              std::string::npos)
        << untrusted.reason;
    EXPECT_NE(untrusted.reason.find("--ca-file"), std::string::npos) << untrusted.reason;
    // Still one request: the untrusted try sent nothing, and no wait was recorded because a
    // certificate failure is final.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(waits.empty());
}

// Sets the token variable for the whole process and unsets it at the end; a trailing newline in it
// is trimmed.
TEST(Token, FromTheEnvironmentUnlessAFileIsNamed) {
    std::string token_read;
    std::string error;
    setenv(token_variable, "qbf_from_environment\n", 1);
    ASSERT_TRUE(read_token("", token_read, error)) << error;
    EXPECT_EQ(token_read, "qbf_from_environment");
    // Once a file is named the variable is not used, so the missing file makes the read fail.
    EXPECT_FALSE(read_token("missing-file", token_read, error)) << "a named file comes first";

    // A line break inside the value is refused, and the message names the variable, not its
    // content.
    setenv(token_variable, "qbf_two\nlines", 1);
    EXPECT_FALSE(read_token("", token_read, error));
    EXPECT_EQ(error,
              "QUICKBENCH_TOKEN holds a token with a character outside A-Z a-z 0-9 - . _ ~ "
              "+ / =");
    unsetenv(token_variable);
    EXPECT_FALSE(read_token("", token_read, error));
    EXPECT_EQ(error,
              "no token: set QUICKBENCH_TOKEN or name a file holding it with --token-file FILE");
}

}  // namespace
