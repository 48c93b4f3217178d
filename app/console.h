// The few things the terminal mode needs of the system's console.
#pragma once

#include <cstdio>

// Makes the console show UTF-8 output as such.
void use_utf8_console();

// Whether the stream is an interactive terminal rather than a file or pipe.
bool is_terminal(std::FILE* stream);
