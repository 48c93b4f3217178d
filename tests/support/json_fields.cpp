// Reads one JSON document from standard input and prints each of its
// scalar values as path=value (tests[0].name=cpu, scores.display=null), so
// that shell scripts can check a report. Exits with 1 when the input is not
// valid JSON.
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using Json = nlohmann::ordered_json;

void print(const Json& value, const std::string& path) {
    if (value.is_object()) {
        for (const auto& member : value.items()) {
            print(member.value(), path.empty() ? member.key() : path + "." + member.key());
        }
    } else if (value.is_array()) {
        for (size_t i = 0; i < value.size(); ++i) {
            print(value[i], path + "[" + std::to_string(i) + "]");
        }
    } else if (value.is_string()) {
        std::cout << path << "=" << value.get<std::string>() << "\n";
    } else {
        std::cout << path << "=" << value.dump() << "\n";
    }
}

}  // namespace

int main() {
    const std::string text{std::istreambuf_iterator<char>(std::cin),
                           std::istreambuf_iterator<char>()};
    const Json document = Json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        std::cerr << "json_fields: not valid JSON\n";
        return 1;
    }
    print(document, "");
    return 0;
}
