#include "fleet/tokens.h"

#include "fleet/digest.h"

namespace {

bool is_ascii_letter_or_digit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

const char* scope_name(Scope scope) {
    switch (scope) {
        case Scope::upload:
            return "upload";
        case Scope::read:
            return "read";
        case Scope::admin:
            return "admin";
    }
    return "upload";
}

bool scope_from_name(std::string_view name, Scope& scope) {
    for (Scope candidate : {Scope::upload, Scope::read, Scope::admin}) {
        if (name == scope_name(candidate)) {
            scope = candidate;
            return true;
        }
    }
    return false;
}

bool scope_allows(Scope held, Scope needed) {
    return held == Scope::admin || held == needed;
}

std::string make_token() {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    // 32 bytes are 256 bits: 42 characters of six bits and one of the last
    // four, as base64url writes them without padding.
    unsigned char bytes[33] = {};
    if (!secure_random(bytes, 32)) {
        return {};
    }
    std::string token = "qbf_";
    for (size_t bit = 0; bit < 256; bit += 6) {
        const size_t byte = bit / 8;
        const unsigned pair = (static_cast<unsigned>(bytes[byte]) << 8) | bytes[byte + 1];
        token += alphabet[(pair >> (10 - bit % 8)) & 0x3F];
    }
    return token;
}

std::string token_digest(std::string_view token) {
    return sha256_hex(token);
}

bool is_token68(std::string_view text) {
    size_t i = 0;
    while (i < text.size() &&
           (is_ascii_letter_or_digit(text[i]) ||
            std::string_view("-._~+/").find(text[i]) != std::string_view::npos)) {
        ++i;
    }
    if (i == 0) {
        return false;
    }
    while (i < text.size() && text[i] == '=') {
        ++i;
    }
    return i == text.size();
}

std::string bearer_token(std::string_view header) {
    static constexpr std::string_view scheme = "bearer";
    if (header.size() <= scheme.size() || header[scheme.size()] != ' ') {
        return {};
    }
    for (size_t i = 0; i < scheme.size(); ++i) {
        if (lower(header[i]) != scheme[i]) {
            return {};
        }
    }
    std::string_view token = header.substr(scheme.size());
    while (!token.empty() && token.front() == ' ') {
        token.remove_prefix(1);
    }
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) {
        token.remove_suffix(1);
    }
    return is_token68(token) ? std::string(token) : std::string();
}

bool is_valid_token_name(std::string_view name) {
    if (name.empty() || name.size() > 64) {
        return false;
    }
    for (char c : name) {
        if (!is_ascii_letter_or_digit(c) && c != '.' && c != '_' && c != '-') {
            return false;
        }
    }
    return true;
}

const TokenEntry* match_token(const std::vector<TokenEntry>& entries, std::string_view digest) {
    const TokenEntry* found = nullptr;
    for (const TokenEntry& entry : entries) {
        // No early way out: the time taken does not say which entry matched.
        const bool same = equal_in_constant_time(entry.digest, digest);
        if (same && entry.revoked.empty()) {
            found = &entry;
        }
    }
    return found;
}
