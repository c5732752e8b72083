#pragma once

#include <string_view>

namespace qel::qeldef {

// The word that the tool prints for a kind of change of an item, in lines and in JSON alike:
// "added", "removed" or "changed". For both kinds of change the tool shows, those between two
// documents (`ItemChange::Kind` of Diff.h) and those between two merged views that a watch
// sees (`definition::ItemChange::Kind`), which name their values alike.
template <typename Kind>
constexpr std::string_view sKindName(Kind kind) {
    if (kind == Kind::iAdded) {
        return "added";
    }
    if (kind == Kind::iRemoved) {
        return "removed";
    }
    return "changed";
}

}  // namespace qel::qeldef
