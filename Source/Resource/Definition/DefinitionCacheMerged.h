#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Libraries/Definition/Item.h"
#include "Libraries/Definition/Node.h"

namespace qel::definition {

// The merged view of a definition: per item id, the item of the highest level carrying it.
//
// The entries sit in blocks that never move, small ones first so that a small view stays
// small, and are found through a table of 8-byte slots (the low half of the id's hash code and
// the entry's number) that is probed linearly and kept at most half full. A query then reads one
// slot of that compact table and, on a hit, the entry and its id: a bucket list of separately
// allocated nodes would add a dependent memory read per query, which queries made one at a time
// under the administrator's mutex cannot overlap with each other. Blocks hold the entries back to
// back, so an entry costs its own size and the table about 20 bytes. Entries are only ever added or
// all rebuilt, so the table needs no deletion.
template <class Level>
class CacheMerged {
public:
    class CacheEntry {
    public:
        CacheEntry() = default;
        CacheEntry(Item item, const Level& level) : m_item(std::move(item)), m_level(level) {}
        const Item& item() const { return m_item; }
        const Level& level() const { return m_level; }
        void vSet(const Item& item, const Level& level) {
            m_item = item;
            m_level = level;
        }

    private:
        Item m_item;
        Level m_level{};
    };

    CacheMerged() = default;
    // The table numbers the entries of these blocks, so a copy would need both rebuilt.
    CacheMerged(const CacheMerged&) = delete;
    CacheMerged& operator=(const CacheMerged&) = delete;
    ~CacheMerged() { vEntriesDrop(0); }

    // Replaces the whole index: levels from highest to lowest, each tree in pre-order, an id
    // entered only when absent. Roots are not indexed.
    void vBuildCache(const std::map<Level, Node>& caches) {
        // The existing entries are overwritten in the order of the walk, so that a rebuild of a
        // definition that changed little (one follows every removal and every reload) copies
        // each item into the strings that held it before, which have room for it, instead of
        // freeing and allocating every string again. The table keeps its size.
        std::fill(m_slots.begin(), m_slots.end(), Slot{});
        m_iReused = m_iEntries;
        m_iIndexed = 0;
        // The table is read at random, and the ids lie wherever the trees put them: each node's
        // strings are asked for when the walk reaches it, its id is hashed and its slot asked
        // for kiHashLag nodes later, and it is looked up kiAhead nodes later, when both have
        // arrived.
        Pending pending;
        for (auto it = caches.rbegin(); it != caches.rend(); ++it) {
            const Level& level = it->first;
            it->second.vChildrenTraverseRecursive([this, &pending, &level](const Node& node) {
                const Item& item = node.itemGet();
                __builtin_prefetch(item.sIdGet().data());
                __builtin_prefetch(item.sNameGet().data());
                __builtin_prefetch(item.sDescriptionGet().data());
                if (pending.iCount == kiAhead) {
                    vBuildStep(pending.aWaiting[pending.iFirst], level);
                    pending.iFirst = (pending.iFirst + 1) % kiAhead;
                    --pending.iCount;
                    --pending.iHashed;
                }
                pending.aWaiting[(pending.iFirst + pending.iCount) % kiAhead] = {&item, 0};
                ++pending.iCount;
                if (pending.iCount - pending.iHashed > kiHashLag) {
                    vHashStep(pending);
                }
            });
            while (pending.iHashed < pending.iCount) {
                vHashStep(pending);
            }
            for (; pending.iCount > 0; --pending.iCount) {
                vBuildStep(pending.aWaiting[pending.iFirst], level);
                pending.iFirst = (pending.iFirst + 1) % kiAhead;
            }
            pending.iHashed = 0;
        }
        vEntriesDrop(m_iIndexed);
    }

    // Exchanges the whole index with `other`, which cannot fail: an index built aside takes the
    // place of this one only once it is complete.
    void vSwap(CacheMerged& other) noexcept {
        m_blocks.swap(other.m_blocks);
        std::swap(m_iEntries, other.m_iEntries);
        std::swap(m_iReused, other.m_iReused);
        m_slots.swap(other.m_slots);
        std::swap(m_iIndexed, other.m_iIndexed);
    }

