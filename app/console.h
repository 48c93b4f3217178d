// The few things the program needs of the system's console.
#pragma once

#include <cstdio>
#include <string>

// Makes standard output and error reach the console the program was
// started from (a Windows desktop program has none of its own), showing
// UTF-8 as such. Before anything is printed; calling it again changes
// nothing.
void prepare_console();

// Gives the console back as prepare_console found it (its output code page),
// so that the commands typed after the program print as before. Every way
// out of the program calls it: the entry point before it ends the process,
// and on Windows a console control handler (Ctrl+C, Ctrl+Break, closing the
// console) that prepare_console registers, which restores and then leaves
// the event to the system's default handling, ending the process. A handler
// registered later runs before that one: if it serves the event itself and
// ends the process, it calls this first; if it returns FALSE, the default
// one does it. Harmless to call more than once, from any thread, or without
// prepare_console.
void restore_console();

// Whether the stream is an interactive terminal rather than a file or pipe.
bool is_terminal(std::FILE* stream);

// A message box where there are no windows to show it: its caption and text
// as one line on standard error.
void print_box(const char16_t* caption, const char16_t* text);

// What the command line came to: `text` goes to standard output (help, the
// version), or to standard error when it says what is `wrong`. Where that
// stream reaches nothing, as for a Windows desktop program started from
// Explorer, a shortcut or by dropping a file on it, the text is shown in a
// message box of the program's own instead, with `hint` under it.
void tell_user(const std::string& text, bool wrong, const std::string& hint);
