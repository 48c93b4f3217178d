// --repeat: the run thread runs the whole series, each run exactly a plain
// run, 5 seconds apart. A run's end (its results, a failure, a stop) comes
// back here instead of ending the program; the series ends it after its
// last run, with one document for all of them.
#pragma once

#include <string>
#include <vector>

#include "app/flags.h"
#include "platform/window_ops.h"
#include "report/report.h"

// Puts the series around the start command's run body (run_launcher) and
// its window operations around `ops`, whose close ends the program.
void set_up_series(const ProgramOptions& options, WindowOps& ops);

// Gives the start command back its plain run, if a series was put around
// it by an earlier set-up.
void take_down_series();

// The pause between two runs; series_pause_ms unless a test shortens it.
extern unsigned series_pause;

// A run of the series has completed with this report.
void series_run_completed(const ReportInput& input, const std::vector<Mark>& marks);

// The series document as it was written; empty when none was.
const std::string& series_written_document();

// The exit code once the series has ended: 0 when every run completed and
// the document was written, otherwise 1, with a line on standard error.
int series_exit_code();
