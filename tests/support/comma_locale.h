// A locale with a decimal comma and a point for grouping (de_DE.UTF-8),
// generated with localedef into a temporary directory of its own: a fresh
// system has no such locale installed. Use it through LOCPATH = path() and
// LC_ALL (or setlocale) = name.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

class CommaLocale {
  public:
    static constexpr const char* name = "de_DE.UTF-8";

    CommaLocale() {
        char pattern[] = "/tmp/quickbench-locale-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            failure_ = "no temporary directory";
            return;
        }
        path_ = pattern;
        // localedef is in libc-bin; its sources, /usr/share/i18n, come with the
        // package locales.
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + path_ + "/" + name + "' 2>&1 </dev/null";
        std::string output;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char chunk[256];
            while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) {
                output += chunk;
            }
            pclose(pipe);
        }
        while (!output.empty() && output.back() == '\n') {
            output.pop_back();
        }
        if (!std::filesystem::exists(path_ + "/" + name + "/LC_NUMERIC")) {
            failure_ = "localedef made no " + std::string(name) +
                       " (it needs the package locales)" + (output.empty() ? "" : ": " + output);
        }
    }
    ~CommaLocale() {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool made() const { return failure_.empty(); }
    // Why none was made; empty when it was.
    const std::string& failure() const { return failure_; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::string failure_;
};
