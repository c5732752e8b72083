/*
 * Walks the ids of both tables together and records what became of each one, leaving out items
 * that compare equal; the roots are compared apart from the items.
 */
#include "tools/qeldef/Diff.h"

#include <set>

namespace qel::qeldef {

DefinitionChanges definitionChangesGet(const ItemTable& before, const ItemTable& after) {
    DefinitionChanges changes;
    if (!(before.root == after.root)) {
        changes.rootBefore = before.root;
        changes.rootAfter = after.root;
    }
    std::set<std::string_view> ids;
    for (const ItemTable* pTable : {&before, &after}) {
        for (const auto& [sId, placed] : pTable->items) {
            ids.insert(sId);
        }
    }
    // With a and b before, and b and c after, this visits a (removed), b (compared) and c (added).
    // The set merges the b found in both tables, so an id gives at most one change.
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
    return changes;
}

}  // namespace qel::qeldef
