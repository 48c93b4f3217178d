/*
 * Reads the sysfs power-supply and cpufreq trees through two helpers: entries lists a directory's
 * names in sorted order and first_line reads one attribute file. read_power_supplies and
 * read_power_saving_governor each walk a root they are given, so a test can point them at a
 * directory of its own, and read_power_state joins their two answers into one PowerState. An
 * unreadable file gives empty text and an unreadable directory gives no entries, and both readers
 * take that as saying nothing rather than as an error.
 */
#include "report/power_posix.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "report/power.h"

namespace {

// The first line of a small file, without its line break; empty when it
// cannot be read.
std::string first_line(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return {};
    }
    char line[128] = {};
    // fgets keeps at most 127 characters and stops after the first line break; a failed read or an
    // empty file gives empty text.
    std::string text = std::fgets(line, sizeof line, file) != nullptr ? line : "";
    std::fclose(file);
    // Strips the line break and any carriage return before it, so a line ending in CR LF still
    // compares equal to "Mains" or "Discharging".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// The entries of a directory whose names start with `prefix`, sorted.
std::vector<std::string> entries(const char* root, std::string_view prefix) {
    std::vector<std::string> names;
    DIR* dir = opendir(root);
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != ".." && name.starts_with(prefix)) {
            names.emplace_back(name);
        }
    }
    closedir(dir);
    // readdir's order is unspecified; sorting makes the scan order, and so the first matching
    // policy, the same on every call.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

bool read_power_supplies(const char* root, bool& on_battery) {
    bool known = false;
    on_battery = false;
    // An empty prefix keeps every entry except . and ..
    for (const std::string& name : entries(root, "")) {
        const std::string supply = std::string(root) + "/" + name + "/";
        const std::string type = first_line(supply + "type");
        if (type == "Mains") {
            const std::string online = first_line(supply + "online");
            // A mains supply without a readable online file is passed over and does not make the
            // source known.
            if (online.empty()) {
                continue;
            }
            known = true;
            // Once set, on_battery stays true for the rest of the loop: two mains supplies with
            // online 1 and 0 give true.
            on_battery = on_battery || online == "0";
        } else if (type == "Battery" && first_line(supply + "scope") != "Device") {
            const std::string status = first_line(supply + "status");
            if (status.empty()) {
                continue;
            }
            known = true;
            on_battery = on_battery || status == "Discharging";
        }
    }
    return known;
}

std::string read_power_saving_governor(const char* root) {
    // Plain string order: policy0, policy1, policy10, policy2, so with many policies the first
    // match is not always the lowest number.
    for (const std::string& name : entries(root, "policy")) {
        const std::string policy = std::string(root) + "/" + name + "/";
        if (first_line(policy + "scaling_governor") != "powersave") {
            continue;
        }
        const std::string driver = first_line(policy + "scaling_driver");
        // Under these drivers powersave leaves the speed free, so the policy is passed over and
        // the next one is tried.
        if (driver == "intel_pstate" || driver == "amd-pstate-epp") {
            continue;
        }
        // A policy under acpi-cpufreq reads "the frequency governor powersave under acpi-cpufreq".
        return "the frequency governor powersave under " +
               (driver.empty() ? std::string("an unnamed driver") : driver);
    }
    return {};
}

PowerState read_power_state() {
    PowerState state{};
    state.source_known = read_power_supplies(power_supply_root, state.on_battery);
    state.saving = read_power_saving_governor(cpufreq_root);
    return state;
}
