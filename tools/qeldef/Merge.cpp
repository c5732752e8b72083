#include "tools/qeldef/Merge.h"

#include <initializer_list>
#include <string_view>
#include <utility>

#include "tools/qeldef/Renames.h"
#include "tools/qeldef/Text.h"

namespace qel::qeldef {
namespace {

using IdSet = std::set<std::string, std::less<>>;

// The value the two sides' changes of one field give, or none when both changed it to
// different values.
template <class T>
std::optional<T> merged3(const T& base, const T& ours, const T& theirs) {
    // The same change on both sides is no conflict: base "a" with "b" and "b" gives "b". With "a",
    // "a" and "b" only theirs changed, and the last test yields "b".
    if (ours == theirs || theirs == base) {
        return ours;
    }
    if (ours == base) {
        return theirs;
    }
    return std::nullopt;
}

// Null when the table lacks the id. The pointer leads into the table's map, so it holds only while
// that entry stays there.
const PlacedItem* pPlacedFind(const ItemTable& table, std::string_view sId) {
    const auto it = table.items.find(sId);
    return it == table.items.end() ? nullptr : &it->second;
}

// "names and descriptions": the fields in which two versions of one item differ.
std::string sDifferences(const PlacedItem& first, const PlacedItem& second) {
    std::vector<std::string_view> differences;
    if (first.parent != second.parent) {
        differences.emplace_back("parents");
    }
    if (first.item.sNameGet() != second.item.sNameGet()) {
        differences.emplace_back("names");
    }
    if (first.item.sDescriptionGet() != second.item.sDescriptionGet()) {
        differences.emplace_back("descriptions");
    }
    std::string sText;
    for (std::size_t i = 0; i < differences.size(); ++i) {
        // Three differences read "parents, names and descriptions", two read "parents and names".
        sText += (i == 0 ? "" : i + 1 == differences.size() ? " and " : ", ");
        sText += differences[i];
    }
    return sText;
}

class ItemMerge {
public:
    // `renameConflicts` are conflicts found before the merge, of items that the three tables hold
    // under their ids of the base.
    ItemMerge(const ItemTable& base, const ItemTable& ours, const ItemTable& theirs,
              std::vector<MergeConflict> renameConflicts)
        : m_base(base),
          m_ours(ours),
          m_theirs(theirs),
          m_baseChildren(childMapOf(base)),
          m_oursChildren(childMapOf(ours)),
          m_theirsChildren(childMapOf(theirs)) {
        for (MergeConflict& conflict : renameConflicts) {
            m_conflicted.insert(*conflict.item);
            m_conflicted.insert(conflict.alsoIds.begin(), conflict.alsoIds.end());
            m_outcome.conflicts.push_back(std::move(conflict));
        }
    }

    MergeOutcome outcomeGet() {
        vRootMerge();
        // The union of all ids is needed: one found only in the base was removed on both sides,
        // and one missing from the base was added.
        IdSet ids;
        for (const ItemTable* pTable : {&m_base, &m_ours, &m_theirs}) {
            for (const auto& [sId, placed] : pTable->items) {
                ids.insert(sId);
            }
        }
        for (const std::string& sId : ids) {
            vItemMerge(sId);
        }
        // This has to wait until every id is merged, since a parent may come later in id order
        // than its child.
        vUnrootedFind();
        if (!m_outcome.conflicts.empty()) {
            vSidesResolve();
        }
        return std::move(m_outcome);
    }

private:
    void vConflict(std::optional<std::string> item, std::string sReason) {
        if (item) {
            m_conflicted.insert(*item);
        } else {
            m_boRootConflicted = true;
        }
        const std::string sId = item.value_or("");
        m_outcome.conflicts.push_back({std::move(item), std::move(sReason), sId, sId, {}});
    }

