/*
 * The command line of the fleet collector: fleet_program gives fleet_main a log sink and an output
 * buffer, and fleet_main hands the arguments to the function of the verb named first. Each verb
 * reads its own options through read_options, opens a store with open_store, calls into the store
 * or the collector, and says what happened through `say`; what belongs on standard output goes
 * into `out`, written only once the verb returns. serve also starts a stopper thread that waits
 * for a stop signal and shares a `finished` flag with the serving thread. Verbs return 0 when
 * done, 1 when the store or collector fails, 2 for a wrong command line or an unusable store.
 */
#include "fleet/command.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "fleet/intake.h"
#include "fleet/operations.h"
#include "fleet/signals.h"
#include "fleet/store.h"
#include "fleet/tokens.h"
#include "report/facts.h"
#include "results/tables.h"

namespace {

const char* const program = "quickbench-fleet";
const char* const default_listen = "127.0.0.1:8470";
const char* const default_store = "quickbench-fleet.db";

// What read_options gathers from one verb's arguments.
struct Options {
    std::vector<std::string> words;  // what is not an option: the verb's names
    // Each valued option given, at most once, keyed by its spelling with the dashes, as "--store".
    std::map<std::string, std::string> values;
    std::set<std::string> flags;  // those without a value that were given
};

// Reads the options the verb takes: `valued` ones take the next argument,
// `flags` none. False with `error` for anything else.
bool read_options(const std::vector<std::string>& arguments, size_t from, const std::string& verb,
                  const std::vector<std::string>& valued, const std::vector<std::string>& flags,
                  Options& options, std::string& error) {
    // Whether `name` is one of the options the verb accepts.
    const auto among = [](const std::vector<std::string>& list, const std::string& name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    for (size_t i = from; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // An argument shorter than two characters or not starting with '-' is a word, so a lone
        // "-" is a word too; `from` skips the verb itself.
        if (argument.size() < 2 || argument[0] != '-') {
            options.words.push_back(argument);
        } else if (among(valued, argument)) {
            // A repeated valued option is refused rather than the last one winning.
            if (options.values.count(argument) > 0) {
                error = argument + " is given twice";
                return false;
            }
            // The value is simply the next argument, refused only when it is missing or empty;
            // `--store --public-read` takes "--public-read" as the store.
            if (i + 1 == arguments.size() || arguments[i + 1].empty()) {
                error = argument + " needs a value";
                return false;
            }
            // The pre-increment consumes the value so the loop does not read it again as a word or
            // an option.
            options.values[argument] = arguments[++i];
        } else if (among(flags, argument)) {
            // A flag given twice is accepted: the set keeps it once.
            options.flags.insert(argument);
        } else {
            error = "unknown option for " + verb + ": " + argument;
            return false;
        }
    }
    return true;
}

// Since read_options refuses empty values, an empty result with an empty fallback means the option
// was not given.
std::string value_or(const Options& options, const std::string& name, const std::string& fallback) {
    const auto found = options.values.find(name);
    return found == options.values.end() ? fallback : found->second;
}

// ADDR:PORT, with an IPv6 address in brackets: [::1]:8470.
bool read_listen(const std::string& text, std::string& host, int& port, std::string& error) {
    // The last colon splits host from port so the colons of an IPv6 address stay in the host:
    // "[::1]:8470" gives "[::1]" and "8470".
    const size_t colon = text.rfind(':');
    // A colon first means no host, a colon last means no port, so `digits` is never empty below.
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        error = "--listen " + text + " is not ADDR:PORT";
        return false;
    }
    host = text.substr(0, colon);
    const std::string digits = text.substr(colon + 1);
    // Brackets are stripped: "[::1]" becomes "::1"; an unbracketed host with a colon, as
    // "::1:8470", cannot be split and is refused.
    if (host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        error = "--listen " + text + ": write an IPv6 address in brackets, [::1]:8470";
        return false;
    }
    // The length check comes before std::stoi so the conversion cannot overflow; "99999" passes it
    // and is refused by the bound, and "[]:80" by the empty host. Port 0 is accepted.
    if (host.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos || std::stoi(digits) > 65535) {
        error = "--listen " + text + " is not ADDR:PORT with a port of 0 to 65535";
        return false;
    }
    port = std::stoi(digits);
    return true;
}

// 127.0.0.0/8, ::1 and localhost: what only this machine reaches.
bool is_loopback(const std::string& host) {
    // Only these spellings of the IPv6 loopback count; any other form of ::1 is treated as
    // reachable.
    if (host == "localhost" || host == "::1" || host == "0:0:0:0:0:0:0:1") {
        return true;
    }
    // Anything else must be dotted decimal beginning with "127.".
    if (host.rfind("127.", 0) != 0) {
        return false;
    }
    int parts = 0;
    size_t at = 0;
    while (at <= host.size()) {
        // When no dot is left, find gives npos and the part runs to the end; `at` then passes the
        // size and the loop ends.
        const size_t end = std::min(host.find('.', at), host.size());
        const std::string part = host.substr(at, end - at);
        // Parts longer than three digits are refused before std::stoi, so it never sees a large
        // number.
        if (part.empty() || part.size() > 3 ||
            part.find_first_not_of("0123456789") != std::string::npos || std::stoi(part) > 255) {
            return false;
        }
        ++parts;
        at = end + 1;
    }
    return parts == 4;
}

// Only tests that the file opens for reading, not what it holds.
bool readable(const std::string& path) {
    return std::ifstream(path, std::ios::binary).good();
}

// The current time in the text form the store keeps.
std::string now_text() {
    return store_time_text(std::chrono::system_clock::now());
}

// Checks the options in order, listen address, then the TLS rules, then that the TLS files can be
// read, before the store is opened and claimed; only then is the collector bound and served until
// a stop signal.
int serve(const std::vector<std::string>& arguments, const LogSink& say) {
    Options options;
    std::string error;
    if (!read_options(arguments, 1, "serve", {"--listen", "--store", "--tls-cert", "--tls-key"},
                      {"--insecure-http", "--public-read"}, options, error)) {
        say(error);
        return 2;
    }
    // serve takes options only; the first stray word is named in the refusal.
    if (!options.words.empty()) {
        say("serve takes no " + options.words.front() + " (see --help)");
        return 2;
    }
    std::string host;
    int port = 0;
    const std::string listen = value_or(options, "--listen", default_listen);
    if (!read_listen(listen, host, port, error)) {
        say(error);
        return 2;
    }
    const bool insecure_http = options.flags.count("--insecure-http") > 0;
    CollectorSettings settings;
    settings.public_read = options.flags.count("--public-read") > 0;
    settings.tls_cert = value_or(options, "--tls-cert", "");
    settings.tls_key = value_or(options, "--tls-key", "");
    // TLS is asked for when either file is given; the next check then demands both.
    const bool tls = !settings.tls_cert.empty() || !settings.tls_key.empty();
    if (settings.tls_cert.empty() != settings.tls_key.empty()) {
        say("--tls-cert and --tls-key go together");
        return 2;
    }
    if (tls && insecure_http) {
        say("--insecure-http and --tls-cert contradict each other: choose one");
        return 2;
    }
    if (!tls && !insecure_http && !is_loopback(host)) {
        say("--listen " + listen +
            " is reachable from other machines: give --tls-cert and --tls-key, or --insecure-http "
            "to accept that tokens and reports travel unencrypted");
        return 2;
    }
    // The TLS files are tested before the store is opened, so an unreadable one exits 2 without
    // creating a store.
    for (const std::string& file : {settings.tls_cert, settings.tls_key}) {
        if (!file.empty() && !readable(file)) {
            say(file + ": cannot read it");
            return 2;
        }
    }
    const std::string store_text = value_or(options, "--store", default_store);
    // serve creates the store when it is missing.
    std::unique_ptr<Store> store = open_store(store_text, StoreOpening::create, error);
    if (!store) {
        say(error);
        return 2;
    }
    // A store that opens but cannot be claimed exits 1, not 2.
    if (!store->claim_for_serving(error)) {
        say(error);
        return 1;
    }

    // Before the first thread: each one after inherits the signals held.
    hold_stop_signals();
    ignore_broken_connections();
    Collector collector(*store, settings, say);
    if (!collector.bind(host, port, error)) {
        say(error);
        // A bind error whose text begins with "cannot use --tls-cert" counts as unusable TLS
        // files, exit 2; every other bind failure is 1.
        return tls && error.rfind("cannot use --tls-cert", 0) == 0 ? 2 : 1;
    }
    // An IPv6 host is shown in brackets again: "::1" becomes "[::1]".
    const std::string shown_host = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (insecure_http && !is_loopback(host)) {
        say("--insecure-http: tokens and reports travel unencrypted to " + shown_host);
    }
    // Shows collector.port() rather than the parsed port, which is 0 when any free port was asked
    // for.
    say(std::string("listening on ") + (tls ? "https://" : "http://") + shown_host + ":" +
        std::to_string(collector.port()) + ", store " + store->name());

    // Set by the serving thread once serve returns; read by the stopper both while waiting for a
    // signal and during the grace period.
    std::atomic<bool> finished{false};
    std::thread stopper([&] {
        // When this returns false the stopper leaves without stopping the collector.
        if (!wait_for_stop_signal(finished)) {
            return;
        }
        say("stopping: no new connections; finishing the requests under way");
        // After stop, polls every 50 ms for serve to return, up to stop_grace_seconds.
        collector.stop();
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(stop_grace_seconds);
        while (!finished && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!finished) {
            // What was committed is whole in the store; what was not was
            // never acknowledged, and its clients send it again.
            say("requests still under way after " + std::to_string(stop_grace_seconds) +
                " seconds: stopped without them");
            // std::_Exit ends the process at once with code 0, running no destructors, atexit
            // handlers or the join below.
            std::_Exit(0);
        }
    });
    collector.serve();
    // Set before the join so a stopper still waiting for a signal, or inside its grace period, can
    // see the serve has ended.
    finished = true;
    stopper.join();
    const CommitTotals totals = collector.totals();
    say("stopped: " + std::to_string(totals.uploads) + " uploads in " +
        std::to_string(totals.transactions) + " transactions");
    return 0;
}

// arguments[0] is "token", arguments[1] the subverb, and the options start at index 2.
int token_verb(const std::vector<std::string>& arguments, std::string& out, const LogSink& say) {
    if (arguments.size() < 2) {
        say("token needs add, list or revoke (see --help)");
        return 2;
    }
    const std::string& verb = arguments[1];
    if (verb != "add" && verb != "list" && verb != "revoke") {
        say("unknown token verb: " + verb + " (add, list, revoke; see --help)");
        return 2;
    }
    Options options;
    std::string error;
    // Only add accepts --scope; given to list or revoke it is an unknown option.
    std::vector<std::string> valued = {"--store"};
    if (verb == "add") {
        valued.push_back("--scope");
    }
    if (!read_options(arguments, 2, "token " + verb, valued, {}, options, error)) {
        say(error);
        return 2;
    }
    // list takes no name; add and revoke take exactly one, and the refusal counts the words when
    // there are several.
    const size_t names = verb == "list" ? 0 : 1;
    if (options.words.size() != names) {
        say(names == 0
                ? "token list takes no name"
                : "token " + verb + " needs one NAME" +
                      (options.words.empty() ? ""
                                             : ", not " + std::to_string(options.words.size())));
        return 2;
    }
    const std::string name = names == 1 ? options.words.front() : std::string();
    if (names == 1 && !is_valid_token_name(name)) {
        say("token name " + name + ": 1 to 64 letters, digits, '.', '_' or '-'");
        return 2;
    }
    // The default is never used: only add reads a scope, and it requires --scope.
    Scope scope = Scope::upload;
    if (verb == "add") {
        const std::string scope_text = value_or(options, "--scope", "");
        if (scope_text.empty()) {
            say("token add needs --scope upload, read or admin");
            return 2;
        }
        if (!scope_from_name(scope_text, scope)) {
            say("--scope " + scope_text + ": upload, read or admin");
            return 2;
        }
    }
    const std::string store_text = value_or(options, "--store", default_store);
    // add creates the store; list and revoke need one already there.
    std::unique_ptr<Store> store = open_store(
        store_text, verb == "add" ? StoreOpening::create : StoreOpening::existing, error);
    if (!store) {
        say(error);
        return 2;
    }
    StoreError failure;
    if (verb == "add") {
        TokenEntry entry;
        entry.name = name;
        entry.scope = scope;
        // make_token gives an empty string when the system's random generator fails.
        const std::string token = make_token();
        if (token.empty()) {
            say("the system's random generator failed: no token made");
            return 1;
        }
        // The store gets only the digest; the token itself reaches `out` once and cannot be shown
        // again.
        entry.digest = token_digest(token);
        entry.created = now_text();
        // Set when the name is already in use, revoked tokens included; the store is left as it
        // was.
        bool taken = false;
        if (!store->add_token(entry, taken, failure)) {
            say(store->name() + ": " + failure.line);
            return 1;
        }
        if (taken) {
            say("a token named " + name + " is in " + store->name() +
                " already (revoked ones keep their names): choose another name");
            return 1;
        }
        // The token goes to standard output and the messages to the log, so the token alone can be
        // captured.
        out += token + "\n";
        say("token " + name + " made with the scope " + scope_name(scope) +
            ": it is shown this once, the store keeps only its digest");
        return 0;
    }
    if (verb == "revoke") {
        bool found = false;
        if (!store->revoke_token(name, now_text(), found, failure)) {
            say(store->name() + ": " + failure.line);
            return 1;
        }
        if (!found) {
            say("no token named " + name + " that holds in " + store->name());
            return 1;
        }
        say("token " + name + " revoked: the next request with it is refused");
        return 0;
    }
    std::vector<TokenEntry> entries;
    if (!store->tokens(entries, failure)) {
        say(store->name() + ": " + failure.line);
        return 1;
    }
    if (entries.empty()) {
        out += "no tokens in " + store->name() + "\n";
        return 0;
    }
    // A header row, then one row per token, "-" in REVOKED for one that still holds.
    std::vector<TextRow> rows = {{"NAME", "SCOPE", "CREATED", "REVOKED"}};
    for (const TokenEntry& entry : entries) {
        rows.push_back({entry.name, scope_name(entry.scope), entry.created,
                        entry.revoked.empty() ? "-" : entry.revoked});
    }
    out += text_table(rows, 0);
    return 0;
}

// Reads a verb's options and refuses words beside them; false with its line
// said.
bool verb_options(const std::vector<std::string>& arguments, const std::string& verb,
                  const std::vector<std::string>& valued, const std::vector<std::string>& flags,
                  Options& options, const LogSink& say) {
    // Options start at index 1, just after the verb.
    std::string error;
    if (!read_options(arguments, 1, verb, valued, flags, options, error)) {
        say(error);
        return false;
    }
    if (!options.words.empty()) {
        say(verb + " takes no " + options.words.front() + " (see --help)");
        return false;
    }
    return true;
}

// The store that --store names, which must be there; null once its line is
// said.
std::unique_ptr<Store> existing_store(const Options& options, const LogSink& say) {
    // Opens with StoreOpening::existing, so a missing store is an error and is never created.
    std::string error;
    std::unique_ptr<Store> store =
        open_store(value_or(options, "--store", default_store), StoreOpening::existing, error);
    if (!store) {
        say(error);
    }
    return store;
}

int copy_verb(const std::vector<std::string>& arguments, const LogSink& say) {
    Options options;
    if (!verb_options(arguments, "copy", {"--from", "--to"}, {}, options, say)) {
        return 2;
    }
    const std::string from_text = value_or(options, "--from", "");
    const std::string to_text = value_or(options, "--to", "");
    if (from_text.empty() || to_text.empty()) {
        say("copy needs --from STORE and --to STORE");
        return 2;
    }
    std::string error;
    std::unique_ptr<Store> from = open_store(from_text, StoreOpening::existing, error);
    // The destination is opened, and created if absent, only when the source opened; otherwise
    // `error` still holds the source's failure, so one test covers both.
    std::unique_ptr<Store> to = from ? open_store(to_text, StoreOpening::create, error) : nullptr;
    if (!to) {
        say(error);
        return 2;
    }
    if (!copy_store(*from, *to, say, error)) {
        say(error);
        return 1;
    }
    return 0;
}

// A day, 2026-12-01, as the store time of its start in UTC.
bool read_day(const std::string& text, std::string& time) {
    // `time` is set to midnight UTC even when the day is refused.
    std::chrono::system_clock::time_point parsed;
    time = text + "T00:00:00.000Z";
    // The length of 10 refuses unpadded forms such as "2026-1-5", and the round trip refuses any
    // text that read_store_time accepts but store_time_text would write differently.
    return text.size() == 10 && read_store_time(time, parsed) && store_time_text(parsed) == time;
}

int prune_verb(const std::vector<std::string>& arguments, const LogSink& say) {
    Options options;
    if (!verb_options(arguments, "prune", {"--before", "--store"}, {"--keep-latest"}, options,
                      say)) {
        return 2;
    }
    const std::string day = value_or(options, "--before", "");
    std::string before;
    if (day.empty()) {
        say("prune needs --before DATE, as 2026-12-01");
        return 2;
    }
    if (!read_day(day, before)) {
        say("--before " + day + " is not a date as 2026-12-01");
        return 2;
    }
    std::unique_ptr<Store> store = existing_store(options, say);
    if (!store) {
        return 2;
    }
    std::string error;
    const bool keep_latest = options.flags.count("--keep-latest") > 0;
    PruneTotals totals;
    // The totals are said even when pruning fails, since what it removed before failing stays
    // removed.
    const bool pruned = prune_store(*store, before, keep_latest, totals, error);
    say("removed " + std::to_string(totals.reports) + " reports (" + std::to_string(totals.runs) +
        " runs) received before " + day + " UTC" +
        (keep_latest ? ", each machine's latest kept" : "") + "; " +
        std::to_string(totals.machines) + " machines had none left");
    if (!pruned) {
        say(error + " (what was removed before stays removed; prune again to go on)");
        return 1;
    }
    return 0;
}

int check_verb(const std::vector<std::string>& arguments, std::string& out, const LogSink& say) {
    Options options;
    if (!verb_options(arguments, "check", {"--store"}, {}, options, say)) {
        return 2;
    }
    std::unique_ptr<Store> store = existing_store(options, say);
    if (!store) {
        return 2;
    }
    std::string error;
    int64_t reports = 0;
    int64_t faults = 0;
    // Each fault line goes to `out` through printable; `faults` counts them, and any fault makes
    // the exit code 1.
    if (!check_store(
            *store, [&](const std::string& line) { out += printable(line) + "\n"; }, reports,
            faults, error)) {
        say(error);
        return 1;
    }
    say("checked " + std::to_string(reports) + " documents of " + store->name() + ": " +
        (faults == 0 ? std::string("all agree with their digests and figures")
                     : std::to_string(faults) + " faults"));
    return faults == 0 ? 0 : 1;
}

}  // namespace

