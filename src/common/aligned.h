/* Heap blocks at a chosen power-of-two alignment, with a guarded header that
 * catches double and foreign frees. Usable from C. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Null when alignment is 0 or not a power of two, when size + alignment would
 * overflow, or when the allocator fails. */
void* aligned_malloc(size_t size, size_t alignment);
/* Null does nothing. A block freed twice, or not from aligned_malloc, ends the
 * process at once with status 1. */
void aligned_free(void* block);
/* Same block when size is not above its current size; null (block untouched)
 * for a different alignment; size 0 frees and gives null. */
void* aligned_realloc(void* block, size_t size, size_t alignment);

#ifdef __cplusplus
}
#endif
