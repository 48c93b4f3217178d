/*
 * Checks and parses a collector's URL and an upload token, sends a document with retries, and
 * reads the collector's answer. upload_document calls services.post in a loop and sorts each
 * HttpExchange into success, retry or refusal. Between tries it asks retry_wait_ms for a jittered,
 * doubling wait that honours a Retry-After given in seconds. The stop test in UploadServices goes
 * to both the transport and the wait, so one interruption ends either. later_command builds a
 * shell line that repeats the upload, using the platform's absolute_name and shell_argument.
 */
#include "upload/upload.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "bench/bench.h"
#include "platform/utf8_names.h"
#include "report/identity.h"
#include "report/text.h"

namespace {

// from_chars alone accepts a digit prefix, such as the 12 of 12x. This check makes the whole text
// digits and rejects empty text.
bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// 127.0.0.0/8 in dotted decimal.
bool is_loopback_ipv4(std::string_view host) {
    unsigned parts = 0;
    unsigned first = 0;
    size_t start = 0;
    while (start <= host.size()) {
        const size_t dot = std::min(host.find('.', start), host.size());
        const std::string_view part = host.substr(start, dot - start);
        unsigned value = 0;
        const auto read = std::from_chars(part.data(), part.data() + part.size(), value);
        // The three-digit limit also rejects padded parts such as 0127.
        if (!all_digits(part) || part.size() > 3 || read.ec != std::errc() || value > 255) {
            return false;
        }
        if (parts++ == 0) {
            first = value;
        }
        start = dot + 1;
    }
    return parts == 4 && first == 127;
}

bool is_loopback(std::string_view host) {
    // Compared in lowercase, so LOCALHOST counts. The IPv6 loopback matches only in its short form
    // ::1, without brackets, as parse_collector_url stores it.
    const std::string name = ascii_lowercase(host);
    return name == "localhost" || name == "::1" || is_loopback_ipv4(name);
}

// Letters, digits and what a URL's host, port and path may hold, and
// nothing that a header, a log line or a shell would read otherwise.
bool url_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-._~/:[]%!$&'()*+,;=@").find(c) != std::string_view::npos;
}