    void vRootMerge() {
        const definition::Item& base = m_base.root;
        const definition::Item& ours = m_ours.root;
        const definition::Item& theirs = m_theirs.root;
        const std::optional<std::string> id =
            merged3(base.sIdGet(), ours.sIdGet(), theirs.sIdGet());
        const std::optional<std::string> name =
            merged3(base.sNameGet(), ours.sNameGet(), theirs.sNameGet());
        const std::optional<std::string> description =
            merged3(base.sDescriptionGet(), ours.sDescriptionGet(), theirs.sDescriptionGet());
        for (const auto& [pValue, szField] :
             {std::pair{&id, "id"}, std::pair{&name, "name"}, {&description, "description"}}) {
            // This tests whether the merge gave a value at all; an empty string is a value and no
            // conflict.
            if (!*pValue) {
                vConflict(std::nullopt, std::string("the definition's ") + szField +
                                            " was changed on both sides");
            }
        }
        // Our value fills in for a field in conflict. In the two side trees the whole root is then
        // taken from the side in question.
        m_outcome.result.root =
            definition::Item(id.value_or(ours.sIdGet()), name.value_or(ours.sNameGet()),
                             description.value_or(ours.sDescriptionGet()));
    }

    void vItemMerge(const std::string& sId) {
        if (m_conflicted.contains(sId)) {
            return;
        }
        const PlacedItem* pBase = pPlacedFind(m_base, sId);
        const PlacedItem* pOurs = pPlacedFind(m_ours, sId);
        const PlacedItem* pTheirs = pPlacedFind(m_theirs, sId);
        if (pBase == nullptr) {
            if (pOurs != nullptr && pTheirs != nullptr && !(*pOurs == *pTheirs)) {
                vConflict(sId,
                          "added on both sides, with different " + sDifferences(*pOurs, *pTheirs));
            } else {
                m_outcome.result.items.emplace(sId, pOurs != nullptr ? *pOurs : *pTheirs);
            }
        } else if (pOurs != nullptr && pTheirs != nullptr) {
            vKeptMerge(sId, *pBase, *pOurs, *pTheirs);
        } else if (pOurs != nullptr || pTheirs != nullptr) {
            vRemovalMerge(sId, *pBase, pOurs != nullptr);
        }
    }

    void vKeptMerge(const std::string& sId, const PlacedItem& base, const PlacedItem& ours,
                    const PlacedItem& theirs) {
        // The outer optional is empty on a conflict, the inner one when the item stands directly
        // below the root. Mixing them up would turn a move to the root into a conflict.
        const std::optional<std::optional<std::string>> parent =
            merged3(base.parent, ours.parent, theirs.parent);
        const std::optional<std::string> name =
            merged3(base.item.sNameGet(), ours.item.sNameGet(), theirs.item.sNameGet());
        const std::optional<std::string> description =
            merged3(base.item.sDescriptionGet(), ours.item.sDescriptionGet(),
                    theirs.item.sDescriptionGet());
        if (!parent) {
            vConflict(sId, "moved below different parents on both sides");
        }
        if (!name) {
            vConflict(sId, "the name was changed on both sides");
        }
        if (!description) {
            vConflict(sId, "the description was changed on both sides");
        }
        // The item is stored only when all three fields combine. If ours renames it and theirs
        // rewrites its description, the result has both changes.
        if (parent && name && description) {
            m_outcome.result.items.emplace(
                sId, PlacedItem{definition::Item(sId, *name, *description), *parent});
        }
    }

    // The item is in the base and on one side only: the other side removed it, alone or with
    // an item above it. That stands unless the keeping side changed it or put new items below.
    void vRemovalMerge(const std::string& sId, const PlacedItem& base, bool boOursKept) {
        const PlacedItem& kept = *pPlacedFind(boOursKept ? m_ours : m_theirs, sId);
        const std::string_view sKeeper = boOursKept ? "ours" : "theirs";
        const std::string_view sRemover = boOursKept ? "theirs" : "ours";
        if (!(kept == base)) {
            vConflict(sId, "removed on " + std::string(sRemover) + " side, and its " +
                               sDifferences(base, kept) + " changed on " + std::string(sKeeper));
            return;
        }
        const ChildMap& keptChildren = boOursKept ? m_oursChildren : m_theirsChildren;
        const auto itKept = keptChildren.find(sId);
        if (itKept == keptChildren.end()) {
            return;
        }
        const auto itBase = m_baseChildren.find(sId);
        for (const std::string& sChild : itKept->second) {
            if (itBase == m_baseChildren.end() || !itBase->second.contains(sChild)) {
                vConflict(sId, "removed on " + std::string(sRemover) +
                                   " side, and given the item '" + sFieldText(sChild, false) +
                                   "' below it on " + std::string(sKeeper));
                return;
            }
        }
    }

