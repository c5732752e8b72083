#include "tools/qeldef/ExportCommand.h"

#include <iostream>
#include <map>
#include <sstream>

#include "Interfaces/XmlDocument.h"
#include "tools/qeldef/ItemTable.h"
#include "tools/qeldef/Snapshots.h"

namespace qel::qeldef {
namespace {

using definition::Node;
using Parents = std::map<std::string, std::optional<std::string>, std::less<>>;

// The parent of every item of a level's tree, at its first place in pre-order (where the
// library finds it).
void vParentsAdd(const Node& node, const std::optional<std::string>& parent, Parents& parents) {
    for (const auto& [sId, child] : node.childrenGet()) {
        parents.try_emplace(sId, parent);
        vParentsAdd(child, sId, parents);
    }
}

// The merged view as one tree: every item as the level it comes from has it, below the parent
// it has at that level, and the definition's fields from the highest level.
ItemTable mergedTable(const Snapshot& snapshot) {
    std::map<Level, Parents> parents;
    for (const auto& [level, tree] : snapshot.trees) {
        vParentsAdd(tree, std::nullopt, parents[level]);
    }
    ItemTable table;
    table.root = snapshot.trees.rbegin()->second.itemGet();
    for (const auto& [sId, origin] : snapshot.merged) {
        table.items.emplace(sId, PlacedItem{origin.item, parents[origin.level].at(sId)});
    }
    return table;
}

}  // namespace

int iExportRun(definition::Admin& admin, const Request& request) {
    if (request.level) {
        vFolderRequire(admin, *request.level);
    }
    const Snapshot snapshot =
        snapshotGet(admin, request.sDefinition, SnapshotScope{true, nullptr, request.level});
    // A merged document without a level looks whole, and would be imported as such: none is
    // written, but one level's document can be.
    if (!request.level && !snapshot.unreadable.empty()) {
        const Failure failure =
            unreadableFailure(admin, snapshot, snapshot.unreadable.begin()->first);
        throw Failure(failure.iStatusGet(), failure.sCodeGet(),
                      std::string(failure.what()) +
                          "; no merged document is written without it, but each readable "
                          "level's is, with --level");
    }
    if (request.level) {
        vLeftOutNote(admin, snapshot, sOneLevelWhy(*request.level), request.format);
    }
    Node tree;
    if (request.level) {
        const auto it = snapshot.trees.find(*request.level);
        if (it == snapshot.trees.end()) {
            throw Failure(kiExitFailure, ksCodeUnknownDefinition,
                          sDocumentName(*request.level, request.sDefinition) + " does not exist (" +
                              snapshot.documents.at(*request.level).string() + ")");
        }
        tree = it->second;
    } else {
        // A parent always comes from the same level as its child or a higher one, and each
        // level's tree is a tree, so the merged view is one too.
        tree = treeOf(mergedTable(snapshot));
    }
    std::ostringstream text;
    if (!definition::XmlDocument(tree).boWrite(text)) {
        throw Failure(
            kiExitFailure, ksCodeRefused,
            "the tree of " + request.sDefinition + " is deeper or larger than a document may be");
    }
    std::cout << text.str() << std::flush;
    return std::cout ? kiExitSuccess : kiExitFailure;
}

}  // namespace qel::qeldef