// The text --help prints: the verbs, the store forms and the exit codes.
std::string fleet_usage() {
    return R"(Usage: quickbench-fleet VERB ...
Collects the reports and series that quickbench and quickbench-results upload
from the PCs of a fleet, and keeps them in a store.

  serve [--listen ADDR:PORT] [--store STORE] [--tls-cert FILE --tls-key FILE]
        [--insecure-http] [--public-read]
      serves uploads at POST /api/v1/reports, the fleet's pages at / (a read
      token as the password), the read API under /api/v1/ and the health
      check at GET /healthz until SIGTERM or Ctrl+C. --listen defaults to
      127.0.0.1:8470 (port 0: any free port); an address other machines reach
      needs TLS or --insecure-http. --public-read: the pages and the read API
      need no token.
  token add NAME --scope upload|read|admin [--store STORE]
      makes a token and prints it once; the store keeps only its digest
  token list [--store STORE]
  token revoke NAME [--store STORE]
      the next request with it is refused
  copy --from STORE --to STORE
      copies a whole store, tokens included, into an empty one (SQLite to
      PostgreSQL or back), then counts its rows and checks every document's
      digest there
  prune --before DATE [--keep-latest] [--store STORE]
      removes the reports received before DATE (2026-12-01, UTC), each
      machine's latest kept with --keep-latest, a few hundred at a time
      while collectors serve
  check [--store STORE]
      reads every document back against its digest and its figures; one
      line per fault on standard output
  --help, --version