    // Changes that combine field by field can still leave an item below a parent that is gone,
    // or, with moves on both sides, below itself.
    void vUnrootedFind() {
        // 0: not known yet, 1: being walked, 2: rooted (or below a conflicting item).
        std::map<std::string_view, int> states;
        std::vector<std::pair<std::string, std::string>> unrooted;
        for (const auto& [sId, placed] : m_outcome.result.items) {
            std::vector<std::string_view> chain;
            std::string_view sCurrent = sId;
            std::string sReason;
            while (true) {
                // The keys are views of strings held in the result's items, so nothing may be
                // erased from the result until the walks are over.
                int& iState = states[sCurrent];
                if (iState == 2) {
                    break;
                }
                // Each walk ends by setting its items to 2, so a 1 can only come from the present
                // walk, which has run in a circle. If ours moves A below B and theirs moves B
                // below A, the walk from A meets A again.
                if (iState == 1) {
                    sReason = "moved on both sides so that it would stand below itself";
                    break;
                }
                iState = 1;
                chain.push_back(sCurrent);
                const std::optional<std::string>& parent =
                    m_outcome.result.items.find(sCurrent)->second.parent;
                // An item below a conflicting one is not reported as well: whether that parent
                // exists depends on the side, which boSideStep settles.
                if (!parent || m_conflicted.contains(*parent)) {
                    break;
                }
                if (!m_outcome.result.items.contains(*parent)) {
                    sReason = "its parent '" + *parent + "' was removed";
                    break;
                }
                sCurrent = *parent;
            }
            // Items are settled whatever the walk found, so later walks that run into them stop
            // without reporting the same break again.
            for (std::string_view sWalked : chain) {
                states[sWalked] = 2;
            }
            if (!sReason.empty()) {
                unrooted.emplace_back(sId, sReason);
            }
        }
        // Conflicts are recorded only now, so that `m_conflicted` stays the same during all walks.
        for (auto& [sId, sReason] : unrooted) {
            vConflict(sId, std::move(sReason));
        }
        for (const std::string& sId : m_conflicted) {
            m_outcome.result.items.erase(sId);
        }
    }

    // The merge with the conflicting items as `side` has them. Items whose chain of parents no
    // longer reaches the root there take `side`'s version too, with its parents, until the tree
    // is whole; true when that made more items conflicting.
    bool boSideStep(const ItemTable& side, ItemTable& resolved) {
        resolved.root = m_boRootConflicted ? side.root : m_outcome.result.root;
        resolved.items = m_outcome.result.items;
        for (const std::string& sId : m_conflicted) {
            resolved.items.erase(sId);
            // When the side lacks the item, it stays out: for that side the conflict is decided as
            // a removal.
            if (const PlacedItem* pPlaced = pPlacedFind(side, sId)) {
                resolved.items.emplace(sId, *pPlaced);
            }
        }
        const IdSet rooted = rootedIds(resolved);
        bool boGrew = false;
        for (auto it = resolved.items.begin(); it != resolved.items.end();) {
            if (rooted.contains(it->first)) {
                ++it;
                continue;
            }
            // Climbs the side's own chain of parents and marks each one as conflicting. Say theirs
            // removed X with its child Y, and ours renamed Y: only Y conflicts at first, and on
            // our side it has no parent. The climb adds X, and the next round takes both from
            // ours. The item itself may be marked already, so only a marked ancestor ends the
            // climb.
            for (const PlacedItem* pPlaced = pPlacedFind(side, it->first); pPlaced != nullptr;
                 pPlaced = pPlaced->parent ? pPlacedFind(side, *pPlaced->parent) : nullptr) {
                const std::string& sId = pPlaced->item.sIdGet();
                if (m_conflicted.insert(sId).second) {
                    boGrew = true;
                } else if (sId != it->first) {
                    break;
                }
            }
            // An item the side does not have makes nothing grow and is simply dropped. If ours
            // removed P and theirs added N below it, N is left out of our tree and stays in
            // theirs.
            it = resolved.items.erase(it);
        }
        return boGrew;
    }

