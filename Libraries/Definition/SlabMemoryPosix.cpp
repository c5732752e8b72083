#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "Libraries/Definition/SlabMemory.h"

namespace qel::definition {

// Fresh anonymous pages: two slabs' worth are mapped, the aligned one is kept and the rest given
// back.
void* pSlabMemoryTake(std::size_t iSize) {
    void* p =
        ::mmap(nullptr, 2 * iSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        throw std::bad_alloc();
    }
    char* const pStart = static_cast<char*>(p);
    const std::size_t iSkip = (iSize - reinterpret_cast<std::uintptr_t>(p) % iSize) % iSize;
    char* const pSlab = pStart + iSkip;
    if (iSkip > 0) {
        ::munmap(pStart, iSkip);
    }
    ::munmap(pSlab + iSize, iSize - iSkip);
    return pSlab;
}

void vSlabMemoryGive(void* pSlab, std::size_t iSize) noexcept {
    ::munmap(pSlab, iSize);
}

}  // namespace qel::definition
