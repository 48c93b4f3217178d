// The power, display-adapter and machine-identifier readers on small fake
// sysfs trees and files: each fact injected, never the machine's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "report/adapters_posix.h"
#include "report/identity.h"
#include "report/identity_posix.h"
#include "report/power_posix.h"
#include "temp_directory.h"

namespace {

namespace fs = std::filesystem;

// Files by path below the current directory, each holding one line.
using Tree = std::vector<std::pair<std::string, std::string>>;

// Writes each entry as a file holding its line and a newline, creating the parent directories
// first; relative paths land under the current directory. The ofstream truncates an existing file,
// and later plants rely on that to replace a file's contents. A line with embedded newlines, such
// as the uevent entries, becomes several lines.
void plant(const Tree& tree) {
    for (const auto& [path, line] : tree) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << line << "\n";
    }
}

// Only a mains supply that is offline, or a battery that is discharging, means on battery. A
// battery with scope Device and a USB supply decide nothing, and a full battery on mains is not on
// battery.
TEST(PowerSupplies, MainsOfflineOrASystemBatteryDischargingMeanOnBattery) {
    struct Case {
        const char* name;
        Tree tree;
        bool known;
        bool on_battery;
    };
    const Case cases[] = {
        {"a desktop: no supplies", {}, false, false},
        {"laptop on mains, battery charging",
         {{"ps/AC/type", "Mains"},
          {"ps/AC/online", "1"},
          {"ps/BAT0/type", "Battery"},
          {"ps/BAT0/status", "Charging"}},
         true,
         false},
        {"laptop unplugged",
         {{"ps/AC/type", "Mains"},
          {"ps/AC/online", "0"},
          {"ps/BAT0/type", "Battery"},
          {"ps/BAT0/status", "Discharging"}},
         true,
         true},
        {"battery discharging without a mains supply listed",
         {{"ps/BAT1/type", "Battery"}, {"ps/BAT1/status", "Discharging"}},
         true,
         true},
        {"mains offline alone", {{"ps/ADP1/type", "Mains"}, {"ps/ADP1/online", "0"}}, true, true},
        {"a wireless mouse's battery discharging on a desktop",
         {{"ps/hidpp_battery_0/type", "Battery"},
          {"ps/hidpp_battery_0/scope", "Device"},
          {"ps/hidpp_battery_0/status", "Discharging"}},
         false,
         false},
        {"a USB port's supply says nothing",
         {{"ps/ucsi-source-psy-1/type", "USB"}, {"ps/ucsi-source-psy-1/online", "0"}},
         false,
         false},
        {"battery full on mains",
         {{"ps/AC0/type", "Mains"},
          {"ps/AC0/online", "1"},
          {"ps/BAT0/type", "Battery"},
          {"ps/BAT0/status", "Full"}},
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory temp;
        // ps exists even when the case plants nothing, so the desktop case reads an empty supply
        // list rather than a missing one.
        fs::create_directory("ps");
        plant(c.tree);
        // Set to the opposite of the expectation, so the check proves that the reader wrote the
        // flag and did not leave it untouched.
        bool on_battery = !c.on_battery;
        EXPECT_EQ(read_power_supplies("ps", on_battery), c.known);
        EXPECT_EQ(on_battery, c.on_battery);
    }
    // A missing directory reports unknown and clears on_battery to false even when it started
    // true.
    bool on_battery = true;
    EXPECT_FALSE(read_power_supplies("/nonexistent/power_supply", on_battery));
    EXPECT_FALSE(on_battery);
}

// powersave counts under acpi-cpufreq and intel_cpufreq but not under intel_pstate or
// amd-pstate-epp. Any one policy using it is enough, and the result names both the governor and
// the driver.
TEST(PowerSaving, PowersaveCountsOnlyWhereItMeansTheLowestSpeed) {
    struct Case {
        const char* name;
        Tree tree;
        const char* expected;  // empty: no setting
    };
    const Case cases[] = {
        {"no cpufreq at all (a virtual machine)", {}, ""},
        {"acpi-cpufreq powersave",
         {{"cf/policy0/scaling_governor", "powersave"},
          {"cf/policy0/scaling_driver", "acpi-cpufreq"}},
         "the frequency governor powersave under acpi-cpufreq"},
        {"acpi-cpufreq schedutil",
         {{"cf/policy0/scaling_governor", "schedutil"},
          {"cf/policy0/scaling_driver", "acpi-cpufreq"}},
         ""},
        {"intel_pstate active: powersave is its default",
         {{"cf/policy0/scaling_governor", "powersave"},
          {"cf/policy0/scaling_driver", "intel_pstate"}},
         ""},
        {"amd-pstate-epp active: likewise",
         {{"cf/policy0/scaling_governor", "powersave"},
          {"cf/policy0/scaling_driver", "amd-pstate-epp"}},
         ""},
        {"intel_pstate passive (intel_cpufreq): powersave is slow",
         {{"cf/policy0/scaling_governor", "powersave"},
          {"cf/policy0/scaling_driver", "intel_cpufreq"}},
         "the frequency governor powersave under intel_cpufreq"},
        {"one policy of several",
         {{"cf/policy0/scaling_governor", "performance"},
          {"cf/policy0/scaling_driver", "acpi-cpufreq"},
          {"cf/policy4/scaling_governor", "powersave"},
          {"cf/policy4/scaling_driver", "acpi-cpufreq"}},
         "the frequency governor powersave under acpi-cpufreq"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory temp;
        fs::create_directory("cf");
        plant(c.tree);
        EXPECT_EQ(read_power_saving_governor("cf"), c.expected);
    }
}

// A few lines in the list's own form: vendors, their devices, a subsystem
// line and the class section that ends the devices.
constexpr char pci_ids[] =
    "# pci.ids excerpt\n"
    "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
    "\t67df  Ellesmere [Radeon RX 470/480/570/570X/580/580X/590]\n"
    "\t\t1043 0517  RX 580\n"
    "10de  NVIDIA Corporation\n"
    "\t1c82  GP107 [GeForce GTX 1050 Ti]\n"
    "8086  Intel Corporation\n"
    "\t3e92  CoffeeLake-S GT2 [UHD Graphics 630]\n"
    "C 03  Display controller\n"
    "\t00  VGA compatible controller\n";

// Names follow card number order (card0, card1, card2, card10), not text order, which would put
// card10 before card2. The connector entry card0-eDP-1 and renderD128 add no adapter.
TEST(DisplayAdapters, CardsInOrderNamedFromThePciList) {
    TempDirectory temp;
    std::ofstream("pci.ids") << pci_ids;
    // PCI_ID digits are upper case in the uevent files and come out lower case in names and
    // identities.
    plant({
        {"drm/card0/device/uevent", "DRIVER=i915\nPCI_CLASS=30000\nPCI_ID=8086:3E92"},
        {"drm/card0-eDP-1/status", "connected"},
        {"drm/card1/device/uevent", "DRIVER=nvidia\nPCI_ID=10DE:1C82"},
        {"drm/card10/device/uevent", "DRIVER=amdgpu\nPCI_ID=1002:FFFF"},
        {"drm/card2/device/uevent", "DRIVER=simpledrm"},
        {"drm/renderD128/dev", "226:128"},
    });
    std::vector<std::string> names;
    ASSERT_TRUE(read_drm_adapters("drm", "pci.ids", names));
    // simpledrm has no PCI_ID and is named by its driver alone; 1002:FFFF is not in the list, so
    // its numbers and its driver name it.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "Intel Corporation CoffeeLake-S GT2 [UHD Graphics 630] (i915)",
                         "NVIDIA Corporation GP107 [GeForce GTX 1050 Ti] (nvidia)",
                         "simpledrm",
                         "PCI 1002:ffff (amdgpu)",
                     }));

    // Without the list the numbers stand in.
    ASSERT_TRUE(read_drm_adapters("drm", "missing.ids", names));
    EXPECT_EQ(names[1], "PCI 10de:1c82 (nvidia)");

    // A missing drm directory returns false and leaves names empty, although the call before had
    // filled it with four entries.
    EXPECT_FALSE(read_drm_adapters("no-drm", "pci.ids", names));
    EXPECT_TRUE(names.empty());

    // What the hardware's identity takes of them: neither the name list nor
    // the driver.
    std::vector<std::string> ids;
    // Identities hold the lower-case vendor and device numbers without the driver, and the driver
    // alone where a card has no PCI_ID.
    ASSERT_TRUE(read_drm_adapter_ids("drm", ids));
    EXPECT_EQ(ids, (std::vector<std::string>{"pci 8086:3e92", "pci 10de:1c82", "simpledrm",
                                             "pci 1002:ffff"}));
    // Rewrites card1's uevent with another driver for the same PCI numbers; the identities must
    // come out unchanged.
    plant({{"drm/card1/device/uevent", "DRIVER=nouveau\nPCI_ID=10DE:1C82"}});
    std::vector<std::string> after_driver_change;
    ASSERT_TRUE(read_drm_adapter_ids("drm", after_driver_change));
    EXPECT_EQ(after_driver_change, ids);
    EXPECT_FALSE(read_drm_adapter_ids("no-drm", ids));
}

