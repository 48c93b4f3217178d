/*
 * Returns the version and build texts that the build defines as macros.
 */
#include "report/facts.h"

const char* program_version() {
    return QUICKBENCH_VERSION;
}

const char* program_build() {
    return QUICKBENCH_BUILD;
}
