// What the system's answers mean, apart from asking, so that tests can hand
// in answers of their own.
#pragma once

#include <windows.h>

#include <string>

// GetSystemPowerStatus's ACLineStatus: false when unknown (255); otherwise
// true with `on_battery`.
bool battery_from_line_status(BYTE ac_line_status, bool& on_battery);

// Whether the active power scheme is the system's power saver.
bool is_power_saver_scheme(const GUID& scheme);

// The power saving in force, as the report's mark names it; empty for none.
// `system_status_flag`: GetSystemPowerStatus's SystemStatusFlag, 1 while
// Windows 10's battery saver is on.
std::string power_saving(BYTE system_status_flag, bool power_saver_scheme);
