// What the system's power and display answers mean, with the answers handed
// in; and the calls themselves, which must answer without failing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <string>
#include <vector>

#include "gfx/refresh.h"
#include "report/adapters_win32.h"
#include "report/facts.h"
#include "report/identity.h"
#include "report/power.h"
#include "report/power_win32.h"

namespace {

TEST(PowerWin32, LineStatusAndScheme) {
    const struct {
        BYTE status;
        bool known;
        bool on_battery;
    } lines[] = {{0, true, true}, {1, true, false}, {255, false, false}};
    for (const auto& l : lines) {
        bool on_battery = !l.on_battery;
        EXPECT_EQ(battery_from_line_status(l.status, on_battery), l.known) << int{l.status};
        EXPECT_EQ(on_battery, l.on_battery) << int{l.status};
    }
    const GUID power_saver = {
        0xa1841308, 0x3541, 0x4fab, {0xbc, 0x81, 0xf7, 0x15, 0x56, 0xf2, 0x0b, 0x4a}};
    const GUID balanced = {
        0x381b4222, 0xf694, 0x41f0, {0x96, 0x85, 0xff, 0x5b, 0xb2, 0x60, 0xdf, 0x2e}};
    EXPECT_TRUE(is_power_saver_scheme(power_saver));
    EXPECT_FALSE(is_power_saver_scheme(balanced));
    // Battery saver (SystemStatusFlag 1), the power saver scheme, or both.
    const struct {
        BYTE status_flag;
        bool scheme;
        const char* saving;
    } savings[] = {{0, false, ""},
                   {1, false, "battery saver"},
                   {0, true, "the power saver scheme"},
                   {1, true, "battery saver and the power saver scheme"},
                   {255, false, ""}};
    for (const auto& c : savings) {
        EXPECT_EQ(power_saving(c.status_flag, c.scheme), c.saving) << int{c.status_flag};
    }
}

DXGI_ADAPTER_DESC1 adapter(const wchar_t* name, UINT vendor, UINT device, UINT flags = 0) {
    DXGI_ADAPTER_DESC1 description{};
    wcsncpy(description.Description, name, std::size(description.Description) - 1);
    description.VendorId = vendor;
    description.DeviceId = device;
    description.Flags = flags;
    return description;
}

// Every adapter DXGI lists, the laptop's discrete GPU without outputs among
// them, but its software adapters.
TEST(DisplayAdaptersWin32, EveryGpuButTheSoftwareAdapters) {
    const DXGI_ADAPTER_DESC1 listed[] = {
        adapter(L"Intel(R) UHD Graphics 620", 0x8086, 0x5917),
        adapter(L"NVIDIA GeForce MX150", 0x10de, 0x1d10),
        adapter(L"Microsoft Basic Render Driver", 0x1414, 0x8c, DXGI_ADAPTER_FLAG_SOFTWARE),
        adapter(L"Microsoft Basic Render Driver", 0x1414, 0x8c),  // as Windows 8 lists it
        adapter(L"A software renderer", 0x1af4, 0x1, DXGI_ADAPTER_FLAG_SOFTWARE),
        // Two cards of one model are two adapters.
        adapter(L"NVIDIA GeForce MX150", 0x10de, 0x1d10),
        adapter(L"显示适配器", 0x1002, 0x15d8),
    };
    std::vector<std::string> names;
    std::vector<std::string> ids;
    for (const DXGI_ADAPTER_DESC1& a : listed) {
        add_adapter(names, a);
        add_adapter_id(ids, a);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Intel(R) UHD Graphics 620", "NVIDIA GeForce MX150",
                                               "NVIDIA GeForce MX150", "显示适配器"}));
    // The hardware's identity takes their PCI numbers, which no driver changes.
    EXPECT_EQ(ids, (std::vector<std::string>{"pci 8086:5917", "pci 10de:1d10", "pci 10de:1d10",
                                             "pci 1002:15d8"}));
}

// The real calls, whatever the machine says: they answer, and what they
// answer is well formed.
TEST(PowerWin32, TheSystemsOwnAnswersAreWellFormed) {
    const PowerState state = read_power_state();
    const char* savings[] = {"", "battery saver", "the power saver scheme",
                             "battery saver and the power saver scheme"};
    EXPECT_NE(std::find(std::begin(savings), std::end(savings), state.saving), std::end(savings))
        << state.saving;
    std::vector<std::string> names;
    EXPECT_TRUE(read_display_adapters(names));
    EXPECT_FALSE(names.empty()) << "a display, and no adapter drew on it";
    for (const std::string& name : names) {
        EXPECT_FALSE(name.empty());
    }
    const double hz = read_refresh_rate();
    EXPECT_TRUE(hz == 0 || (hz > 1 && hz < 1000)) << hz;
    std::vector<std::string> ids;
    EXPECT_TRUE(read_display_adapter_ids(ids));
    EXPECT_EQ(ids.size(), names.size());
    // Every Wine prefix, as every Windows, has a MachineGuid; a 32-bit
    // program reads it through the 64-bit view.
    EXPECT_TRUE(is_identity_digest(read_machine_id())) << read_machine_id();
}

}  // namespace
