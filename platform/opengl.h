// OpenGL 1.1 and GLU for the portable files. The Windows headers want the
// calling conventions and import macro that windows.h would bring; they are
// given here so that no portable file sees windows.h. A Windows file that
// needs both includes windows.h first, which defines them itself.
#pragma once

#if defined(_WIN32) && !defined(APIENTRY)
#define APIENTRY __stdcall
#define WINGDIAPI __declspec(dllimport)
#define CALLBACK __stdcall
#endif

#include <GL/gl.h>
#include <GL/glu.h>
