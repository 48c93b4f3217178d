// Keeping the machine and its display awake while a run measures them: a
// display that goes dark in the graphics test, or a machine that sleeps
// between the runs of a series, bends or stops what is measured.
#pragma once

// Holds the machine and its display awake (true) for the calling thread, or
// lets them sleep again (false). Holds nest: the last release lets go.
void keep_awake(bool awake);
