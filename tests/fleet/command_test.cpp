// quickbench-fleet from its command line: the token verbs as a user runs
// them, and every wrong command line refused with its line before anything
// is served or made.
#include <gtest/gtest.h>

#include <algorithm>

#include "fleet/command.h"
#include "temp_directory.h"

namespace {

// What one call to fleet_main leaves behind: its exit code, everything it wrote to standard
// output, and every line it reported, gathered in order.
struct Outcome {
    int code;
    std::string out;
    std::string err;  // the lines, each ended by a line break
};

// Runs fleet_main on the arguments that would follow the program name; the callback appends a line
// break to each reported line, so a single refusal compares equal to its text plus one line break.
Outcome run(const std::vector<std::string>& arguments) {
    Outcome outcome;
    outcome.code = fleet_main(arguments, outcome.out,
                              [&](const std::string& line) { outcome.err += line + "\n"; });
    return outcome;
}

// One store file carries the whole life of a token here: made with no --store, found again through
// an explicit --store, listed, revoked, then refused by name.
TEST(FleetCommand, TokensAreMadeShownOnceListedAndRevoked) {
    TempDirectory directory;
    // Without --store, token add makes the default store quickbench-fleet.db in the working
    // directory, and the exists check below relies on that.
    const Outcome added = run({"token", "add", "lab-1", "--scope", "upload"});
    ASSERT_EQ(added.code, 0) << added.err;
    // 4 + 43 + 1 = 48 bytes: four characters before the 43-character token, then a line break; the
    // substr(4, 43) further down takes the token itself out of this output.
    EXPECT_EQ(added.out.size(), 4u + 43u + 1u) << added.out;
    EXPECT_EQ(added.err,
              "token lab-1 made with the scope upload: it is shown this once, the store keeps only "
              "its digest\n");
    EXPECT_TRUE(std::filesystem::exists("quickbench-fleet.db"));
    ASSERT_EQ(
        run({"token", "add", "reader", "--scope", "read", "--store", "quickbench-fleet.db"}).code,
        0);

    Outcome listed = run({"token", "list"});
    ASSERT_EQ(listed.code, 0) << listed.err;
    // The names are padded to one column: lab-1 has 5 characters and 3 spaces, reader has 6 and 2,
    // so both scopes start at the ninth character.
    EXPECT_NE(listed.out.find("lab-1   upload"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("reader  read"), std::string::npos) << listed.out;
    // Neither the token nor its digest is ever shown again.
    EXPECT_EQ(listed.out.find(added.out.substr(4, 43)), std::string::npos);

    const Outcome revoked = run({"token", "revoke", "lab-1"});
    EXPECT_EQ(revoked.code, 0);
    EXPECT_EQ(revoked.err, "token lab-1 revoked: the next request with it is refused\n");
    // After revocation the lab-1 row stays in the listing; the row is cut from its name up to the
    // next line break.
    listed = run({"token", "list"});
    const size_t row = listed.out.find("lab-1");
    const std::string line = listed.out.substr(row, listed.out.find('\n', row) - row);
    // When it was made and when it was revoked.
    EXPECT_EQ(std::count(line.begin(), line.end(), 'Z'), 2) << line;

    // Both lines come after the revocation and are well-formed command lines that the store
    // refuses, so they exit with 1 rather than the 2 of a wrong command line; the second shows
    // that a revoked name stays taken.
    const struct {
        std::vector<std::string> arguments;
        const char* err;
    } refusals[] = {
        {{"token", "revoke", "lab-1"}, "no token named lab-1 that holds in quickbench-fleet.db\n"},
        {{"token", "add", "lab-1", "--scope", "upload"},
         "a token named lab-1 is in quickbench-fleet.db already (revoked ones keep their names): "
         "choose another name\n"},
    };
    for (const auto& refusal : refusals) {
        const Outcome outcome = run(refusal.arguments);
        EXPECT_EQ(outcome.code, 1);
        EXPECT_EQ(outcome.err, refusal.err);
        EXPECT_EQ(outcome.out, "");
    }
}

// Each refusal here comes before any store or file is made: even where the fault shows only
// outside the command line, as with an unreadable certificate, an unreachable store or a missing
// default store, the answer is one line and exit code 2, and the emptiness check at the end shows
// nothing was created.
TEST(FleetCommand, AWrongCommandLineGetsOneLineAndExitCodeTwo) {
    TempDirectory directory;
    // Some cases to note: 127.0.0.1.5 is not taken as loopback, so it needs TLS or
    // --insecure-http; an IPv6 address must be bracketed before its port; the store text echoed in
    // a refusal drops the password; and listing, checking or copying an absent store counts as a
    // wrong command line, unlike revoking an unknown name.
    const struct {
        std::vector<std::string> arguments;
        const char* err;
    } cases[] = {
        {{}, "no verb: serve, token, copy, prune or check (see --help)"},
        {{"collect"}, "unknown verb: collect (serve, token, copy, prune, check; see --help)"},
        {{"serve", "--port", "80"}, "unknown option for serve: --port"},
        {{"serve", "now"}, "serve takes no now (see --help)"},
        {{"serve", "--listen", "8470"}, "--listen 8470 is not ADDR:PORT"},
        {{"serve", "--listen", "127.0.0.1:70000"},
         "--listen 127.0.0.1:70000 is not ADDR:PORT with a port of 0 to 65535"},
        {{"serve", "--listen", "::1:8470"},
         "--listen ::1:8470: write an IPv6 address in brackets, [::1]:8470"},
        {{"serve", "--listen", "0.0.0.0:8470"},
         "--listen 0.0.0.0:8470 is reachable from other machines: give --tls-cert and --tls-key, "
         "or --insecure-http to accept that tokens and reports travel unencrypted"},
        {{"serve", "--listen", "127.0.0.1.5:8470"},
         "--listen 127.0.0.1.5:8470 is reachable from other machines: give --tls-cert and "
         "--tls-key, or --insecure-http to accept that tokens and reports travel unencrypted"},
        {{"serve", "--tls-cert", "cert.pem"}, "--tls-cert and --tls-key go together"},
        {{"serve", "--tls-cert", "c.pem", "--tls-key", "k.pem", "--insecure-http"},
         "--insecure-http and --tls-cert contradict each other: choose one"},
        {{"serve", "--tls-cert", "c.pem", "--tls-key", "k.pem"}, "c.pem: cannot read it"},
        // The password never shows.
        {{"serve", "--store", "postgresql://fleet:secret@/fleet?host=/nonexistent"},
         "postgresql://fleet@/fleet?host=/nonexistent: the store cannot be reached: connection "
         "to server on socket \"/nonexistent/.s.PGSQL.5432\" failed: No such file or directory"},
        {{"serve", "--store", "a.db", "--store", "b.db"}, "--store is given twice"},
        {{"serve", "--store"}, "--store needs a value"},
        {{"token"}, "token needs add, list or revoke (see --help)"},
        {{"token", "rotate", "x"}, "unknown token verb: rotate (add, list, revoke; see --help)"},
        {{"token", "add", "lab"}, "token add needs --scope upload, read or admin"},
        {{"token", "add", "lab", "--scope", "write"}, "--scope write: upload, read or admin"},
        {{"token", "add", "lab one", "--scope", "read"},
         "token name lab one: 1 to 64 letters, digits, '.', '_' or '-'"},
        {{"token", "add", "--scope", "read"}, "token add needs one NAME"},
        {{"token", "revoke", "a", "b"}, "token revoke needs one NAME, not 2"},
        {{"token", "list", "all"}, "token list takes no name"},
        {{"token", "list"}, "quickbench-fleet.db: no store there (serve or token add makes one)"},
        {{"token", "list", "--scope", "read"}, "unknown option for token list: --scope"},
        {{"copy", "--from", "a.db"}, "copy needs --from STORE and --to STORE"},
        {{"copy", "--from", "a.db", "--to", "b.db"},
         "a.db: no store there (serve or token add makes one)"},
        {{"prune", "--keep-latest"}, "prune needs --before DATE, as 2026-12-01"},
        {{"prune", "--before", "2026-02-30"}, "--before 2026-02-30 is not a date as 2026-12-01"},
        {{"prune", "--before", "yesterday"}, "--before yesterday is not a date as 2026-12-01"},
        {{"check", "all"}, "check takes no all (see --help)"},
        {{"check"}, "quickbench-fleet.db: no store there (serve or token add makes one)"},
    };
    // EXPECT rather than ASSERT, so every case runs and each failure is labelled with the line it
    // expected.
    for (const auto& c : cases) {
        const Outcome outcome = run(c.arguments);
        EXPECT_EQ(outcome.code, 2) << c.err;
        EXPECT_EQ(outcome.err, std::string(c.err) + "\n");
        EXPECT_EQ(outcome.out, "");
    }
    // Nothing was made on the way.
    EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
}

}  // namespace
