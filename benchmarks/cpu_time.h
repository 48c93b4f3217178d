// CPU time of the whole process, the renderer's own threads included: less
// swayed than the wall clock by other work on the machine.
#pragma once

double process_cpu_seconds();