// A device matches only under its own vendor line. A two-tab subsystem line is not a device, the
// "C 03" class section is not vendor 0003, and an unlisted pair gives an empty name.
TEST(DisplayAdapters, PciNamesNeverCrossToAnotherVendorOrASubsystemLine) {
    TempDirectory temp;
    std::ofstream("pci.ids") << pci_ids;
    const struct {
        unsigned vendor;
        unsigned device;
        const char* name;
    } cases[] = {
        {0x1002, 0x67df,
         "Advanced Micro Devices, Inc. [AMD/ATI] Ellesmere [Radeon RX "
         "470/480/570/570X/580/580X/590]"},
        {0x10de, 0x3e92, ""},  // Intel's device number under NVIDIA
        {0x1002, 0x1043, ""},  // a subsystem vendor, not a device
        {0x0003, 0x0000, ""},  // the class section's numbers
        {0x1234, 0x1111, ""},
    };
    for (const auto& c : cases) {
        // The vendor is streamed in hex, so a failure names it in the list's own form.
        EXPECT_EQ(pci_name("pci.ids", c.vendor, c.device), c.name) << std::hex << c.vendor;
    }
}

TEST(MachineIdentifier, SystemdsFileFirstThenDbusOnlyWhereItHoldsNoIdentifier) {
    TempDirectory temp;
    // The answer expected whenever the systemd file is absent or holds no identifier.
    const std::string dbus_id = machine_id_of("fedcba9876543210fedcba9876543210");
    const std::vector<std::string> paths = {"etc/machine-id", "dbus/machine-id"};
    plant({{"dbus/machine-id", "fedcba9876543210fedcba9876543210"}});
    EXPECT_EQ(machine_id_from_files(paths), dbus_id) << "no systemd file";
    // An empty file and the text uninitialized both count as no identifier and fall through to the
    // dbus file.
    for (const char* unset : {"", "uninitialized"}) {
        plant({{"etc/machine-id", unset}});
        EXPECT_EQ(machine_id_from_files(paths), dbus_id) << unset;
    }
    // Once the systemd file holds an identifier, it wins over the dbus file.
    plant({{"etc/machine-id", "0123456789abcdef0123456789abcdef"}});
    EXPECT_EQ(machine_id_from_files(paths), machine_id_of("0123456789abcdef0123456789abcdef"));
    // With no file readable, the result is the empty string.
    EXPECT_EQ(machine_id_from_files({"missing", "also-missing"}), "");
}

}  // namespace
