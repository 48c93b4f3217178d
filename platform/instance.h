// The module instance that the graphics window's class is registered with.
// The Windows entry point sets it before any run can start; the graphics
// test reads it and may clear it. An opaque pointer, so that portable code
// needs no OS header; on Windows it holds an HINSTANCE.
#pragma once

inline void* graphics_instance = nullptr;
