#include "fleet/server.h"

#include <httplib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "fleet/api.h"
#include "fleet/intake.h"
#include "fleet/pages.h"
#include "report/identity.h"
#include "results/tables.h"

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

// Connections held open by keep-alive clients each keep a thread; the
// benchmark's 32 clients and a fleet's stragglers fit with room to spare.
constexpr size_t server_threads = 64;
constexpr int keep_alive_seconds = 5;
constexpr size_t keep_alive_requests = 1000;
// How long a client is told to wait before it sends again.
constexpr int retry_after_seconds = 5;

const char* const upload_path = "/api/v1/reports";

// What the log line of the request under way will say beyond its status:
// the library serves a connection's requests on one thread, from the
// pre-routing handler to the logger.
struct RequestNote {
    Clock::time_point start;
    bool started = false;
    std::string token_name;
    std::string reason;
    bool answered = false;  // by a handler of ours, not by the library
};
thread_local RequestNote note;

// The request's note starts with the first handler that sees it: the
// pre-routing one, or before it the one that answers 100 Continue.
void begin_note() {
    if (!note.started) {
        note.start = Clock::now();
        note.started = true;
    }
}

std::string json_text(const Json& body) {
    // Paths and ids come from the client: bytes that are not UTF-8 are
    // replaced rather than refused.
    return body.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// What some refusals carry beside their line: how to authenticate (a page
// asks the browser for a user name and password, the token), when to try
// again.
void add_status_headers(httplib::Response& response, int status, bool page = false) {
    if (status == 401) {
        response.set_header(
            "WWW-Authenticate",
            page ? "Basic realm=\"quickbench-fleet\", charset=\"UTF-8\"" : "Bearer");
    } else if (status == 503) {
        response.set_header("Retry-After", std::to_string(retry_after_seconds));
    }
}

void answer_json(httplib::Response& response, int status, const Json& body) {
    note.answered = true;
    add_status_headers(response, status);
    response.status = status;
    response.set_content(json_text(body), "application/json");
}

void refuse(httplib::Response& response, int status, const std::string& line) {
    note.reason = line;
    answer_json(response, status, Json{{"error", line}});
}

// Refuses a request whose body was not read, or not whole, and ends its
// connection once the answer is out: the unread rest would otherwise be
// taken for the next request. The library ends a connection whose answer's
// content cannot all be given, so the content is handed over whole and then
// declared failed. Once the server is stopping, the library ends every
// connection after its answer and gives no content from a provider: the
// answer is a plain one then.
void refuse_unread(httplib::Response& response, int status, const std::string& line,
                   bool stopping) {
    if (stopping) {
        refuse(response, status, line);
        return;
    }
    note.answered = true;
    note.reason = line;
    add_status_headers(response, status);
    response.status = status;
    response.set_header("Connection", "close");
    auto text = std::make_shared<const std::string>(json_text(Json{{"error", line}}));
    response.set_content_provider(text->size(), "application/json",
                                  [text](size_t offset, size_t length, httplib::DataSink& sink) {
                                      sink.write(text->data() + offset, length);
                                      return false;
                                  });
}

bool carries_body(const httplib::Request& request) {
    return request.has_header("Transfer-Encoding") ||
           (request.has_header("Content-Length") &&
            request.get_header_value("Content-Length") != "0");
}

// The media type without its parameters, in lowercase.
std::string media_type(const std::string& content_type) {
    std::string type = content_type.substr(0, content_type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) {
        type.pop_back();
    }
    return ascii_lowercase(type);
}

// A Content-Length of digits only, at most 19 of them.
bool read_length(const std::string& text, uint64_t& length) {
    if (text.empty() || text.size() > 19 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    length = std::stoull(text);
    return true;
}

// What a reader's handler answered, as it is.
void send(httplib::Response& response, const Answer& answer, bool page) {
    note.answered = true;
    note.reason = answer.reason;
    add_status_headers(response, answer.status, page);
    response.status = answer.status;
    response.set_content(answer.body, answer.content_type.c_str());
}

// The request's parameters, decoded, as the pages and the API read them.
Parameters parameters_of(const httplib::Request& request) {
    return Parameters(request.params.begin(), request.params.end());
}

std::string status_line(int status) {
    switch (status) {
        case 400:
            return "not an HTTP request this collector reads";
        case 404:
            return "nothing here: the fleet's pages start at /, its API at /api/v1/machines, and "
                   "uploads go to POST /api/v1/reports";
        case 405:
            return "that method is not served here";
        case 413:
            return "the request is too large";
        case 414:
            return "the request's address is too long";
        default:
            return "HTTP " + std::to_string(status);
    }
}

}  // namespace

Collector::Collector(Store& store, const CollectorSettings& settings, LogSink log)
    : store_(store),
      settings_(settings),
      log_(std::move(log)),
      http_(settings.tls_cert.empty() ? std::make_unique<httplib::Server>()
                                      : std::make_unique<httplib::SSLServer>(
                                            settings.tls_cert.c_str(), settings.tls_key.c_str())),
      commits_(store) {
    add_routes();
}

Collector::~Collector() = default;

bool Collector::bind(const std::string& host, int port, std::string& error) {
    if (!http_->is_valid()) {
        error = "cannot use --tls-cert " + settings_.tls_cert + " with --tls-key " +
                settings_.tls_key + ": not a certificate and its private key in PEM";
        return false;
    }
    errno = 0;
    const int bound =
        port == 0 ? http_->bind_to_any_port(host) : (http_->bind_to_port(host, port) ? port : -1);
    if (bound < 0) {
        const int failure = errno;
        error = "cannot listen on " + host + ":" + std::to_string(port) +
                (failure != 0 ? std::string(": ") + std::strerror(failure) : std::string());
        return false;
    }
    port_ = bound;
    return true;
}

void Collector::serve() {
    http_->listen_after_bind();
    served_ = true;
    commits_.stop();
}

void Collector::stop() {
    if (stopping_.exchange(true)) {
        return;
    }
    // A stop asked for before the server runs waits until it does: the
    // library's stop does nothing before, and must be called only once.
    while (!http_->is_running() && !served_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!served_) {
        http_->stop();
    }
}

void Collector::add_answer_only_route(const std::string& path) {
    answer_only_path_ = path;
    http_->Post(path, [](const httplib::Request&, httplib::Response& response) {
        answer_json(response, 201, Json{{"id", "-"}, {"machine", "-"}, {"new", true}});
    });
}

bool Collector::takes_body(const std::string& method, const std::string& path) const {
    return method == "POST" && !answer_only_path_.empty() && path == answer_only_path_;
}

void Collector::add_routes() {
    httplib::Server& http = *http_;
    http.new_task_queue = [] { return new httplib::ThreadPool(server_threads); };
    http.set_keep_alive_timeout(keep_alive_seconds);
    http.set_keep_alive_max_count(keep_alive_requests);
    // A body that stalls is answered once the deadline has passed; one that
    // trickles is caught by the deadline in the upload's own reading.
    http.set_read_timeout(body_deadline_seconds);
    http.set_tcp_nodelay(true);
    // Any body the routes below do not read themselves is refused unread.
    http.set_payload_max_length(max_upload_bytes);
    // Pages run no script and load nothing: whatever a document's text
    // would smuggle into one is inert.
    http.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                              {"Content-Security-Policy",
                               "default-src 'none'; style-src 'unsafe-inline'; img-src data:"}});

    // 0 when the request's token may do what `needed` allows; else the
    // status that refuses it, with `line`.
    const auto token_check = [this](const httplib::Request& request, Scope needed,
                                    std::string& line) {
        const std::string token = presented_token(request.get_header_value("Authorization"));
        std::vector<TokenEntry> entries;
        StoreError failure;
        if (!token.empty() && !store_.tokens(entries, failure)) {
            line = failure.line;
            return 503;
        }
        const TokenEntry* entry =
            token.empty() ? nullptr : match_token(entries, token_digest(token));
        if (entry == nullptr) {
            // One answer for a missing, unknown or revoked token: it tells
            // a prober nothing about which tokens exist.
            line =
                "no valid token: send Authorization: Bearer TOKEN with a token of this collector";
            return 401;
        }
        note.token_name = entry->name;
        if (!scope_allows(entry->scope, needed)) {
            line = std::string("token ") + entry->name + " has the scope " +
                   scope_name(entry->scope) + ", and this needs " + scope_name(needed);
            return 403;
        }
        return 0;
    };

    // Everything about an upload that its headers tell, so that a refused
    // one is answered before its body is read, or sent at all where the
    // client waits for 100 Continue: 0, or the status with `line`.
    const auto upload_check = [token_check](const httplib::Request& request, std::string& line) {
        uint64_t length = 0;
        if (const int status = token_check(request, Scope::upload, line); status != 0) {
            return status;
        }
        if (request.has_header("Transfer-Encoding")) {
            line = "send the document with a Content-Length, not in chunks";
            return 411;
        }
        if (!request.has_header("Content-Length")) {
            line = "send the document with a Content-Length";
            return 411;
        }
        if (!read_length(request.get_header_value("Content-Length"), length)) {
            line = "the Content-Length is not a number";
            return 400;
        }
        if (length > max_upload_bytes) {
            line = "the document has " + std::to_string(length) + " bytes, more than the " +
                   std::to_string(max_upload_bytes / (1024 * 1024)) + " MiB a document may have";
            return 413;
        }
        if (media_type(request.get_header_value("Content-Type")) != "application/json") {
            line = "send the document as Content-Type: application/json";
            return 415;
        }
        if (request.has_header("Content-Encoding") &&
            ascii_lowercase(request.get_header_value("Content-Encoding")) != "identity") {
            line = "send the document as it is, not compressed";
            return 415;
        }
        return 0;
    };

    http.set_pre_routing_handler(
        [this, upload_check](const httplib::Request& request, httplib::Response& response) {
            begin_note();
            std::string line;
            int status = 0;
            if (request.path == upload_path && request.method == "POST") {
                status = upload_check(request, line);
            } else if (carries_body(request) && !takes_body(request.method, request.path)) {
                status = 400;
                line = request.method + " " + request.path + " takes no body";
            }
            if (status == 0) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            if (carries_body(request)) {
                refuse_unread(response, status, line, stopping_);
            } else {
                refuse(response, status, line);
            }
            return httplib::Server::HandlerResponse::Handled;
        });

    // The client has sent only the headers yet: a refusal spares it the body.
    http.set_expect_100_continue_handler(
        [this, upload_check](const httplib::Request& request, httplib::Response& response) {
            begin_note();
            std::string line;
            const int status = request.path == upload_path && request.method == "POST"
                                   ? upload_check(request, line)
                                   : 0;
            if (status == 0) {
                return 100;
            }
            refuse_unread(response, status, line, stopping_);
            return status;
        });

    http.Post(upload_path, [this](const httplib::Request& request, httplib::Response& response,
                                  const httplib::ContentReader& read) {
        const Clock::time_point deadline = note.start + std::chrono::seconds(body_deadline_seconds);
        uint64_t length = 0;
        read_length(request.get_header_value("Content-Length"), length);
        std::string body;
        body.reserve(length);
        const bool whole = read([&](const char* data, size_t size) {
            if (stopping_ || body.size() + size > max_upload_bytes) {
                return false;
            }
            body.append(data, size);
            return Clock::now() <= deadline;
        });
        if (!whole || body.size() != length) {
            if (stopping_) {
                refuse_unread(response, 503,
                              "the collector is stopping: send the document again later", true);
            } else {
                refuse_unread(response, 408,
                              "the document did not arrive whole within " +
                                  std::to_string(body_deadline_seconds) + " seconds",
                              stopping_);
            }
            return;
        }

        Intake intake;
        std::string error;
        const int status = take_in(std::move(body), std::chrono::system_clock::now(),
                                   note.token_name, intake, error);
        if (status != 0) {
            refuse(response, status, error);
            return;
        }
        const CommitResult result = commits_.submit(intake);
        if (!result.written) {
            switch (result.error.fault) {
                case StoreFault::full:
                    refuse(response, 507,
                           "the collector's disk is full: the document was not stored");
                    break;
                case StoreFault::unavailable:
                    refuse(response, 503, "the store is unavailable: the document was not stored");
                    break;
                case StoreFault::none:
                case StoreFault::failed:
                    refuse(response, 500, "the store failed: the document was not stored");
                    break;
            }
            // The client hears the plain line; the log has the store's own.
            note.reason = result.error.line;
            return;
        }
        if (result.outcome == WriteOutcome::conflict) {
            refuse(response, 409,
                   "the id " + intake.id + " is already taken by a document with other content");
            return;
        }
        const bool fresh = result.outcome == WriteOutcome::stored;
        answer_json(response, fresh ? 201 : 200,
                    Json{{"id", intake.id}, {"machine", intake.machine.key}, {"new", fresh}});
    });

    // 0 when the request may read; else the status, with `line`.
    const auto read_check = [this, token_check](const httplib::Request& request,
                                                std::string& line) {
        return settings_.public_read ? 0 : token_check(request, Scope::read, line);
    };
    // A reader's handler behind the read check: a page answers a refusal as
    // a page, the API as JSON.
    using Reading = std::function<Answer(const httplib::Request&)>;
    const auto reading = [read_check](bool page, Reading handler) {
        return [read_check, page, handler](const httplib::Request& request,
                                           httplib::Response& response) {
            std::string line;
            if (const int status = read_check(request, line); status != 0) {
                if (status == 503) {
                    // The tokens could not be read: the store's own line is
                    // for the log, not for a reader.
                    const StoreError failure{StoreFault::unavailable, line};
                    send(response, page ? page_store_refusal(failure) : store_refusal(failure),
                         page);
                    return;
                }
                if (page && status == 401) {
                    line =
                        "the fleet's pages need a read token: give it as the password, with "
                        "any user name";
                }
                send(response, page ? page_refusal(status, line) : json_refusal(status, line),
                     page);
                return;
            }
            send(response, handler(request), page);
        };
    };
    const auto now = [] { return store_time_text(std::chrono::system_clock::now()); };

    http.Get("/", reading(true, [this, now](const httplib::Request& request) {
                 return fleet_page(store_, parameters_of(request), now());
             }));
    http.Get(R"(/machines/([^/]{1,100}))",
             reading(true, [this, now](const httplib::Request& request) {
                 return machine_page(store_, ascii_lowercase(request.matches[1].str()),
                                     parameters_of(request), now());
             }));
    http.Get("/compare", reading(true, [this](const httplib::Request& request) {
                 return compare_page(store_, parameters_of(request));
             }));
    http.Get("/api/v1/machines", reading(false, [this](const httplib::Request& request) {
                 return api_machines(store_, parameters_of(request));
             }));
    http.Get(R"(/api/v1/machines/([^/]{1,100}))",
             reading(false, [this](const httplib::Request& request) {
                 return api_machine(store_, ascii_lowercase(request.matches[1].str()),
                                    parameters_of(request));
             }));
    http.Get(R"(/api/v1/machines/([^/]{1,100})/reports)",
             reading(false, [this](const httplib::Request& request) {
                 return api_machine_reports(store_, ascii_lowercase(request.matches[1].str()),
                                            parameters_of(request));
             }));

    // The export goes out a batch at a time as the client takes it: a
    // failure of the store halfway ends the connection without the last
    // chunk, so that the client sees it incomplete.
    http.Get("/api/v1/export.csv", [this, read_check](const httplib::Request& request,
                                                      httplib::Response& response) {
        std::string line;
        if (const int status = read_check(request, line); status != 0) {
            refuse(response, status, line);
            return;
        }
        ExportQuery query;
        if (!read_export_query(parameters_of(request), query, line)) {
            refuse(response, 400, line);
            return;
        }
        if (!query.machine_key.empty()) {
            std::optional<MachineRecord> machine;
            StoreError failure;
            if (!store_.machine(query.machine_key, machine, failure)) {
                send(response, store_refusal(failure), false);
                return;
            }
            if (!machine) {
                refuse(response, 404, "no machine with the key " + query.machine_key);
                return;
            }
        }
        note.answered = true;
        response.set_header("Content-Disposition", "attachment; filename=\"quickbench-fleet.csv\"");
        auto exporter = std::make_shared<CsvExport>(store_, query);
        response.set_chunked_content_provider(
            "text/csv; charset=utf-8", [exporter](size_t, httplib::DataSink& sink) {
                std::string part;
                StoreError failure;
                if (!exporter->next(part, failure)) {
                    note.reason = "the export stopped: " + failure.line;
                    return false;
                }
                if (!part.empty() && !sink.write(part.data(), part.size())) {
                    return false;
                }
                if (exporter->done()) {
                    sink.done();
                }
                return true;
            });
    });

    http.Get(R"(/api/v1/reports/([0-9A-Za-z-]{1,64}))",
             [this, read_check](const httplib::Request& request, httplib::Response& response) {
                 std::string line;
                 if (const int status = read_check(request, line); status != 0) {
                     refuse(response, status, line);
                     return;
                 }
                 const std::string id = ascii_lowercase(request.matches[1].str());
                 std::optional<StoredReport> found;
                 StoreError failure;
                 if (!store_.report(id, found, failure)) {
                     refuse(response, 503, failure.line);
                 } else if (!found) {
                     refuse(response, 404, "no document with the id " + id);
                 } else {
                     response.status = 200;
                     response.set_content(found->document, "application/json");
                 }
             });

    http.Get("/healthz", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("ok\n", "text/plain");
    });

    http.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (!note.answered) {
            refuse(response, response.status, status_line(response.status));
        }
    });

    http.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr failure) {
            std::string what = "unknown";
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& caught) {
                what = caught.what();
            } catch (...) {
            }
            refuse(response, 500, "the collector failed on this request");
            note.reason = "failed on this request: " + what;
        });

    http.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
        const double ms =
            note.started
                ? std::chrono::duration<double, std::milli>(Clock::now() - note.start).count()
                : 0.0;
        char elapsed[32];
        std::snprintf(elapsed, sizeof elapsed, "%.1f ms", ms);
        std::string line = (request.method.empty() ? "-" : request.method) + " " +
                           (request.path.empty() ? "-" : request.path) + " " +
                           std::to_string(response.status) + " " + elapsed + " " +
                           (note.token_name.empty() ? "-" : note.token_name);
        if (!note.reason.empty()) {
            line += ": " + note.reason;
        }
        log_(printable(line));
        note = RequestNote{};
    });
}
