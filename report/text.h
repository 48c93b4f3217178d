// Text for the report and the terminal: UTF-8 from the program's UTF-16
// texts, and numbers written the same whatever the locale.
#pragma once

#include <string>

std::string to_utf8(const char16_t* text);

// Fixed notation with the given number of decimals and a point: 12.500.
std::string fixed_text(double value, int decimals);

// The string with control characters (C0, DEL and C1) replaced by '?', so
// that text from a file or the network cannot steer the terminal.
std::string printable(const std::string& text);
