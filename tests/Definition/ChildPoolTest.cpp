#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "Libraries/Definition/ChildPool.h"

namespace qel::definition {
namespace {

// Blocks of each size, enough of them to fill several slabs: every block distinct, aligned,
// writable without touching another; and once all are back, every slab but one of each size is
// back with the system.
TEST(ChildPool, BlocksFillSlabsAndEmptySlabsGoBack) {
    const bool boSlabs = ChildPool::boSlabsUsed();
    struct Case {
        std::size_t iSize;
        std::size_t iAlign;
    };
    const Case aCases[] = {{1, 1}, {16, 16}, {24, 8}, {208, 16}, {512, 16}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.iSize);
        const std::size_t iSlabsBefore = ChildPool::iSlabsGet();
        const std::size_t iBlocks = 4 * ChildPool::kiSlabSize / std::max<std::size_t>(c.iSize, 16);
        std::vector<unsigned char*> blocks;
        for (std::size_t i = 0; i < iBlocks; ++i) {
            auto* p = static_cast<unsigned char*>(ChildPool::pAllocate(c.iSize));
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % c.iAlign, 0u);
            std::memset(p, static_cast<int>(i & 0xFF), c.iSize);
            blocks.push_back(p);
        }
        EXPECT_GE(ChildPool::iSlabsGet(), iSlabsBefore + (boSlabs ? 4 : 0));
        for (std::size_t i = 0; i < iBlocks; ++i) {
            ASSERT_EQ(blocks[i][0], static_cast<unsigned char>(i & 0xFF));
            ASSERT_EQ(blocks[i][c.iSize - 1], static_cast<unsigned char>(i & 0xFF));
        }
        EXPECT_EQ(std::set<unsigned char*>(blocks.begin(), blocks.end()).size(), iBlocks);
        // Given back in another order than taken, so that slabs empty in turn.
        std::reverse(blocks.begin() + static_cast<std::ptrdiff_t>(iBlocks / 2), blocks.end());
        for (unsigned char* p : blocks) {
            ChildPool::vFree(p, c.iSize);
        }
        EXPECT_LE(ChildPool::iSlabsGet(), iSlabsBefore + 1);
        if (boSlabs) {
            // A block given back is handed out again.
            void* pAgain = ChildPool::pAllocate(c.iSize);
            ChildPool::vFree(pAgain, c.iSize);
            EXPECT_EQ(ChildPool::pAllocate(c.iSize), pAgain);
            ChildPool::vFree(pAgain, c.iSize);
        }
    }
}

// Larger blocks come from the heap and take no slab.
TEST(ChildPool, LargeBlocksTakeNoSlab) {
    const std::size_t iSlabsBefore = ChildPool::iSlabsGet();
    void* p = ChildPool::pAllocate(ChildPool::kiBlockMax + 1);
    std::memset(p, 1, ChildPool::kiBlockMax + 1);
    EXPECT_EQ(ChildPool::iSlabsGet(), iSlabsBefore);
    ChildPool::vFree(p, ChildPool::kiBlockMax + 1);
}

// Threads that take and give back blocks at once lose none and share none.
TEST(ChildPool, ThreadsShareThePool) {
    constexpr std::size_t kiPerThread = 20'000;
    std::vector<std::vector<std::uint64_t*>> taken(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < taken.size(); ++t) {
        threads.emplace_back([&taken, t] {
            for (std::size_t i = 0; i < kiPerThread; ++i) {
                auto* p = static_cast<std::uint64_t*>(ChildPool::pAllocate(sizeof(std::uint64_t)));
                *p = t;
                taken[t].push_back(p);
                if (i % 3 == 0) {
                    ChildPool::vFree(taken[t].back(), sizeof(std::uint64_t));
                    taken[t].pop_back();
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<std::uint64_t*> all;
    for (std::size_t t = 0; t < taken.size(); ++t) {
        for (std::uint64_t* p : taken[t]) {
            EXPECT_EQ(*p, t);
            all.insert(p);
            ChildPool::vFree(p, sizeof(std::uint64_t));
        }
    }
    EXPECT_EQ(all.size(), taken.size() * (kiPerThread - kiPerThread / 3 - 1));
}

}  // namespace
}  // namespace qel::definition
