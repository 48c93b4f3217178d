// The few things the terminal mode needs of the system's console.
#pragma once

#include <cstdio>

// Makes standard output and error reach the console the program was
// started from (a Windows desktop program has none of its own), showing
// UTF-8 as such. Before anything is printed.
void prepare_console();

// Gives the console back as the program found it, before the program ends.
void restore_console();

// Whether the stream is an interactive terminal rather than a file or pipe.
bool is_terminal(std::FILE* stream);

// A message box where there are no windows to show it: its caption and text
// as one line on standard error.
void print_box(const char16_t* caption, const char16_t* text);
