#pragma once

#include <optional>
#include <ostream>

#include "tools/qeldef/Output.h"

namespace qel::qeldef {

// The tree of all levels together, each line with the level its item comes from and the levels
// it overrides; or of `level` alone, which must have a tree. Colours mark the levels when
// `format.boColour`.
void vTreeWrite(std::ostream& out, const Snapshot& snapshot, std::optional<Level> level,
                const Format& format);

}  // namespace qel::qeldef
