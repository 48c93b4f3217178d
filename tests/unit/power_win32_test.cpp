// What the system's power and display answers mean, with the answers handed
// in; and the calls themselves, which must answer without failing.
#include <gtest/gtest.h>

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
}

TEST(DisplayAdaptersWin32, OneNameForEachAdapterNotEachOutput) {
    AdapterList list;
    const wchar_t* intel = L"Intel(R) UHD Graphics 620";
    const wchar_t* nvidia = L"NVIDIA GeForce MX150";
    const wchar_t* intel_id = L"PCI\\VEN_8086&DEV_5917&SUBSYS_39FE17AA&REV_07";
    const wchar_t* nvidia_id = L"PCI\\VEN_10DE&DEV_1D10&SUBSYS_39FE17AA&REV_A1";
    add_adapter_output(list, L"\\Registry\\Machine\\System\\Video\\{A1}\\0000", intel, intel_id);
    add_adapter_output(list, L"\\Registry\\Machine\\System\\Video\\{A1}\\0001", intel, intel_id);
    add_adapter_output(list, L"\\Registry\\Machine\\System\\Video\\{B2}\\0000", nvidia, nvidia_id);
    // Two cards of one model are two adapters.
    add_adapter_output(list, L"\\Registry\\Machine\\System\\Video\\{C3}\\0000", nvidia, nvidia_id);
    add_adapter_output(list, L"", L"显示适配器");
    add_adapter_output(list, L"", L"显示适配器", L"PCI\\VEN_XY");
    EXPECT_EQ(list.names,
              (std::vector<std::string>{"Intel(R) UHD Graphics 620", "NVIDIA GeForce MX150",
                                        "NVIDIA GeForce MX150", "显示适配器"}));
    // The hardware's identity takes the PCI numbers where there are any.
    EXPECT_EQ(list.ids, (std::vector<std::string>{"pci 8086:5917", "pci 10de:1d10", "pci 10de:1d10",
                                                  "显示适配器"}));
}

// The real calls, whatever the machine says: they answer, and what they
// answer is well formed.
TEST(PowerWin32, TheSystemsOwnAnswersAreWellFormed) {
    const PowerState state = read_power_state();
    EXPECT_TRUE(state.saving.empty() || state.saving == "the power saver scheme");
    std::vector<std::string> names;
    EXPECT_TRUE(read_display_adapters(names));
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
