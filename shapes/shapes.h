// Solid sphere and torus for the graphics test's scene. The first call with a
// given set of parameters compiles the shape into a display list while
// drawing it; later calls with exactly the same parameters replay the list.
// Only the thread whose rendering context is current may call any of this.
#pragma once

#include <cstdint>

inline constexpr int32_t shape_kind_count = 25;
inline constexpr int32_t sphere_kind = 10;
inline constexpr int32_t torus_kind = 13;

struct ShapeNode {
    uint32_t list_name;
    ShapeNode* next;
    int32_t parameter_count;
    double* parameters;  // owned by the node
};

// One singly linked list per shape kind, the newest node at the head.
struct ShapeCache {
    ShapeNode* heads[shape_kind_count];
};

extern ShapeCache shape_cache;

// The list name of the first node of the kind whose first `count` parameters
// equal the given ones exactly, or 0 when none does.
uint32_t shape_cache_lookup(int32_t kind, const double* parameters, int32_t count);

// Links a new node with a fresh list name at the head of the kind's list and
// takes ownership of the parameter block. Answers 0, and keeps nothing, when
// no node can be allocated or no list name is available; the block then stays
// the caller's.
uint32_t shape_cache_add(int32_t kind, double* parameters, int32_t count);

// Frees every node and parameter block. List names live in the context that
// compiled them, so this must follow the destruction of that context.
void shape_cache_clear();

void solid_sphere(double radius);
void solid_torus(double inner_radius, double outer_radius);
