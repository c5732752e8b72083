/*
 * Copies the merged view of a cache into a map and compares two such copies. The copies own their
 * items, so a view taken before an edit can be set against one taken after it. The comparison
 * walks both maps once, side by side, relying on their shared key order.
 */
#include "Libraries/Definition/DefinitionChanges.h"

namespace qel::definition {

MergedItems mergedItemsOf(const CacheLevels<cache::Level>& cache) {
    MergedItems items;
    for (const auto& entry : cache.cachesGet()) {
        entry.second.vChildrenTraverseRecursive([&cache, &items](const Node& node) {
            const std::string& sItemId = node.itemGet().sIdGet();
            if (items.contains(sItemId)) {
                return;
            }
            // The tree supplies only the id; item and level come from the cache's merged entry, so
            // the order in which levels are visited does not matter.
            if (const auto* pEntry = cache.pEntryGet(sItemId)) {
                items.emplace(sItemId, MergedItem{pEntry->item(), pEntry->level()});
            }
        });
    }
    return items;
}

std::vector<ItemChange> changesBetween(const MergedItems& before, const MergedItems& after) {
    std::vector<ItemChange> changes;
    auto itBefore = before.begin();
    auto itAfter = after.begin();
    while (itBefore != before.end() || itAfter != after.end()) {
        // With ids a, b before and b, c after, a is removed, b is compared and c is added.
        if (itAfter == after.end() ||
            (itBefore != before.end() && itBefore->first < itAfter->first)) {
            changes.push_back(
                ItemChange{ItemChange::Kind::iRemoved, itBefore->first, itBefore->second, {}});
            ++itBefore;
        } else if (itBefore == before.end() || itAfter->first < itBefore->first) {
            changes.push_back(
                ItemChange{ItemChange::Kind::iAdded, itAfter->first, {}, itAfter->second});
            ++itAfter;
        } else {
            if (!(itBefore->second == itAfter->second)) {
                changes.push_back(ItemChange{ItemChange::Kind::iChanged, itAfter->first,
                                             itBefore->second, itAfter->second});
            }
            ++itBefore;
            ++itAfter;
        }
    }
    return changes;
}

}  // namespace qel::definition
