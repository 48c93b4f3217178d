// The optional flags. Without any the program reads no command line and
// behaves as it always has.
#pragma once

#include <string>

#include "upload/upload.h"

struct ProgramOptions {
    bool run = false;       // press the start button at once; end with the run
    bool terminal = false;  // no windows: lines, progress bars and a table
    // The disk past its cache, after the graphics test.
    bool direct_disk = false;
    // Where the report of a completed run goes; "-" for standard output,
    // empty for no report.
    std::string report_path;
    // --repeat N: the runs of a series, 1 to 99, with --run or --terminal;
    // 0 without the flag, for one run and its plain report.
    unsigned repeat = 0;
    // --label TEXT: how the report names this PC for people; empty without it.
    std::string label;
    // --upload URL: where the written document goes once it is whole; empty
    // without it. Its token is read by settle_flags, never taken from the
    // command line.
    std::string upload_url;
    std::string token_file;  // --token-file FILE
    std::string ca_file;     // --ca-file FILE
    UploadSettings upload;
};

enum class FlagAction { start, help, version, refuse };

// Reads argv[1] to argv[argc - 1]. On refuse, `error` is one line naming the
// flag at fault.
FlagAction parse_flags(int argc, const char* const* argv, ProgramOptions& options,
                       std::string& error);

// What --help and --version print.
std::string usage_text();
std::string version_text();

// Whether the report can be written where the options say, tried before
// anything runs: the file is created and removed again if it was not there.
bool report_path_usable(const ProgramOptions& options, std::string& error);

// With --upload: reads the token and tries the CA file into options.upload,
// before anything runs. False with `error` as one line.
bool upload_usable(ProgramOptions& options, std::string& error);

// What the entry point does with the command line before anything else:
// reads the flags, prints help, the version or one line naming a wrong flag,
// and checks the report's place. True with `exit_code` set when the program
// ends here; false when it goes on with `options`.
bool settle_flags(int argc, const char* const* argv, ProgramOptions& options, int& exit_code);
