#pragma once

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Libraries/Definition/Item.h"
#include "Libraries/Definition/Node.h"

namespace qel::definition {

// The merged view of a definition: per item id, the item of the highest level carrying it.
template <class Level>
class CacheMerged {
public:
    class CacheEntry {
    public:
        CacheEntry() = default;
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

    // Replaces the whole index: levels from highest to lowest, each tree in pre-order, an id
    // entered only when absent. Roots are not indexed.
    void vBuildCache(const std::map<Level, Node>& caches) {
        m_entries.clear();
        for (auto it = caches.rbegin(); it != caches.rend(); ++it) {
            it->second.vChildrenTraverseRecursive(Builder{m_entries, it->first});
        }
    }

    // Records an item set at `level`, unless a higher level already supplies that id.
    void vItemAdd(const Item& item, const Level& level) {
        auto it = m_entries.find(std::string_view(item.sIdGet()));
        if (it == m_entries.end()) {
            it = m_entries.try_emplace(item.sIdGet()).first;
        } else if (it->second.level() > level) {
            return;
        }
        it->second.vSet(item, level);
    }

    // The merged item of `sItemId`, or null. Valid until the next rebuild.
    const Item* pItemGet(std::string_view sItemId) const {
        const CacheEntry* pEntry = pEntryGet(sItemId);
        return pEntry == nullptr ? nullptr : &pEntry->item();
    }

    // The entry of `sItemId`, telling also the level the item comes from, or null.
    const CacheEntry* pEntryGet(std::string_view sItemId) const {
        auto it = m_entries.find(sItemId);
        return it == m_entries.end() ? nullptr : &it->second;
    }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    using Entries = std::unordered_map<std::string, CacheEntry, Hash, std::equal_to<>>;

    struct Builder {
        Entries& entries;
        const Level& level;
        void operator()(const Node& node) const {
            const std::string& sId = node.itemGet().sIdGet();
            if (entries.find(std::string_view(sId)) != entries.end()) {
                return;
            }
            entries.try_emplace(sId).first->second.vSet(node.itemGet(), level);
        }
    };

    Entries m_entries;
};

}  // namespace qel::definition
