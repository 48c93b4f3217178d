/*
 * Writes a report to standard output, or to a named file by way of a .partial file moved into
 * place, and reports any failure on standard error.
 */
#include "app/report_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool write_report_file(const std::string& path, const std::string& text) {
    bool written = false;
    if (path == "-") {
        written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                  std::fflush(stdout) == 0;
    } else {
        // The same directory, so that the rename stays within one file system.
        const std::string partial = path + ".partial";
        if (std::FILE* file = fopen_utf8(partial.c_str(), "wb"); file != nullptr) {
            written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
            // The file is closed even after a short write, and a failed close counts as a failure
            // too.
            written = std::fclose(file) == 0 && written;
            written = written && replace_file(partial.c_str(), path.c_str());
            if (!written) {
                // errno is kept across the clean-up so the message names the write's cause, not
                // the removal's.
                const int cause = errno;
                remove_file(partial.c_str());
                errno = cause;
            }
        }
    }
    if (!written) {
        std::fprintf(stderr, "quickbench: cannot write the report to %s: %s\n", path.c_str(),
                     std::strerror(errno));
    }
    return written;
}
