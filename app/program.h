// The program as its flags make it. The shell (Qt, Win32 or the terminal)
// provides the main-window operations; this adds what the flags ask for
// around them, once, before the main window opens.
#pragma once

#include "app/flags.h"
#include "bench/bench.h"
#include "platform/window_ops.h"
#include "report/report.h"
#include "upload/upload.h"

// The services of the program's runs: the operating system's, with the
// graphics test wired in. Only the program links them, as they bring in the
// graphics test; the shells and their tests do without.
RunServices program_run_services();

// Chooses the window operations and the run services for the options, and
// starts the program's state afresh. With no flag at all the shell's
// operations are used as they are. `graphics_measured`: whether the runs
// measure the graphics test, which needs a display to draw on.
void set_up_program(const ProgramOptions& options, const WindowOps& shell, bool graphics_measured);

// 0, unless a run without windows or with --run did not complete (which it
// then says on standard error), or its report could not be written: then 1.
int program_exit_code();

// The run completed and its document is written, but --upload could not
// send it.
inline constexpr int upload_failed_exit_code = 3;

// What the program ends with: program_exit_code(), after which a document
// that --upload is to send is sent with `services`, and its outcome said in
// one line on standard error: upload_failed_exit_code when it was not sent.
int finish_program(const UploadServices& services);

// The report input of the run that has just completed, from what it left:
// run_results, run_record, and, when it was measured, the graphics test's
// figures.
ReportInput gather_report(const SystemFacts& system, bool graphics_measured);

// The terminal mode from start to end: one run, started as by the start
// button, with the terminal's window operations, then its upload. Returns
// the exit code.
int run_in_terminal(const ProgramOptions& options, bool graphics_measured,
                    const UploadServices& upload = system_upload_services());
