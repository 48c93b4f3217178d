#include <sys/mman.h>

#include "platform/memory.h"

void* allocate_pages(size_t bytes) {
    // MAP_POPULATE commits every page now, as a committed allocation would,
    // so that no page fault lands inside a timed loop.
    void* pages =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

void release_pages(void* pages, size_t bytes) { munmap(pages, bytes); }
