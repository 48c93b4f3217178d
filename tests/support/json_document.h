// Documents read back in tests with the JSON library the product reads them
// with, keys kept in their written order.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

using Json = nlohmann::ordered_json;

// The document in `text`; a failed test and null when it is not valid JSON.
// Tests keep what it returns mutable: a missing key then reads as null
// instead of being undefined behaviour.
inline Json parsed_json(std::string_view text) {
    Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded()) {
        ADD_FAILURE() << "not valid JSON:\n" << text;
        return nullptr;
    }
    return json;
}

// An object's keys in their order.
inline std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& member : object.items()) {
        keys.push_back(member.key());
    }
    return keys;
}
