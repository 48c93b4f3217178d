// Plain-text tables for the terminal, and strings from untrusted documents
// made safe to print.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using TextRow = std::vector<std::string>;

// Columns padded to their widest cell (wide CJK characters count twice),
// two spaces apart, each row indented by `indent` spaces.
std::string text_table(const std::vector<TextRow>& rows, size_t indent);

// The string with control characters (C0, DEL and C1) replaced by '?', so
// that a document cannot steer the terminal.
std::string printable(const std::string& text);

// "23.5 GiB"
std::string memory_text(uint64_t bytes);
