// The transport over WinHTTP, which every Windows since 7 has, with the
// system's proxy settings and certificate store.
#include <windows.h>
// After windows.h, which it needs.
#include <winhttp.h>

#include <vector>

#include "upload/upload.h"

namespace {

// The address, the token and the program's name are ASCII: the address's
// and the token's checks let nothing else through.
std::wstring wide(const std::string& ascii) {
    // Each byte becomes one wide character of the same value.
    return std::wstring(ascii.begin(), ascii.end());
}

// The first call measures the UTF-8 length and the second fills the string. An empty text or a
// failed conversion gives an empty string.
std::string narrow(const std::wstring& text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                          nullptr, 0, nullptr, nullptr);
    std::string converted(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                            converted.data(), bytes, nullptr, nullptr);
    }
    return converted;
}

// A response header, empty when there is none.
std::string header(HINTERNET request, DWORD query) {
    // The size goes in and comes back in bytes, hence the division. A value longer than the
    // 256-character buffer makes the query fail, which gives an empty string.
    wchar_t value[256] = {};
    DWORD size = sizeof value;
    if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        return {};
    }
    return narrow(std::wstring(value, size / sizeof(wchar_t)));
}

// What went wrong in a few words, and whether another try may go better.
void describe_failure(DWORD error, const CollectorAddress& address, HttpExchange& exchange) {
    const std::string where = address.host + ":" + std::to_string(address.port);
    switch (error) {
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            exchange.failure = "cannot find " + address.host;
            exchange.retryable = true;
            return;
        case ERROR_WINHTTP_CANNOT_CONNECT:
            exchange.failure = "cannot connect to " + where;
            exchange.retryable = true;
            return;
        case ERROR_WINHTTP_TIMEOUT:
            exchange.failure = "no answer from " + where + " in time";
            exchange.retryable = true;
            return;
        case ERROR_WINHTTP_CONNECTION_ERROR:
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
            exchange.failure = "the connection to " + where + " broke off";
            exchange.retryable = true;
            return;
        case ERROR_WINHTTP_SECURE_FAILURE:
        case ERROR_WINHTTP_SECURE_INVALID_CA:
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        case ERROR_WINHTTP_SECURE_INVALID_CERT:
        case ERROR_WINHTTP_SECURE_CERT_REVOKED:
            exchange.failure = "the certificate of " + address.host +
                               " is not trusted (a private CA's certificate goes into the "
                               "system's certificate store)";
            return;
        case ERROR_WINHTTP_OPERATION_CANCELLED:
            exchange.failure = "interrupted";
            return;
        // The number shown is the raw WinHTTP error code.
        default:
            exchange.failure =
                "the upload to " + where + " failed (WinHTTP error " + std::to_string(error) + ")";
            return;
    }
}

// The handles of one exchange, closed in the reverse order of their making.
struct Handles {
    // A step that fails leaves its own handle and every later one null, so the destructor closes
    // only what was opened.
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
    // Runs on every return from post_document, including each early failure, so no handle is left
    // open.
    ~Handles() {
        for (HINTERNET handle : {request, connection, session}) {
            if (handle != nullptr) {
                WinHttpCloseHandle(handle);
            }
        }
    }
};

}  // namespace

