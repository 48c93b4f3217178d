/*
 * Checks and builds the keys that reports carry: run and series ids, machine and hardware digests
 * and the user's label. Labels are checked one code point at a time by a local UTF-8 decoder and a
 * filter for characters that break a line or reorder text. UUIDs and digests are checked by
 * fixed-width scans. Ids come from random_bytes and digests from sha256, both provided by the
 * system-specific files. machine_id_of normalises a raw system identifier before hashing it, so
 * the same identifier gives the same digest on every system.
 */
#include "report/identity.h"

#include <algorithm>

namespace {

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Decodes the UTF-8 character at `at`, advancing past it; false on an
// invalid or overlong sequence or a surrogate.
bool next_code_point(std::string_view text, size_t& at, char32_t& code_point) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        code_point = lead;
        ++at;
        return true;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        least = 0x80;
        code_point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        least = 0x800;
        code_point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        least = 0x10000;
        code_point = lead & 0x07;
    } else {
        // Leads 0x80 to 0xBF (stray continuation bytes) and 0xF8 and above end here. Leads 0xF5 to
        // 0xF7 get through but decode past 0x10FFFF and fail at the end.
        return false;
    }
    if (text.size() - at < length) {
        return false;
    }
    for (size_t i = 1; i < length; ++i) {
        const unsigned char continuation = static_cast<unsigned char>(text[at + i]);
        if ((continuation & 0xC0) != 0x80) {
            return false;
        }
        code_point = (code_point << 6) | (continuation & 0x3F);
    }
    at += length;
    const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
    // Example: E2 82 AC decodes through 0x2, 0x82 and 0x20AC, which is at least 0x800, so it
    // passes. C0 80 decodes to 0, below 0x80, so it fails as overlong.
    return code_point >= least && code_point <= 0x10FFFF && !surrogate;
}

bool shown_as_written(char32_t c) {
    // C0 controls, DEL and C1. Line breaks and tabs are among them, so together with the
    // separators a label stays on one line.
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    const bool separator = c == 0x2028 || c == 0x2029;
    const bool bidi_control = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
                              c == 0x200E || c == 0x200F || c == 0x061C;
    return !control && !separator && !bidi_control;
}

}  // namespace

bool is_valid_label(std::string_view text) {
    size_t characters = 0;
    for (size_t at = 0; at < text.size();) {
        char32_t c = 0;
        if (!next_code_point(text, at, c) || !shown_as_written(c)) {
            return false;
        }
        ++characters;
    }
    // Characters are code points, not bytes: 64 four-byte characters (256 bytes) pass, and the
    // empty text fails.
    return characters >= 1 && characters <= max_label_characters;
}

bool is_uuid_text(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash_place ? text[i] != '-' : !is_hex_digit(text[i])) {
            return false;
        }
    }
    return true;
}

bool is_identity_digest(std::string_view text) {
    if (text.size() != 32) {
        return false;
    }
    for (const char c : text) {
        if (!is_hex_digit(c) || (c >= 'A' && c <= 'F')) {
            return false;
        }
    }
    return true;
}

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string uuid_v4_text(const unsigned char bytes[16]) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < 16; ++i) {
        unsigned char byte = bytes[i];
        if (i == 6) {
            // Example: a byte 6 of 0xAB becomes 0x4B, and a byte 8 of 0xFF becomes 0xBF.
            byte = static_cast<unsigned char>((byte & 0x0F) | 0x40);  // version 4
        } else if (i == 8) {
            byte = static_cast<unsigned char>((byte & 0x3F) | 0x80);  // RFC 4122 variant
        }
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

std::string random_uuid() {
    unsigned char bytes[16];
    return random_bytes(bytes, sizeof bytes) ? uuid_v4_text(bytes) : std::string();
}

std::string identity_digest(std::string_view prefix, std::string_view text) {
    std::string data(prefix);
    data += text;
    unsigned char digest[sha256_bytes];
    if (!sha256(data, digest)) {
        return {};
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    // Only the first 16 of the 32 digest bytes are written, which gives 32 digits, the form
    // is_identity_digest accepts.
    for (size_t i = 0; i < 16; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 0x0F];
    }
    return hex;
}

std::string machine_id_of(std::string_view system_identifier) {
    const size_t first = system_identifier.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = system_identifier.find_last_not_of(" \t\r\n");
    std::string_view identifier = system_identifier.substr(first, last - first + 1);
    // Braces are dropped only as a pair. A lone brace is not a hex digit and fails the scan below.
    if (identifier.size() >= 2 && identifier.front() == '{' && identifier.back() == '}') {
        identifier = identifier.substr(1, identifier.size() - 2);
    }
    std::string digits;
    for (const char c : identifier) {
        if (is_hex_digit(c)) {
            digits += c;
        } else if (c != '-') {
            return {};
        }
    }
    // 128 bits, and not the zeros of an identifier never set.
    if (digits.size() != 32 || digits.find_first_not_of('0') == std::string::npos) {
        return {};
    }
    // Dashes and braces are dropped before lowercasing, so an uppercase GUID in braces and the
    // same 32 digits written bare in lowercase give one and the same digest.
    return identity_digest(machine_id_prefix, ascii_lowercase(digits));
}

std::string hardware_text(const HardwareParts& parts) {
    // A sorted copy means the order in which adapters were listed never changes the text, and so
    // never changes the digest.
    std::vector<std::string> adapters = parts.display_adapters;
    std::sort(adapters.begin(), adapters.end());
    std::string text = "cpu " + parts.cpu_model + "\n";
    text += "logical processors " + std::to_string(parts.logical_processors) + "\n";
    // Example: 17,000,000,000 bytes round down to 63 steps, which is 16,911,433,728 bytes, written
    // as 16128 MiB.
    const uint64_t memory_mib =
        parts.memory_bytes / hardware_memory_step * hardware_memory_step / (1024 * 1024);
    text += "memory MiB " + std::to_string(memory_mib) + "\n";
    for (const std::string& adapter : adapters) {
        text += "display adapter " + adapter + "\n";
    }
    return text;
}
