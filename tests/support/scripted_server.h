// A small HTTP/1.1 server of the tests' own on a loopback port, standing in
// for a collector: it answers each request with the next reply of its script
// (the last one again once the script is through), one connection at a time,
// and keeps every request as it came, bytes and all. Plain HTTP, or TLS with
// the certificate and key it is given.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ScriptedReply {
    int status = 201;
    std::string headers;  // extra header lines, each ending in \r\n
    // Empty: a collector's answer for the status, the id taken from the
    // document sent (its report_id or series_id, else "no-id").
    std::string body;
    bool hang_up = false;  // close the connection without a word
};

// "201", "200", "503", "503+retry-after=2" (a Retry-After header), "hangup".
// False for anything else.
bool parse_reply(const std::string& text, ScriptedReply& reply);

struct ReceivedRequest {
    std::string method;
    std::string target;
    std::string head;  // the request line and the header lines, as sent
    std::string body;
    // The value of the first header of that name, any case; empty if none.
    std::string header(const std::string& name) const;
};

struct TlsFiles {
    std::string certificate_chain;
    std::string private_key;
};

class ScriptedServer {
  public:
    // `on_request` (may be null) hears of each request before it is
    // answered, on the server's thread.
    using RequestCall = void (*)(const ReceivedRequest& request, size_t number);
    explicit ScriptedServer(std::vector<ScriptedReply> script, const TlsFiles* tls = nullptr,
                            RequestCall on_request = nullptr);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    uint16_t port() const { return port_; }
    std::string url() const;  // http(s)://127.0.0.1:PORT
    std::vector<ReceivedRequest> requests() const;

  private:
    struct Tls;
    void serve();
    void answer(int connection);

    std::vector<ScriptedReply> script_;
    RequestCall on_request_;
    std::unique_ptr<Tls> tls_;
    int listener_ = -1;
    uint16_t port_ = 0;
    mutable std::mutex lock_;
    std::vector<ReceivedRequest> requests_;
    bool stopping_ = false;
    std::thread thread_;
};

// A loopback port that nothing listens on, for a refused connection.
uint16_t closed_port();