HttpExchange post_document(const UploadSettings& settings, std::string_view body, bool (*stop)()) {
    HttpExchange exchange;
    const CollectorAddress& address = settings.address;
    // The send takes the body's length as a DWORD, so a body above 0xFFFFFFFF bytes is refused
    // before any handle is made.
    if (body.size() > 0xFFFFFFFFu) {
        exchange.failure = "the document is too large to send";
        return exchange;
    }
    // Taken before the session opens, so the read loop's time limit also counts the connect, the
    // send and the wait for headers.
    const ULONGLONG started = GetTickCount64();
    Handles h;
    h.session = WinHttpOpen(wide(settings.user_agent).c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                            WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    // WinHTTP has no limit on the whole request: each step gets the whole
    // request's time, and the body's reading is cut off when it is over.
    bool done = h.session != nullptr &&
                WinHttpSetTimeouts(h.session, connect_timeout_ms, connect_timeout_ms,
                                   request_timeout_ms, request_timeout_ms);
    // Each step runs only if every earlier one succeeded, so GetLastError below reports the first
    // failure.
    if (done) {
        h.connection = WinHttpConnect(h.session, wide(address.host).c_str(), address.port, 0);
        done = h.connection != nullptr;
    }
    if (done) {
        h.request = WinHttpOpenRequest(h.connection, L"POST", wide(address.path).c_str(), nullptr,
                                       WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                       address.tls ? WINHTTP_FLAG_SECURE : 0);
        done = h.request != nullptr;
    }
    if (done) {
        // Redirects are not followed, so a 3xx reaches upload_document as an answer, which it
        // refuses.
        DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
        done = WinHttpSetOption(h.request, WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects,
                                sizeof no_redirects);
    }
    if (done) {
        const std::wstring headers = L"Authorization: Bearer " + wide(settings.token) +
                                     L"\r\nContent-Type: application/json\r\n";
        // The whole body goes as optional data, with a total length equal to it, so no
        // WinHttpWriteData follows. The header length is given in characters, and the const_cast
        // only matches the API's non-const parameter.
        done = WinHttpSendRequest(h.request, headers.c_str(), static_cast<DWORD>(headers.size()),
                                  const_cast<char*>(body.data()), static_cast<DWORD>(body.size()),
                                  static_cast<DWORD>(body.size()), 0) &&
               WinHttpReceiveResponse(h.request, nullptr);
    }
    if (!done) {
        describe_failure(GetLastError(), address, exchange);
        return exchange;
    }
    DWORD status = 0;
    DWORD size = sizeof status;
    // FLAG_NUMBER returns the status as a DWORD instead of text.
    if (!WinHttpQueryHeaders(h.request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        describe_failure(GetLastError(), address, exchange);
        return exchange;
    }
    exchange.status = static_cast<long>(status);
    exchange.retry_after = header(h.request, WINHTTP_QUERY_RETRY_AFTER);
    std::vector<char> chunk(8192);
    for (;;) {
        // Checked before each read, so a stop during a blocking read is seen only once that read
        // returns.
        if (stop != nullptr && stop()) {
            exchange.failure = "interrupted";
            return exchange;
        }
        // Once the whole exchange has outlasted request_timeout_ms, the answer is reported as a
        // retryable timeout, even if data is still arriving.
        if (GetTickCount64() - started > static_cast<ULONGLONG>(request_timeout_ms)) {
            describe_failure(ERROR_WINHTTP_TIMEOUT, address, exchange);
            return exchange;
        }
        DWORD read = 0;
        if (!WinHttpReadData(h.request, chunk.data(), static_cast<DWORD>(chunk.size()), &read)) {
            describe_failure(GetLastError(), address, exchange);
            return exchange;
        }
        // A read of zero bytes marks the end of the body.
        if (read == 0) {
            break;
        }
        // Checked before appending, so the body never exceeds max_answer_bytes. This failure
        // leaves retryable false.
        if (exchange.body.size() + read > max_answer_bytes) {
            exchange.failure = "the collector's answer is longer than " +
                               std::to_string(max_answer_bytes / 1024) + " KiB";
            return exchange;
        }
        exchange.body.append(chunk.data(), read);
    }
    // Set only after the full body has been read. Early returns may already have set status and
    // retry_after, but upload_document reads only failure and retryable while answered is false.
    exchange.answered = true;
    return exchange;
}

// WinHTTP checks certificates against the system store, so no CA file is taken and
// describe_failure gives the certificate-store hint instead.
bool ca_file_supported() {
    return false;
}