STORE is a file (SQLite), or a database as a libpq URI:
postgresql://USER@HOST/DATABASE (postgres:// too). --store defaults to
quickbench-fleet.db in the current directory; serve and token add make the
store when it is not there. One serve at a time per SQLite file, any number
on one PostgreSQL database; the other verbs work while collectors serve.

Exit codes: 0 done (serve: stopped by SIGTERM or Ctrl+C), 1 the collector or
the store failed (check: a fault found), 2 a wrong command line or a store or
TLS files it cannot use.
)";
}

// --help and --version work only as the sole argument; "--help serve" reaches the unknown-verb
// line.
int fleet_main(const std::vector<std::string>& arguments, std::string& out, const LogSink& say) {
    if (arguments.empty()) {
        say("no verb: serve, token, copy, prune or check (see --help)");
        return 2;
    }
    const std::string& verb = arguments.front();
    if (arguments.size() == 1 && verb == "--help") {
        out += fleet_usage();
        return 0;
    }
    if (arguments.size() == 1 && verb == "--version") {
        out += std::string(program) + " " + program_version() + "\n";
        return 0;
    }
    if (verb == "serve") {
        return serve(arguments, say);
    }
    if (verb == "token") {
        return token_verb(arguments, out, say);
    }
    if (verb == "copy") {
        return copy_verb(arguments, say);
    }
    if (verb == "prune") {
        return prune_verb(arguments, say);
    }
    if (verb == "check") {
        return check_verb(arguments, out, say);
    }
    say("unknown verb: " + verb + " (serve, token, copy, prune, check; see --help)");
    return 2;
}

int fleet_program(const std::vector<std::string>& arguments) {
    // The mutex keeps log lines whole when the stopper thread and the serving thread say something
    // at once.
    std::mutex writing;
    const LogSink say = [&writing](const std::string& line) {
        const std::string text = std::string(program) + ": " + printable(line) + "\n";
        std::lock_guard lock(writing);
        std::fwrite(text.data(), 1, text.size(), stderr);
    };
    std::string out;
    const int code = fleet_main(arguments, out, say);
    std::fwrite(out.data(), 1, out.size(), stdout);
    // A failed flush of standard output turns a success into 1; a verb's own failure code is kept.
    return std::fflush(stdout) == 0 || code != 0 ? code : 1;
}
