#include "Libraries/Definition/ChildPool.h"

#include <array>
#include <cstdint>
#include <mutex>

#include "Interfaces/ThreadSafety.h"
#include "Libraries/Definition/SlabMemory.h"

// Builds under AddressSanitizer define this as 1: every block then comes from the heap, where the
// sanitizer checks each one, and no slab is made.
#ifndef QEL_CHILD_POOL_HEAP_ONLY
#define QEL_CHILD_POOL_HEAP_ONLY 0
#endif

namespace qel::definition {
namespace {

constexpr bool kboHeapOnly = QEL_CHILD_POOL_HEAP_ONLY != 0;

// Blocks are multiples of this size, which keeps every block aligned for any standard type.
constexpr std::size_t kiGrain = alignof(std::max_align_t);
constexpr std::size_t kiClasses = ChildPool::kiBlockMax / kiGrain;

// The start of each slab: which blocks are free, how many are in use, its neighbours among the
// slabs of its size that have a free block.
struct Slab {
    void* pFree = nullptr;   // the first block given back, each holding the next
    std::size_t iFresh = 0;  // the offset of the first block never handed out
    std::size_t iLive = 0;   // blocks handed out and not given back
    std::size_t iClass = 0;
    Slab* pPrevious = nullptr;  // in the list of slabs with room, or null
    Slab* pNext = nullptr;
    bool boListed = false;
};

constexpr std::size_t kiFirstBlock = (sizeof(Slab) + kiGrain - 1) / kiGrain * kiGrain;

struct SizeClass {
    Slab* pRoom = nullptr;  // slabs of this size with a free block
    std::size_t iSlabs = 0;
};

std::mutex gMutex;
std::array<SizeClass, kiClasses> gClasses QEL_GUARDED_BY(gMutex);
std::size_t giSlabs QEL_GUARDED_BY(gMutex) = 0;

std::size_t iBlockSize(std::size_t iClass) {
    return (iClass + 1) * kiGrain;
}

// A slab-aligned stretch of fresh address space; memory is taken only where it is touched.
Slab* pSlabMap() {
    return new (pSlabMemoryTake(ChildPool::kiSlabSize)) Slab();
}

Slab* pSlabOf(void* p) {
    char* const pBlock = static_cast<char*>(p);
    return reinterpret_cast<Slab*>(pBlock -
                                   reinterpret_cast<std::uintptr_t>(p) % ChildPool::kiSlabSize);
}

void vListAdd(SizeClass& sizeClass, Slab* pSlab) {
    pSlab->pPrevious = nullptr;
    pSlab->pNext = sizeClass.pRoom;
    if (sizeClass.pRoom != nullptr) {
        sizeClass.pRoom->pPrevious = pSlab;
    }
    sizeClass.pRoom = pSlab;
    pSlab->boListed = true;
}

void vListRemove(SizeClass& sizeClass, Slab* pSlab) {
    if (pSlab->pPrevious != nullptr) {
        pSlab->pPrevious->pNext = pSlab->pNext;
    } else {
        sizeClass.pRoom = pSlab->pNext;
    }
    if (pSlab->pNext != nullptr) {
        pSlab->pNext->pPrevious = pSlab->pPrevious;
    }
    pSlab->boListed = false;
}

bool boFull(const Slab& slab) {
    return slab.pFree == nullptr && slab.iFresh + iBlockSize(slab.iClass) > ChildPool::kiSlabSize;
}

}  // namespace

void* ChildPool::pAllocate(std::size_t iSize) {
    if (kboHeapOnly || iSize == 0 || iSize > kiBlockMax) {
        return ::operator new(iSize);
    }
    const std::size_t iClass = (iSize - 1) / kiGrain;
    const std::lock_guard<std::mutex> lock(gMutex);
    SizeClass& sizeClass = gClasses[iClass];
    Slab* pSlab = sizeClass.pRoom;
    if (pSlab == nullptr) {
        pSlab = pSlabMap();
        pSlab->iClass = iClass;
        pSlab->iFresh = kiFirstBlock;
        ++sizeClass.iSlabs;
        ++giSlabs;
        vListAdd(sizeClass, pSlab);
    }
    void* p;
    if (pSlab->pFree != nullptr) {
        p = pSlab->pFree;
        pSlab->pFree = *static_cast<void**>(p);
    } else {
        p = reinterpret_cast<char*>(pSlab) + pSlab->iFresh;
        pSlab->iFresh += iBlockSize(iClass);
    }
    ++pSlab->iLive;
    if (boFull(*pSlab)) {
        vListRemove(sizeClass, pSlab);
    }
    return p;
}

void ChildPool::vFree(void* p, std::size_t iSize) noexcept {
    if (p == nullptr) {
        return;
    }
    if (kboHeapOnly || iSize == 0 || iSize > kiBlockMax) {
        ::operator delete(p);
        return;
    }
    const std::lock_guard<std::mutex> lock(gMutex);
    Slab* pSlab = pSlabOf(p);
    SizeClass& sizeClass = gClasses[pSlab->iClass];
    *static_cast<void**>(p) = pSlab->pFree;
    pSlab->pFree = p;
    --pSlab->iLive;
    if (pSlab->iLive == 0 && sizeClass.iSlabs > 1) {
        if (pSlab->boListed) {
            vListRemove(sizeClass, pSlab);
        }
        --sizeClass.iSlabs;
        --giSlabs;
        vSlabMemoryGive(pSlab, kiSlabSize);
        return;
    }
    if (!pSlab->boListed) {
        vListAdd(sizeClass, pSlab);
    }
}

bool ChildPool::boSlabsUsed() {
    return !kboHeapOnly;
}

std::size_t ChildPool::iSlabsGet() {
    const std::lock_guard<std::mutex> lock(gMutex);
    return giSlabs;
}

}  // namespace qel::definition
