// Plain-text tables for the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/text.h"  // printable, for the strings of documents

using TextRow = std::vector<std::string>;

// Columns padded to their widest cell (wide CJK characters count twice),
// two spaces apart, each row indented by `indent` spaces.
std::string text_table(const std::vector<TextRow>& rows, size_t indent);

// "23.5 GiB"
std::string memory_text(uint64_t bytes);
