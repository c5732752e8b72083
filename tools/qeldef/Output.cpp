#include "tools/qeldef/Output.h"

#include <ctime>
#include <iomanip>

#include <nlohmann/json.hpp>

namespace qel::qeldef {
namespace {

using definition::Item;
using definition::Node;
using nlohmann::json;

// Text fields are bytes: whatever is not valid UTF-8 becomes U+FFFD in JSON output.
void vJsonWrite(std::ostream& out, const json& document) {
    out << document.dump(2, ' ', false, json::error_handler_t::replace) << '\n';
}

std::string sTimeFormat(std::int64_t iSeconds) {
    const auto time = static_cast<std::time_t>(iSeconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char acText[32];
    std::strftime(acText, sizeof acText, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return acText;
}

// One place in the tree shown for all levels together: the item each level keeps there, and the
// places below it. Levels are matched by the path of ids from the root.
struct Place {
    std::map<Level, Item> versions;
    std::map<std::string, Place, std::less<>> children;
};

void vPlaceMerge(Place& place, const Node& node, Level level) {
    place.versions[level] = node.itemGet();
    for (const auto& [sId, child] : node.childrenGet()) {
        vPlaceMerge(place.children[sId], child, level);
    }
}

// How one place relates to the other levels: where its item comes from, which lower levels it
// overrides there, and the higher level that holds its id elsewhere, if any.
struct Standing {
    Level level{};
    std::vector<Level> overrides;
    std::optional<Level> overriddenBy;
};

Standing standingOf(const Place& place, const Snapshot& snapshot) {
    Standing standing;
    auto it = place.versions.rbegin();
    standing.level = it->first;
    for (++it; it != place.versions.rend(); ++it) {
        standing.overrides.push_back(it->first);
    }
    const std::string& sId = place.versions.rbegin()->second.sIdGet();
    if (auto found = snapshot.merged.find(sId);
        found != snapshot.merged.end() && found->second.level > standing.level) {
        standing.overriddenBy = found->second.level;
    }
    return standing;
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
    return std::string("\x1b[") + (standing.overriddenBy ? "2;" : "") + szColour + "m";
}

struct TreeStyle {
    bool boColour = false;
    bool boStandings = true;
};

void vPlaceLineWrite(std::ostream& out, const std::string& sPrefix, const Place& place,
                     const Snapshot& snapshot, const TreeStyle& style) {
    const Item& item = place.versions.rbegin()->second;
    const Standing standing = standingOf(place, snapshot);
    std::string sLine = item.sIdGet();
    if (!item.sNameGet().empty()) {
        sLine += "  " + item.sNameGet();
    }
    if (!item.sDescriptionGet().empty()) {
        sLine += " — " + item.sDescriptionGet();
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
        const bool boLast = --iLeft == 0;
        vPlaceLineWrite(out, sIndent + (boLast ? "└── " : "├── "), child, snapshot, style);
        vChildrenWrite(out, sIndent + (boLast ? "    " : "│   "), child, snapshot, style);
    }
}

json placeJson(const Place& place, const Snapshot& snapshot) {
    const Item& item = place.versions.rbegin()->second;
    const Standing standing = standingOf(place, snapshot);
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

void vFoldersWrite(std::ostream& out, const std::vector<FolderState>& folders, bool boJson) {
    if (boJson) {
        json list = json::array();
        for (const FolderState& folder : folders) {
            json entry = {
                {"level", sLevelName(folder.level)},
                {"path", folder.folder.empty() ? json(nullptr) : json(folder.folder.string())},
                {"exists", folder.boExists}};
            if (folder.folder.empty()) {
                entry["reason"] = folder.sWhyNone;
            }
            list.push_back(std::move(entry));
        }
        vJsonWrite(out, {{"folders", std::move(list)}});
        return;
    }
    for (const FolderState& folder : folders) {
        out << std::left << std::setw(9) << sLevelName(folder.level) << std::setw(9);
        if (folder.folder.empty()) {
            out << "none"
                << "no folder: " << folder.sWhyNone << '\n';
        } else {
            out << (folder.boExists ? "exists" : "missing") << folder.folder.string() << '\n';
        }
    }
}

void vItemsWrite(std::ostream& out, const Snapshot& snapshot,
                 const std::vector<std::string>& itemIds, bool boJson) {
    json items = json::array();
    json unknown = json::array();
    for (const std::string& sId : itemIds) {
        auto it = snapshot.merged.find(sId);
        if (it == snapshot.merged.end()) {
            unknown.push_back(sId);
            continue;
        }
        const Origin& origin = it->second;
        if (boJson) {
            items.push_back({{"id", origin.item.sIdGet()},
                             {"name", origin.item.sNameGet()},
                             {"description", origin.item.sDescriptionGet()},
                             {"level", sLevelName(origin.level)}});
        } else {
            out << sLevelName(origin.level) << '\t' << origin.item.sIdGet() << '\t'
                << origin.item.sNameGet() << '\t' << origin.item.sDescriptionGet() << '\n';
        }
    }
    if (boJson) {
        vJsonWrite(out, {{"definition", snapshot.sId},
                         {"items", std::move(items)},
                         {"unknown", std::move(unknown)}});
    }
}

void vTreeWrite(std::ostream& out, const Snapshot& snapshot, std::optional<Level> level,
                bool boColour, bool boJson) {
    Place root;
    for (const auto& [treeLevel, tree] : snapshot.trees) {
        if (!level || *level == treeLevel) {
            vPlaceMerge(root, tree, treeLevel);
        }
    }
    if (boJson) {
        vJsonWrite(out, {{"definition", snapshot.sId},
                         {"level", level ? json(sLevelName(*level)) : json(nullptr)},
                         {"tree", placeJson(root, snapshot)}});
        return;
    }
    // One level alone has nothing to compare with.
    const TreeStyle style{boColour, !level};
    vPlaceLineWrite(out, "", root, snapshot, style);
    vChildrenWrite(out, "", root, snapshot, style);
}

void vDocumentsWrite(std::ostream& out, const std::string& sDefinition,
                     const std::vector<DocumentState>& documents, bool boJson) {
    if (boJson) {
        json list = json::array();
        for (const DocumentState& document : documents) {
            json entry = {{"level", sLevelName(document.level)},
                          {"path", document.document.empty() ? json(nullptr)
                                                             : json(document.document.string())},
                          {"exists", document.boExists},
                          {"readable", document.boReadable},
                          {"lastWrite", document.lastWrite ? json(sTimeFormat(*document.lastWrite))
                                                           : json(nullptr)},
                          {"items", document.boReadable ? json(document.iItems) : json(nullptr)}};
            if (document.document.empty()) {
                entry["reason"] = document.sWhyNone;
            }
            list.push_back(std::move(entry));
        }
        vJsonWrite(out, {{"definition", sDefinition}, {"levels", std::move(list)}});
        return;
    }
    for (const DocumentState& document : documents) {
        if (document.document.empty()) {
            out << std::left << std::setw(9) << sLevelName(document.level) << std::setw(12)
                << "none" << std::setw(22) << "-" << std::setw(10) << "-"
                << "no folder: " << document.sWhyNone << '\n';
            continue;
        }
        const char* szState = !document.boExists    ? "missing"
                              : document.boReadable ? "exists"
                                                    : "unreadable";
        const std::string sItems = !document.boReadable ? "-"
                                   : document.iItems == 1
                                       ? "1 item"
                                       : std::to_string(document.iItems) + " items";
        out << std::left << std::setw(9) << sLevelName(document.level) << std::setw(12) << szState
            << std::setw(22) << (document.lastWrite ? sTimeFormat(*document.lastWrite) : "-")
            << std::setw(10) << sItems << document.document.string() << '\n';
    }
}

}  // namespace qel::qeldef
