/*
 * Prints a definition's items as a tree, in indented lines or as JSON. The trees of the chosen
 * levels are first merged by vPlaceMerge into one tree of places, in which a place keeps one
 * version for each level that has it. Both writers then walk that tree from the root, show the
 * version of the highest level and take its relation to the other levels from standingOf, which
 * also asks the snapshot's merged view which level the id comes from.
 */
#include "tools/qeldef/TreeOutput.h"

#include <nlohmann/json.hpp>

#include "tools/qeldef/Text.h"

namespace qel::qeldef {
namespace {

using definition::Item;
using definition::Node;
using nlohmann::json;

// One place in the tree shown for all levels together: the item each level keeps there, and the
// places below it. Levels are matched by the path of ids from the root.
struct Place {
    // Ordered by level, so the last entry is the highest level's item, the one that is shown. It
    // is not empty once vPlaceMerge has visited the place, which the rbegin() calls below depend
    // on.
    std::map<Level, Item> versions;
    // Sorted by id, so siblings from different levels mix in id order, whatever the order of
    // merging.
    std::map<std::string, Place, std::less<>> children;
};

void vPlaceMerge(Place& place, const Node& node, Level level) {
    place.versions[level] = node.itemGet();
    // The subscript makes the place when no earlier level had it. The same id below another parent
    // becomes a separate place, which is how one id can stand twice in the tree.
    for (const auto& [sId, child] : node.childrenGet()) {
        vPlaceMerge(place.children[sId], child, level);
    }
}

Standing standingOf(const Place& place, const Snapshot& snapshot) {
    std::vector<Level> levels;
    levels.reserve(place.versions.size());
    for (const auto& [level, item] : place.versions) {
        levels.push_back(level);
    }
    // The merged view is asked by id and not by path, so an item that a higher level keeps below
    // another parent is still found.
    const auto found = snapshot.merged.find(place.versions.rbegin()->second.sIdGet());
    return qeldef::standingOf(
        levels, found == snapshot.merged.end() ? std::nullopt : std::optional(found->second.level));
}

std::string sStandingText(const Standing& standing) {
    std::string sText = "[";
    sText += sLevelName(standing.level);
    for (std::size_t i = 0; i < standing.overrides.size(); ++i) {
        sText += i == 0 ? "; overrides " : ", ";
        sText += sLevelName(standing.overrides[i]);
    }
    if (standing.overriddenBy) {
        sText += "; overridden by ";
        sText += sLevelName(*standing.overriddenBy);
    }
    return sText + "]";
}

// Colours of the levels on a terminal; lines whose id a higher level overrides are dimmed.
std::string sColourStart(const Standing& standing) {
    const char* szColour = standing.level == cache::iSys    ? "34"
                           : standing.level == cache::iUser ? "32"
                                                            : "35";
    // An overridden user item starts with `\x1b[2;32m`, one that is not overridden with
    // `\x1b[32m`.
    return std::string("\x1b[") + (standing.overriddenBy ? "2;" : "") + szColour + "m";
}

struct TreeStyle {
    bool boColour = false;
    bool boTerminal = false;
    bool boStandings = true;
};

void vPlaceLineWrite(std::ostream& out, const std::string& sPrefix, const Place& place,
                     const Snapshot& snapshot, const TreeStyle& style) {
    const Item& item = place.versions.rbegin()->second;
    const Standing standing = standingOf(place, snapshot);
    std::string sLine = sFieldText(item.sIdGet(), style.boTerminal);
    if (!item.sNameGet().empty()) {
        sLine += "  " + sFieldText(item.sNameGet(), style.boTerminal);
    }
    if (!item.sDescriptionGet().empty()) {
        sLine += " — " + sFieldText(item.sDescriptionGet(), style.boTerminal);
    }
    if (style.boStandings) {
        sLine += "  " + sStandingText(standing);
    }
    out << sPrefix;
    if (style.boColour) {
        out << sColourStart(standing) << sLine << "\x1b[0m\n";
    } else {
        out << sLine << '\n';
    }
}

void vChildrenWrite(std::ostream& out, const std::string& sIndent, const Place& place,
                    const Snapshot& snapshot, const TreeStyle& style) {
    std::size_t iLeft = place.children.size();
    for (const auto& [sId, child] : place.children) {
        // Counts down to find the last child: with three children iLeft becomes 2, 1 and 0, and
        // the one at 0 gets the closing corner.
        const bool boLast = --iLeft == 0;
        vPlaceLineWrite(out, sIndent + (boLast ? "└── " : "├── "), child, snapshot, style);
        // Below the last child the bar must stop, so its subtree is indented with blanks. Both
        // forms are four columns wide, like the branches, which keeps the depths aligned.
        vChildrenWrite(out, sIndent + (boLast ? "    " : "│   "), child, snapshot, style);
    }
}

json placeJson(const Place& place, const Snapshot& snapshot) {
    const Item& item = place.versions.rbegin()->second;
    const Standing standing = standingOf(place, snapshot);
    // Made an array at once, since a default json value would print as null and not as [] for a
    // place that overrides nothing; the same goes for the children of a leaf.
    json overrides = json::array();
    for (Level level : standing.overrides) {
        overrides.push_back(sLevelName(level));
    }
    json children = json::array();
    for (const auto& [sId, child] : place.children) {
        children.push_back(placeJson(child, snapshot));
    }
    return {{"id", item.sIdGet()},
            {"name", item.sNameGet()},
            {"description", item.sDescriptionGet()},
            {"level", sLevelName(standing.level)},
            {"overrides", std::move(overrides)},
            {"overriddenBy",
             standing.overriddenBy ? json(sLevelName(*standing.overriddenBy)) : json(nullptr)},
            {"children", std::move(children)}};
}

}  // namespace

Standing standingOf(const std::vector<Level>& levels, std::optional<Level> merged) {
    Standing standing;
    standing.level = levels.back();
    // Starts one below the highest level and runs downwards: levels 1, 2 and 3 give level 3 and
    // the overrides 2, 1.
    standing.overrides.assign(levels.rbegin() + 1, levels.rend());
    // Equal levels mean that the item shown here is the merged one, so just a strictly higher
    // level counts as overriding.
    if (merged && *merged > standing.level) {
        standing.overriddenBy = merged;
    }
    return standing;
}

void vTreeWrite(std::ostream& out, const Snapshot& snapshot, std::optional<Level> level,
                const Format& format) {
    // At least one tree must pass the filter below, because the root's own line reads its highest
    // version.
    Place root;
    for (const auto& [treeLevel, tree] : snapshot.trees) {
        if (!level || *level == treeLevel) {
            vPlaceMerge(root, tree, treeLevel);
        }
    }
    if (format.boJson) {
        vJsonWrite(out, {{"definition", snapshot.sId},
                         {"level", level ? json(sLevelName(*level)) : json(nullptr)},
                         {"tree", placeJson(root, snapshot)}});
        return;
    }
    // One level alone has nothing to compare with.
    const TreeStyle style{format.boColour, format.boTerminal, !level};
    // Leaving out the standings does not stop their being worked out: with one level alone, colour
    // still dims a line whose id a higher level overrides.
    vPlaceLineWrite(out, "", root, snapshot, style);
    vChildrenWrite(out, "", root, snapshot, style);
}

}  // namespace qel::qeldef
