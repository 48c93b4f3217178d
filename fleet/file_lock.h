// A lock on a file that only one process at a time can hold, released by
// the system when the process ends however it ends (kill -9 included).
#pragma once

#include <string>

class FileLock {
  public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock on the file at `path` without waiting; false when
    // another process holds it (`held_elsewhere`) or the file cannot be
    // opened, with `error` saying which.
    bool take(const std::string& path, bool& held_elsewhere, std::string& error);

  private:
    int handle_ = -1;
};
