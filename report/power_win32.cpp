#include "report/power_win32.h"

#include <cstring>

#include "report/power.h"

namespace {

// GUID_MAX_POWER_SAVINGS, the power saver scheme that comes with the system.
constexpr GUID power_saver_scheme = {
    0xa1841308, 0x3541, 0x4fab, {0xbc, 0x81, 0xf7, 0x15, 0x56, 0xf2, 0x0b, 0x4a}};

using ActiveSchemeCall = DWORD(WINAPI*)(HKEY, GUID**);

// Asked where the call exists: systems before Vista have no power schemes by
// GUID, and then nothing is said.
bool active_scheme(GUID& scheme) {
    HMODULE library = LoadLibraryW(L"powrprof.dll");
    if (library == nullptr) {
        return false;
    }
    const auto call = reinterpret_cast<ActiveSchemeCall>(
        reinterpret_cast<void*>(GetProcAddress(library, "PowerGetActiveScheme")));
    GUID* active = nullptr;
    const bool found = call != nullptr && call(nullptr, &active) == ERROR_SUCCESS && active;
    if (found) {
        scheme = *active;
        LocalFree(active);
    }
    FreeLibrary(library);
    return found;
}

}  // namespace

bool battery_from_line_status(BYTE ac_line_status, bool& on_battery) {
    on_battery = ac_line_status == 0;
    return ac_line_status == 0 || ac_line_status == 1;
}

bool is_power_saver_scheme(const GUID& scheme) {
    return std::memcmp(&scheme, &power_saver_scheme, sizeof scheme) == 0;
}

std::string power_saving(BYTE system_status_flag, bool power_saver_scheme) {
    std::string saving = system_status_flag == 1 ? "battery saver" : "";
    if (power_saver_scheme) {
        saving += saving.empty() ? "the power saver scheme" : " and the power saver scheme";
    }
    return saving;
}

PowerState read_power_state() {
    PowerState state{};
    SYSTEM_POWER_STATUS status{};
    if (GetSystemPowerStatus(&status)) {
        state.source_known = battery_from_line_status(status.ACLineStatus, state.on_battery);
    }
    GUID scheme{};
    const bool power_saver_scheme = active_scheme(scheme) && is_power_saver_scheme(scheme);
    // SystemStatusFlag, under the name of the older headers.
    state.saving = power_saving(status.Reserved1, power_saver_scheme);
    return state;
}
