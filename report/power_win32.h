// What the system's answers mean, apart from asking, so that tests can hand
// in answers of their own.
#pragma once

#include <windows.h>

// GetSystemPowerStatus's ACLineStatus: false when unknown (255); otherwise
// true with `on_battery`.
bool battery_from_line_status(BYTE ac_line_status, bool& on_battery);

// Whether the active power scheme is the system's power saver.
bool is_power_saver_scheme(const GUID& scheme);
