// Documents for the collector's tests and benchmark, made from the results
// program's fixtures as real runs write them: each with its own id, its
// machine's digests and a label on some, figures varied from run to run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// A fixture of tests/results/fixtures, read.
nlohmann::json fixture_json(const std::string& name);

struct FleetDocument {
    std::string id;  // what the collector answers as its id
    std::string text;
};

// `count` distinct documents from `machines` machines, the same for the
// same seed; with `series`, one in ten is a series of three runs. A
// machine's later documents may come from a second hardware configuration.
std::vector<FleetDocument> fleet_documents(size_t count, size_t machines, uint32_t seed,
                                           bool series = true);

// What a store holds of the documents once each is stored: a row per run
// and one per run and test.
struct DocumentRows {
    int64_t runs = 0;
    int64_t figures = 0;
};
DocumentRows rows_of(const std::vector<FleetDocument>& documents);
