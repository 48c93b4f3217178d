// Page-granular memory for test data.
#pragma once

#include <cstddef>

// Committed, readable and writable, zero-filled pages; nullptr on failure.
void* allocate_pages(size_t bytes);
void release_pages(void* pages, size_t bytes);
