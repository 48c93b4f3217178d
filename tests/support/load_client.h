// A client that uploads many documents at once, as a fleet of PCs would:
// several keep-alive connections, each sending the next document not yet
// taken, and trying again after a connection failure, 408, 429 or a 5xx
// with back-off and jitter, Retry-After honoured. The collector's tests and
// its benchmark both use it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "fleet_documents.h"

struct LoadSettings {
    std::string url;  // the collector's base: http://127.0.0.1:8470
    std::string path = "/api/v1/reports";
    std::string token;
    std::string ca_file;  // the certificate to trust for https; empty: the system's
    size_t clients = 16;
    int attempts = 5;          // the first and the retries
    int first_delay_ms = 100;  // doubled for each retry, with jitter
    int longest_delay_ms = 2000;
};

struct UploadAnswer {
    int status = 0;  // 0: no answer at all
    std::string body;
    int attempts = 0;
    double last_ms = 0;  // the last attempt's time from sending to the answer
};

// Sends each document once, in order of the next free client; `answered`,
// when given, hears each final answer from the client's thread. The answers
// in the documents' order.
std::vector<UploadAnswer> upload_all(
    const LoadSettings& settings, const std::vector<FleetDocument>& documents,
    const std::function<void(size_t index, const UploadAnswer& answer)>& answered = {});
