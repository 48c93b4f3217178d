// The machine identifier as systemd and D-Bus keep it, from files that tests
// replace with their own.
#pragma once

#include <string>
#include <vector>

// systemd's first, D-Bus's where systemd's is missing, empty or not yet set.
inline constexpr const char* machine_id_paths[] = {"/etc/machine-id", "/var/lib/dbus/machine-id"};

// system.machine_id from the first of the files that holds an identifier;
// empty when none does.
std::string machine_id_from_files(const std::vector<std::string>& paths);
