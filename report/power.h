// Where the machine's power comes from and whether a power-saving setting is
// in force: both bend every figure without a word in the figures themselves.
// Read outside the timed regions, with the other samples of a test.
#pragma once

#include <string>

struct PowerState {
    bool source_known;  // the system said where the power comes from
    bool on_battery;
    // The power-saving setting in force, in a few words ("the governor
    // powersave under acpi-cpufreq"); empty when there is none.
    std::string saving;
};

PowerState read_power_state();
