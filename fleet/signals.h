// The signals a server must take in hand: SIGTERM and Ctrl+C (SIGINT) as a
// request to stop, taken by one waiting thread instead of ending the process
// wherever it is, and a client gone mid-answer as a failed write, not as
// the end of the process.
#pragma once

#include <atomic>

// Holds the stop signals back from every thread started after this call;
// call it before the first thread starts.
void hold_stop_signals();

// Waits until a stop signal comes (true) or `give_up` turns true (false),
// looking at `give_up` a few times a second.
bool wait_for_stop_signal(const std::atomic<bool>& give_up);

// A write to a connection its client has closed fails instead of raising
// SIGPIPE.
void ignore_broken_connections();
