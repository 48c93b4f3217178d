// A small JSON writer: two-space indentation, strings escaped and made valid
// UTF-8, numbers as given. The caller keeps the nesting right.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct JsonWriter {
    std::string text;

    void begin_object();
    void end_object();
    // An array on one line, for short lists of numbers.
    void begin_array(bool on_one_line = false);
    void end_array();
    void key(std::string_view name);

    void string(std::string_view value);
    // A string, or null when it is empty.
    void string_or_null(std::string_view value);
    void number(uint64_t value);
    // A number already in JSON form (see fixed_text).
    void number_text(std::string_view value);
    void boolean(bool value);
    void null();
    // A whole document from another writer as one value here, its lines
    // indented to this level; a final newline is dropped.
    void document(std::string_view json);

  private:
    struct Level {
        bool one_line;
        bool empty;
    };
    std::vector<Level> levels_;
    bool after_key_ = false;

    void begin_value();
    void new_line();
};

// The JSON form of a string's contents, without the quotes: quote, backslash
// and control characters escaped, invalid UTF-8 replaced by U+FFFD.
std::string json_escaped(std::string_view value);
