// Writing a report where --report names it: whole or not at all.
#pragma once

#include <string>

// Standard output for "-"; otherwise a file next to `path` under a temporary
// name, renamed to `path` once it is complete, so that an interrupt or a
// full disk leaves the earlier file, or none, never half of one. On failure
// one line on standard error names the path and the cause.
bool write_report_file(const std::string& path, const std::string& text);

// Renames `from` to `to`, replacing an existing `to` in one step.
bool replace_file(const char* from, const char* to);
