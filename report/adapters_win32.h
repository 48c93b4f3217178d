// The display adapters from EnumDisplayDevicesW, which lists one device for
// each output: the outputs of one adapter share its registry key but for the
// last part.
#pragma once

#include <string>
#include <vector>

struct AdapterList {
    std::vector<std::string> names;
    std::vector<std::wstring> keys;  // each name's adapter key
};

// Adds the output's adapter unless it is listed already.
void add_adapter_output(AdapterList& list, const wchar_t* device_key, const wchar_t* name);
