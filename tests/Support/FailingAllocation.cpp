#include "tests/Support/FailingAllocation.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace qel::test {
namespace {

constexpr std::size_t kiDisarmed = std::numeric_limits<std::size_t>::max();

std::atomic<std::size_t> g_iFailAt{kiDisarmed};
std::atomic<std::size_t> g_iCount{0};
std::atomic<bool> g_boFailed{false};

// Counts one allocation while armed and throws when it is the one that fails.
void vAllocationCount() {
    if (g_iFailAt.load(std::memory_order_relaxed) == kiDisarmed) {
        return;
    }
    if (g_iCount.fetch_add(1) == g_iFailAt.load()) {
        g_boFailed = true;
        throw std::bad_alloc();
    }
}

}  // namespace

FailingAllocation::FailingAllocation(std::size_t iFailAt) {
    g_iCount = 0;
    g_boFailed = false;
    g_iFailAt = iFailAt;
}

FailingAllocation::~FailingAllocation() {
    g_iFailAt = kiDisarmed;
}

std::size_t FailingAllocation::iCountGet() {
    return g_iCount;
}

bool FailingAllocation::boFailedGet() {
    return g_boFailed;
}

}  // namespace qel::test

// The replaced allocation functions; the nothrow forms of the standard library call these.
void* operator new(std::size_t iSize) {
    qel::test::vAllocationCount();
    if (void* p = std::malloc(iSize == 0 ? 1 : iSize)) {
        return p;
    }
    throw std::bad_alloc();
}

void* operator new[](std::size_t iSize) {
    return ::operator new(iSize);
}

void* operator new(std::size_t iSize, std::align_val_t alignment) {
    qel::test::vAllocationCount();
    const auto iAlignment = static_cast<std::size_t>(alignment);
    const std::size_t iRounded = (iSize + iAlignment - 1) / iAlignment * iAlignment;
    if (void* p = std::aligned_alloc(iAlignment, iRounded == 0 ? iAlignment : iRounded)) {
        return p;
    }
    throw std::bad_alloc();
}

void* operator new[](std::size_t iSize, std::align_val_t alignment) {
    return ::operator new(iSize, alignment);
}

// GCC takes the malloc inside the replaced operator new for the caller's allocation and warns
// that it is freed by the replaced delete, which is what replacing both means.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

void operator delete[](void* p) noexcept {
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}

void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
