#pragma once

#include <cstddef>
#include <new>

namespace qel::definition {

// Memory for the nodes of trees' child maps: small blocks of one size each, carved from 2 MiB
// slabs that hold blocks of one size back to back, without the heap's header and rounding per
// block. A slab takes memory only where it is touched. A slab whose blocks are all free goes back
// to the system, except the last one of its size. Blocks larger than kiBlockMax come from the
// global operator new, as every block does in builds under AddressSanitizer, so that it checks
// each one. Safe to use from any thread.
class ChildPool {
public:
    static constexpr std::size_t kiSlabSize = std::size_t{2} << 20;
    static constexpr std::size_t kiBlockMax = 512;

    // `iSize` bytes aligned for any object of at most that size; throws std::bad_alloc.
    static void* pAllocate(std::size_t iSize);
    // Gives back a block that pAllocate answered for the same `iSize`.
    static void vFree(void* p, std::size_t iSize) noexcept;

    // False in builds where every block comes from the heap.
    static bool boSlabsUsed();
    // The slabs that the pool holds now, of all sizes.
    static std::size_t iSlabsGet();
};

// A stateless allocator over ChildPool, for the child maps of `Node`: all instances are equal, so
// maps move, swap and copy between trees as with the standard allocator.
template <class T>
class ChildAllocator {
public:
    using value_type = T;

    ChildAllocator() = default;
    template <class U>
    ChildAllocator(const ChildAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)

    T* allocate(std::size_t n) {
        if (n > kiCountMax) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(ChildPool::pAllocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { ChildPool::vFree(p, n * sizeof(T)); }

    template <class U>
    friend bool operator==(const ChildAllocator&, const ChildAllocator<U>&) noexcept {
        return true;
    }

private:
    static constexpr std::size_t kiCountMax = static_cast<std::size_t>(-1) / sizeof(T);
};

}  // namespace qel::definition
