// The display adapters from EnumDisplayDevicesW, which lists one device for
// each output: the outputs of one adapter share its registry key but for the
// last part.
#pragma once

#include <string>
#include <vector>

struct AdapterList {
    std::vector<std::string> names;
    std::vector<std::string> ids;    // each as its hardware names itself, else its name
    std::vector<std::wstring> keys;  // each name's adapter key
};

// Adds the output's adapter unless it is listed already. `device_id` is the
// adapter's Plug and Play id (PCI\VEN_10DE&DEV_1C82&...), empty where the
// system gives none.
void add_adapter_output(AdapterList& list, const wchar_t* device_key, const wchar_t* name,
                        const wchar_t* device_id = L"");
