/*
 * Finds the candidate that takes the fewest edits to reach from a typed word, using a table of
 * distances between prefixes. Texts are compared byte by byte, so a difference in case counts as
 * an edit.
 */
#include "tools/qeldef/Suggestions.h"

#include <algorithm>
#include <numeric>

namespace qel::qeldef {
namespace {

// Edits that turn one text into the other: insertions, removals, replacements, and swaps of
// two neighbours.
std::size_t iDistance(std::string_view sFirst, std::string_view sSecond) {
    // table[i][j] is the distance between the first i bytes of one text and the first j of the
    // other. Against an empty prefix it is the other's length, which fills the first row and
    // column.
    std::vector<std::vector<std::size_t>> table(sFirst.size() + 1,
                                                std::vector<std::size_t>(sSecond.size() + 1));
    for (std::size_t i = 0; i <= sFirst.size(); ++i) {
        table[i][0] = i;
    }
    std::iota(table[0].begin(), table[0].end(), std::size_t{0});
    for (std::size_t i = 1; i <= sFirst.size(); ++i) {
        for (std::size_t j = 1; j <= sSecond.size(); ++j) {
            const std::size_t iCost = sFirst[i - 1] == sSecond[j - 1] ? 0 : 1;
            table[i][j] =
                std::min({table[i - 1][j] + 1, table[i][j - 1] + 1, table[i - 1][j - 1] + iCost});
            // Crossed neighbours cost one edit instead of two replacements: "uesr" is 1 from
            // "user".
            if (i > 1 && j > 1 && sFirst[i - 1] == sSecond[j - 2] &&
                sFirst[i - 2] == sSecond[j - 1]) {
                table[i][j] = std::min(table[i][j], table[i - 2][j - 2] + 1);
            }
        }
    }
    return table[sFirst.size()][sSecond.size()];
}

}  // namespace

std::optional<std::string> nearestGet(std::string_view sTyped,
                                      const std::vector<std::string>& candidates) {
    // Five typed bytes allow 1 edit, six allow 2.
    const std::size_t iAllowed = std::max<std::size_t>(1, sTyped.size() / 3);
    std::optional<std::string> nearest;
    std::size_t iBest = iAllowed + 1;
    for (const std::string& sCandidate : candidates) {
        const std::size_t iApart = iDistance(sTyped, sCandidate);
        // An exact match is passed over, and on a tie the earlier candidate stays.
        if (iApart > 0 && iApart < iBest) {
            iBest = iApart;
            nearest = sCandidate;
        }
    }
    return nearest;
}

}  // namespace qel::qeldef
