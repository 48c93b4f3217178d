// UTF-8 names as the wide Win32 calls take them.
#pragma once

#include <string>

// The wide form of a UTF-8 name, as the system's own calls take any name
// whatever the ANSI code page; false, with errno EINVAL, when it is not UTF-8.
bool wide_name(const char* utf8, std::wstring& name);
