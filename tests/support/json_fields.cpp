// Reads one JSON document from standard input and prints each of its
// scalar values as path=value (tests[0].name=cpu, scores.display=null), so
// that shell scripts can check a report. Exits with 1 when the input is not
// valid JSON.
#include <iostream>
#include <iterator>
#include <string>

#include "json_value.h"

namespace {

void print(const JsonValue& value, const std::string& path) {
    switch (value.kind) {
        case JsonValue::object:
            for (const auto& [key, member] : value.members) {
                print(member, path.empty() ? key : path + "." + key);
            }
            return;
        case JsonValue::array:
            for (size_t i = 0; i < value.items.size(); ++i) {
                print(value.items[i], path + "[" + std::to_string(i) + "]");
            }
            return;
        case JsonValue::null:
            std::cout << path << "=null\n";
            return;
        case JsonValue::boolean:
            std::cout << path << "=" << (value.truth ? "true" : "false") << "\n";
            return;
        case JsonValue::number:
        case JsonValue::string:
            std::cout << path << "=" << value.text << "\n";
            return;
    }
}

}  // namespace

int main() {
    const std::string text{std::istreambuf_iterator<char>(std::cin),
                           std::istreambuf_iterator<char>()};
    JsonValue document;
    std::string error;
    if (!parse_json(text, document, error)) {
        std::cerr << "json_fields: " << error << "\n";
        return 1;
    }
    print(document, "");
    return 0;
}
