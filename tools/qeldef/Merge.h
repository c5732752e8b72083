#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/qeldef/ItemTable.h"

// The three-way merge of definition documents by item id: what each side changed since their
// common base, combined item by item and field by field.
namespace qel::qeldef {

// A place where the two sides really disagree.
struct MergeConflict {
    // The item concerned; none for the definition's own fields.
    std::optional<std::string> item;
    // What the sides did, in a few words: "the name was changed on both sides".
    std::string sReason;
    // The item's id in the outcome's `ours` and in its `theirs`: `item`, unless that side gave
    // the item another id (a conflict of renames). Empty for the definition's own fields.
    std::string sOursId;
    std::string sTheirsId;
    // Other items that the conflict decides with its item, by the id both outcome's sides give
    // them: where one side renamed the item to an id that the other side gives an item of its
    // own, that item, which each side has as it has it.
    std::vector<std::string> alsoIds;
};

struct MergeOutcome {
    // The merge: every change of either side that the other did not contradict. With conflicts
    // it lacks the conflicting items.
    ItemTable result;
    std::vector<MergeConflict> conflicts;
    // With conflicts: the merge with every conflict decided for our side, and for theirs. Each
    // is a whole tree, and the two differ only where the conflicts are, so that a person can
    // pick either side of each place where they differ.
    ItemTable ours;
    ItemTable theirs;
};

// Changes of different items always combine: additions, removals (of whole subtrees), moves,
// names and descriptions, and the root's fields. A conflict is one field changed to different
// values on both sides; an item removed on one side and changed, or given new children, on the
// other; one new id added on both sides with different fields or parents; moves of the two sides
// that together put an item below itself.
//
// Renames (an item kept under another id, as `renamesFind` sees them) merge as a change of the
// item's id: a rename on one side combines with the other side's changes of the item, and one
// rename made on both sides is that rename. A conflict is the item renamed to different ids on
// both sides, renamed on one side and removed on the other, or renamed to an id that the other
// side gives another item; it is named by the item's id in the base.
MergeOutcome mergeOutcomeGet(const ItemTable& base, const ItemTable& ours, const ItemTable& theirs);

}  // namespace qel::qeldef
