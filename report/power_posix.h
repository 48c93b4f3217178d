// The readers behind read_power_state on this system, each from a directory
// that tests replace with one of their own.
#pragma once

#include <string>

inline constexpr char power_supply_root[] = "/sys/class/power_supply";
inline constexpr char cpufreq_root[] = "/sys/devices/system/cpu/cpufreq";

// The supplies below `root` (one directory each, with type, online, status
// and scope files): false when none says where the power comes from; true
// with `on_battery` when a mains supply is offline or a system battery
// discharges. A device's own battery (a mouse, a headset) says nothing.
bool read_power_supplies(const char* root, bool& on_battery);

// The policies below `root` (policy0, policy1, ...): the first whose
// governor is powersave under a driver where that holds the processor at its
// lowest speed, in words; empty when none is. Under intel_pstate and
// amd-pstate-epp, powersave is the usual default and leaves the speed free.
std::string read_power_saving_governor(const char* root);
