#pragma once

#include <cstddef>

namespace qel::definition {

// The platform's side of the child pool: whole slabs of memory, each aligned to its own size,
// which the system backs only where they are touched.

// A slab of `iSize` bytes aligned to `iSize`, a power of two; throws std::bad_alloc.
void* pSlabMemoryTake(std::size_t iSize);
// Gives back a slab that pSlabMemoryTake answered for the same `iSize`.
void vSlabMemoryGive(void* pSlab, std::size_t iSize) noexcept;

}  // namespace qel::definition