// A line of the collector's, made safe to print and kept short.
std::string collector_words(const std::string& text) {
    constexpr size_t longest = 200;
    std::string words = printable(text);
    if (words.size() > longest) {
        // Not in the middle of a UTF-8 sequence.
        size_t cut = longest;
        // Steps back over continuation bytes (10xxxxxx) so the cut lands on a character's first
        // byte, which is dropped with the rest. For example, a three-byte character at 199 to 201
        // moves cut from 200 to 199.
        while (cut > 0 && (static_cast<unsigned char>(words[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        words = words.substr(0, cut) + "...";
    }
    return words;
}

// The collector's {"error": "..."}, or nothing.
std::string error_of(const HttpExchange& exchange) {
    // With no callback and exceptions off, bad JSON gives a discarded value, which is not an
    // object. A body that is not JSON therefore yields no error text.
    const nlohmann::json answer = nlohmann::json::parse(exchange.body, nullptr, false);
    if (answer.is_object()) {
        const auto error = answer.find("error");
        if (error != answer.end() && error->is_string()) {
            return collector_words(error->get<std::string>());
        }
    }
    return {};
}

std::string status_words(const HttpExchange& exchange) {
    const std::string error = error_of(exchange);
    // Status 503 with the body {"error":"busy"} gives HTTP 503: busy, and with no error text it
    // gives just HTTP 503.
    std::string words = "HTTP " + std::to_string(exchange.status);
    return error.empty() ? words : words + ": " + error;
}

// A success as the collector answers it: {"id": "...", "machine": "...",
// "new": true|false}. Anything else (a proxy's or a portal's page) is not
// taken for one: the document would seem stored where it is not.
bool read_success(const HttpExchange& exchange, UploadOutcome& outcome) {
    const nlohmann::json answer = nlohmann::json::parse(exchange.body, nullptr, false);
    if (!answer.is_object()) {
        return false;
    }
    const auto id = answer.find("id");
    const auto machine = answer.find("machine");
    const auto fresh = answer.find("new");
    // id must be a non-empty string and new a boolean. machine is optional and is taken only when
    // it is a string.
    if (id == answer.end() || !id->is_string() || id->get<std::string>().empty() ||
        fresh == answer.end() || !fresh->is_boolean()) {
        return false;
    }
    outcome.id = collector_words(id->get<std::string>());
    if (machine != answer.end() && machine->is_string()) {
        outcome.machine = collector_words(machine->get<std::string>());
    }
    outcome.kind = fresh->get<bool>() ? UploadOutcome::stored : UploadOutcome::already_there;
    return true;
}

bool retried_status(long status) {
    // 408, 429 and every 5xx are retried, while other statuses such as 401 or 404 are refusals.
    return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

std::string attempts_text(unsigned attempts) {
    return attempts == 1 ? "1 attempt" : std::to_string(attempts) + " attempts";
}

}  // namespace

bool parse_collector_url(std::string_view url, CollectorAddress& address, std::string& error) {
    // Reset first, so a failed parse never leaves parts of an earlier address. On failure, error
    // names the first rule broken.
    address = CollectorAddress{};
    const std::string given(url);
    const std::string scheme = ascii_lowercase(url.substr(0, url.find("://")));
    if (url.find("://") == std::string_view::npos || (scheme != "http" && scheme != "https")) {
        error = "the collector's address must start with http:// or https://";
        return false;
    }
    if (url.find_first_of("?#") != std::string_view::npos) {
        error = "the collector's address takes no query or fragment (? or #)";
        return false;
    }
    if (!std::all_of(url.begin(), url.end(), url_character)) {
        error =
            "the collector's address has a character that does not belong in a URL "
            "(a space, a quote, a character beyond ASCII?)";
        return false;
    }
    address.tls = scheme == "https";
    // The length plus 3 skips the scheme and ://; lowercasing kept the scheme's length.
    const std::string_view rest = url.substr(scheme.size() + 3);
    const size_t slash = std::min(rest.find('/'), rest.size());
    const std::string_view authority = rest.substr(0, slash);
    std::string_view path = rest.substr(slash);
    if (authority.find('@') != std::string_view::npos) {
        error =
            "the collector's address takes no user name or password: the token is the "
            "credential";
        return false;
    }
    std::string_view host = authority;
    std::string_view port;
    bool port_written = false;
    // Brackets mark an IPv6 literal, whose colons are not a port. [::1]:8080 gives the host ::1,
    // stored without brackets, and the port 8080.
    if (authority.starts_with('[')) {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            error = "the collector's address has an IPv6 address without its closing ]";
            return false;
        }
        host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(':')) {
            error = "the collector's address has something after its IPv6 address";
            return false;
        }
        port_written = !after.empty();
        port = after.empty() ? after : after.substr(1);
        if (host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) {
            error = "the collector's address has an IPv6 address that is not one";
            return false;
        }
    } else if (const size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        port_written = true;
    }
    if (host.empty() || host.find_first_of("[]") != std::string_view::npos) {
        error = "the collector's address names no host";
        return false;
    }
    // The scheme's default port applies unless one is written. An empty port after a colon, as in
    // host:/, fails because all_digits rejects empty text.
    address.port = address.tls ? 443 : 80;
    if (port_written) {
        unsigned number = 0;
        const auto read = std::from_chars(port.data(), port.data() + port.size(), number);
        if (!all_digits(port) || read.ec != std::errc() || number < 1 || number > 65535) {
            error = "the collector's address has a port that is not 1 to 65535";
            return false;
        }
        address.port = static_cast<uint16_t>(number);
    }
    address.host = host;
    // Judged on the bare host; a loopback host lets plain http pass without the unencrypted
    // warning.
    address.loopback = is_loopback(host);
    // Exactly one slash between the base and the API's path, however many
    // the base ends with.
    while (path.ends_with('/')) {
        path.remove_suffix(1);
    }
    address.path = std::string(path) + "/" + reports_path;
    // base keeps the URL as given, for messages and the later command. endpoint rebuilds it with
    // the lowercased scheme and the normalised path.
    address.base = given;
    address.endpoint = scheme + "://" + std::string(authority) + address.path;
    return true;
}

std::string unencrypted_warning(const CollectorAddress& address) {
    if (address.tls || address.loopback) {
        return {};
    }
    return "the token and the documents travel unencrypted over plain http to " + address.host +
           ": anyone on the way can read and reuse the token (use https://)";
}

bool is_token_text(std::string_view token) {
    // Only these characters pass, so a token cannot break the Authorization header line it is put
    // into.
    return !token.empty() && std::all_of(token.begin(), token.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("-._~+/=").find(c) != std::string_view::npos;
    });
}

namespace {

std::string_view without_trailing_space(std::string_view text) {
    const size_t end = text.find_last_not_of(" \t\r\n");
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

}  // namespace

std::string token_line(std::string_view text) {
    // Only the first line counts. With no newline, find gives npos and substr takes the whole
    // text; the trailing carriage return of a CRLF file is trimmed.
    return std::string(without_trailing_space(text.substr(0, text.find('\n'))));
}

bool read_token(const std::string& token_file, std::string& token, std::string& error) {
    token.clear();
    std::string from;
    if (!token_file.empty()) {
        from = "the token file " + token_file;
        // A token is a line; the rest of a large file is not read.
        std::string text;
        if (!read_file_start(token_file, 4096, text)) {
            error = "cannot read " + from;
            return false;
        }
        token = token_line(text);
    } else {
        from = token_variable;
        const char* value = std::getenv(token_variable);
        if (value == nullptr) {
            error = std::string("no token: set ") + token_variable +
                    " or name a file holding it with --token-file FILE";
            return false;
        }
        // Only trailing whitespace is trimmed from the variable. Leading or inner spaces make
        // is_token_text fail below.
        token = without_trailing_space(value);
    }
    if (token.empty()) {
        error = from + " holds no token";
        return false;
    }
    if (!is_token_text(token)) {
        // Cleared so that a rejected token is never left for the caller to use.
        token.clear();
        error = from + " holds a token with a character outside A-Z a-z 0-9 - . _ ~ + / =";
        return false;
    }
    return true;
}

uint32_t retry_wait_ms(unsigned retry, std::string_view retry_after, uint32_t random) {
    // Retry 1 doubles nothing, and retry n doubles n-1 times, capped at 16 doublings. The wait
    // lies between half the back-off and the whole of it. If first_backoff_ms were 1000, retry 3
    // would give a backoff of 4000 and a wait of 2000 plus random % 2001, so 2000 to 4000.
    const unsigned doublings = std::min(retry > 0 ? retry - 1 : 0, 16u);
    const uint32_t backoff = first_backoff_ms << doublings;
    const uint32_t wait = backoff / 2 + random % (backoff / 2 + 1);
    // Whole seconds only; the date form waits the back-off.
    uint32_t seconds = 0;
    const auto read =
        std::from_chars(retry_after.data(), retry_after.data() + retry_after.size(), seconds);
    // Empty text or text that is not all digits, such as an HTTP date, falls back to the back-off.
    if (!all_digits(retry_after) || read.ec == std::errc::invalid_argument) {
        return wait;
    }
    // A number too large for uint32_t, or over the cap, waits the cap. Otherwise the longer of the
    // asked wait and the back-off wins, so Retry-After: 5 against a 2000 ms back-off waits 5000.
    const uint32_t asked =
        read.ec == std::errc::result_out_of_range || seconds > max_retry_after_ms / 1000
            ? max_retry_after_ms
            : seconds * 1000;
    return std::max(wait, asked);
}

UploadOutcome upload_document(const UploadSettings& settings, std::string_view document,
                              const UploadServices& services) {
    UploadOutcome outcome;
    // attempt counts from 1, and the loop ends only by a return.
    for (unsigned attempt = 1;; ++attempt) {
        outcome.attempts = attempt;
        const HttpExchange exchange = services.post(settings, document, services.stop);
        // Checked after each post, whatever it answered, so an interrupted exchange is never read
        // as a result.
        if (services.stop != nullptr && services.stop()) {
            outcome.kind = UploadOutcome::failed;
            outcome.reason = "interrupted";
            return outcome;
        }
        bool again = false;
        if (!exchange.answered) {
            outcome.kind = UploadOutcome::failed;
            outcome.reason = exchange.failure;
            again = exchange.retryable;
        } else if (exchange.status == 200 || exchange.status == 201) {
            // A 200 or 201 whose body is not a collector's answer is refused at once and not
            // retried.
            if (read_success(exchange, outcome)) {
                return outcome;
            }
            outcome.kind = UploadOutcome::refused;
            outcome.reason = "the answer (HTTP " + std::to_string(exchange.status) +
                             ") is not a collector's: is " + settings.address.base +
                             " the collector's address?";
            return outcome;
        } else if (retried_status(exchange.status)) {
            outcome.kind = UploadOutcome::failed;
            outcome.reason = "the collector answered " + status_words(exchange);
            again = true;
        } else if (exchange.status >= 300 && exchange.status <= 399) {
            outcome.kind = UploadOutcome::refused;
            outcome.reason = "the collector's address answered HTTP " +
                             std::to_string(exchange.status) +
                             ", a redirect, which an upload does not follow: give the address "
                             "it points to";
            return outcome;
        } else {
            outcome.kind = UploadOutcome::refused;
            outcome.reason = "the collector refused it: " + status_words(exchange);
            return outcome;
        }
        // upload_retries counts the tries after the first. If it were 2, attempts 1, 2 and 3 would
        // be made, and a reason still retryable at the end would gain (3 attempts).
        if (!again || attempt > upload_retries) {
            if (again) {
                outcome.reason += " (" + attempts_text(attempt) + ")";
            }
            return outcome;
        }
        // attempt doubles as the retry number, so the first wait uses the undoubled back-off.
        const uint32_t wait = retry_wait_ms(attempt, exchange.retry_after, services.random());
        // A stop during the wait keeps the last attempt's failed kind and changes the reason to
        // interrupted.
        if (!services.wait_ms(wait, services.stop)) {
            outcome.reason = "interrupted";
            return outcome;
        }
    }
}

bool read_file_start(const std::string& name, size_t most, std::string& text) {
    std::FILE* file = fopen_utf8(name.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    // The buffer is sized to most, then shrunk to what fread read. A file shorter than most is no
    // error; only a read error is.
    text.assign(most, '\0');
    text.resize(std::fread(text.data(), 1, most, file));
    const bool read = std::ferror(file) == 0;
    std::fclose(file);
    return read;
}

std::string stored_text(const UploadOutcome& outcome) {
    // Any kind other than stored reads as already there.
    return std::string(outcome.kind == UploadOutcome::stored ? "new" : "already there") + ", id " +
           outcome.id;
}

std::string later_command(const UploadSettings& settings, const std::string& file,
                          const std::string& token_file) {
    // Each part is quoted for the platform's shell, and file names are made absolute so the
    // command works from any directory. The token itself never enters the command, only its file's
    // name.
    std::string command = "quickbench-results upload " + shell_argument(settings.address.base) +
                          " " + shell_argument(absolute_name(file));
    if (!token_file.empty()) {
        command += " --token-file " + shell_argument(absolute_name(token_file));
    }
    if (!settings.ca_file.empty()) {
        command += " --ca-file " + shell_argument(absolute_name(settings.ca_file));
    }
    return command;
}

namespace {

bool wait_unless_stopped(uint32_t milliseconds, bool (*stop)()) {
    return pause_unless_stopped(milliseconds, stop);
}

uint32_t random_number() {
    uint32_t value = 0;
    // Jitter only spreads retries out; a failed generator leaves it at 0.
    random_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value);
    return value;
}

}  // namespace

UploadServices system_upload_services() {
    // Binds the real post, wait and random services, with the fourth member left null.
    return UploadServices{post_document, wait_unless_stopped, random_number, nullptr};
}