    // Records an item set at `level`, unless a higher level already supplies that id.
    void vItemAdd(const Item& item, const Level& level) {
        const std::uint32_t iHash = iHashOf(item.sIdGet());
        if (CacheEntry* pEntry = pFind(item.sIdGet(), iHash); pEntry == nullptr) {
            vTableMakeRoom();
            vEntryAppend(item, level);
            vSlotFill(Slot{iHash, static_cast<std::uint32_t>(m_iEntries)});
            ++m_iIndexed;
        } else if (pEntry->level() <= level) {
            pEntry->vSet(item, level);
        }
    }

    // The merged item of `sItemId`, or null. Valid until the next rebuild.
    const Item* pItemGet(std::string_view sItemId) const {
        const CacheEntry* pEntry = pEntryGet(sItemId);
        return pEntry == nullptr ? nullptr : &pEntry->item();
    }

    // The entry of `sItemId`, telling also the level the item comes from, or null.
    const CacheEntry* pEntryGet(std::string_view sItemId) const {
        return pFind(sItemId, iHashOf(sItemId));
    }

private:
    // The entry numbered iEntry - 1 and the low half of its id's hash code; an empty slot has
    // iEntry 0.
    struct Slot {
        std::uint32_t iHash = 0;
        std::uint32_t iEntry = 0;
    };

    // The first blocks double from kiFirstBlock entries up to kiLastBlock; every later block
    // holds kiLastBlock, so that the unused rest of the last block stays small beside a large
    // view (memory that the heap hands out again is resident whether it is used or not).
    static constexpr unsigned kiFirstShift = 4;
    static constexpr unsigned kiLastShift = 12;
    static constexpr std::size_t kiFirstBlock = std::size_t{1} << kiFirstShift;
    static constexpr std::size_t kiLastBlock = std::size_t{1} << kiLastShift;
    static constexpr std::size_t kiDoublingBlocks = kiLastShift - kiFirstShift + 1;
    // The entries that the doubling blocks hold together.
    static constexpr std::size_t kiDoublingEntries = (kiLastBlock << 1) - kiFirstBlock;

    // How many nodes a rebuild's walk runs ahead of the lookups, and ahead of the hashing.
    static constexpr std::size_t kiAhead = 16;
    static constexpr std::size_t kiHashLag = 8;

    // A node whose slot was asked for, waiting for its lookup.
    struct Waiting {
        const Item* pItem = nullptr;
        std::uint32_t iHash = 0;
    };
    struct Pending {
        std::array<Waiting, kiAhead> aWaiting;
        std::size_t iFirst = 0;
        std::size_t iCount = 0;
        // How many of the oldest waiting nodes have their hash code and their slot asked for.
        std::size_t iHashed = 0;
    };

    // Hashes the oldest waiting node without a hash code and asks for its slot.
    void vHashStep(Pending& pending) const {
        Waiting& waiting = pending.aWaiting[(pending.iFirst + pending.iHashed) % kiAhead];
        waiting.iHash = iHashOf(waiting.pItem->sIdGet());
        vSlotPrefetch(waiting.iHash);
        ++pending.iHashed;
    }

    // One node of a rebuild's walk: entered unless its id is in already. Entries that a former
    // build left are overwritten before new ones are made.
    void vBuildStep(const Waiting& waiting, const Level& level) {
        const Item& item = *waiting.pItem;
        if (pFind(item.sIdGet(), waiting.iHash) != nullptr) {
            return;
        }
        vTableMakeRoom();
        const std::size_t iEntry = m_iIndexed;
        if (iEntry < m_iReused) {
            entryAt(iEntry).vSet(item, level);
        } else {
            vEntryAppend(item, level);
        }
        vSlotFill(Slot{waiting.iHash, static_cast<std::uint32_t>(iEntry + 1)});
        ++m_iIndexed;
    }

    // Asks for the memory of the first slot that a lookup of `iHash` reads.
    void vSlotPrefetch(std::uint32_t iHash) const {
        if (!m_slots.empty()) {
            __builtin_prefetch(&m_slots[iHash & (m_slots.size() - 1)]);
        }
    }

    static std::uint32_t iHashOf(std::string_view sId) {
        return static_cast<std::uint32_t>(std::hash<std::string_view>{}(sId));
    }

    static std::size_t iBlockOf(std::size_t iEntry) {
        if (iEntry < kiDoublingEntries) {
            return static_cast<std::size_t>(std::bit_width(iEntry + kiFirstBlock)) - 1 -
                   kiFirstShift;
        }
        return kiDoublingBlocks + ((iEntry - kiDoublingEntries) >> kiLastShift);
    }

