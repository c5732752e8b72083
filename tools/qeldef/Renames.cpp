/*
 * Recognises items that got a new id by comparing name, description, parent and children, and
 * rewrites a table with the new ids. `renamesFind` repeats `renamesPass`, each time on the earlier
 * table as `renamesApplied` has brought it up to date, and gathers the pairs.
 */
#include "tools/qeldef/Renames.h"

#include <vector>

namespace qel::qeldef {

namespace {

// One pass: the renames between `before` and `after` as they stand.
Renames renamesPass(const ItemTable& before, const ItemTable& after) {
    std::vector<std::string_view> removed;
    std::vector<std::string_view> added;
    for (const auto& [sId, placed] : before.items) {
        if (!after.items.contains(sId)) {
            removed.push_back(sId);
        }
    }
    for (const auto& [sId, placed] : after.items) {
        if (!before.items.contains(sId)) {
            added.push_back(sId);
        }
    }
    const ChildMap beforeChildren = childMapOf(before);
    const auto boSame = [&](std::string_view sOld, std::string_view sNew) {
        const PlacedItem& old = before.items.find(sOld)->second;
        const PlacedItem& now = after.items.find(sNew)->second;
        if (old.item.sNameGet() != now.item.sNameGet() ||
            old.item.sDescriptionGet() != now.item.sDescriptionGet() ||
            (old.item.sNameGet().empty() && old.item.sDescriptionGet().empty()) ||
            old.parent != now.parent) {
            return false;
        }
        const auto itChildren = beforeChildren.find(std::string(sOld));
        if (itChildren == beforeChildren.end()) {
            return true;
        }
        // A child that `after` no longer holds says nothing against the match, as it may be
        // removed or renamed itself. One that it still holds must be below the new id.
        for (const std::string& sChild : itChildren->second) {
            const auto it = after.items.find(sChild);
            if (it != after.items.end() && it->second.parent != std::string(sNew)) {
                return false;
            }
        }
        return true;
    };
    std::map<std::string_view, std::vector<std::string_view>> matches;
    std::map<std::string_view, int> matchedNew;
    for (const std::string_view sOld : removed) {
        for (const std::string_view sNew : added) {
            if (boSame(sOld, sNew)) {
                matches[sOld].push_back(sNew);
                ++matchedNew[sNew];
            }
        }
    }
    Renames renames;
    for (const auto& [sOld, news] : matches) {
        // If a matches both x and y, or a and b both match x, nothing tells which is meant, and
        // none of them counts. The ids are copied into strings, as the views may point into a
        // temporary table.
        if (news.size() == 1 && matchedNew[news.front()] == 1) {
            renames.emplace(std::string(sOld), std::string(news.front()));
        }
    }
    return renames;
}

}  // namespace

Renames renamesFind(const ItemTable& before, const ItemTable& after) {
    // An item below a renamed one has a renamed parent: each pass compares with the renames
    // found so far applied, until a pass finds none.
    Renames renames;
    // If a with child b became x with child y, pass one finds a to x, pass two, with b now below
    // x, finds b to y, and pass three ends the loop.
    for (Renames found = renamesPass(before, after); !found.empty();
         found = renamesPass(renamesApplied(before, renames), after)) {
        // A renamed id is now in both tables, so no later pass takes it up again, and the keys
        // stay ids of the original `before`.
        renames.merge(found);
    }
    return renames;
}

ItemTable renamesApplied(const ItemTable& table, const Renames& renames) {
    const auto sNewId = [&renames](const std::string& sId) {
        const auto it = renames.find(sId);
        return it == renames.end() ? sId : it->second;
    };
    ItemTable result;
    result.root = table.root;
    for (const auto& [sId, placed] : table.items) {
        PlacedItem moved = placed;
        moved.item =
            definition::Item(sNewId(sId), placed.item.sNameGet(), placed.item.sDescriptionGet());
        // An item without a parent stays without one.
        if (moved.parent) {
            moved.parent = sNewId(*moved.parent);
        }
        result.items.emplace(moved.item.sIdGet(), std::move(moved));
    }
    return result;
}

}  // namespace qel::qeldef
