#include <malloc.h>

#include <new>

#include "Libraries/Definition/SlabMemory.h"

namespace qel::definition {

// The C runtime's aligned heap: a block this large comes straight from the system's virtual
// memory, whose pages are backed only when touched.
void* pSlabMemoryTake(std::size_t iSize) {
    void* p = ::_aligned_malloc(iSize, iSize);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void vSlabMemoryGive(void* pSlab, std::size_t) noexcept {
    ::_aligned_free(pSlab);
}

}  // namespace qel::definition
