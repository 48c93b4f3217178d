// The collector's tokens: what each may do, how one is made, how a request
// presents one and how it is matched against the store's digests. The store
// never holds a token itself, only its SHA-256.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// upload: send documents; read: read them back; admin: both.
enum class Scope { upload, read, admin };

const char* scope_name(Scope scope);
bool scope_from_name(std::string_view name, Scope& scope);
bool scope_allows(Scope held, Scope needed);

// "qbf_" and 43 base64url characters: 256 random bits. Empty when the
// system's generator fails.
std::string make_token();

// What the store keeps of a token: its SHA-256 in hex.
std::string token_digest(std::string_view token);

// HTTP's token68: letters, digits, "-._~+/", then any number of "=". The
// collector takes any such text as a token; anything else cannot be one.
bool is_token68(std::string_view text);

// The token of an Authorization header "Bearer TOKEN" (the scheme in any
// case); empty when the header is absent or not of that form.
std::string bearer_token(std::string_view header);

// The password of an Authorization header "Basic BASE64(USER:PASSWORD)":
// what a browser sends for a page once its user has typed a read token as
// the password (the user name is anything). Empty when it is not of that
// form.
std::string basic_password(std::string_view header);

// The token a request presents: Bearer's, else Basic's password.
std::string presented_token(std::string_view header);

// A token's name: 1 to 64 of letters, digits, ".", "_" and "-", so that it
// reads as one word in the log.
bool is_valid_token_name(std::string_view name);

struct TokenEntry {
    std::string name;
    Scope scope = Scope::upload;
    std::string digest;  // token_digest of the token
    std::string created;
    std::string revoked;  // when it was revoked; empty while it holds
};

// The entry whose digest is `digest` and that is not revoked; nullptr when
// none is. Every entry is compared, in constant time, whichever matches.
const TokenEntry* match_token(const std::vector<TokenEntry>& entries, std::string_view digest);
