// quickbench-fleet from its arguments to its exit code: serve, and the token
// verbs.
#pragma once

#include <string>
#include <vector>

#include "fleet/server.h"

// Exit codes: 0 done (serve: stopped by SIGTERM or Ctrl+C); 1 the collector
// or its store failed (an address it cannot listen on, a store another
// collector serves, a token name in use); 2 a wrong command line, or a store
// or TLS files it cannot use as such.
//
// What goes to standard output (a new token, the list of tokens) is added to
// `out`; every other line, the log of requests among them, goes to `say`
// as it happens.
int fleet_main(const std::vector<std::string>& arguments, std::string& out, const LogSink& say);

std::string fleet_usage();

// fleet_main with its output on standard output and error; the exit code.
int fleet_program(const std::vector<std::string>& arguments);
