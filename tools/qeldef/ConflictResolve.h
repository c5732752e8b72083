#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/qeldef/ConflictText.h"

// Conflicts left in a document resolved by item: each place of conflict, between the markers
// that the merge driver or git's own line merge wrote, takes one side's lines.
namespace qel::qeldef {

enum class Side { iOurs, iTheirs };

struct Resolution {
    // The text with the chosen places resolved; the others are kept as they are.
    std::string sText;
    // The places resolved, as their markers opened them, and the ones left.
    std::vector<ConflictMark> resolved;
    std::vector<ConflictMark> left;
    // The ids asked for that no place of conflict names.
    std::vector<std::string> unknown;
    // The line of a marker that opens a place and never closes it; nothing is resolved then.
    std::optional<std::size_t> unclosed;
};

// Takes `side` for every place of conflict in `sText` whose marker names one of `items`
// ("'ID': REASON", an item renamed on both sides also by the new ids the reason names), or for
// every place when `items` is empty. A diff3-style base section
// (after "|||||||") is dropped with the side not taken.
Resolution resolutionGet(std::string_view sText, Side side, const std::vector<std::string>& items);

}  // namespace qel::qeldef