    static std::size_t iBlockSize(std::size_t iBlock) {
        return iBlock < kiDoublingBlocks ? kiFirstBlock << iBlock : kiLastBlock;
    }

    CacheEntry& entryAt(std::size_t iEntry) const {
        if (iEntry < kiDoublingEntries) {
            const std::size_t iBlock = iBlockOf(iEntry);
            return m_blocks[iBlock][iEntry + kiFirstBlock - (kiFirstBlock << iBlock)];
        }
        const std::size_t iRest = iEntry - kiDoublingEntries;
        return m_blocks[kiDoublingBlocks + (iRest >> kiLastShift)][iRest & (kiLastBlock - 1)];
    }

    CacheEntry* pFind(std::string_view sId, std::uint32_t iHash) const {
        if (m_slots.empty()) {
            return nullptr;
        }
        const std::size_t iMask = m_slots.size() - 1;
        for (std::size_t i = iHash & iMask;; i = (i + 1) & iMask) {
            const Slot& slot = m_slots[i];
            if (slot.iEntry == 0) {
                return nullptr;
            }
            if (slot.iHash == iHash) {
                CacheEntry& entry = entryAt(slot.iEntry - 1);
                if (entry.item().sIdGet() == sId) {
                    return &entry;
                }
            }
        }
    }

    // Constructs entry number m_iEntries, taking a new block when the last one is full.
    void vEntryAppend(const Item& item, const Level& level) {
        const std::size_t iBlock = iBlockOf(m_iEntries);
        if (iBlock == m_blocks.size()) {
            // Room for the block's pointer first: a failure there must not lose the block.
            if (m_blocks.size() == m_blocks.capacity()) {
                m_blocks.reserve(2 * m_blocks.size() + 1);
            }
            m_blocks.push_back(std::allocator<CacheEntry>().allocate(iBlockSize(iBlock)));
        }
        std::construct_at(&entryAt(m_iEntries), item, level);
        ++m_iEntries;
    }

    // Destroys the entries from number `iKept` on and frees the blocks left empty.
    void vEntriesDrop(std::size_t iKept) {
        for (std::size_t i = iKept; i < m_iEntries; ++i) {
            std::destroy_at(&entryAt(i));
        }
        m_iEntries = std::min(m_iEntries, iKept);
        const std::size_t iBlocksKept = m_iEntries == 0 ? 0 : iBlockOf(m_iEntries - 1) + 1;
        while (m_blocks.size() > iBlocksKept) {
            std::allocator<CacheEntry>().deallocate(m_blocks.back(),
                                                    iBlockSize(m_blocks.size() - 1));
            m_blocks.pop_back();
        }
    }

    // Doubles the table when one more entry would make it more than half full.
    void vTableMakeRoom() {
        if (2 * (m_iIndexed + 1) <= m_slots.size()) {
            return;
        }
        std::vector<Slot> previous(std::max<std::size_t>(16, 2 * m_slots.size()));
        previous.swap(m_slots);
        for (std::size_t i = 0; i < previous.size(); ++i) {
            if (i + kiAhead < previous.size() && previous[i + kiAhead].iEntry != 0) {
                vSlotPrefetch(previous[i + kiAhead].iHash);
            }
            if (previous[i].iEntry != 0) {
                vSlotFill(previous[i]);
            }
        }
    }

    void vSlotFill(const Slot& slot) {
        const std::size_t iMask = m_slots.size() - 1;
        std::size_t i = slot.iHash & iMask;
        while (m_slots[i].iEntry != 0) {
            i = (i + 1) & iMask;
        }
        m_slots[i] = slot;
    }

    // The blocks of entries, of iBlockSize(its place) entries each, the last one possibly
    // filled in part.
    std::vector<CacheEntry*> m_blocks;
    // How many entries are constructed.
    std::size_t m_iEntries = 0;
    // During a rebuild: how many entries the former build left, to be overwritten first.
    std::size_t m_iReused = 0;
    // Empty, or a power of two in size.
    std::vector<Slot> m_slots;
    // How many entries the table holds: all of them, except during a rebuild, when the entries
    // past this many still wait to be overwritten or dropped (and after a rebuild that ran out
    // of memory, until the next one).
    std::size_t m_iIndexed = 0;
};

}  // namespace qel::definition
