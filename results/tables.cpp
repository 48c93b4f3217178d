/*
 * Lays out plain-text tables by the columns their text fills in a terminal, and formats memory
 * sizes. display_width decodes UTF-8 and counts the characters in the CJK, Hangul and fullwidth
 * ranges of is_wide as two columns and all others as one. text_table pads each column to its
 * widest cell plus two spaces.
 */
#include "results/tables.h"

#include <algorithm>

#include "report/text.h"

namespace {

bool is_wide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6);
}

// Columns the UTF-8 text takes in a terminal.
size_t display_width(const std::string& text) {
    size_t width = 0;
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The length comes from the lead byte alone and is held to the bytes that remain, so a
        // sequence cut short at the end is never read past it.
        size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        length = std::min(length, text.size() - i);
        char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (size_t k = 1; k < length; ++k) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        width += is_wide(c) ? 2 : 1;
        i += length;
    }
    return width;
}

}  // namespace

std::string text_table(const std::vector<TextRow>& rows, size_t indent) {
    std::vector<size_t> widths;
    for (const TextRow& row : rows) {
        // Rows may differ in length; widths grows to the longest row and covers only the cells
        // each row has.
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], display_width(row[i]));
        }
    }
    std::string out;
    for (const TextRow& row : rows) {
        std::string line(indent, ' ');
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) {
                line.append(widths[i] - display_width(row[i]) + 2, ' ');
            }
        }
        // Trailing padding is cut, and a line of only spaces becomes empty.
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
    }
    return out;
}

// Binary gigabytes with one decimal: 8589934592 bytes give "8.0 GiB".
std::string memory_text(uint64_t bytes) {
    return fixed_text(static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0), 1) + " GiB";
}
