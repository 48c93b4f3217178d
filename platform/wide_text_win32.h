// The program's texts are UTF-16, and so is wchar_t on Windows: the wide
// Win32 calls take them as they are.
#pragma once

static_assert(sizeof(wchar_t) == sizeof(char16_t));

inline const wchar_t* wide(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}
