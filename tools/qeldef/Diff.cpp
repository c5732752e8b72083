/*
 * Compares two item tables and collects what differs, settling renames first so that an item kept
 * under a new id is not told as one removal and one addition. The root is compared on its own; the
 * items are then walked over the union of both sides' ids, and the renames are merged into that
 * sorted list last.
 */
#include "tools/qeldef/Diff.h"

#include <algorithm>
#include <set>

#include "tools/qeldef/Renames.h"

namespace qel::qeldef {

DefinitionChanges definitionChangesGet(const ItemTable& original, const ItemTable& after) {
    // Renamed items are compared under their new ids, and told as renames.
    const Renames renames = renamesFind(original, after);
    const ItemTable before = renamesApplied(original, renames);
    DefinitionChanges changes;
    if (!(before.root == after.root)) {
        changes.rootBefore = before.root;
        changes.rootAfter = after.root;
    }
    // The views point into the keys of `before` and `after`, which outlive the set; its order
    // keeps `changes.items` ascending for the binary search below.
    std::set<std::string_view> ids;
    for (const ItemTable* pTable : {&before, &after}) {
        for (const auto& [sId, placed] : pTable->items) {
            ids.insert(sId);
        }
    }
    for (std::string_view sId : ids) {
        const auto itBefore = before.items.find(sId);
        const auto itAfter = after.items.find(sId);
        ItemChange change;
        change.sId = sId;
        if (itBefore == before.items.end()) {
            change.kind = ItemChange::Kind::iAdded;
        } else if (itAfter == after.items.end()) {
            change.kind = ItemChange::Kind::iRemoved;
        } else if (itBefore->second == itAfter->second) {
            continue;
        }
        if (itBefore != before.items.end()) {
            change.before = itBefore->second;
        }
        if (itAfter != after.items.end()) {
            change.after = itAfter->second;
        }
        changes.items.push_back(std::move(change));
    }
    for (const auto& [sOld, sNew] : renames) {
        ItemChange change;
        change.sId = sNew;
        // `before` holds this item under its new id, so the old state comes from `original`.
        change.before = original.items.find(sOld)->second;
        change.after = after.items.find(sNew)->second;
        change.renamedFrom = sOld;
        const auto itAt = std::lower_bound(
            changes.items.begin(), changes.items.end(), sNew,
            [](const ItemChange& each, const std::string& sId) { return each.sId < sId; });
        changes.items.insert(itAt, std::move(change));
    }
    return changes;
}

}  // namespace qel::qeldef
