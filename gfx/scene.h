// The pieces of the scene that tests reach directly. Its values (spin_angle,
// floor_list, star_list) are in gfx with the rest of the graphics test's.
#pragma once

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
