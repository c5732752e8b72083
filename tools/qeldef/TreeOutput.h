#pragma once

#include <optional>
#include <ostream>
#include <vector>

#include "tools/qeldef/Output.h"

namespace qel::qeldef {

// How one place of the tree of all levels (levels matched by the path of ids from the root)
// relates to the levels: the level its item comes from, the lower levels it overrides there,
// and the higher level that holds its id elsewhere, if any.
struct Standing {
    Level level{};
    std::vector<Level> overrides;
    std::optional<Level> overriddenBy;
};

// The standing of a place that `levels` keep an item at, in ascending order (not empty), when
// the merged view takes the item's id from `merged`.
Standing standingOf(const std::vector<Level>& levels, std::optional<Level> merged);

// The tree of all levels together, each line with the level its item comes from and the levels
// it overrides; or of `level` alone, which must have a tree. Colours mark the levels when
// `format.boColour`.
void vTreeWrite(std::ostream& out, const Snapshot& snapshot, std::optional<Level> level,
                const Format& format);

}  // namespace qel::qeldef
