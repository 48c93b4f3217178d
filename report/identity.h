// The keys that tell one run, one series and one machine from another once
// reports travel: ids, digests and the user's label. Their forms are checked
// here, once, for the program that writes them and for every reader.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A label names a PC for people: --label TEXT, at most this many characters.
inline constexpr size_t max_label_characters = 64;

// 1 to 64 characters of valid UTF-8, none of them a control character (C0,
// DEL, C1), a line or paragraph separator or a bidirectional override, so
// that a label stays one line and reads as it is written wherever it is shown.
bool is_valid_label(std::string_view text);

// A UUID in its usual text form, 8-4-4-4-12 hexadecimal digits of either case.
bool is_uuid_text(std::string_view text);

// A machine's or a hardware configuration's digest: 32 lowercase hexadecimal
// digits.
bool is_identity_digest(std::string_view text);

// The text in lowercase ASCII; other bytes are kept.
std::string ascii_lowercase(std::string_view text);
