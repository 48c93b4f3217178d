/*
 * Page allocation on Windows through VirtualAlloc, released whole with VirtualFree.
 */
#include <windows.h>

#include "platform/memory.h"

void* allocate_pages(size_t bytes) {
    return VirtualAlloc(nullptr, bytes, MEM_COMMIT, PAGE_READWRITE);
}

void release_pages(void* pages, size_t) {
    VirtualFree(pages, 0, MEM_RELEASE);
}
