/*
 * Exercises the shape cache without a rendering context. The cache keeps, for each shape kind, a
 * list of nodes that pair a parameter array with a display-list name. The fixture swaps the
 * cache's allocation and list-name hooks for a malloc that can be made to fail and for a counter,
 * then clears the cache and restores every hook after each test. Keys go in through a helper that
 * copies the parameters into a malloc'd block, as the shapes do after a miss. The tests then check
 * how lookup compares keys, where new nodes go, which failures leave nothing behind, and clear.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "shapes/shape_seams.h"
#include "shapes/shapes.h"

namespace {

// The cache runs here without a rendering context: list names come from a
// counter and allocations can be made to fail.
uint32_t names_handed_out = 0;
// Names start at 1 because the cache's add and lookup return 0 for a failure or a miss.
uint32_t next_name = 1;
bool allocations_fail = false;
bool names_run_out = false;

// Every request is counted, including those answered with 0, so a test can tell whether a list
// name was asked for at all.
uint32_t counting_list_name() {
    ++names_handed_out;
    return names_run_out ? 0 : next_name++;
}

void* failing_or_malloc(size_t bytes) {
    return allocations_fail ? nullptr : std::malloc(bytes);
}

// Set as shape_new_quadric in one test, so that making a quadric fails.
GLUquadric* no_quadric() {
    return nullptr;
}

class ShapeCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        names_handed_out = 0;
        next_name = 1;
        allocations_fail = false;
        names_run_out = false;
        // The quadric hook is saved although SetUp leaves it alone, because one test replaces it
        // and TearDown must undo that.
        saved_allocate_ = shape_allocate;
        saved_list_name_ = shape_new_list_name;
        saved_quadric_ = shape_new_quadric;
        shape_allocate = failing_or_malloc;
        shape_new_list_name = counting_list_name;
    }
    void TearDown() override {
        // Clearing before the hooks are restored keeps one test's nodes out of the next.
        shape_cache_clear();
        shape_allocate = saved_allocate_;
        shape_new_list_name = saved_list_name_;
        shape_new_quadric = saved_quadric_;
    }

    // Adds a copy of the parameters, as the shapes do after a miss.
    static uint32_t add(int32_t kind, std::vector<double> parameters) {
        // The block is freed here only when add returns 0; otherwise it is left with the node the
        // cache keeps.
        auto* block = static_cast<double*>(std::malloc(parameters.size() * sizeof(double)));
        for (size_t i = 0; i < parameters.size(); ++i) {
            block[i] = parameters[i];
        }
        const uint32_t name = shape_cache_add(kind, block, static_cast<int32_t>(parameters.size()));
        if (name == 0) {
            std::free(block);
        }
        return name;
    }

    // Walks one kind's list from its head, so the keys come out newest first.
    static std::vector<std::vector<double>> keys_of(int32_t kind) {
        std::vector<std::vector<double>> keys;
        for (const ShapeNode* node = shape_cache.heads[kind]; node != nullptr; node = node->next) {
            keys.emplace_back(node->parameters, node->parameters + node->parameter_count);
        }
        return keys;
    }

  private:
    void* (*saved_allocate_)(size_t) = nullptr;
    uint32_t (*saved_list_name_)() = nullptr;
    GLUquadric* (*saved_quadric_)() = nullptr;
};

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct KeyCase {
    const char* name;
    int32_t stored_kind;
    std::vector<double> stored;
    int32_t asked_kind;
    std::vector<double> asked;
    bool hit;
};

// Keys match only when every parameter compares equal with ==. So 0 and -0 match, a one-ulp
// difference does not, and NaN never matches even itself. The kind must match too.
TEST_F(ShapeCacheTest, LookupComparesExactly) {
    const KeyCase cases[] = {
        {"same radius", sphere_kind, {1.0}, sphere_kind, {1.0}, true},
        {"zero and negative zero", sphere_kind, {0.0}, sphere_kind, {-0.0}, true},
        {"next double up", sphere_kind, {1.0}, sphere_kind, {1.0000000000000002}, false},
        {"NaN stored and asked", sphere_kind, {nan}, sphere_kind, {nan}, false},
        {"same torus", torus_kind, {1.0, 2.0}, torus_kind, {1.0, 2.0}, true},
        {"swapped torus radii", torus_kind, {1.0, 2.0}, torus_kind, {2.0, 1.0}, false},
        {"outer radius differs", torus_kind, {1.0, 2.0}, torus_kind, {1.0, 3.0}, false},
        {"same values, other kind", sphere_kind, {1.0}, torus_kind, {1.0}, false},
    };
    // Guards that the literal really is the next double above 1.0, so that case tests a one-ulp
    // gap.
    ASSERT_EQ(1.0000000000000002, std::nextafter(1.0, 2.0));
    for (const KeyCase& c : cases) {
        const uint32_t name = add(c.stored_kind, c.stored);
        ASSERT_NE(name, 0u) << c.name;
        EXPECT_EQ(
            shape_cache_lookup(c.asked_kind, c.asked.data(), static_cast<int32_t>(c.asked.size())),
            c.hit ? name : 0u)
            << c.name;
        // Clearing between cases leaves each stored key alone in the cache for its lookup.
        shape_cache_clear();
    }
}

// Nodes are pushed at the head of their own kind's list; the other kinds stay empty.
TEST_F(ShapeCacheTest, NewNodesGoAtTheHeadOfTheirKind) {
    const uint32_t one = add(sphere_kind, {1.0});
    const uint32_t torus = add(torus_kind, {1.0, 2.0});
    const uint32_t two = add(sphere_kind, {2.0});
    EXPECT_EQ(keys_of(sphere_kind), (std::vector<std::vector<double>>{{2.0}, {1.0}}));
    EXPECT_EQ(keys_of(torus_kind), (std::vector<std::vector<double>>{{1.0, 2.0}}));
    EXPECT_EQ(shape_cache.heads[sphere_kind]->list_name, two);
    EXPECT_EQ(shape_cache.heads[sphere_kind]->next->list_name, one);
    EXPECT_EQ(shape_cache.heads[torus_kind]->list_name, torus);
    for (int32_t kind = 0; kind < shape_kind_count; ++kind) {
        if (kind != sphere_kind && kind != torus_kind) {
            EXPECT_EQ(shape_cache.heads[kind], nullptr) << kind;
        }
    }
    const double radius = 1.0;
    // An older node behind the head is still found.
    EXPECT_EQ(shape_cache_lookup(sphere_kind, &radius, 1), one);
}

// Only the caller's count of parameters is compared. With a count of 1, the stored 2.0 and the
// asked 99.0 are never looked at; with 2 they differ.
TEST_F(ShapeCacheTest, LookupComparesOnlyTheCallersCount) {
    const uint32_t name = add(torus_kind, {1.0, 2.0});
    const double first_only[] = {1.0, 99.0};
    EXPECT_EQ(shape_cache_lookup(torus_kind, first_only, 1), name);
    EXPECT_EQ(shape_cache_lookup(torus_kind, first_only, 2), 0u);
}

TEST_F(ShapeCacheTest, AddKeepsNothingWithoutNodeOrListName) {
    allocations_fail = true;
    EXPECT_EQ(add(sphere_kind, {1.0}), 0u);
    // The node is allocated before any list name is asked for, so a failed allocation never
    // reaches the name hook.
    EXPECT_EQ(names_handed_out, 0u);  // no node, so no list was asked for
    allocations_fail = false;

    names_run_out = true;
    // A list name of 0 keeps no node, even though one was asked for.
    EXPECT_EQ(add(sphere_kind, {1.0}), 0u);
    EXPECT_EQ(names_handed_out, 1u);
    EXPECT_EQ(shape_cache.heads[sphere_kind], nullptr);
    names_run_out = false;

    // The next call with the same parameters tries again.
    EXPECT_NE(add(sphere_kind, {1.0}), 0u);
    EXPECT_EQ(keys_of(sphere_kind).size(), 1u);
}

// Each shape returns early when it cannot get memory or a quadric, before any rendering call and
// without asking for a list name.
TEST_F(ShapeCacheTest, ShapesThatCannotBeMadeDrawNothingAndKeepNothing) {
    // Each of these returns before any rendering call, so no context is needed.
    allocations_fail = true;
    solid_sphere(1.0);
    solid_torus(1.0, 2.0);
    allocations_fail = false;

    // Memory works again, but quadric creation fails.
    shape_new_quadric = no_quadric;
    solid_sphere(1.0);

    EXPECT_EQ(names_handed_out, 0u);
    EXPECT_EQ(shape_cache.heads[sphere_kind], nullptr);
    EXPECT_EQ(shape_cache.heads[torus_kind], nullptr);
}

TEST_F(ShapeCacheTest, ClearEmptiesEveryKind) {
    add(sphere_kind, {1.0});
    add(sphere_kind, {2.0});
    add(torus_kind, {1.0, 2.0});
    // Kind 0 with no parameters and the last kind reach both ends of the heads array.
    add(0, {});
    add(shape_kind_count - 1, {5.0});
    shape_cache_clear();
    for (ShapeNode* head : shape_cache.heads) {
        EXPECT_EQ(head, nullptr);
    }
    const double radius = 1.0;
    EXPECT_EQ(shape_cache_lookup(sphere_kind, &radius, 1), 0u);
    // The cache takes new nodes normally after a clear.
    EXPECT_NE(add(sphere_kind, {1.0}), 0u);
    EXPECT_EQ(keys_of(sphere_kind).size(), 1u);
}

}  // namespace
