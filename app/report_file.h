// Writing a report where --report names it: whole or not at all.
#pragma once

#include <cstdio>
#include <string>

#include "platform/utf8_names.h"

// Standard output for "-"; otherwise a file next to `path` under a temporary
// name, renamed to `path` once it is complete, so that an interrupt or a
// full disk leaves the earlier file, or none, never half of one. On failure
// one line on standard error names the path and the cause.
bool write_report_file(const std::string& path, const std::string& text);

// The system's own calls for a file named in UTF-8, whatever the system's
// code page for names (on Windows the wide calls); each failure leaves errno.
// A rename that replaces an existing `to` in one step, and std::remove;
// std::fopen is fopen_utf8.
bool replace_file(const char* from, const char* to);
void remove_file(const char* path);
