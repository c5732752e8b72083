#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/qeldef/ConflictText.h"
#include "tools/qeldef/ItemTable.h"

// The document that a three-way merge by item id gives, in the library's own format.
namespace qel::qeldef {

struct MergedDocument {
    // The text written by the library's writer; with conflicts, both sides' versions of each
    // place where they disagree between conflict markers. None when the writer refuses the
    // merged tree (deeper or larger than a document may be).
    std::optional<std::string> text;
    bool boClean = true;
    // The markers that open each place of conflict in the text.
    std::vector<ConflictMark> marks;
};

MergedDocument mergedDocumentGet(const ItemTable& base, const ItemTable& ours,
                                 const ItemTable& theirs);

}  // namespace qel::qeldef
