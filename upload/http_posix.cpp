// The transport over libcurl.
#include <curl/curl.h>

#include <cstring>
#include <mutex>

#include "upload/upload.h"

namespace {

// Shared by the write and progress callbacks of one transfer. It holds the body gathered so far,
// whether the body passed max_answer_bytes, and the caller's stop test, which may be null.
struct Answer {
    std::string body;
    bool too_long = false;
    bool (*stop)() = nullptr;
};

// libcurl treats any return other than size*count as a write error. Returning 0 therefore ends the
// transfer with CURLE_WRITE_ERROR, which describe_failure reports as an answer that is too long.
size_t take_body(char* data, size_t size, size_t count, void* answer_pointer) {
    Answer& answer = *static_cast<Answer*>(answer_pointer);
    const size_t bytes = size * count;
    // The check runs before appending, so the body never grows past max_answer_bytes.
    if (answer.body.size() + bytes > max_answer_bytes) {
        answer.too_long = true;
        return 0;  // ends the transfer
    }
    answer.body.append(data, bytes);
    return bytes;
}

// libcurl calls this while the transfer runs. A nonzero return aborts it with
// CURLE_ABORTED_BY_CALLBACK, which post_document reports as interrupted.
int progress(void* answer_pointer, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const Answer& answer = *static_cast<const Answer*>(answer_pointer);
    return answer.stop != nullptr && answer.stop() ? 1 : 0;
}

std::string header_value(CURL* curl, const char* name) {
    curl_header* header = nullptr;
    // Index 0 with request -1 takes the first such header of the last response. A missing header
    // gives an empty string.
    if (curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK) {
        return {};
    }
    return header->value;
}

// What went wrong in a few words, and whether another try may go better:
// an address that does not answer or a connection cut off may, a
// certificate that is not trusted will not.
void describe_failure(CURLcode code, const char* detail, long system_error,
                      const CollectorAddress& address, HttpExchange& exchange) {
    const std::string where = address.host + ":" + std::to_string(address.port);
    // The error buffer's text is used when libcurl filled it, because it is more specific than the
    // generic text for the code.
    const std::string words = detail[0] != '\0' ? detail : curl_easy_strerror(code);
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            exchange.failure = "cannot find " + address.host + ": " + words;
            exchange.retryable = true;
            return;
        case CURLE_COULDNT_CONNECT:
            // The system's word for it says it shortest: Connection refused.
            exchange.failure =
                "cannot connect to " + where + ": " +
                (system_error != 0 ? std::strerror(static_cast<int>(system_error)) : words);
            exchange.retryable = true;
            return;
        case CURLE_OPERATION_TIMEDOUT:
            exchange.failure = "no answer from " + where + " in time: " + words;
            exchange.retryable = true;
            return;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            exchange.failure = "the connection to " + where + " broke off: " + words;
            exchange.retryable = true;
            return;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
            exchange.failure =
                "the certificate of " + address.host + " is not trusted: " + words +
                (ca_file_supported() ? " (a private CA's certificate goes to --ca-file)" : "");
            return;
        case CURLE_SSL_CONNECT_ERROR:
            exchange.failure = "no TLS connection with " + where + ": " + words;
            return;
        case CURLE_WRITE_ERROR:
            exchange.failure = "the collector's answer is longer than " +
                               std::to_string(max_answer_bytes / 1024) + " KiB";
            return;
        default:
            exchange.failure = "the upload to " + where + " failed: " + words;
            return;
    }
}

}  // namespace

HttpExchange post_document(const UploadSettings& settings, std::string_view body, bool (*stop)()) {
    static std::once_flag initialised;
    // curl_global_init has to run before any easy handle is made and must not run concurrently;
    // call_once runs it once, on the first upload.
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    HttpExchange exchange;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        exchange.failure = "cannot start an HTTP transfer";
        return exchange;
    }
    Answer answer;
    answer.stop = stop;
    // libcurl writes its detailed message here on failure. The buffer is zeroed so that an empty
    // first byte means there is no detail.
    char detail[CURL_ERROR_SIZE] = {};
    const std::string authorization = "Authorization: Bearer " + settings.token;
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, authorization.c_str());
    headers = curl_slist_append(headers, "Content-Type: application/json");
    // The body goes at once: no wait for a 100 Continue that a collector
    // need not send.
    headers = curl_slist_append(headers, "Expect:");

    curl_easy_setopt(curl, CURLOPT_URL, settings.address.endpoint.c_str());
    // Only http and https are allowed and redirects are not followed, so a 3xx comes back as an
    // answer, which upload_document refuses.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Stops libcurl from using signals for its timeouts, which matters when transfers run off the
    // main thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request_timeout_ms);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, settings.user_agent.c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl does not copy this data, so body must stay valid until curl_easy_perform returns
    // below. The size is given explicitly because a string_view need not end in a null.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.ca_file.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, settings.ca_file.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, take_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &answer);
    // Progress callbacks run only with NOPROGRESS off; without this line the stop test would never
    // be asked.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);

    const CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_OK) {
        exchange.answered = true;
        // answered means an HTTP answer arrived, whatever its status. Judging the status is left
        // to upload_document.
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &exchange.status);
        exchange.retry_after = header_value(curl, "Retry-After");
        exchange.body = std::move(answer.body);
    } else if (code == CURLE_ABORTED_BY_CALLBACK) {
        exchange.failure = "interrupted";
    } else {
        long system_error = 0;
        // The system's error number is mostly useful for connect failures, where describe_failure
        // prefers its strerror text.
        curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &system_error);
        describe_failure(code, detail, system_error, settings.address, exchange);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return exchange;
}

// This transport passes --ca-file to libcurl as CURLOPT_CAINFO, so the untrusted-certificate
// message can point to that option.
bool ca_file_supported() {
    return true;
}
