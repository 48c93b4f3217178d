// A strict JSON reader for tests: the whole text must be one valid document
// (RFC 8259), or parsing fails with the offset where it went wrong.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct JsonValue {
    enum Kind { null, boolean, number, string, array, object };
    Kind kind = null;
    bool truth = false;
    double value = 0;
    std::string text;  // a string's contents, or a number as written
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    bool has(std::string_view key) const;
    // The member of that name; a null value when there is none.
    const JsonValue& operator[](std::string_view key) const;
    std::vector<std::string> keys() const;
};

// False, with the offset of the fault in `error`, unless `text` is exactly
// one JSON value with nothing but white space around it.
bool parse_json(std::string_view text, JsonValue& out, std::string& error);
