/*
 * Uploads documents by HTTP POST from several threads, each owning a Client whose single libcurl
 * easy handle is reused for every upload. upload_all hands out document indexes from an atomic
 * counter, so each document is sent once, by whichever client is free. Each answer is stored at
 * its document's index. Client::send retries failed attempts, waiting either by capped exponential
 * backoff with jitter or by the server's Retry-After.
 */
#include "load_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace {

// Collects the response body; returning the full size tells libcurl all the bytes were taken.
size_t append(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// Status 0 is what send records when the transfer itself failed; it is retried, as are 408, 429
// and any 5xx status.
bool retried(int status) {
    return status == 0 || status == 408 || status == 429 || status >= 500;
}

// One client: its own connection, kept alive from one upload to the next.
class Client {
  public:
    // settings is kept by reference, so it must outlive the client.
    explicit Client(const LoadSettings& settings) : settings_(settings), curl_(curl_easy_init()) {
        headers_ = curl_slist_append(headers_, ("Authorization: Bearer " + settings.token).c_str());
        headers_ = curl_slist_append(headers_, "Content-Type: application/json");
        // The documents are small: no wait for 100 Continue.
        headers_ = curl_slist_append(headers_, "Expect:");
        url_ = settings.url + settings.path;
        curl_easy_setopt(curl_, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, append);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &body_);
        curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, 10L);
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 60L);
        // Keeps libcurl from using signals for its timeouts, as needed when handles run on several
        // threads.
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        if (!settings.ca_file.empty()) {
            curl_easy_setopt(curl_, CURLOPT_CAINFO, settings.ca_file.c_str());
        }
    }
    ~Client() {
        curl_easy_cleanup(curl_);
        curl_slist_free_all(headers_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    UploadAnswer send(const std::string& text) {
        UploadAnswer answer;
        std::uniform_real_distribution<double> jitter(0.5, 1.5);
        // With attempts at 0 or below, the loop never runs and the answer keeps its defaults.
        for (int attempt = 0; attempt < settings_.attempts; ++attempt) {
            body_.clear();
            curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, text.data());
            curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(text.size()));
            const auto start = std::chrono::steady_clock::now();
            const CURLcode code = curl_easy_perform(curl_);
            // last_ms times only the final attempt.
            answer.last_ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            long status = 0;
            if (code == CURLE_OK) {
                curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
            }
            answer.status = static_cast<int>(status);
            answer.body = body_;
            answer.attempts = attempt + 1;
            // Stops on an answer not worth retrying, or after the last attempt without sleeping.
            if (!retried(answer.status) || attempt + 1 == settings_.attempts) {
                break;
            }
            // The delay doubles with each attempt, is capped, then jittered. With first_delay_ms
            // 100 and longest_delay_ms 2000, attempt 3 gives 800 ms times 0.5–1.5, and attempt 5
            // gives 2000 ms times 0.5–1.5.
            double delay = std::min(settings_.first_delay_ms * double(1 << attempt),
                                    double(settings_.longest_delay_ms)) *
                           jitter(random_);
            curl_header* after = nullptr;
            // A Retry-After header, read as seconds, replaces the computed delay; it is capped but
            // not jittered.
            if (status != 0 &&
                curl_easy_header(curl_, "Retry-After", 0, CURLH_HEADER, -1, &after) == CURLHE_OK) {
                delay =
                    std::min(std::atof(after->value) * 1000, double(settings_.longest_delay_ms));
            }
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(delay));
        }
        return answer;
    }

  private:
    const LoadSettings& settings_;
    CURL* curl_;
    curl_slist* headers_ = nullptr;
    std::string url_;
    std::string body_;
    // Seeded per client from random_device, so the jitter differs from run to run.
    std::mt19937 random_{std::random_device{}()};
};

}  // namespace

std::vector<UploadAnswer> upload_all(
    const LoadSettings& settings, const std::vector<FleetDocument>& documents,
    const std::function<void(size_t index, const UploadAnswer& answer)>& answered) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Each index is written by one thread only and read after all threads have joined.
    std::vector<UploadAnswer> answers(documents.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (size_t c = 0; c < settings.clients; ++c) {
        threads.emplace_back([&] {
            Client client(settings);
            // next++ claims one index atomically; a thread stops once the index it claimed is past
            // the end.
            for (size_t i = next++; i < documents.size(); i = next++) {
                answers[i] = client.send(documents[i].text);
                // answered runs on the client threads and may be called from several of them at
                // once.
                if (answered) {
                    answered(i, answers[i]);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return answers;
}
