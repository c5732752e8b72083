#include "tools/qeldef/Merge.h"

#include <string_view>
#include <utility>

#include "tools/qeldef/Renames.h"

namespace qel::qeldef {
namespace {

using IdSet = std::set<std::string, std::less<>>;

// The value the two sides' changes of one field give, or none when both changed it to
// different values.
template <class T>
std::optional<T> merged3(const T& base, const T& ours, const T& theirs) {
    if (ours == theirs || theirs == base) {
        return ours;
    }
    if (ours == base) {
        return theirs;
    }
    return std::nullopt;
}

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
        sText += (i == 0 ? "" : i + 1 == differences.size() ? " and " : ", ");
        sText += differences[i];
    }
    return sText;
}

class ItemMerge {
public:
    ItemMerge(const ItemTable& base, const ItemTable& ours, const ItemTable& theirs)
        : m_base(base),
          m_ours(ours),
          m_theirs(theirs),
          m_baseChildren(childMapOf(base)),
          m_oursChildren(childMapOf(ours)),
          m_theirsChildren(childMapOf(theirs)) {}

    MergeOutcome outcomeGet() {
        vRootMerge();
        IdSet ids;
        for (const ItemTable* pTable : {&m_base, &m_ours, &m_theirs}) {
            for (const auto& [sId, placed] : pTable->items) {
                ids.insert(sId);
            }
        }
        for (const std::string& sId : ids) {
            vItemMerge(sId);
        }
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
        m_outcome.conflicts.push_back({std::move(item), std::move(sReason)});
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
            if (!*pValue) {
                vConflict(std::nullopt, std::string("the definition's ") + szField +
                                            " was changed on both sides");
            }
        }
        m_outcome.result.root =
            definition::Item(id.value_or(ours.sIdGet()), name.value_or(ours.sNameGet()),
                             description.value_or(ours.sDescriptionGet()));
    }

    void vItemMerge(const std::string& sId) {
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
                                   " side, and given the item '" + sChild + "' below it on " +
                                   std::string(sKeeper));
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
                int& iState = states[sCurrent];
                if (iState == 2) {
                    break;
                }
                if (iState == 1) {
                    sReason = "moved on both sides so that it would stand below itself";
                    break;
                }
                iState = 1;
                chain.push_back(sCurrent);
                const std::optional<std::string>& parent =
                    m_outcome.result.items.find(sCurrent)->second.parent;
                if (!parent || m_conflicted.contains(*parent)) {
                    break;
                }
                if (!m_outcome.result.items.contains(*parent)) {
                    sReason = "its parent '" + *parent + "' was removed";
                    break;
                }
                sCurrent = *parent;
            }
            for (std::string_view sWalked : chain) {
                states[sWalked] = 2;
            }
            if (!sReason.empty()) {
                unrooted.emplace_back(sId, sReason);
            }
        }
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
            for (const PlacedItem* pPlaced = pPlacedFind(side, it->first); pPlaced != nullptr;
                 pPlaced = pPlaced->parent ? pPlacedFind(side, *pPlaced->parent) : nullptr) {
                const std::string& sId = pPlaced->item.sIdGet();
                if (m_conflicted.insert(sId).second) {
                    boGrew = true;
                } else if (sId != it->first) {
                    break;
                }
            }
            it = resolved.items.erase(it);
        }
        return boGrew;
    }

    void vSidesResolve() {
        while (true) {
            const bool boOursGrew = boSideStep(m_ours, m_outcome.ours);
            const bool boTheirsGrew = boSideStep(m_theirs, m_outcome.theirs);
            if (!boOursGrew && !boTheirsGrew) {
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

}  // namespace

MergeOutcome mergeOutcomeGet(const ItemTable& base, const ItemTable& ours,
                             const ItemTable& theirs) {
    // A rename on one side of an item that the other side keeps under its old id is applied to
    // the base and the other side first, so that the other side's changes of the item reach it
    // under its new id instead of conflicting with an item removed.
    Renames renames;
    for (const auto& [renamed, other] : {std::pair{&ours, &theirs}, std::pair{&theirs, &ours}}) {
        for (const auto& [sOld, sNew] : renamesFind(base, *renamed)) {
            if (other->items.contains(sOld) && !other->items.contains(sNew) &&
                !renames.contains(sOld)) {
                renames.emplace(sOld, sNew);
            }
        }
    }
    if (renames.empty()) {
        return ItemMerge(base, ours, theirs).outcomeGet();
    }
    const ItemTable renamedBase = renamesApplied(base, renames);
    const ItemTable renamedOurs = renamesApplied(ours, renames);
    const ItemTable renamedTheirs = renamesApplied(theirs, renames);
    return ItemMerge(renamedBase, renamedOurs, renamedTheirs).outcomeGet();
}

}  // namespace qel::qeldef
