// The scripted server as a program, for the tests that start the real
// programs (the Windows ones under Wine among them):
//
//   scripted_server DIRECTORY REPLY...
//
// It writes its port to DIRECTORY/port once it listens, and each request to
// DIRECTORY/request-N.head and DIRECTORY/request-N.body (N from 1) before
// it answers it; it ends on SIGTERM or SIGINT. REPLY: 201, 200, 503,
// 503+retry-after=2, hangup (scripted_server.h).
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scripted_server.h"

namespace {

std::filesystem::path directory;

void write_file(const std::filesystem::path& path, const std::string& text) {
    // Whole or not there, for a script that waits for it.
    const std::filesystem::path partial = path.string() + ".partial";
    std::ofstream(partial, std::ios::binary) << text;
    std::filesystem::rename(partial, path);
}

void keep(const ReceivedRequest& request, size_t number) {
    const std::string name = "request-" + std::to_string(number);
    write_file(directory / (name + ".body"), request.body);
    write_file(directory / (name + ".head"), request.head);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: scripted_server DIRECTORY REPLY...\n");
        return 2;
    }
    directory = argv[1];
    std::vector<ScriptedReply> script;
    for (int i = 2; i < argc; ++i) {
        ScriptedReply reply;
        if (!parse_reply(argv[i], reply)) {
            std::fprintf(stderr, "scripted_server: no reply %s\n", argv[i]);
            return 2;
        }
        script.push_back(reply);
    }
    // The server's thread must not take the signals: the main thread waits
    // for them.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    ScriptedServer server(script, nullptr, keep);
    write_file(directory / "port", std::to_string(server.port()) + "\n");
    int signal_number = 0;
    sigwait(&ending, &signal_number);
    return 0;
}
