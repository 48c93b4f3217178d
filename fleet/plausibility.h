// Whether a document's figures could come from a real run: the reader has
// checked their types and that none is negative; here every rate must be
// finite, above zero and below the ceiling of its unit, far beyond any PC,
// so that a made-up figure does not enter a fleet's tables.
#pragma once

#include <cstddef>
#include <string>

#include "results/document.h"

struct RateCeiling {
    const char* unit;
    double ceiling;
};

// One per unit the program writes; docs/fleet.md lists them with their
// reasons.
inline constexpr RateCeiling rate_ceilings[] = {
    {"MFLOPS", 1e6},        // eight x87 chains at 5 GHz make about 8e4
    {"GB/s", 1e4},          // memory bandwidth of the fastest machines is about 1e3
    {"M accesses/s", 1e5},  // one access a cycle on each of eight processors is 4e4
    {"MB/s", 1e6},          // the page cache copies at about 5e4
};

// A run has seven tests and at most a few beside them; the store's pages and
// exports take a run's tests whole, so a run of thousands is refused.
inline constexpr size_t max_run_tests = 64;

// Frames per second of the rendering test, each second and their average:
// a fixed scene without vsync stays far below this.
inline constexpr double fps_ceiling = 1e6;

// False with `error` naming the first figure that is not plausible
// (runs[1].tests[0].rate is 0, not above 0).
bool check_plausible(const Document& document, std::string& error);
