/*
 * Lists adapters through a DXGI that is loaded at run time, handing each adapter's description to
 * one of two adders: one keeps names, the other keeps PCI-number ids. Both adders drop software
 * adapters, whether the adapter is flagged as software or matches the Basic Render Driver's vendor
 * and device numbers. Names come back as UTF-8.
 */
#include "report/adapters_win32.h"

#include <windows.h>

#include <cstdio>

#include "report/facts.h"

namespace {

using CreateFactoryCall = HRESULT(WINAPI*)(REFIID, void**);

// The Basic Render Driver, the software adapter of Windows 8 and later, by
// the numbers its documentation gives for systems that do not flag it.
constexpr UINT microsoft_vendor = 0x1414;
constexpr UINT basic_render_device = 0x8c;

std::string utf8(const wchar_t* text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // A count of 1 is only the terminator and 0 means the conversion failed; both give an empty
    // string.
    if (bytes <= 1) {
        return {};
    }
    // Sized without the terminator; the second call writes the null into the slot std::string
    // keeps after its characters.
    std::string converted(static_cast<size_t>(bytes - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, converted.data(), bytes, nullptr, nullptr);
    return converted;
}

}  // namespace

namespace {

bool drawn_in_software(const DXGI_ADAPTER_DESC1& adapter) {
    return (adapter.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0 ||
           (adapter.VendorId == microsoft_vendor && adapter.DeviceId == basic_render_device);
}

using AddCall = void (*)(std::vector<std::string>&, const DXGI_ADAPTER_DESC1&);

bool list_adapters(AddCall add, std::vector<std::string>& list) {
    // Found at run time, so that the program's imports stay those of the
    // oldest Windows it is for; Windows 7 has it.
    HMODULE library = LoadLibraryW(L"dxgi.dll");
    if (library == nullptr) {
        return false;
    }
    const auto create = reinterpret_cast<CreateFactoryCall>(
        reinterpret_cast<void*>(GetProcAddress(library, "CreateDXGIFactory1")));
    IDXGIFactory1* factory = nullptr;
    // A missing entry point and a failed factory both make the call return false, with nothing
    // added.
    const bool listed =
        create != nullptr &&
        SUCCEEDED(create(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory)));
    if (listed) {
        IDXGIAdapter1* adapter = nullptr;
        // EnumAdapters1 returns DXGI_ERROR_NOT_FOUND past the last adapter, which ends the loop.
        for (UINT i = 0; factory->EnumAdapters1(i, &adapter) == S_OK; ++i) {
            DXGI_ADAPTER_DESC1 description{};
            // An adapter whose description cannot be read is skipped but still released.
            if (SUCCEEDED(adapter->GetDesc1(&description))) {
                add(list, description);
            }
            adapter->Release();
        }
        factory->Release();
    }
    // The library is freed only after every interface taken from it has been released.
    FreeLibrary(library);
    return listed;
}

}  // namespace

void add_adapter(std::vector<std::string>& names, const DXGI_ADAPTER_DESC1& adapter) {
    if (!drawn_in_software(adapter)) {
        names.push_back(utf8(adapter.Description));
    }
}

void add_adapter_id(std::vector<std::string>& ids, const DXGI_ADAPTER_DESC1& adapter) {
    if (drawn_in_software(adapter)) {
        return;
    }
    // Without a vendor number there is no PCI id, so the description stands in for one.
    if (adapter.VendorId == 0) {
        ids.push_back(utf8(adapter.Description));
        return;
    }
    char numbers[32];
    // Masked to 16 bits so that %04x prints exactly four digits for each number.
    std::snprintf(numbers, sizeof numbers, "pci %04x:%04x", adapter.VendorId & 0xFFFF,
                  adapter.DeviceId & 0xFFFF);
    ids.emplace_back(numbers);
}

bool read_display_adapters(std::vector<std::string>& names) {
    // Cleared first, so a false return leaves the list empty.
    names.clear();
    return list_adapters(add_adapter, names);
}

bool read_display_adapter_ids(std::vector<std::string>& ids) {
    ids.clear();
    return list_adapters(add_adapter_id, ids);
}
