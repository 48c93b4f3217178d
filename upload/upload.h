// Sending a report or a series to a collector: POST URL/api/v1/reports with
// the document's bytes as they are on disk and a bearer token, tried again
// while the collector is out of reach or busy. Both programs use it; the
// transport is libcurl on Linux and WinHTTP on Windows (http_*.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Where documents go, from the address the user gives
// (https://fleet.example.org/qb/).
struct CollectorAddress {
    std::string base;       // as given
    std::string endpoint;   // base and api/v1/reports, with one slash between
    bool tls = false;       // https
    std::string host;       // as written, an IPv6 address without its brackets
    uint16_t port = 0;      // the scheme's own where none is written
    std::string path;       // the endpoint's path: /qb/api/v1/reports
    bool loopback = false;  // localhost, 127.0.0.0/8 or ::1
};

inline constexpr char reports_path[] = "api/v1/reports";

// False with `error` as one line naming what is wrong with `url`.
bool parse_collector_url(std::string_view url, CollectorAddress& address, std::string& error);

// The line to show before a token goes to another machine over plain http;
// empty when it does not.
std::string unencrypted_warning(const CollectorAddress& address);

// The token comes from this variable, or from the first line of a file,
// never from the command line, where other users of the machine see it.
inline constexpr char token_variable[] = "QUICKBENCH_TOKEN";

// 1 or more characters of HTTP's token68 alphabet (A-Z a-z 0-9 - . _ ~ + /
// =): anything else could break the header it travels in.
bool is_token_text(std::string_view token);

// The first line of a token file's text, without the CR, LF, spaces and
// tabs at its end.
std::string token_line(std::string_view text);

// The token from the first line of `token_file` when one is named, else from
// QUICKBENCH_TOKEN. False with `error` as one line, which never holds the
// token or any part of it.
bool read_token(const std::string& token_file, std::string& token, std::string& error);

struct UploadSettings {
    CollectorAddress address;
    std::string token;
    std::string ca_file;     // a private CA's certificates; empty: the system's store
    std::string user_agent;  // quickbench/1.0.0
};

// What one exchange with the collector came to.
struct HttpExchange {
    bool answered = false;   // an HTTP answer came back
    bool retryable = false;  // unanswered, and worth another try (refused, reset, timed out)
    std::string failure;     // why it went unanswered, in a few words
    long status = 0;
    std::string retry_after;
    std::string body;  // at most max_answer_bytes
};

inline constexpr long connect_timeout_ms = 10'000;
inline constexpr long request_timeout_ms = 60'000;
// A collector's answer is a line of JSON; a longer one is cut off here.
inline constexpr size_t max_answer_bytes = 64 * 1024;

// The transport: one POST of `body` with the token, no redirect followed,
// stopped early once `stop` (may be null) answers true.
HttpExchange post_document(const UploadSettings& settings, std::string_view body, bool (*stop)());

// Whether the transport can take a CA file (--ca-file); Windows trusts its
// own certificate store only.
bool ca_file_supported();

// What an upload waits with and is stopped by; tests put in their own.
struct UploadServices {
    HttpExchange (*post)(const UploadSettings& settings, std::string_view body, bool (*stop)());
    // False when `stop` ended the wait early.
    bool (*wait_ms)(uint32_t milliseconds, bool (*stop)());
    uint32_t (*random)();  // for the jitter
    bool (*stop)();        // may be null
};

UploadServices system_upload_services();

// A connection failure, 408, 429 and 5xx are tried again this many times.
inline constexpr unsigned upload_retries = 4;
// The wait before the first retry; it doubles for each further one.
inline constexpr uint32_t first_backoff_ms = 1000;
// A Retry-After beyond this is taken as this.
inline constexpr uint32_t max_retry_after_ms = 60'000;

// The wait before retry `retry` (1 for the first): the back-off with jitter,
// between half of first_backoff_ms * 2^(retry-1) and all of it, or the
// collector's Retry-After (whole seconds, capped) where that is longer.
uint32_t retry_wait_ms(unsigned retry, std::string_view retry_after, uint32_t random);

struct UploadOutcome {
    enum Kind {
        stored,         // 201: the collector has it now
        already_there,  // 200: it had it before
        refused,        // a final 4xx, or an answer that is not a collector's
        failed,         // out of reach or busy through every retry, or stopped
    };
    Kind kind = failed;
    std::string id;       // the collector's id of the document
    std::string machine;  // the collector's key of the machine
    std::string reason;   // refused, failed: one printable line
    unsigned attempts = 0;
};

UploadOutcome upload_document(const UploadSettings& settings, std::string_view document,
                              const UploadServices& services);

// "new, id ..." or "already there, id ...".
std::string stored_text(const UploadOutcome& outcome);

// The command that sends `file` later, its arguments quoted for the system's
// shell: quickbench-results upload URL FILE [--token-file F] [--ca-file F].
std::string later_command(const UploadSettings& settings, const std::string& file,
                          const std::string& token_file);

// Up to `most` bytes from the start of the file named in UTF-8; false when it
// cannot be read.
bool read_file_start(const std::string& name, size_t most, std::string& text);

// The system's part beside the transport (files_posix.cpp, files_win32.cpp).

// The name as seen from any directory; as it is where that cannot be made.
std::string absolute_name(const std::string& name);

// An argument as the system's shell takes it back: as it is when it holds
// nothing the shell would read otherwise, else quoted.
std::string shell_argument(const std::string& argument);
