/*
 * Makes collector tokens and finds which stored entry a request's token matches. make_token draws
 * 256 random bits and writes them as a prefixed base64url string. A request's Authorization header
 * is reduced to one presented token: the Bearer credentials when they are token68, otherwise the
 * password half of Basic credentials. That token is hashed with token_digest, and match_token
 * compares the hash with every stored entry while skipping revoked ones. Scope names print and
 * parse only as the three exact lowercase words, and admin is the only scope that covers the
 * others.
 */
#include "fleet/tokens.h"

#include "fleet/digest.h"

namespace {

// ASCII ranges only, so a byte above 127, negative as a signed char, fails every range and the
// result never depends on locale.
bool is_ascii_letter_or_digit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Only A to Z are lowered and every other byte passes through unchanged, which keeps the scheme
// comparison ASCII-only.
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
    // Reached only for a value outside the three enumerators, which the switch does not list.
    return "upload";
}

// The match is exact and case-sensitive against scope_name's words, so "Admin" fails; on false,
// `scope` is left as it was.
bool scope_from_name(std::string_view name, Scope& scope) {
    for (Scope candidate : {Scope::upload, Scope::read, Scope::admin}) {
        if (name == scope_name(candidate)) {
            scope = candidate;
            return true;
        }
    }
    return false;
}

// upload and read do not imply each other.
bool scope_allows(Scope held, Scope needed) {
    return held == Scope::admin || held == needed;
}

std::string make_token() {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    // 32 bytes are 256 bits: 42 characters of six bits and one of the last
    // four, as base64url writes them without padding.
    unsigned char bytes[33] = {};
    // Only the first 32 bytes are random; bytes[32] stays 0 so that the last pair below can read
    // one byte past the data.
    if (!secure_random(bytes, 32)) {
        return {};
    }
    std::string token = "qbf_";
    // bit runs 0, 6, ..., 252, giving 43 characters. Each step joins the byte holding `bit` with
    // the next one and shifts so the six bits starting at `bit` land lowest. At bit 6, byte 0 and
    // a shift of 10 - 6 = 4 take byte 0's low two bits and byte 1's top four. At bit 252, byte 31
    // and a shift of 6 take its low four bits followed by two zero bits from bytes[32].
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

// The first loop needs at least one character of the set, after which only '=' may follow to the
// end. "abc==" passes; "==", "a=b" and the empty text fail.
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

namespace {

// The credentials after `scheme` (in lowercase) in an Authorization
// header, the scheme in any case; empty for another scheme.
std::string_view credentials(std::string_view header, std::string_view scheme) {
    // The scheme must be followed directly by a space, so "bearer" alone or "bearerX" gives empty.
    // The first scheme.size() characters are lowered before comparing, so "BeArEr x" matches.
    if (header.size() <= scheme.size() || header[scheme.size()] != ' ') {
        return {};
    }
    for (size_t i = 0; i < scheme.size(); ++i) {
        if (lower(header[i]) != scheme[i]) {
            return {};
        }
    }
    std::string_view rest = header.substr(scheme.size());
    while (!rest.empty() && rest.front() == ' ') {
        rest.remove_prefix(1);
    }
    // Leading spaces and trailing spaces or tabs are trimmed; whitespace inside stays, and
    // is_token68 then fails.
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) {
        rest.remove_suffix(1);
    }
    return rest;
}

// Standard base64 with its padding; false for anything else.
bool base64_decoded(std::string_view text, std::string& out) {
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // An empty text passes this check and decodes to empty.
    if (text.size() % 4 != 0) {
        return false;
    }
    out.clear();
    // bits gains six per character, and whenever eight or more are held the top eight are emitted.
    // For "YQ==", Y=24 and Q=16 give 011000 010000, one byte 0x61 ('a') with four bits left over,
    // and the padding then ends the loop.
    unsigned bits = 0;
    int held = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=') {
            // Padding only at the end, at most two.
            return text.size() - i <= 2 && text.find_first_not_of('=', i) == std::string_view::npos;
        }
        const size_t value = alphabet.find(text[i]);
        if (value == std::string_view::npos) {
            return false;
        }
        bits = (bits << 6) | static_cast<unsigned>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out += static_cast<char>((bits >> held) & 0xFF);
        }
    }
    return true;
}

}  // namespace

std::string bearer_token(std::string_view header) {
    const std::string_view token = credentials(header, "bearer");
    // Empty credentials fail is_token68, so a header of another scheme, or one that is too short,
    // gives empty.
    return is_token68(token) ? std::string(token) : std::string();
}

std::string basic_password(std::string_view header) {
    std::string pair;
    if (!base64_decoded(credentials(header, "basic"), pair)) {
        return {};
    }
    // The split is at the first colon, so the password may itself contain colons; with no colon
    // there is no password.
    const size_t colon = pair.find(':');
    return colon == std::string::npos ? std::string() : pair.substr(colon + 1);
}

std::string presented_token(std::string_view header) {
    const std::string bearer = bearer_token(header);
    // An empty Bearer result also covers a Basic header, since credentials rejects it for
    // "bearer".
    return bearer.empty() ? basic_password(header) : bearer;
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

// With duplicate digests the last unrevoked entry wins, and a revoked entry never hides an
// unrevoked one with the same digest.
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
