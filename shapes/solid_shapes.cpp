#include <cstdlib>

#include "platform/opengl.h"
#include "shapes/shape_seams.h"
#include "shapes/shapes.h"
#include "shapes/torus_mesh.h"

namespace {

// Replays the shape's list when the cache has one; the block is then freed.
bool replay_cached(int32_t kind, double* block, int32_t count) {
    const uint32_t list_name = shape_cache_lookup(kind, block, count);
    if (list_name == 0) {
        return false;
    }
    glCallList(list_name);
    std::free(block);
    return true;
}

// The name to compile the shape under. When the cache cannot keep a node
// its answer is 0 and the block stays ours: glNewList refuses that name, so
// the shape is drawn directly and the next call tries again.
uint32_t cache_new_shape(int32_t kind, double* block, int32_t count) {
    const uint32_t list_name = shape_cache_add(kind, block, count);
    if (list_name == 0) {
        std::free(block);
    }
    return list_name;
}

}  // namespace

void solid_sphere(double radius) {
    auto* block = static_cast<double*>(shape_allocate(sizeof(double)));
    if (block == nullptr) {
        return;
    }
    block[0] = radius;
    if (replay_cached(sphere_kind, block, 1)) {
        return;
    }
    // Without a quadric there is nothing to draw; keep no node so that the
    // next call tries again. Creating it ahead of the list changes nothing
    // the list records.
    GLUquadric* quadric = shape_new_quadric();
    if (quadric == nullptr) {
        std::free(block);
        return;
    }
    glNewList(cache_new_shape(sphere_kind, block, 1), GL_COMPILE_AND_EXECUTE);
    gluQuadricDrawStyle(quadric, GLU_FILL);
    gluQuadricNormals(quadric, GLU_SMOOTH);
    gluSphere(quadric, radius, 16, 16);
    glEndList();
    // The list holds the geometry; the quadric is not needed again, and since
    // every graphics test compiles its spheres anew it would pile up.
    gluDeleteQuadric(quadric);
}

void solid_torus(double inner_radius, double outer_radius) {
    auto* block = static_cast<double*>(shape_allocate(2 * sizeof(double)));
    if (block == nullptr) {
        return;
    }
    block[0] = inner_radius;
    block[1] = outer_radius;
    if (replay_cached(torus_kind, block, 2)) {
        return;
    }
    const uint32_t list_name = cache_new_shape(torus_kind, block, 2);
    TorusQuad quads[torus_quad_count];
    torus_mesh(inner_radius, outer_radius, quads);
    glNewList(list_name, GL_COMPILE_AND_EXECUTE);
    for (const TorusQuad& quad : quads) {
        glBegin(GL_QUADS);
        for (const TorusVertex& vertex : quad.vertices) {
            glNormal3dv(vertex.normal);
            glVertex3dv(vertex.position);
        }
        glEnd();
    }
    glEndList();
}
