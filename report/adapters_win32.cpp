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

// "pci 10de:1c82" from PCI\VEN_10DE&DEV_1C82&SUBSYS_...; empty for an id of
// another bus or form.
std::string pci_id(const wchar_t* device_id) {
    const std::wstring id = device_id;
    if (id.rfind(L"PCI\\VEN_", 0) != 0 || id.size() < 21 || id.compare(12, 5, L"&DEV_") != 0) {
        return {};
    }
    std::string numbers = "pci ";
    for (const size_t at : {size_t{8}, size_t{17}}) {
        for (size_t i = at; i < at + 4; ++i) {
            const wchar_t c = id[i];
            const bool hex =
                (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
            if (!hex) {
                return {};
            }
            numbers += static_cast<char>(c >= L'A' && c <= L'F' ? c - L'A' + L'a' : c);
        }
        numbers += at == 8 ? ":" : "";
    }
    return numbers;
}

}  // namespace

void add_adapter_output(AdapterList& list, const wchar_t* device_key, const wchar_t* name,
                        const wchar_t* device_id) {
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
    const std::string id = pci_id(device_id);
    list.ids.push_back(id.empty() ? list.names.back() : id);
}

namespace {

AdapterList system_adapters() {
    AdapterList list;
    DISPLAY_DEVICEW device{};
    device.cb = sizeof device;
    for (DWORD i = 0; EnumDisplayDevicesW(nullptr, i, &device, 0); ++i) {
        if ((device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) == 0) {
            add_adapter_output(list, device.DeviceKey, device.DeviceString, device.DeviceID);
        }
        device = DISPLAY_DEVICEW{};
        device.cb = sizeof device;
    }
    return list;
}

}  // namespace

bool read_display_adapters(std::vector<std::string>& names) {
    names = system_adapters().names;
    return true;
}

bool read_display_adapter_ids(std::vector<std::string>& ids) {
    ids = system_adapters().ids;
    return true;
}
