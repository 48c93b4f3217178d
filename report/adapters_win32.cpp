#include "report/adapters_win32.h"

#include <windows.h>

#include <algorithm>

#include "report/facts.h"

namespace {

std::string utf8(const wchar_t* text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) {
        return {};
    }
    std::string converted(static_cast<size_t>(bytes - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, converted.data(), bytes, nullptr, nullptr);
    return converted;
}

}  // namespace

void add_adapter_output(AdapterList& list, const wchar_t* device_key, const wchar_t* name) {
    std::wstring key = device_key;
    const size_t last = key.find_last_of(L'\\');
    if (last != std::wstring::npos) {
        key.resize(last);
    }
    // Without a key, the name alone tells adapters apart.
    if (key.empty()) {
        key = name;
    }
    if (std::find(list.keys.begin(), list.keys.end(), key) != list.keys.end()) {
        return;
    }
    list.keys.push_back(key);
    list.names.push_back(utf8(name));
}

bool read_display_adapters(std::vector<std::string>& names) {
    AdapterList list;
    DISPLAY_DEVICEW device{};
    device.cb = sizeof device;
    for (DWORD i = 0; EnumDisplayDevicesW(nullptr, i, &device, 0); ++i) {
        if ((device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) == 0) {
            add_adapter_output(list, device.DeviceKey, device.DeviceString);
        }
        device = DISPLAY_DEVICEW{};
        device.cb = sizeof device;
    }
    names = list.names;
    return true;
}
