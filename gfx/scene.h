// The scene's own process-wide values, touched only by the graphics thread,
// and the pieces of it that tests reach directly.
#pragma once

#include <cstdint>

// Degrees about the y axis; 0 after scene_init, +1 after every frame, never
// wrapped.
extern float spin_angle;
// Display lists made by scene_init in the current context.
extern uint32_t floor_list;
extern uint32_t star_list;

inline constexpr int star_count = 1000;

struct StarPoint {
    float x;
    float y;
    float z;
};

// The next star from the calling thread's generator: three draws giving z,
// then y, then x, on whole numbers with x and y in -10..9 and z in -50..49.
StarPoint next_star_point();

// Whether the calling thread has a current rendering context.
bool scene_context_current();
