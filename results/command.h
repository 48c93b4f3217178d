// quickbench-results from its arguments to its exit code, with what it
// prints kept in strings so that tests see exactly that.
#pragma once

#include <string>
#include <vector>

// Exit codes: 0 done; 1 an output could not be written; 2 a wrong command
// line or a bad input file.
int results_main(const std::vector<std::string>& arguments, std::string& out, std::string& err);

std::string results_usage();

// results_main with its output on standard output and error; the exit code.
int results_program(const std::vector<std::string>& arguments);
