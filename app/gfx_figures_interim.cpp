// TODO(integration): delete; the graphics test defines and fills these.
// Until then the program fills them in gfx_figures_interim_glx.cpp, and
// tests write them as the graphics test would.
#include "app/gfx_figures.h"

uint32_t frames_per_tick[30];
GlStrings gl_strings;