    // A conflicting item that `side` keeps and `other` removed took its subtree along on
    // `other`: `side`'s items below it, which the merge removed with it, are in conflict too, so
    // that `side`'s version of the item keeps them. True when that made more items conflicting.
    bool boRemovedBelowKeep(const ItemTable& side, const ChildMap& sideChildren,
                            const ItemTable& other) {
        std::vector<std::string> pending;
        for (const std::string& sId : m_conflicted) {
            if (side.items.contains(sId) && !other.items.contains(sId)) {
                pending.push_back(sId);
            }
        }
        bool boGrew = false;
        while (!pending.empty()) {
            const auto it = sideChildren.find(pending.back());
            pending.pop_back();
            if (it == sideChildren.end()) {
                continue;
            }
            for (const std::string& sChild : it->second) {
                if (!m_outcome.result.items.contains(sChild) &&
                    m_conflicted.insert(sChild).second) {
                    boGrew = true;
                    pending.push_back(sChild);
                }
            }
        }
        return boGrew;
    }

    void vSidesResolve() {
        while (true) {
            const bool boOursKept = boRemovedBelowKeep(m_ours, m_oursChildren, m_theirs);
            const bool boTheirsKept = boRemovedBelowKeep(m_theirs, m_theirsChildren, m_ours);
            const bool boOursGrew = boSideStep(m_ours, m_outcome.ours);
            const bool boTheirsGrew = boSideStep(m_theirs, m_outcome.theirs);
            if (!boOursKept && !boTheirsKept && !boOursGrew && !boTheirsGrew) {
                return;
            }
        }
    }

