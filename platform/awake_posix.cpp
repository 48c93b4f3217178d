#include "platform/awake.h"

// A Linux desktop session keeps its own list of what holds it awake, and
// the program adds nothing to it: a user whose session would sleep or blank
// during a run starts it under systemd-inhibit (docs/report.md).
void keep_awake(bool) {}
