// Tokens: their form, the digest the store keeps, how a request presents one
// and how it is matched.
#include <gtest/gtest.h>

#include <set>

#include "fleet/digest.h"
#include "fleet/tokens.h"

namespace {

// Each of 200 draws must be the four-character prefix and 43 more characters: 256 random bits at
// six bits a character need 43 characters, 258 bits, with two bits left over.
TEST(Tokens, AreQbfAnd43Base64urlCharactersEachTimeAnother) {
    std::set<std::string> made;
    std::set<char> last_characters;
    for (int i = 0; i < 200; ++i) {
        const std::string token = make_token();
        ASSERT_EQ(token.size(), 4u + 43u) << token;
        // rfind from position 0 can only match at the start, so this checks the prefix and nothing
        // else.
        EXPECT_EQ(token.rfind("qbf_", 0), 0u);
        // From index 4 on, only the base64url alphabet is allowed, so the token carries no '='
        // padding and no '+' or '/'.
        EXPECT_EQ(token.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", 4),
                  std::string::npos)
            << token;
        EXPECT_TRUE(is_token68(token));
        made.insert(token);
        last_characters.insert(token.back());
    }
    // The set drops duplicates, so 200 entries means no draw repeated an earlier one.
    EXPECT_EQ(made.size(), 200u);
    // The last character carries the last four bits and two zero bits, as
    // base64url writes 256 bits: it is one of 16.
    for (char c : last_characters) {
        EXPECT_NE(std::string("AEIMQUYcgkosw048").find(c), std::string::npos) << c;
    }
}

TEST(Tokens, TheStoreKeepsTheirSha256) {
    // token_digest writes the SHA-256 as 64 lowercase hex characters.
    EXPECT_EQ(token_digest("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // This equals the first 32 hex characters of the digest above, so the two parts are hashed as
    // one text "abc" and half the hex is kept.
    EXPECT_EQ(short_digest("ab", "c"), "ba7816bf8f01cfea414140de5dae2223");
}

// bearer_token takes only the Bearer scheme, in any letter case, after one or more spaces, and
// drops trailing space. The credential may hold letters, digits and - . _ ~ + /, with '=' only at
// its end, so an inner space, a line break, a leading or inner '=' or a non-ASCII letter yields an
// empty string. presented_token also reads Basic and returns the text after the first colon.
TEST(Tokens, ARequestPresentsOneAsABearerTokenOrAsBasicsPassword) {
    const struct {
        const char* header;
        const char* bearer;
        const char* presented;
    } cases[] = {
        {"Bearer qbf_abc-_~+/.==", "qbf_abc-_~+/.==", "qbf_abc-_~+/.=="},
        {"bearer  qbf_abc ", "qbf_abc", "qbf_abc"},
        {"BEARER qbf_abc", "qbf_abc", "qbf_abc"},
        {"", "", ""},
        {"Bearer", "", ""},
        {"Bearer ", "", ""},
        {"Bearerqbf_abc", "", ""},
        {"Bearer qbf abc", "", ""},
        {"Bearer qbf_abc\r\nX-Other: 1", "", ""},
        {"Bearer =abc", "", ""},
        {"Bearer ab=c", "", ""},
        {"Bearer qbf_äbc", "", ""},
        // A browser's: any user name, the token as the password.
        {"Basic cWJmOmFiYw==", "", "abc"},      // qbf:abc
        {"basic OnFiZl94eXo=", "", "qbf_xyz"},  // :qbf_xyz
        {"Basic YTpiOmM=", "", "b:c"},          // a:b:c
        {"Basic YWJj", "", ""},                 // abc: no colon
        {"Basic cWJmOmFiYw", "", ""},           // padding missing
        {"Basic cWJm=mFiYw==", "", ""},         // padding inside
        {"Basic cWJmOm*iYw==", "", ""},         // not base64
    };
    for (const auto& c : cases) {
        // An empty expected string means the header presents no token.
        EXPECT_EQ(bearer_token(c.header), c.bearer) << c.header;
        EXPECT_EQ(presented_token(c.header), c.presented) << c.header;
    }
}

TEST(Tokens, AMatchIsATokenThatHoldsComparedInFullWithEveryEntry) {
    // The comparison must fail on a first-byte difference, a last-byte difference and a length
    // difference alike.
    EXPECT_TRUE(equal_in_constant_time("abcd", "abcd"));
    EXPECT_FALSE(equal_in_constant_time("abcd", "xbcd"));
    EXPECT_FALSE(equal_in_constant_time("abcd", "abcx"));
    EXPECT_FALSE(equal_in_constant_time("abcd", "abc"));

    // An entry with a time in its last field, as "old" has, counts as revoked.
    const std::vector<TokenEntry> entries = {
        {"lab", Scope::upload, token_digest("qbf_lab"), "", ""},
        {"old", Scope::admin, token_digest("qbf_old"), "", "2026-12-01T00:00:00.000Z"},
        {"reader", Scope::read, token_digest("qbf_reader"), "", ""},
    };
    // Entries are matched on the digest, not on the token text.
    const TokenEntry* found = match_token(entries, token_digest("qbf_reader"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "reader");
    EXPECT_EQ(match_token(entries, token_digest("qbf_old")), nullptr);  // revoked
    EXPECT_EQ(match_token(entries, token_digest("qbf_other")), nullptr);

    // With admin as the first argument both other scopes are allowed; read and upload each allow
    // only themselves.
    EXPECT_TRUE(scope_allows(Scope::upload, Scope::upload));
    EXPECT_FALSE(scope_allows(Scope::read, Scope::upload));
    EXPECT_FALSE(scope_allows(Scope::upload, Scope::read));
    EXPECT_TRUE(scope_allows(Scope::admin, Scope::upload));
    EXPECT_TRUE(scope_allows(Scope::admin, Scope::read));
}

}  // namespace
