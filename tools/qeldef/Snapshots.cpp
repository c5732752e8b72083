/*
 * Copies a definition out of the administrator in one visit, so that commands work on a value of
 * their own and not on the live cache. snapshotLoad makes the copy, unreadableLevel explains
 * levels that gave no tree, and snapshotGet joins the two and turns each bad outcome into a
 * Failure. The functions share one convention: a level has an entry in levelItems exactly when its
 * tree was in the cache during the visit, even if that tree has no items.
 */
#include "tools/qeldef/Snapshots.h"

#include <system_error>

#include "Interfaces/Directories.h"
#include "Libraries/Definition/DefinitionDocument.h"

namespace qel::qeldef {

using definition::Admin;
using definition::Node;
namespace fs = std::filesystem;

std::string sDocumentName(Level level, const std::string& sDefinition) {
    return "the " + std::string(sLevelName(level)) + " document of " + sDefinition;
}

std::string sWhyNoFolder(const Admin& admin, Level level) {
    const LevelFolders folders =
        Directories::levelFoldersGet(Directories::getInstance(), admin.sSubfolderGet());
    const LevelFolder& folder = level == cache::iSys    ? folders.system
                                : level == cache::iUser ? folders.user
                                                        : folders.project;
    // The directory service may give no reason although the administrator has no path for the
    // level; the fixed words keep the message of vFolderRequire from showing empty brackets.
    return folder.sWhyNone.empty() ? "no folder is set" : folder.sWhyNone;
}

void vFolderRequire(const Admin& admin, Level level) {
    if (admin.path(level).empty()) {
        throw Failure(iExitFailure, ksCodeNoFolder,
                      "the " + std::string(sLevelName(level)) + " level has no folder (" +
                          sWhyNoFolder(admin, level) + "); see 'qeldef folders'");
    }
}

bool boExists(const fs::path& path) {
    std::error_code error;
    // A path that cannot be queried counts as absent instead of throwing.
    return fs::exists(path, error);
}

std::string sFaultAt(const fs::path& path, const definition::XmlDocument::Fault& fault) {
    std::string sPlace = path.string();
    if (fault.iLine > 0) {
        sPlace += ":" + std::to_string(fault.iLine) + ":" + std::to_string(fault.iColumn);
    }
    return sPlace + ": " + fault.sReason;
}

std::optional<Snapshot> snapshotLoad(Admin& admin, const std::string& sDefinition,
                                     const SnapshotScope& scope) {
    Snapshot snapshot;
    snapshot.sId = sDefinition;
    // The result is kept and tested after the publication hold, so a definition that another
    // process is just saving is reported as locked and not as unknown.
    const bool boKnown = admin.boDefinitionVisit(
        sDefinition, [&snapshot, &scope](const definition::CacheLevels<Level>& cache,
                                         const Admin::Stamps& stamps) {
            for (Level level : kLevels) {
                // Set for each level, with or without a file there, so callers can use
                // documents.at(level) without a test.
                snapshot.documents[level] = stamps.filePath(level);
            }
            for (const auto& [level, tree] : cache.cachesGet()) {
                snapshot.levelItems[level] = iItemCount(tree);
                if (scope.boTrees) {
                    snapshot.trees.emplace(level, tree);
                }
            }
            const auto vMergedAdd = [&](const std::string& sItemId) {
                // Ids without an entry are left out, and that absence is how iGet recognises
                // unknown items. An id met in several trees is stored once, with the item and
                // level of the cache's entry for it.
                if (const auto* pEntry = cache.pEntryGet(sItemId)) {
                    snapshot.merged.try_emplace(sItemId, Origin{pEntry->item(), pEntry->level()});
                }
            };
            // A list of ids takes precedence over the trees: it limits the merged view even when
            // trees are copied. With neither, as iLevels asks, the view stays empty.
            if (scope.pItemIds != nullptr) {
                for (const std::string& sItemId : *scope.pItemIds) {
                    vMergedAdd(sItemId);
                }
            } else if (scope.boTrees) {
                for (const auto& [level, tree] : cache.cachesGet()) {
                    tree.vChildrenTraverseRecursive(
                        [&](const Node& node) { vMergedAdd(node.itemGet().sIdGet()); });
                }
            }
        });
    // What was read while another process published several levels at once may not belong
    // together: no view is shown rather than one that never stood.
    if (const auto hold = admin.publicationHoldGet(sDefinition)) {
        // A process number of 0 names nobody, so the message falls back to general words.
        const std::string sWriter = hold->writer.iProcess == 0
                                        ? "another process"
                                        : "process " + std::to_string(hold->writer.iProcess);
        throw Failure(iExitLocked, ksCodePublishing,
                      sDocumentName(hold->level, sDefinition) + " is being saved by " + sWriter +
                          ", which has not finished; try again");
    }
    if (!boKnown) {
        return std::nullopt;
    }
    return snapshot;
}

std::optional<Unreadable> unreadableLevel(const Admin& admin, const Snapshot& snapshot) {
    for (const auto& [level, document] : snapshot.documents) {
        Node tree;
        utilities::FileVersion version;
        definition::XmlDocument::Fault fault;
        // The tests run from cheap to costly: a document is read again just when its level gave no
        // tree and the file exists. The read fills `fault`, and the first level that fails ends
        // the search.
        if (!snapshot.levelItems.contains(level) && boExists(document) &&
            !definition::boDocumentRead(admin.fileSystemGet(), document, tree, version, fault)) {
            return Unreadable{level, fault};
        }
    }
    return std::nullopt;
}

Failure unreadableFailure(const Snapshot& snapshot, const Unreadable& unreadable) {
    return Failure(iExitFailure, ksCodeUnreadable,
                   "cannot read " + sDocumentName(unreadable.level, snapshot.sId) + ": " +
                       sFaultAt(snapshot.documents.at(unreadable.level), unreadable.fault));
}

Failure unknownFailure(const std::string& sDefinition) {
    return Failure(iExitFailure, ksCodeUnknownDefinition,
                   "unknown definition " + sDefinition + ": no level folder has " + sDefinition +
                       ".xml (see 'qeldef list')");
}

Snapshot snapshotGet(Admin& admin, const std::string& sDefinition, const SnapshotScope& scope) {
    std::optional<Snapshot> snapshot = snapshotLoad(admin, sDefinition, scope);
    if (!snapshot) {
        throw unknownFailure(sDefinition);
    }
    // Tested before the empty case below: a definition whose sole document is malformed should
    // fail with the place of the fault, not as unknown.
    if (const std::optional<Unreadable> unreadable = unreadableLevel(admin, *snapshot)) {
        throw unreadableFailure(*snapshot, *unreadable);
    }
    // The administrator knew the definition, yet no level gave a tree and no document is
    // unreadable now, for example because its file has gone since. For the caller that is the same
    // as unknown.
    if (snapshot->levelItems.empty()) {
        throw unknownFailure(sDefinition);
    }
    return *std::move(snapshot);
}

std::size_t iItemCount(const Node& tree) {
    std::size_t iCount = 0;
    // The traversal is recursive, so items at every depth count and not just the root's direct
    // children.
    tree.vChildrenTraverseRecursive([&iCount](const Node&) { ++iCount; });
    return iCount;
}

}  // namespace qel::qeldef
