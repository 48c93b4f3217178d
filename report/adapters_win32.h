// The display adapters from DXGI's list of adapters, which holds every GPU,
// also one without a display output of its own (a laptop's discrete GPU),
// and the software adapters, which are left out.
#pragma once

#include <dxgi.h>

#include <string>
#include <vector>

// Adds the adapter's name unless it draws in software.
void add_adapter(std::vector<std::string>& names, const DXGI_ADAPTER_DESC1& adapter);

// The same for the hardware's identity: the adapter's PCI vendor and device
// numbers ("pci 10de:1d10"), which no driver changes; its name where it has
// no vendor number.
void add_adapter_id(std::vector<std::string>& ids, const DXGI_ADAPTER_DESC1& adapter);
