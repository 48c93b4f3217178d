/*
 * Keeps, per shape kind, a singly linked list that maps exact parameter values to the display-list
 * name compiled for them, and supplies the default memory, list-name and quadric hooks. Drawing
 * code looks up first and adds only on a miss; clearing frees every node with its parameter block.
 */
#include <cstdlib>

#include "platform/opengl.h"
#include "shapes/shape_seams.h"
#include "shapes/shapes.h"

namespace {

uint32_t generate_one_list() {
    return glGenLists(1);
}

GLUquadric* create_quadric() {
    return gluNewQuadric();
}

}  // namespace

ShapeCache shape_cache = {};

void* (*shape_allocate)(size_t bytes) = std::malloc;
uint32_t (*shape_new_list_name)() = generate_one_list;
GLUquadric* (*shape_new_quadric)() = create_quadric;

uint32_t shape_cache_lookup(int32_t kind, const double* parameters, int32_t count) {
    for (const ShapeNode* node = shape_cache.heads[kind]; node != nullptr; node = node->next) {
        int32_t i = 0;
        // Exact == comparison, so radii 1.0 and 1.0000001 get separate lists.
        while (i < count && node->parameters[i] == parameters[i]) {
            ++i;
        }
        if (i == count) {
            return node->list_name;
        }
    }
    return 0;
}

uint32_t shape_cache_add(int32_t kind, double* parameters, int32_t count) {
    auto* node = static_cast<ShapeNode*>(shape_allocate(sizeof(ShapeNode)));
    if (node == nullptr) {
        return 0;
    }
    const uint32_t list_name = shape_new_list_name();
    // Name 0 is the lookup's "no list"; a node holding it could never be hit.
    if (list_name == 0) {
        std::free(node);
        return 0;
    }
    node->list_name = list_name;
    node->next = shape_cache.heads[kind];
    node->parameter_count = count;
    node->parameters = parameters;
    // Linking at the head means a lookup meets the newest node of a kind first.
    shape_cache.heads[kind] = node;
    return list_name;
}

void shape_cache_clear() {
    for (ShapeNode*& head : shape_cache.heads) {
        while (head != nullptr) {
            ShapeNode* next = head->next;
            std::free(head->parameters);
            std::free(head);
            head = next;
        }
    }
}
