#include <windows.h>

#include "gfx/refresh.h"

double read_refresh_rate() {
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    if (!EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode) ||
        (mode.dmFields & DM_DISPLAYFREQUENCY) == 0) {
        return 0;
    }
    // 0 and 1 stand for the hardware's default, which the system does not
    // name.
    return mode.dmDisplayFrequency > 1 ? mode.dmDisplayFrequency : 0;
}
