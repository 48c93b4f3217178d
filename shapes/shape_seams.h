// Where the shapes get their memory, list names and quadrics. Tests replace
// these to reach the failure paths and to run the cache without a context.
#pragma once

#include <cstddef>
#include <cstdint>

struct GLUquadric;

// Blocks must be releasable with std::free; the default is std::malloc.
extern void* (*shape_allocate)(size_t bytes);
// The default is glGenLists(1).
extern uint32_t (*shape_new_list_name)();
// The default is gluNewQuadric.
extern GLUquadric* (*shape_new_quadric)();
