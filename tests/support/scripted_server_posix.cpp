/*
 * Implements the scripted server with BSD sockets and optional OpenSSL. The constructor loads any
 * TLS files, binds a listener to a system-chosen loopback port and starts one thread in serve().
 * That thread polls the listener every 50 ms so that it notices stopping_, accepts one connection
 * at a time and hands it to answer(). answer() reads one request up to its Content-Length, stores
 * it under the lock, picks the reply by the request's number and writes it with Connection: close.
 * The destructor sets stopping_ and joins before closing the listener.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "scripted_server.h"

namespace {

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Only the status line uses this; a status not listed still goes out, with a placeholder phrase.
const char* reason_phrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 301:
            return "Moved Permanently";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 422:
            return "Unprocessable Content";
        case 429:
            return "Too Many Requests";
        case 503:
            return "Service Unavailable";
        default:
            return "Scripted";
    }
}

// What a collector would answer for the document.
std::string collector_body(int status, const std::string& document) {
    // Any other status gets a fixed JSON error; success echoes the document's id, with new true
    // only for 201.
    if (status != 200 && status != 201) {
        return "{\"error\": \"scripted answer " + std::to_string(status) + "\"}";
    }
    std::string id = "no-id";
    // Parsed with exceptions off: a body that is not JSON gives a discarded value, is_object is
    // false and the id stays no-id.
    const nlohmann::json sent = nlohmann::json::parse(document, nullptr, false);
    if (sent.is_object()) {
        // series_id is looked at after report_id, so a document holding both is answered with its
        // series_id.
        for (const char* key : {"report_id", "series_id"}) {
            if (sent.contains(key) && sent[key].is_string()) {
                id = sent[key].get<std::string>();
            }
        }
    }
    nlohmann::json answer = {{"id", id}, {"machine", "scripted-machine"}, {"new", status == 201}};
    return answer.dump();
}

}  // namespace

bool parse_reply(const std::string& text, ScriptedReply& reply) {
    reply = ScriptedReply{};
    if (text == "hangup") {
        reply.hang_up = true;
        return true;
    }
    const size_t plus = text.find('+');
    // With no '+', find gives npos and substr takes the whole text; e.g. 503+retry-after=2 splits
    // into 503 and retry-after=2, whose value after the 12-character prefix becomes the header
    // Retry-After: 2.
    const std::string status = text.substr(0, plus);
    if (status.size() != 3 || status.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    reply.status = std::atoi(status.c_str());
    if (plus == std::string::npos) {
        return true;
    }
    const std::string option = text.substr(plus + 1);
    if (!option.starts_with("retry-after=")) {
        return false;
    }
    reply.headers = "Retry-After: " + option.substr(12) + "\r\n";
    return true;
}

std::string ReceivedRequest::header(const std::string& name) const {
    const std::string wanted = lowercase(name) + ":";
    // The search starts at the end of the request line, so that line is never taken for a header;
    // each pass takes the text between one CRLF and the next.
    size_t start = head.find("\r\n");
    // The head ends with the last header's CRLF, so the loop stops when start reaches it and start
    // + 2 equals the size.
    while (start != std::string::npos && start + 2 < head.size()) {
        const size_t end = head.find("\r\n", start + 2);
        const std::string line = head.substr(start + 2, end - start - 2);
        // The name is compared with its colon, so content-length does not match a longer name such
        // as content-length-x; leading spaces of the value are dropped, trailing ones kept.
        if (lowercase(line.substr(0, wanted.size())) == wanted) {
            const std::string value = line.substr(wanted.size());
            const size_t first = value.find_first_not_of(' ');
            return first == std::string::npos ? std::string() : value.substr(first);
        }
        start = end;
    }
    return {};
}

struct ScriptedServer::Tls {
    SSL_CTX* context = nullptr;
    ~Tls() { SSL_CTX_free(context); }
};

ScriptedServer::ScriptedServer(std::vector<ScriptedReply> script, const TlsFiles* tls,
                               RequestCall on_request)
    : script_(std::move(script)), on_request_(on_request) {
    if (tls != nullptr) {
        tls_ = std::make_unique<Tls>();
        tls_->context = SSL_CTX_new(TLS_server_method());
        if (tls_->context == nullptr ||
            SSL_CTX_use_certificate_chain_file(tls_->context, tls->certificate_chain.c_str()) !=
                1 ||
            SSL_CTX_use_PrivateKey_file(tls_->context, tls->private_key.c_str(),
                                        SSL_FILETYPE_PEM) != 1) {
            // tls_ is already a member, so the context made so far is freed by Tls's destructor
            // when the throw unwinds the half-built server.
            throw std::runtime_error("scripted server: cannot load " + tls->certificate_chain);
        }
    }
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 in the address lets the system choose a free port; getsockname reads back which one,
    // for port() and url().
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("scripted server: cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    // Joined before the listener is closed, because serve() may still be polling it; it sees
    // stopping_ within 50 ms once idle.
    thread_.join();
    close(listener_);
}

std::string ScriptedServer::url() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<ReceivedRequest> ScriptedServer::requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

void ScriptedServer::serve() {
    // A client may hang up before the answer or TLS's closing alert is
    // written; OpenSSL writes with write(), so the broken pipe must not kill
    // the test. Blocked in this thread only, the signal stays with it.
    sigset_t broken_pipe;
    sigemptyset(&broken_pipe);
    sigaddset(&broken_pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);
    // stopping_ is checked between connections only, so a connection being answered is finished
    // first.
    for (;;) {
        {
            std::lock_guard guard(lock_);
            if (stopping_) {
                return;
            }
        }
        pollfd waiting{listener_, POLLIN, 0};
        if (poll(&waiting, 1, 50) <= 0) {
            continue;
        }
        const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        // A client that stops half-way must not hold the server for long.
        timeval limit{5, 0};
        // Each recv, and each SSL_read over it, fails after 5 s without data, ending the read loop
        // with whatever arrived.
        setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        answer(connection);
        close(connection);
    }
}

void ScriptedServer::answer(int connection) {
    SSL* tls = nullptr;
    if (tls_) {
        tls = SSL_new(tls_->context);
        SSL_set_fd(tls, connection);
        if (SSL_accept(tls) != 1) {
            // The client did not trust the certificate: nothing was sent.
            ERR_clear_error();
            SSL_free(tls);
            return;
        }
    }
    const auto receive = [&](char* into, size_t size) -> long {
        return tls != nullptr ? SSL_read(tls, into, static_cast<int>(size))
                              : static_cast<long>(recv(connection, into, size, 0));
    };
    std::string data;
    char buffer[16384];
    size_t head_end = std::string::npos;
    // Once the blank line is seen, wanted is head plus body: e.g. the CRLFCRLF at offset 96 and
    // Content-Length: 20 give 96 + 4 + 20 = 120. With no Content-Length, strtoull of an empty
    // string gives 0, so the request ends at its blank line.
    size_t wanted = 0;
    for (;;) {
        if (head_end == std::string::npos) {
            head_end = data.find("\r\n\r\n");
            if (head_end != std::string::npos) {
                ReceivedRequest peek;
                peek.head = data.substr(0, head_end + 2);
                wanted = head_end + 4 +
                         std::strtoull(peek.header("Content-Length").c_str(), nullptr, 10);
            }
        }
        if (head_end != std::string::npos && data.size() >= wanted) {
            break;
        }
        const long got = receive(buffer, sizeof buffer);
        if (got <= 0) {
            // A closed connection, an error or the timeout ends the read; the request is stored
            // anyway, with empty fields if no blank line came.
            break;
        }
        data.append(buffer, static_cast<size_t>(got));
    }
    ReceivedRequest request;
    if (head_end != std::string::npos) {
        request.head = data.substr(0, head_end + 2);
        request.body = data.substr(head_end + 4);
        const size_t space = request.head.find(' ');
        request.method = request.head.substr(0, space);
        request.target =
            request.head.substr(space + 1, request.head.find(' ', space + 1) - space - 1);
    }
    size_t number = 0;
    ScriptedReply reply;
    {
        std::lock_guard guard(lock_);
        requests_.push_back(request);
        number = requests_.size();
        // number counts from 1 over all connections; past the script's end its last reply repeats,
        // e.g. a script of 503, 201 answers 503, 201, 201; an empty script answers with a default
        // ScriptedReply, 201.
        reply = script_.empty() ? ScriptedReply{} : script_[std::min(number, script_.size()) - 1];
    }
    if (on_request_ != nullptr) {
        // Called outside the lock, so the callback may call requests(), and before any answer is
        // written, so whatever it records exists by the time the client sees the reply.
        on_request_(request, number);
    }
    // A hang-up writes nothing; serve() closes the connection right after this returns.
    if (!reply.hang_up) {
        const std::string body =
            reply.body.empty() ? collector_body(reply.status, request.body) : reply.body;
        const std::string text =
            "HTTP/1.1 " + std::to_string(reply.status) + " " + reason_phrase(reply.status) +
            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n" + reply.headers + "\r\n" + body;
        if (tls != nullptr) {
            SSL_write(tls, text.data(), static_cast<int>(text.size()));
            SSL_shutdown(tls);
        } else {
            // MSG_NOSIGNAL keeps a client's hang-up from raising SIGPIPE here; the TLS path relies
            // on the signal being blocked in this thread.
            send(connection, text.data(), text.size(), MSG_NOSIGNAL);
        }
    }
    if (tls != nullptr) {
        SSL_free(tls);
    }
}

uint16_t closed_port() {
    // A port the system hands out and takes back at once: nothing listens
    // there, and the system does not hand it out again straight away.
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Binding port 0 makes the system pick a free port, read back before the socket is closed
    // without ever listening.
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}
