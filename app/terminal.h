// The terminal as the main window: every status text becomes a line, each
// timed test gets a progress bar while it runs (its length is not known in
// advance, so the bar shows the seconds that have passed), the graphics test
// a bar of its ticks out of 30, and the results a table of the scores with
// the confidence marks under it. Boxes go to standard error.
#pragma once

#include <cstdio>

#include "bench/bench.h"
#include "platform/window_ops.h"
#include "report/report.h"

extern const WindowOps terminal_window_ops;

// The progress bars' start and end.
RunObserver terminal_observer();

// Readies the terminal afresh: the lines go to `out`; the bars are drawn
// only where `out` is a terminal, by a thread that wakes twice a second and
// does nothing else. The results shown at the end are those `results` holds
// by then.
void open_terminal(std::FILE* out, const CompletedRun& results);

// Returns once the run has shown its results or the main window has been
// closed; the bars' thread has ended by then.
void wait_for_terminal();
