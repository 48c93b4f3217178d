// The display adapters as the kernel's DRM devices show them, from
// directories that tests replace with their own.
#pragma once

#include <string>
#include <vector>

inline constexpr char drm_root[] = "/sys/class/drm";
// Where Debian and others keep the PCI names; neither needs to exist.
inline constexpr const char* pci_ids_paths[] = {"/usr/share/misc/pci.ids",
                                                "/usr/share/hwdata/pci.ids"};

// One name for each card below `root` (card0, card1, ..., in their order):
// vendor and device from the PCI name list at `pci_ids` where it names them,
// else their PCI numbers, then the driver in brackets. False when `root`
// cannot be read.
bool read_drm_adapters(const char* root, const char* pci_ids, std::vector<std::string>& names);

// What each card below `root` is, in the same order: "pci vendor:device" in
// lowercase hexadecimal, or the driver of a card that is not on PCI. No name
// list and no driver enters it. False when `root` cannot be read.
bool read_drm_adapter_ids(const char* root, std::vector<std::string>& ids);

// "Vendor Device" for the PCI numbers from a list in pci.ids form; empty when
// the list does not name both.
std::string pci_name(const char* pci_ids, unsigned vendor, unsigned device);
