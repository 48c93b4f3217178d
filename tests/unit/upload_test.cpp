// What the upload takes from the user before it sends anything: the
// collector's address, the token, and the waits between tries.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "temp_directory.h"
#include "upload/upload.h"

namespace {

// base keeps the URL as typed, while endpoint lowers the scheme, collapses trailing slashes and
// appends api/v1/reports. The default ports are 80 and 443, and an IPv6 host is stored without its
// brackets. loopback holds for localhost in any case, any 127 address and ::1, but not for a name
// that only starts with 127.0.0.1.
TEST(CollectorUrl, TheEndpointIsTheBaseAndTheApiWithOneSlash) {
    const struct {
        const char* url;
        const char* endpoint;
        const char* host;
        uint16_t port;
        bool tls;
        bool loopback;
    } cases[] = {
        {"http://127.0.0.1:8470", "http://127.0.0.1:8470/api/v1/reports", "127.0.0.1", 8470, false,
         true},
        {"https://fleet.example.org/qb/", "https://fleet.example.org/qb/api/v1/reports",
         "fleet.example.org", 443, true, false},
        {"https://fleet.example.org/qb", "https://fleet.example.org/qb/api/v1/reports",
         "fleet.example.org", 443, true, false},
        {"HTTP://LocalHost//", "http://LocalHost/api/v1/reports", "LocalHost", 80, false, true},
        {"http://[::1]:9000/x", "http://[::1]:9000/x/api/v1/reports", "::1", 9000, false, true},
        {"http://127.8.9.10", "http://127.8.9.10/api/v1/reports", "127.8.9.10", 80, false, true},
        {"http://127.0.0.1.example.org", "http://127.0.0.1.example.org/api/v1/reports",
         "127.0.0.1.example.org", 80, false, false},
        {"http://10.0.0.5:65535/", "http://10.0.0.5:65535/api/v1/reports", "10.0.0.5", 65535, false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        CollectorAddress address;
        std::string error;
        ASSERT_TRUE(parse_collector_url(c.url, address, error)) << error;
        EXPECT_EQ(address.endpoint, c.endpoint);
        EXPECT_EQ(address.base, c.url);
        EXPECT_EQ(address.host, c.host);
        EXPECT_EQ(address.port, c.port);
        EXPECT_EQ(address.tls, c.tls);
        EXPECT_EQ(address.loopback, c.loopback);
        // path must be the tail of endpoint, whatever its exact value.
        EXPECT_EQ(address.endpoint.substr(address.endpoint.size() - address.path.size()),
                  address.path);
    }
}

// Each rejection must name its problem on one line and never repeat a password from the user part.
// A fragment gets the same no-query text as a query, and a non-ASCII host is refused as not
// belonging.
TEST(CollectorUrl, AnythingElseIsRefusedWithWhatIsWrong) {
    const struct {
        const char* url;
        const char* names;
    } cases[] = {
        {"ftp://fleet.example.org/", "http:// or https://"},
        {"fleet.example.org:8470", "http:// or https://"},
        {"", "http:// or https://"},
        {"http://", "no host"},
        {"http://:8470/", "no host"},
        {"http://h:0", "port"},
        {"http://h:65536", "port"},
        {"http://h:84x0", "port"},
        {"http://h:", "port"},
        {"https://user:secret@h/", "no user name or password"},
        {"http://h/?site=1", "no query"},
        {"http://h/#top", "no query"},
        {"http://h /qb", "does not belong"},
        {"http://h/\"qb", "does not belong"},
        {"http://h/\r\nX-Injected: 1", "does not belong"},
        {"http://fleet.例子.org/", "does not belong"},
        {"http://[::1", "closing ]"},
        {"http://[fleet]/", "IPv6"},
        {"http://[::1]x/", "after its IPv6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        CollectorAddress address;
        std::string error;
        ASSERT_FALSE(parse_collector_url(c.url, address, error));
        EXPECT_NE(error.find(c.names), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_EQ(error.find("secret"), std::string::npos) << "the password is not repeated";
    }
}

// Only plain http to a host that is not loopback warns, and the warning then names the host.
TEST(CollectorUrl, OnlyPlainHttpToAnotherMachineIsWarnedOf) {
    const struct {
        const char* url;
        bool warned;
    } cases[] = {
        {"http://fleet.example.org/", true},   {"http://192.168.1.10:8470", true},
        {"https://fleet.example.org/", false}, {"http://127.0.0.1:8470", false},
        {"http://localhost:8470", false},
    };
    for (const auto& c : cases) {
        CollectorAddress address;
        std::string error;
        ASSERT_TRUE(parse_collector_url(c.url, address, error)) << error;
        const std::string warning = unencrypted_warning(address);
        EXPECT_EQ(!warning.empty(), c.warned) << c.url;
        if (c.warned) {
            EXPECT_NE(warning.find(address.host), std::string::npos) << warning;
        }
    }
}

// token_line takes only the first line, trimming trailing spaces, tabs and CR; a leading newline
// yields an empty line, not the second one.
TEST(Token, TheFilesFirstLineTrimmedAndOnlyInTheHeadersAlphabet) {
    const struct {
        const char* text;
        const char* line;
    } lines[] = {
        {"qbf_abc\n", "qbf_abc"},
        {"qbf_abc \t\r\nsecond line\n", "qbf_abc"},
        {"qbf_abc", "qbf_abc"},
        {"\nqbf_abc\n", ""},
        {"", ""},
    };
    for (const auto& c : lines) {
        EXPECT_EQ(token_line(c.text), c.line) << c.text;
    }
    const struct {
        const char* token;
        bool valid;
    } tokens[] = {
        {"qbf_AZaz09-._~+/=", true}, {"a", true},         {"", false},
        {"qbf abc", false},          {"qbf\"abc", false}, {"qbf,abc", false},
        {"qbf\tabc", false},         {"qbf:abc", false},  {"qbf_é", false},
    };
    // Empty text, space, quote, comma, tab, colon and non-ASCII all fail, while a single allowed
    // character is enough.
    for (const auto& c : tokens) {
        EXPECT_EQ(is_token_text(c.token), c.valid) << c.token;
    }
}

// The files are written and read by bare name, so both use the current working directory.
TEST(Token, ReadFromTheFileOrRefusedWithoutShowingIt) {
    TempDirectory temp;
    // The CRLF must be trimmed for the token to match below.
    std::ofstream("good") << "qbf_0123456789abcdef\r\n";
    std::ofstream("empty") << "\n\n";
    std::ofstream("spaced") << "qbf_secret part\n";
    std::string token;
    std::string error;
    ASSERT_TRUE(read_token("good", token, error)) << error;
    EXPECT_EQ(token, "qbf_0123456789abcdef");

    const struct {
        const char* file;
        const char* names;
    } refused[] = {
        {"empty", "the token file empty holds no token"},
        {"spaced", "the token file spaced holds a token with a character outside"},
        {"missing", "cannot read the token file missing"},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(read_token(c.file, token, error)) << c.file;
        // rfind at position 0 is a prefix test: the error must start with the given text.
        EXPECT_EQ(error.rfind(c.names, 0), 0u) << error;
        // token still held the good file's value here, so this checks that a refusal clears it.
        EXPECT_EQ(token, "") << "nothing of a refused token is kept";
    }
}

// With zero randomness, retries 1, 2 and 4 wait 500, 1000 and 4000 ms, and a random part of 500 or
// 4000 doubles those waits. Otherwise the wait is the larger of the back-off and the Retry-After
// seconds. Retry-After is capped at 60000 ms even when too large for any integer, and negative,
// fractional and date values are ignored.
TEST(RetryWait, BackOffDoublesWithJitterAndRetryAfterIsHonouredUpToItsCap) {
    // most is the largest random value, used below to bound the jitter.
    constexpr uint32_t no_jitter = 0;
    constexpr uint32_t most = 0xFFFFFFFF;
    const struct {
        unsigned retry;
        const char* retry_after;
        uint32_t random;
        uint32_t wait_ms;
    } cases[] = {
        {1, "", no_jitter, 500},
        {1, "", 500, 1000},
        {2, "", no_jitter, 1000},
        {4, "", no_jitter, 4000},
        {4, "", 4000, 8000},
        {1, "3", no_jitter, 3000},
        {4, "3", 4000, 8000},  // the back-off is longer
        {1, "0", no_jitter, 500},
        {1, "60", no_jitter, 60000},
        {1, "61", no_jitter, 60000},
        {1, "99999999999999999999", no_jitter, 60000},
        {1, "Wed, 21 Oct 2026 07:28:00 GMT", no_jitter, 500},
        {1, "-5", no_jitter, 500},
        {1, "2.5", no_jitter, 500},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(retry_wait_ms(c.retry, c.retry_after, c.random), c.wait_ms)
            << "retry " << c.retry << ", Retry-After " << c.retry_after << ", random " << c.random;
    }
    // For every retry, even the largest random part keeps the wait between half of
    // first_backoff_ms << (retry - 1) and all of it.
    for (unsigned retry = 1; retry <= upload_retries; ++retry) {
        const uint32_t backoff = first_backoff_ms << (retry - 1);
        const uint32_t wait = retry_wait_ms(retry, "", most);
        EXPECT_GE(wait, backoff / 2);
        EXPECT_LE(wait, backoff);
    }
}

}  // namespace
