#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Libraries/Definition/Item.h"
#include "Libraries/Definition/Node.h"

namespace qel::definition {

// The merged view of a definition: per item id, the item of the highest level carrying it.
//
// The entries sit in a deque, which never moves them, and are found through a table of
// (hash code, entry) pairs that is probed linearly and kept at most half full. A query then
// reads one slot of that compact table and, on a hit, the entry and its id: a bucket list of
// separately allocated nodes would add a dependent memory read per query, which queries made
// one at a time under the administrator's mutex cannot overlap with each other. Entries are
// only ever added or all rebuilt, so the table needs no deletion.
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
    // The table points into the entries, so a copy would point into the original.
    CacheMerged(const CacheMerged&) = delete;
    CacheMerged& operator=(const CacheMerged&) = delete;

    // Replaces the whole index: levels from highest to lowest, each tree in pre-order, an id
    // entered only when absent. Roots are not indexed.
    void vBuildCache(const std::map<Level, Node>& caches) {
        // The existing entries are overwritten in the order of the walk, so that a rebuild of a
        // definition that changed little (one follows every removal and every reload) copies
        // each item into the strings that held it before, which have room for it, instead of
        // freeing and allocating every string again. The table keeps its size.
        std::fill(m_slots.begin(), m_slots.end(), Slot{});
        m_iIndexed = 0;
        for (auto it = caches.rbegin(); it != caches.rend(); ++it) {
            const Level& level = it->first;
            it->second.vChildrenTraverseRecursive([this, &level](const Node& node) {
                const Item& item = node.itemGet();
                const std::size_t iHash = iHashOf(item.sIdGet());
                if (pFind(item.sIdGet(), iHash) != nullptr) {
                    return;
                }
                CacheEntry* pEntry;
                if (m_iIndexed < m_entries.size()) {
                    pEntry = &m_entries[m_iIndexed];
                    pEntry->vSet(item, level);
                } else {
                    pEntry = &m_entries.emplace_back(item, level);
                }
                vIndex(iHash, pEntry);
            });
        }
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(m_iIndexed),
                        m_entries.end());
    }

    // Records an item set at `level`, unless a higher level already supplies that id.
    void vItemAdd(const Item& item, const Level& level) {
        const std::size_t iHash = iHashOf(item.sIdGet());
        if (CacheEntry* pEntry = pFind(item.sIdGet(), iHash); pEntry == nullptr) {
            vIndex(iHash, &m_entries.emplace_back(item, level));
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
    // An empty slot has no entry.
    struct Slot {
        std::size_t iHash = 0;
        CacheEntry* pEntry = nullptr;
    };

    static std::size_t iHashOf(std::string_view sId) { return std::hash<std::string_view>{}(sId); }

    CacheEntry* pFind(std::string_view sId, std::size_t iHash) const {
        if (m_slots.empty()) {
            return nullptr;
        }
        const std::size_t iMask = m_slots.size() - 1;
        for (std::size_t i = iHash & iMask;; i = (i + 1) & iMask) {
            const Slot& slot = m_slots[i];
            if (slot.pEntry == nullptr) {
                return nullptr;
            }
            if (slot.iHash == iHash && slot.pEntry->item().sIdGet() == sId) {
                return slot.pEntry;
            }
        }
    }

    // Enters `pEntry`, whose id is not in the table yet, doubling the table when it would be
    // more than half full.
    void vIndex(std::size_t iHash, CacheEntry* pEntry) {
        if (2 * (m_iIndexed + 1) > m_slots.size()) {
            std::vector<Slot> previous(std::max<std::size_t>(16, 2 * m_slots.size()));
            previous.swap(m_slots);
            for (const Slot& slot : previous) {
                if (slot.pEntry != nullptr) {
                    vSlotFill(slot);
                }
            }
        }
        vSlotFill(Slot{iHash, pEntry});
        ++m_iIndexed;
    }

    void vSlotFill(const Slot& slot) {
        const std::size_t iMask = m_slots.size() - 1;
        std::size_t i = slot.iHash & iMask;
        while (m_slots[i].pEntry != nullptr) {
            i = (i + 1) & iMask;
        }
        m_slots[i] = slot;
    }

    std::deque<CacheEntry> m_entries;
    // Empty, or a power of two in size.
    std::vector<Slot> m_slots;
    // How many entries the table holds: all of them, except during a rebuild, when the entries
    // past this many still wait to be overwritten or dropped.
    std::size_t m_iIndexed = 0;
};

}  // namespace qel::definition
