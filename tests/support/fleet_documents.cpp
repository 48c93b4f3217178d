/*
 * Builds reproducible upload documents for the collector's tests from two single-run fixtures and
 * one series fixture. One mt19937_64 seeded by the caller drives every random choice in a fixed
 * order: machine digests first, then, for each document, its ids, rate factors and start time.
 * Equal seed, counts and fixtures therefore give equal documents. rows_of parses the documents
 * back and counts what a store should hold of them.
 */
#include "fleet_documents.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace {

using Json = nlohmann::json;

// Each digit takes one draw from the generator, reduced modulo 16.
std::string hex_digits(std::mt19937_64& random, size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += digits[random() % 16];
    }
    return text;
}

// Sets the version digit to 4 and the variant digit to one of 8, 9, a or b, then groups the 32
// digits as 8-4-4-4-12, which gives a random version-4 UUID.
std::string uuid(std::mt19937_64& random) {
    std::string text = hex_digits(random, 32);
    text[12] = '4';
    text[16] = "89ab"[random() % 4];
    return text.substr(0, 8) + "-" + text.substr(8, 4) + "-" + text.substr(12, 4) + "-" +
           text.substr(16, 4) + "-" + text.substr(20);
}

// Multiplies each numeric rate by its own factor in [0.8, 1.2) and leaves other rates as they are.
// It sets the start time from day: the month is 1 + day / 28 % 12 and the day of month is 1 + day
// % 28, so day 30 gives month 2, day 3. The hour and minute are random.
void vary(Json& run, std::mt19937_64& random, int day) {
    std::uniform_real_distribution<double> spread(0.8, 1.2);
    for (Json& test : run["tests"]) {
        if (test["rate"].is_number()) {
            test["rate"] = test["rate"].get<double>() * spread(random);
        }
    }
    char started[40];
    std::snprintf(started, sizeof started, "2026-%02d-%02dT%02d:%02d:00+08:00", 1 + day / 28 % 12,
                  1 + day % 28, static_cast<int>(random() % 24), static_cast<int>(random() % 60));
    run["program"]["started"] = started;
}

void set_machine(Json& document, const std::string& machine_id, const std::string& hardware_id,
                 const std::string& label) {
    document["system"]["machine_id"] = machine_id;
    document["system"]["hardware_id"] = hardware_id;
    // An empty label is written as JSON null, as it is for machines that have none.
    document["system"]["label"] = label.empty() ? Json() : Json(label);
}

}  // namespace

Json fixture_json(const std::string& name) {
    // A missing fixture leaves the text empty, and parse then throws.
    std::ifstream in(std::string(QUICKBENCH_RESULTS_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
}

std::vector<FleetDocument> fleet_documents(size_t count, size_t machines, uint32_t seed,
                                           bool series) {
    const Json templates[] = {fixture_json("office-a.json"), fixture_json("office-b.json")};
    const Json series_template = fixture_json("office-a-series.json");
    std::mt19937_64 random(seed);
    struct Identity {
        std::string machine_id;
        std::string hardware_ids[2];
        std::string label;
    };
    std::vector<Identity> identities(machines);
    for (size_t m = 0; m < machines; ++m) {
        identities[m].machine_id = hex_digits(random, 32);
        identities[m].hardware_ids[0] = hex_digits(random, 32);
        identities[m].hardware_ids[1] = hex_digits(random, 32);
        // Every third machine, starting with machine 0, gets a label.
        if (m % 3 == 0) {
            identities[m].label = "lab-" + std::to_string(m);
        }
    }
    std::vector<FleetDocument> documents;
    documents.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // Documents go round the machines in turn. With 10 documents and 3 machines, machine 0
        // gets documents 0, 3, 6 and 9; since 0 % 4 == 0, those at index 5 or later (6 and 9) use
        // its second hardware id.
        const size_t m = i % machines;
        const Identity& identity = identities[m];
        // The second half of a machine's documents come after an upgrade,
        // on every fourth machine.
        const std::string& hardware_id = identity.hardware_ids[m % 4 == 0 && i >= count / 2];
        // Each full pass through the machines is one day later.
        const int day = static_cast<int>(i / machines);
        FleetDocument document;
        Json json;
        // When series is set, documents 9, 19, 29 and so on are series. The series id is the
        // document id, and each run gets its own report id, machine fields and variation.
        if (series && i % 10 == 9) {
            json = series_template;
            document.id = uuid(random);
            json["series_id"] = document.id;
            set_machine(json, identity.machine_id, hardware_id, identity.label);
            for (Json& run : json["runs"]) {
                run["report_id"] = uuid(random);
                set_machine(run, identity.machine_id, hardware_id, identity.label);
                vary(run, random, day);
            }
        } else {
            json = templates[m % 2];
            document.id = uuid(random);
            json["report_id"] = document.id;
            set_machine(json, identity.machine_id, hardware_id, identity.label);
            vary(json, random, day);
        }
        // Written with two-space indentation and a final newline.
        document.text = json.dump(2) + "\n";
        documents.push_back(std::move(document));
    }
    return documents;
}

DocumentRows rows_of(const std::vector<FleetDocument>& documents) {
    DocumentRows rows;
    for (const FleetDocument& document : documents) {
        const Json json = Json::parse(document.text);
        // A single-run document counts as one run by being wrapped in a one-element array.
        for (const Json& run : json.contains("runs") ? json["runs"] : Json::array({json})) {
            ++rows.runs;
            // A run's figures are its tests plus its extra_tests, which may be absent and then
            // count as zero.
            rows.figures += static_cast<int64_t>(run["tests"].size() +
                                                 run.value("extra_tests", Json::array()).size());
        }
    }
    return rows;
}
