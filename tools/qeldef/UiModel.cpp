/*
 * Answers the editor page's requests as JSON and saves its edits with a three-way merge. Browsing
 * and searching build their answers inside boDefinitionVisit, where a place is a set of borrowed
 * node pointers, one for each level that has it. Editing starts with baseTake, which keeps a copy
 * of a level's table under a number; previewGet and save need that number, and both replay the
 * edits on a copy of the table. save opens one write access for the levels, levelSave locks,
 * merges and stages each, and the outcomes of the release then correct the answers. The kept bases
 * are the state that requests share, guarded by m_mutex.
 */
#include "tools/qeldef/UiModel.h"

#include <algorithm>
#include <set>

#include "Libraries/Definition/DefinitionDocument.h"
#include "tools/qeldef/Diff.h"
#include "tools/qeldef/DiffCommand.h"
#include "tools/qeldef/Merge.h"
#include "tools/qeldef/Snapshots.h"
#include "tools/qeldef/TreeOutput.h"
#include "tools/qeldef/UiEdits.h"

namespace qel::qeldef {
namespace {

using definition::Admin;
using definition::Item;
using definition::Node;
using nlohmann::json;

// The bases kept for staged edits; the oldest goes first.
constexpr std::size_t kBasesKept = 64;
// The most places a search answers with.
constexpr std::size_t kSearchMatches = 500;

// The node that each level keeps at one place of the tree of all levels.
using PlaceNodes = std::map<Level, const Node*>;

// The pointers borrow the nodes of `cache`, so a place is used only within the visit that supplied
// the cache. The result is empty when `level` has no tree; callers have to check that before they
// take the item of the highest level.
PlaceNodes rootPlace(const definition::CacheLevels<Level>& cache, std::optional<Level> level) {
    PlaceNodes place;
    for (const auto& [treeLevel, tree] : cache.cachesGet()) {
        if (!level || *level == treeLevel) {
            place.emplace(treeLevel, &tree);
        }
    }
    return place;
}

// The places right below `place`, by id.
std::map<std::string, PlaceNodes, std::less<>> childPlaces(const PlaceNodes& place) {
    // Turns levels with children into children with levels. If one level has A and B and another
    // has B and C, the result is A, B and C, with two nodes under B. Each entry has at least one
    // node, as placeJson needs.
    std::map<std::string, PlaceNodes, std::less<>> children;
    for (const auto& [level, pNode] : place) {
        for (const auto& [sId, child] : pNode->childrenGet()) {
            children[sId].emplace(level, &child);
        }
    }
    return children;
}

// Levels that lack `sId` drop out and stay out further down, so walking a path narrows the place
// step by step. An empty result means that no level has the place.
PlaceNodes placeBelow(const PlaceNodes& place, const std::string& sId) {
    PlaceNodes below;
    for (const auto& [level, pNode] : place) {
        if (const auto it = pNode->childrenGet().find(sId); it != pNode->childrenGet().end()) {
            below.emplace(level, &it->second);
        }
    }
    return below;
}

// Counts distinct ids: A and B in one level with B and C in another make 3, not 4. With a single
// level the ids are already unique, which saves building the set.
std::size_t iChildCount(const PlaceNodes& place) {
    if (place.size() == 1) {
        return place.begin()->second->childrenGet().size();
    }
    std::set<std::string_view> ids;
    for (const auto& [level, pNode] : place) {
        for (const auto& [sId, child] : pNode->childrenGet()) {
            ids.insert(sId);
        }
    }
    return ids.size();
}

// placeJson and placedJson both start from these three fields and add their own.
json itemJson(const Item& item) {
    return {
        {"id", item.sIdGet()}, {"name", item.sNameGet()}, {"description", item.sDescriptionGet()}};
}

// One place as the page shows it: the item of the highest level there, how it stands towards
// the other levels, each level's version, and how many places are below it.
json placeJson(const definition::CacheLevels<Level>& cache, const PlaceNodes& place) {
    // `place` must not be empty, as rbegin() of an empty map cannot be dereferenced. The map is
    // ordered by level, so its last node is that of the highest level.
    const Item& item = place.rbegin()->second->itemGet();
    std::vector<Level> levels;
    json versions = json::object();
    for (const auto& [level, pNode] : place) {
        levels.push_back(level);
        versions[std::string(sLevelName(level))] = {
            {"name", pNode->itemGet().sNameGet()},
            {"description", pNode->itemGet().sDescriptionGet()}};
    }
    // The lookup goes by id in the whole cache, not just in `place`. With a level filter,
    // standingOf can therefore be given a level that the filter left out.
    const auto* pEntry = cache.pEntryGet(item.sIdGet());
    const Standing standing =
        standingOf(levels, pEntry == nullptr ? std::nullopt : std::optional(pEntry->level()));
    json overrides = json::array();
    for (Level level : standing.overrides) {
        overrides.push_back(sLevelName(level));
    }
    json answer = itemJson(item);
    answer["level"] = sLevelName(standing.level);
    answer["overrides"] = std::move(overrides);
    answer["overriddenBy"] =
        standing.overriddenBy ? json(sLevelName(*standing.overriddenBy)) : json(nullptr);
    answer["versions"] = std::move(versions);
    answer["children"] = iChildCount(place);
    return answer;
}

// Has a key for each level of kLevels, whatever level the view is limited to.
json documentsJson(const Admin::Stamps& stamps) {
    json documents = json::object();
    for (Level level : kLevels) {
        documents[std::string(sLevelName(level))] = stamps.filePath(level).string();
    }
    return documents;
}

// The type is tested first because get<std::string>() throws on other JSON types; here those count
// as no level.
std::optional<Level> levelOf(const json& value) {
    return value.is_string() ? levelParse(value.get<std::string>()) : std::nullopt;
}

// Lowers only `sText`, so `sLowered` must come lowered already or its capitals never match. Bytes
// outside A to Z are compared as they are. An empty `sLowered` is found in any text that is not
// itself empty.
bool boContains(std::string_view sText, std::string_view sLowered) {
    const auto it = std::search(
        sText.begin(), sText.end(), sLowered.begin(), sLowered.end(),
        [](char c, char l) { return (c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) == l; });
    return it != sText.end();
}

// Has to lower exactly the letters that boContains lowers, or a search would miss its own text.
std::string sLowered(std::string sText) {
    for (char& c : sText) {
        c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    return sText;
}

// The places of a search: the ids below each place that lead to a match.
struct Trie {
    // True for a place that matched itself, false for one that is here only as the ancestor of a
    // match.
    bool boMatch = false;
    std::map<std::string, Trie, std::less<>> children;
};

// Goes down the trie and the places in step. `place` must be rooted with the same level filter as
// the walk that filled the trie; otherwise placeBelow could come back empty, which placeJson does
// not allow.
json trieJson(const definition::CacheLevels<Level>& cache, const PlaceNodes& place,
              const Trie& trie) {
    json children = json::array();
    for (const auto& [sId, below] : trie.children) {
        const PlaceNodes next = placeBelow(place, sId);
        json entry = placeJson(cache, next);
        entry["match"] = below.boMatch;
        // placeJson has already used "children" for the number of places below, so the nested
        // matches go under "found".
        entry["found"] = trieJson(cache, next, below);
        children.push_back(std::move(entry));
    }
    return children;
}

// The item `sId` of `table`, or the definition's own fields for a conflict without an item.
json placedJson(const ItemTable& table, const MergeConflict& conflict, const std::string& sId) {
    // A conflict without an item is about the definition's own name and description, which the
    // table keeps in `root`.
    if (!conflict.item) {
        return {{"definition", itemJson(table.root)}};
    }
    const auto it = table.items.find(sId);
    if (it == table.items.end()) {
        // Null says that this side has no such item, for instance because it removed it.
        return nullptr;
    }
    json entry = itemJson(it->second.item);
    // A null parent means that the item is at the top of the definition.
    entry["parent"] = it->second.parent ? json(*it->second.parent) : json(nullptr);
    return entry;
}

// The table of `side` below and at `sId` put in place of the same in `result`, and of the item
// `sResultId` where `result` holds it under another id, with the ancestors that `side` has and
// `result` lacks.
void vSubtreeTake(ItemTable& result, const std::string& sResultId, const ItemTable& side,
                  const std::string& sId) {
    // Climbs from `sId` to the top of `side`. try_emplace leaves an ancestor that `result` already
    // has untouched, so its fields and its parent there stay. The climb ends because the parents
    // in `side` form no cycle.
    for (auto it = side.items.find(sId); it != side.items.end() && it->second.parent;) {
        it = side.items.find(*it->second.parent);
        if (it != side.items.end()) {
            result.items.try_emplace(it->first, it->second);
        }
    }
    // Removes an id with everything below it. The child map is built anew on each call, since
    // earlier calls and inserts change `result`, and before the first erase, since it is needed to
    // find the items below. An id that `result` lacks does no harm.
    const auto vErase = [&result](const std::string& sTop) {
        const ChildMap children = childMapOf(result);
        std::vector<std::string> pending{sTop};
        while (!pending.empty()) {
            const std::string sNext = pending.back();
            pending.pop_back();
            result.items.erase(sNext);
            if (const auto it = children.find(sNext); it != children.end()) {
                pending.insert(pending.end(), it->second.begin(), it->second.end());
            }
        }
    };
    // The two ids differ when one side renamed the item; both subtrees have to go, or the item
    // would be there twice. If `side` no longer has `sId`, nothing is copied below and the removal
    // is what was taken.
    vErase(sResultId);
    vErase(sId);
    const ChildMap children = childMapOf(side);
    std::vector<std::string> pending{sId};
    while (!pending.empty()) {
        const std::string sNext = pending.back();
        pending.pop_back();
        if (const auto it = side.items.find(sNext); it != side.items.end()) {
            // `result` may hold this item under another parent. It leaves that place along with
            // what is below it before it comes in with the parent that `side` gives it.
            vErase(sNext);
            result.items.insert_or_assign(sNext, it->second);
        }
        if (const auto it = children.find(sNext); it != children.end()) {
            pending.insert(pending.end(), it->second.begin(), it->second.end());
        }
    }
}

// The key under which levelSave looks up the page's choice in "decisions".
std::string sDecisionKey(const MergeConflict& conflict) {
    return conflict.item.value_or("");
}

}  // namespace

// The admin is kept by reference and has to outlive the model.
UiModel::UiModel(Admin& admin, UiPermissions permissions)
    : m_admin(admin), m_permissions(permissions) {}

json UiModel::definitionsGet() {
    json definitions = json::array();
    json unreadable = json::array();
    for (const auto& [sId, levels] : m_admin.definitionIdsGet()) {
        json levelNames = json::array();
        for (Level level : levels) {
            levelNames.push_back(sLevelName(level));
        }
        definitions.push_back({{"id", sId}, {"levels", std::move(levelNames)}});
        // Tells which levels could be loaded. Without a snapshot, each level's document is tried
        // below.
        const std::optional<Snapshot> snapshot =
            snapshotLoad(m_admin, sId, SnapshotScope{false, nullptr, std::nullopt});
        for (Level level : levels) {
            if (snapshot && snapshot->levelItems.contains(level)) {
                continue;
            }
            // Reads the document once more just to learn the fault's place and reason; `tree` and
            // `version` are discarded. A document that reads well this time is not reported.
            const std::filesystem::path document = m_admin.documentPathGet(sId, level);
            Node tree;
            utilities::FileVersion version;
            definition::XmlDocument::Fault fault;
            if (!definition::boDocumentRead(m_admin.fileSystemGet(), document, tree, version,
                                            fault)) {
                unreadable.push_back({{"definition", sId},
                                      {"level", sLevelName(level)},
                                      {"path", document.string()},
                                      {"line", fault.iLine},
                                      {"column", fault.iColumn},
                                      {"reason", fault.sReason}});
            }
        }
    }
    return {{"definitions", std::move(definitions)},
            {"unreadable", std::move(unreadable)},
            {"readOnly", m_permissions.boReadOnly},
            {"allowSystem", m_permissions.boAllowSystem}};
}

json UiModel::childrenGet(const std::string& sDefinition, const std::vector<std::string>& path,
                          std::optional<Level> level, std::size_t iOffset, std::size_t iLimit) {
    json answer;
    bool boFound = false;
    const bool boKnown = m_admin.boDefinitionVisit(
        sDefinition, [&](const definition::CacheLevels<Level>& cache, const Admin::Stamps& stamps) {
            // An early return from the visit leaves boFound false, and the refusals are thrown
            // after the visit has ended.
            PlaceNodes place = rootPlace(cache, level);
            if (place.empty()) {
                return;
            }
            answer["root"] = itemJson(place.rbegin()->second->itemGet());
            for (const std::string& sId : path) {
                place = placeBelow(place, sId);
                if (place.empty()) {
                    return;
                }
            }
            boFound = true;
            const auto children = childPlaces(place);
            json entries = json::array();
            std::size_t iIndex = 0;
            for (const auto& [sId, below] : children) {
                // The first test keeps the unsigned subtraction from wrapping, and subtracting
                // avoids the overflow that iOffset + iLimit could have. Offset 100 with limit 50
                // gives the entries 100 to 149.
                if (iIndex >= iOffset && iIndex - iOffset < iLimit) {
                    entries.push_back(placeJson(cache, below));
                }
                ++iIndex;
            }
            answer["children"] = std::move(entries);
            // Counts all children and not just this page of them, so that the page can tell
            // whether more follow.
            answer["total"] = children.size();
            answer["documents"] = documentsJson(stamps);
        });
    if (!boKnown) {
        throw UiRefusal(404, "unknown definition " + sDefinition);
    }
    if (!boFound) {
        // path.back() is evaluated only for a path that is not empty. With an empty path the one
        // way to get here is that no tree was found for the levels asked for.
        throw UiRefusal(
            404, path.empty() ? sDefinition + " has no readable document" +
                                    (level ? " at the " + std::string(sLevelName(*level)) + " level"
                                           : std::string())
                              : "the place " + path.back() + " is gone");
    }
    answer["definition"] = sDefinition;
    answer["level"] = level ? json(sLevelName(*level)) : json(nullptr);
    answer["offset"] = iOffset;
    return answer;
}

json UiModel::searchGet(const std::string& sDefinition, const std::string& sText,
                        std::optional<Level> level) {
    const std::string sWanted = sLowered(sText);
    json answer;
    const bool boKnown = m_admin.boDefinitionVisit(
        sDefinition, [&](const definition::CacheLevels<Level>& cache, const Admin::Stamps&) {
            // Shared by the walks of all levels, so a place that matches in two levels is one node
            // and counts once.
            Trie trie;
            std::size_t iMatches = 0;
            bool boTruncated = false;
            std::vector<std::string> path;
            // Walks depth first, with `path` as the stack of ids from the top to the current node.
            // Trie nodes are made only for matches and their ancestors, so every branch of the
            // trie ends in a match.
            const std::function<void(const Node&)> vWalk = [&](const Node& node) {
                for (const auto& [sId, child] : node.childrenGet()) {
                    path.push_back(sId);
                    const Item& item = child.itemGet();
                    if (boContains(item.sIdGet(), sWanted) ||
                        boContains(item.sNameGet(), sWanted) ||
                        boContains(item.sDescriptionGet(), sWanted)) {
                        Trie* pTrie = &trie;
                        for (const std::string& sStep : path) {
                            pTrie = &pTrie->children[sStep];
                        }
                        if (!pTrie->boMatch) {
                            pTrie->boMatch = true;
                            ++iMatches;
                        }
                    }
                    // The limit holds for all levels together. Reaching it sets boTruncated, which
                    // unwinds the recursion and skips the remaining levels. The flag says that the
                    // walk was cut short, not that further matches exist: the 500th match sets it
                    // even if it was the last.
                    if (iMatches >= kSearchMatches) {
                        boTruncated = true;
                    } else {
                        vWalk(child);
                    }
                    path.pop_back();
                    if (boTruncated) {
                        return;
                    }
                }
            };
            for (const auto& [treeLevel, tree] : cache.cachesGet()) {
                if ((!level || *level == treeLevel) && !boTruncated) {
                    vWalk(tree);
                }
            }
            // Has to be built within the visit, as trieJson follows pointers into the cached
            // trees.
            answer = {{"definition", sDefinition},
                      {"matches", iMatches},
                      {"truncated", boTruncated},
                      {"tree", trieJson(cache, rootPlace(cache, level), trie)}};
        });
    if (!boKnown) {
        throw UiRefusal(404, "unknown definition " + sDefinition);
    }
    return answer;
}

json UiModel::baseTake(const std::string& sDefinition, Level level) {
    std::optional<ItemTable> table;
    std::string sTwin;
    const bool boKnown = m_admin.boDefinitionVisit(
        sDefinition, [&](const definition::CacheLevels<Level>& cache, const Admin::Stamps&) {
            const auto& trees = cache.cachesGet();
            if (const auto it = trees.find(level); it != trees.end()) {
                // tableOf gives no table when the tree holds an id twice and names that id in
                // sTwin. This is how the 409 below is told from the 404.
                table = tableOf(it->second, sTwin);
            } else if (!trees.empty()) {
                // A level without a document gets one holding the definition's own fields.
                table = ItemTable{trees.rbegin()->second.itemGet(), {}};
            }
        });
    if (!boKnown || (!table && sTwin.empty())) {
        throw UiRefusal(404, "unknown definition " + sDefinition);
    }
    if (!table) {
        throw UiRefusal(409, "the " + std::string(sLevelName(level)) + " document of " +
                                 sDefinition + " holds the id " + sTwin + " twice");
    }
    // The lock covers just the number and the map, not the visit and the copying of the tree
    // before it.
    std::lock_guard lock(m_mutex);
    const std::uint64_t iBase = m_iNextBase++;
    m_bases.emplace(iBase, Base{sDefinition, level, std::move(*table)});
    // Numbers only rise, so the map's first entry is the oldest: the 65th base pushes out the
    // first. The page that staged edits on that one gets a 410 from baseGet.
    while (m_bases.size() > kBasesKept) {
        m_bases.erase(m_bases.begin());
    }
    return {{"base", iBase}};
}

// Returns a copy, so the caller works without the lock and is not affected when the base is pushed
// out meanwhile. Numbers such as -1 or 1.5 and strings are refused like a missing base.
UiModel::Base UiModel::baseGet(const json& request) const {
    const auto it = request.find("base");
    if (it == request.end() || !it->is_number_unsigned()) {
        throw UiRefusal(400, "the request names no base");
    }
    std::lock_guard lock(m_mutex);
    const auto found = m_bases.find(it->get<std::uint64_t>());
    if (found == m_bases.end()) {
        // Also the answer for a number that this model never gave out, for instance one from
        // before a restart.
        throw UiRefusal(410, "the edits' base is no longer kept; reload the page");
    }
    return found->second;
}

json UiModel::previewGet(const json& request) {
    // Has to come before request.value() below, which throws on JSON that is not an object;
    // baseGet refuses such a request first.
    Base base = baseGet(request);
    ItemTable ours = base.table;
    std::vector<StagedEdit> edits;
    try {
        edits = stagedEditsOf(request.value("edits", json::array()));
    } catch (const std::invalid_argument& error) {
        throw UiRefusal(400, error.what());
    }
    const std::string sDefinition = base.sDefinition;
    // The lookup gives the item of the merged view, so an ancestor that this level lacks can be
    // filled in from the other levels.
    const std::string sWhy = sEditsApply(ours, edits, [this, &sDefinition](const std::string& sId) {
        Item item;
        return m_admin.boItemCopy(sDefinition, sId, item) ? std::optional(item) : std::nullopt;
    });
    if (!sWhy.empty()) {
        throw UiRefusal(422, sWhy);
    }
    // Compares with the base and not with the document as it is now, so changes made elsewhere do
    // not show here; save merges them in.
    return {{"changes", changesJson(definitionChangesGet(base.table, ours))}};
}

// Reports its refusals as the level's answer instead of throwing, so one refused level does not
// stop the others. boChanged becomes true only once a new tree was handed to `access`, which tells
// save whose write to check.
json UiModel::levelSave(definition::WriteAccess& access, const std::string& sDefinition,
                        Level level, const json& entry, bool& boChanged) {
    const auto refused = [](const std::string& sMessage) {
        return json{{"status", "refused"}, {"message", sMessage}};
    };
    if (level == cache::iSys && !m_permissions.boAllowSystem) {
        return refused(
            "the system level is not edited here; start the editor with "
            "--allow-system to edit it");
    }
    Base base;
    std::vector<StagedEdit> edits;
    try {
        base = baseGet(entry);
        edits = stagedEditsOf(entry.value("edits", json::array()));
    } catch (const UiRefusal& refusal) {
        return refused(refusal.what());
    } catch (const std::invalid_argument& error) {
        return refused(error.what());
    }
    // A base of another definition or level would make the merge take every difference between the
    // two documents for a change.
    if (base.sDefinition != sDefinition || base.level != level) {
        return refused("the edits' base belongs to another document");
    }
    if (m_admin.path(level).empty()) {
        return refused("the " + std::string(sLevelName(level)) + " level has no folder (" +
                       sWhyNoFolder(m_admin, level) + ")");
    }
    // The lock has to be held before the current document is read below. Otherwise another writer
    // could change it between the merge and the write, and that change would be lost.
    if (!access.boLock(level)) {
        const utilities::LockFailure failure = access.lockFailureGet(level);
        // A lock held by someone else passes, so it gets a status of its own that invites another
        // try; other failures come with their cause.
        if (failure == utilities::LockFailure::iHeld) {
            return {{"status", "locked"},
                    {"message", sDocumentName(level, sDefinition) +
                                    " is being edited elsewhere; try again when it is done"}};
        }
        const std::error_code cause = access.lockCauseGet(level);
        return {{"status", "failed"},
                {"message", "cannot lock " + sDocumentName(level, sDefinition) + ": " +
                                std::string(utilities::sLockFailureText(failure)) +
                                (cause ? ": " + cause.message() : "")}};
    }
    // The edits are applied to the base they were staged on, not to the current document. That
    // gives the merge its three sides: base, ours and current.
    ItemTable ours = base.table;
    const std::string sWhy = sEditsApply(ours, edits, [this, &sDefinition](const std::string& sId) {
        Item item;
        return m_admin.boItemCopy(sDefinition, sId, item) ? std::optional(item) : std::nullopt;
    });
    if (!sWhy.empty()) {
        return refused(sWhy);
    }
    std::optional<ItemTable> current;
    std::string sTwin;
    m_admin.boDefinitionVisit(
        sDefinition, [&](const definition::CacheLevels<Level>& cache, const Admin::Stamps&) {
            const auto& trees = cache.cachesGet();
            if (const auto it = trees.find(level); it != trees.end()) {
                current = tableOf(it->second, sTwin);
            }
        });
    if (!current) {
        return {{"status", "failed"},
                {"message",
                 "cannot read " + sDocumentName(level, sDefinition) +
                     (sTwin.empty() ? std::string() : ": it holds the id " + sTwin + " twice")}};
    }
    ItemTable result = ours;
    // If the document still equals the base, nobody else changed it and `ours` can be saved as it
    // is.
    const bool boMerged = *current != base.table;
    if (boMerged) {
        MergeOutcome outcome = mergeOutcomeGet(base.table, ours, *current);
        result = std::move(outcome.result);
        if (!outcome.conflicts.empty()) {
            const json decisions = entry.value("decisions", json::object());
            json conflicts = json::array();
            // With conflicts, the result starts from our side. A decision for "ours" then needs no
            // step, and one for "theirs" copies that part over it.
            result = outcome.ours;
            for (const MergeConflict& conflict : outcome.conflicts) {
                const std::string sKey = sDecisionKey(conflict);
                const std::string sDecision =
                    decisions.is_object() ? decisions.value(sKey, std::string()) : std::string();
                if (sDecision == "theirs") {
                    if (conflict.item) {
                        vSubtreeTake(result, conflict.sOursId, outcome.theirs, conflict.sTheirsId);
                        for (const std::string& sAlso : conflict.alsoIds) {
                            vSubtreeTake(result, sAlso, outcome.theirs, sAlso);
                        }
                    } else {
                        result.root = outcome.theirs.root;
                    }
                } else if (sDecision != "ours") {
                    conflicts.push_back(
                        {{"item", conflict.item ? json(*conflict.item) : json(nullptr)},
                         {"reason", conflict.sReason},
                         {"ours", placedJson(outcome.ours, conflict, conflict.sOursId)},
                         {"theirs", placedJson(outcome.theirs, conflict, conflict.sTheirsId)}});
                }
            }
            // One open conflict keeps the whole level from being saved. Decisions are not
            // remembered here, so the next request has to carry all of them again, along with the
            // base and the edits.
            if (!conflicts.empty()) {
                return {{"status", "conflict"},
                        {"message", sDocumentName(level, sDefinition) +
                                        " was changed elsewhere since the page read it, and "
                                        "both changed the same places: decide each"},
                        {"merged", true},
                        {"conflicts", std::move(conflicts)}};
            }
        }
    }
    // Compared with the current document, not with the base: if someone else already made the same
    // edit, there is nothing to write although `ours` differs from the base.
    if (result == *current) {
        return {{"status", "unchanged"}, {"message", "nothing to save"}, {"merged", boMerged}};
    }
    const Node tree = treeOf(result);
    // The system level has its own call, which gives no result to check; for the other levels
    // anything but iDone is reported as failed.
    if (level == cache::iSys) {
        access.vCreateDefinition(tree, level);
    } else if (const definition::EditResult edit = access.createDefinition(tree, level);
               edit != definition::EditResult::iDone) {
        return {{"status", "failed"}, {"message", std::string(definition::sEditResultText(edit))}};
    }
    // From here on "saved" is provisional: save replaces it if the release reports that the write
    // failed.
    boChanged = true;
    return {{"status", "saved"}, {"message", "saved"}, {"merged", boMerged}};
}

json UiModel::save(const json& request) {
    if (m_permissions.boReadOnly) {
        throw UiRefusal(403, "the editor was started with --read-only");
    }
    const std::string sDefinition = request.value("definition", std::string());
    const auto levels = request.find("levels");
    // The id is checked for legality before it is used to look up the definition or to open a
    // write access.
    if (!Admin::boIdLegal(sDefinition) || levels == request.end() || !levels->is_array()) {
        throw UiRefusal(400, "a save names the definition and the levels' edits");
    }
    if (!m_admin.boHasDefinition(sDefinition)) {
        throw UiRefusal(404, "unknown definition " + sDefinition);
    }
    json answers = json::object();
    std::map<Level, bool> changed;
    {
        // One access serves all levels of the request. It stays alive in this block until after
        // the release, because saveCauseGet is still asked for the causes.
        definition::WriteAccess access = m_admin.writeAccessGet(sDefinition);
        for (const json& entry : *levels) {
            const std::optional<Level> level =
                entry.is_object() ? levelOf(entry.value("level", json())) : std::nullopt;
            if (!level) {
                throw UiRefusal(400, "a level's edits name no level");
            }
            bool boChanged = false;
            answers[std::string(sLevelName(*level))] =
                levelSave(access, sDefinition, *level, entry, boChanged);
            changed[*level] = boChanged;
        }
        // Only the release tells whether each level's document was really written, so the answers
        // of levelSave are checked against it.
        const definition::SaveOutcomes outcomes = access.release();
        for (const auto& [level, boChanged] : changed) {
            const auto it = outcomes.find(level);
            // Levels without a change keep their answer, be it "unchanged", "conflict" or
            // "refused". A changed level whose outcome is missing or not iSaved has its "saved"
            // replaced by "failed".
            if (boChanged &&
                (it == outcomes.end() || it->second != definition::SaveOutcome::iSaved)) {
                const std::error_code cause = access.saveCauseGet(level);
                answers[std::string(sLevelName(level))] = {
                    {"status", "failed"},
                    {"message", "could not save " + sDocumentName(level, sDefinition) + ": " +
                                    std::string(it == outcomes.end()
                                                    ? "not locked"
                                                    : definition::sSaveOutcomeText(it->second)) +
                                    (cause ? ": " + cause.message() : "")}};
            }
        }
    }
    return {{"definition", sDefinition}, {"levels", std::move(answers)}};
}

}  // namespace qel::qeldef
