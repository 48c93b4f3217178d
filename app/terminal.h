// The terminal as the main window: every status text becomes a line, each
// timed test gets a progress bar while it runs (its length is not known in
// advance, so the bar shows the seconds that have passed), the graphics test
// a bar of its ticks out of 30, and the results a table of the scores with
// the confidence marks under it. Boxes go to standard error.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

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

// For a series of runs, which goes on after a run's results.
// Lines of their own between the run's (a heading, a warning, a table);
// nothing once the terminal has ended.
void print_terminal_lines(const std::vector<std::string>& lines);
// The completed run's scores and marks, as a single run ends with them, but
// the terminal stays open.
void show_terminal_results();
// A row of the scores' table: the results window's label, then `text`.
std::string terminal_score_row(ScoreSlot slot, const std::string& text);
