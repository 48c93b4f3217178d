// quickbench-results from its arguments to its exit code, with what it
// prints kept in strings so that tests see exactly that.
#pragma once

#include <string>
#include <vector>

#include "upload/upload.h"

// How the upload verb reaches a collector, and where what it has printed so
// far goes after each document (null: it stays in `out` and `err`); tests
// put in their own.
struct ResultsServices {
    UploadServices upload;
    void (*flush)(std::string& out, std::string& err);
};

// Exit codes: 0 done; 1 an output could not be written, or a document was
// not sent or not stored by upload; 2 a wrong command line or a bad input
// file (for upload: a wrong command line only).
int results_main(const std::vector<std::string>& arguments, std::string& out, std::string& err,
                 const ResultsServices& services = {system_upload_services(), nullptr});

std::string results_usage();

// results_main with its output on standard output and error; the exit code.
int results_program(const std::vector<std::string>& arguments);
