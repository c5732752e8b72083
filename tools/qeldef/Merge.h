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
MergeOutcome mergeOutcomeGet(const ItemTable& base, const ItemTable& ours, const ItemTable& theirs);

}  // namespace qel::qeldef
