// Ctrl+C and termination in the modes without the results window (--run,
// --terminal): an interrupt is noted, and the run stops at its next safe
// point, removes its test files and ends the program, instead of dying in
// the middle and leaving them behind.
#pragma once

// Takes the interrupts from here on. Once per process is enough.
void catch_interrupts();

// Whether an interrupt has come; from any thread.
bool interrupted();

// What an interrupted program exits with: 128 + SIGINT on Linux, the code
// of a console process ended by Ctrl+C on Windows.
int interrupt_exit_code();

// The program has done what the interrupt asks (its files are gone, its
// report whole or absent) and ends now. Where the system ends the process
// once the handler returns (a console window closing), the handler waits
// for this.
void interrupt_done();