    const ItemTable& m_base;
    const ItemTable& m_ours;
    const ItemTable& m_theirs;
    const ChildMap m_baseChildren;
    const ChildMap m_oursChildren;
    const ChildMap m_theirsChildren;
    MergeOutcome m_outcome;
    IdSet m_conflicted;
    bool m_boRootConflicted = false;
};

// How the renames of the two sides merge.
struct RenamePlan {
    // Renames applied to all three tables before the merge: the item is known by its new id on
    // every side.
    Renames shared;
    // Items in conflict, base id to the new id that our side or their side gives them. The merge
    // knows them by their base ids; the outcome's sides get these ids back.
    Renames ours;
    Renames theirs;
    std::vector<MergeConflict> conflicts;
};

// An id as a reason names it: quoted, escaped so that it breaks no line.
std::string sQuoted(std::string_view sId) {
    return "'" + sFieldText(sId, false) + "'";
}

std::string sJoined(std::initializer_list<std::string_view> parts) {
    std::string sText;
    for (const std::string_view sPart : parts) {
        sText += sPart;
    }
    return sText;
}

Renames renamesInverted(const Renames& renames) {
    Renames inverted;
    for (const auto& [sOld, sNew] : renames) {
        inverted.emplace(sNew, sOld);
    }
    return inverted;
}

Renames renamesJoined(Renames first, const Renames& second) {
    first.insert(second.begin(), second.end());
    return first;
}

RenamePlan renamePlanGet(const ItemTable& base, const ItemTable& ours, const ItemTable& theirs) {
    const Renames oursRenames = renamesFind(base, ours);
    const Renames theirsRenames = renamesFind(base, theirs);
    RenamePlan plan;
    // The base ids whose renames are planned.
    IdSet decided;
    for (const bool boOurs : {true, false}) {
        const Renames& renames = boOurs ? oursRenames : theirsRenames;
        const Renames& otherRenames = boOurs ? theirsRenames : oursRenames;
        const ItemTable& renamed = boOurs ? ours : theirs;
        const ItemTable& other = boOurs ? theirs : ours;
        Renames& renamerIds = boOurs ? plan.ours : plan.theirs;
        Renames& otherIds = boOurs ? plan.theirs : plan.ours;
        const std::string_view sRenamer = boOurs ? "ours" : "theirs";
        const std::string_view sOther = boOurs ? "theirs" : "ours";
        for (const auto& [sOld, sNew] : renames) {
            if (decided.contains(sOld)) {
                continue;
            }
            const auto itOther = otherRenames.find(sOld);
            const std::string* pOtherNew =
                itOther == otherRenames.end() ? nullptr : &itOther->second;
            if (pOtherNew != nullptr && *pOtherNew == sNew) {
                plan.shared.emplace(sOld, sNew);
                decided.insert(sOld);
                continue;
            }
            if (other.items.contains(sNew)) {
                // The other side holds the new id as an item of its own. Where it removed the
                // item of the old id, the two items of the new id merge as added on both sides.
                // Where it keeps that item, or renamed it, both items are one conflict, each side
                // keeping both as it has them, the items below each with it.
                const bool boOtherRenamed =
                    pOtherNew != nullptr && !renamed.items.contains(*pOtherNew);
                decided.insert(sOld);
                if (!boOtherRenamed && !other.items.contains(sOld)) {
                    continue;
                }
                renamerIds.emplace(sOld, sNew);
                if (boOtherRenamed) {
                    otherIds.emplace(sOld, *pOtherNew);
                }
                const std::string sOtherId = boOtherRenamed ? *pOtherNew : sOld;
                plan.conflicts.push_back(
                    {sOld,
                     sJoined({"renamed to ", sQuoted(sNew), " on ", sRenamer, " side, an id that ",
                              sOther, " side gives another item"}),
                     boOurs ? sNew : sOtherId,
                     boOurs ? sOtherId : sNew,
                     {sNew}});
                continue;
            }
            if (pOtherNew != nullptr && renamed.items.contains(*pOtherNew)) {
                // This side holds the other side's new id: planned from the other side.
                continue;
            }
            decided.insert(sOld);
            if (pOtherNew == nullptr && other.items.contains(sOld)) {
                plan.shared.emplace(sOld, sNew);
            } else if (pOtherNew == nullptr) {
                renamerIds.emplace(sOld, sNew);
                plan.conflicts.push_back({sOld,
                                          sJoined({"removed on ", sOther, " side, and renamed to ",
                                                   sQuoted(sNew), " on ", sRenamer}),
                                          boOurs ? sNew : sOld,
                                          boOurs ? sOld : sNew,
                                          {}});
            } else {
                renamerIds.emplace(sOld, sNew);
                otherIds.emplace(sOld, *pOtherNew);
                const std::string& sOursNew = boOurs ? sNew : *pOtherNew;
                const std::string& sTheirsNew = boOurs ? *pOtherNew : sNew;
                plan.conflicts.push_back(
                    {sOld,
                     sJoined({"renamed to ", sQuoted(sOursNew), " on ours side and to ",
                              sQuoted(sTheirsNew), " on theirs side"}),
                     sOursNew,
                     sTheirsNew,
                     {}});
            }
        }
    }
    return plan;
}

}  // namespace

MergeOutcome mergeOutcomeGet(const ItemTable& base, const ItemTable& ours,
                             const ItemTable& theirs) {
    // The merge compares items by id: a rename that both sides agree with, or that the other
    // side does not contradict, is applied to all three tables first, so that the other side's
    // changes of the item reach it under its new id. An item in a conflict of renames is merged
    // under its base id, and each side's version of the outcome gives it that side's id.
    RenamePlan plan = renamePlanGet(base, ours, theirs);
    if (plan.shared.empty() && plan.conflicts.empty()) {
        return ItemMerge(base, ours, theirs, {}).outcomeGet();
    }
    const ItemTable renamedBase = renamesApplied(base, plan.shared);
    const ItemTable renamedOurs =
        renamesApplied(ours, renamesJoined(plan.shared, renamesInverted(plan.ours)));
    const ItemTable renamedTheirs =
        renamesApplied(theirs, renamesJoined(plan.shared, renamesInverted(plan.theirs)));
    MergeOutcome outcome =
        ItemMerge(renamedBase, renamedOurs, renamedTheirs, std::move(plan.conflicts)).outcomeGet();
    if (!outcome.conflicts.empty()) {
        outcome.ours = renamesApplied(outcome.ours, plan.ours);
        outcome.theirs = renamesApplied(outcome.theirs, plan.theirs);
    }
    return outcome;
}

}  // namespace qel::qeldef
