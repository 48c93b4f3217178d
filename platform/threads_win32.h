// What the Windows thread calls decide from the process's affinity mask
// alone, apart from asking, so that tests can hand in masks of their own.
#pragma once

#include <windows.h>

#include <cstdint>

// The processors the process may run on: the set bits of its mask. A mask of
// 0 (a process across several processor groups) counts none.
unsigned processors_in(DWORD_PTR process_mask);

// The system's mask for a pin mask whose bit i names the i-th processor of
// the process's mask, as on Linux; 0 when it names none of them.
DWORD_PTR system_mask(DWORD_PTR process_mask, uint64_t mask);
