// Where a thread ran and the mask it had, read by the thread itself.
#pragma once

#include <windows.h>

struct Placement {
    DWORD processor = ~DWORD{0};
    DWORD_PTR mask = 0;
};

// A thread body that fills in the Placement it is given.
inline void read_placement(void* raw) {
    auto* placement = static_cast<Placement*>(raw);
    placement->processor = GetCurrentProcessorNumber();
    // Setting a thread's mask yields the one it had: read it by putting the
    // process's own back.
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    GetProcessAffinityMask(GetCurrentProcess(), &process, &system);
    placement->mask = SetThreadAffinityMask(GetCurrentThread(), process);
}
