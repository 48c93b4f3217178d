// A fresh directory that a test works in: created and made the current
// directory on construction; left and deleted with all it holds on
// destruction. POSIX links inside are deleted, never followed; the runtime's
// deletion on Windows knows no links, so a test that plants one there takes
// it away itself.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

class TempDirectory {
  public:
    TempDirectory() : previous_(std::filesystem::current_path()) {
        const std::filesystem::path temp = std::filesystem::temp_directory_path();
        std::random_device random;
        // Creating a directory fails when the name is taken: try another.
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::filesystem::path candidate = temp / ("quickbench-" + std::to_string(random()));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) {
                path_ = candidate;
                std::filesystem::current_path(path_);
                return;
            }
        }
        std::abort();  // a test must never fall back to working where it was started
    }
    ~TempDirectory() {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};
