// The application shell: the entry point, the main window (dialog 147), the
// results window (dialog 146), and the portable pieces both shells share.
// Each shell (Qt on Linux, Win32 on Windows) has a header of its own.
#pragma once

#include "app/layout.h"
#include "app/resource_ids.h"
#include "app/scores.h"
#include "bench/bench.h"
#include "platform/threads.h"

// The services of the start command's runs. The program fills them in
// (app/program.h) before the main window opens; the shells' tests put their
// own here.
extern RunServices run_services;

// How the start command starts a run: a thread nobody waits for, running
// body(argument). Tests put their own start or body here.
struct RunLauncher {
    bool (*start_thread)(ThreadBody body, void* argument);
    ThreadBody body;
    void* argument;
};
extern RunLauncher run_launcher;

// The start command. Starts the run thread and switches the main window to
// its running look (button disabled and hidden, status line shown). When no
// thread can be started it takes the run's failure exit instead and answers
// false.
bool start_run();
