/*
 * Builds the view of one definition that the commands print from: document paths, item counts,
 * trees if wanted, and merged items with the level each comes from. `snapshotLoad` fills these
 * during one visit to the administrator's cache; `vUnreadableFind` then adds the levels whose
 * document cannot be read, and `snapshotGet` does both and throws when no level is usable. The
 * functions about left-out levels turn `unreadable` into a failure or a note, so they find nothing
 * to tell before `vUnreadableFind` has run.
 */
#include "tools/qeldef/Snapshots.h"

#include <iostream>
#include <system_error>

#include "Interfaces/Directories.h"
#include "Interfaces/FileSystem.h"
#include "Libraries/Definition/DefinitionDocument.h"
#include "tools/qeldef/ConflictText.h"

namespace qel::qeldef {

using definition::Admin;
using definition::Node;
namespace fs = std::filesystem;

std::string sDocumentName(Level level, const std::string& sDefinition) {
    return "the " + std::string(sLevelName(level)) + " document of " + sDefinition;
}

std::string sWhyNoFolder(const Admin& admin, Level level) {
    // The folders are looked up again because the administrator's path is merely empty for such a
    // level and holds no reason.
    const LevelFolders folders =
        Directories::levelFoldersGet(Directories::getInstance(), admin.sSubfolderGet());
    const LevelFolder& folder = level == cache::iSys    ? folders.system
                                : level == cache::iUser ? folders.user
                                                        : folders.project;
    return folder.sWhyNone.empty() ? "no folder is set" : folder.sWhyNone;
}

void vFolderRequire(const Admin& admin, Level level) {
    if (admin.path(level).empty()) {
        throw Failure(kiExitFailure, ksCodeNoFolder,
                      "the " + std::string(sLevelName(level)) + " level has no folder (" +
                          sWhyNoFolder(admin, level) + "); see 'qeldef folders'");
    }
}

bool boExists(const fs::path& path) {
    // With the error code, a failing lookup does not throw, so this can be used while another
    // error is being reported.
    std::error_code error;
    return fs::exists(utilities::longPathOf(path), error);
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
    const bool boKnown = admin.boDefinitionVisit(
        sDefinition, [&snapshot, &scope](const definition::CacheLevels<Level>& cache,
                                         const Admin::Stamps& stamps) {
            // Paths are kept for every level, with or without a document, since messages and
            // `vUnreadableFind` look them up for levels that were not read.
            for (Level level : kLevels) {
                snapshot.documents[level] = stamps.filePath(level);
            }
            for (const auto& [level, tree] : cache.cachesGet()) {
                // Only levels in the cache get a count; a missing count is how later code knows
                // that a document is absent or unreadable.
                snapshot.levelItems[level] = iItemCount(tree);
                if (scope.boTrees) {
                    snapshot.trees.emplace(level, tree);
                }
            }
            // An id that no level holds has no entry and is left out, which is how `get` finds
            // unknown ids. The same id may come from several levels' trees, and `try_emplace`
            // stores it once.
            const auto vMergedAdd = [&](const std::string& sItemId) {
                if (const auto* pEntry = cache.pEntryGet(sItemId)) {
                    snapshot.merged.try_emplace(sItemId, Origin{pEntry->item(), pEntry->level()});
                }
            };
            // Ids given limit the merged view to them. Otherwise it is gathered from all trees,
            // but only if trees are wanted: with neither, as for the list of levels, `merged`
            // stays empty.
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
        // A record names its writer's process as that process saw itself: on this machine or
        // on another one sharing the folder, and perhaps ended since.
        const std::string sWhy =
            hold->writer.iProcess == 0
                ? "the commit record beside " + sDocumentName(hold->level, sDefinition) +
                      " cannot be read, so whether a save of several levels is under way cannot "
                      "be told; make it readable for this user"
                : sDocumentName(hold->level, sDefinition) +
                      " was saved together with other levels again and again while it was read "
                      "(the last save by process " +
                      std::to_string(hold->writer.iProcess) + ")";
        // Thrown before `boKnown` is looked at, since an unknown definition may also be the result
        // of a half-finished save. The status is the one for a lock, which tells a script that
        // trying again may help.
        throw Failure(kiExitLocked, ksCodePublishing, sWhy + "; try again");
    }
    if (!boKnown) {
        return std::nullopt;
    }
    return snapshot;
}

void vUnreadableFind(const Admin& admin, Snapshot& snapshot) {
    for (const auto& [level, document] : snapshot.documents) {
        Node tree;
        utilities::FileVersion version;
        definition::XmlDocument::Fault fault;
        // The tests go from cheap to costly: a level with a count was read, a missing file is no
        // fault, and only what remains is read again to learn its fault. The tree from that
        // reading is not used.
        if (!snapshot.levelItems.contains(level) && boExists(document) &&
            !definition::boDocumentRead(admin.fileSystemGet(), document, tree, version, fault)) {
            snapshot.unreadable.emplace(level, fault);
        }
    }
}

namespace {

// The line of the first conflict marker in `file`; none when it holds none.
std::optional<std::size_t> conflictLineFind(const Admin& admin, const fs::path& file) {
    std::string sText;
    utilities::FileVersion version;
    // If the text cannot be read there is no line to name, and `sUnreadableText` falls back on the
    // recorded fault.
    if (admin.fileSystemGet().read(file, definition::XmlDocument::kiSizeMax, sText, version) !=
        utilities::FileSystem::Read::iDone) {
        return std::nullopt;
    }
    const std::vector<ConflictMark> marks = conflictMarksFind(sText);
    return marks.empty() ? std::nullopt : std::optional<std::size_t>(marks.front().iLine);
}

// `level` must be a key of `snapshot.unreadable`, since `at` throws for any other. Conflict
// markers are looked for first, because the reader's fault would only say where the markup breaks
// and not how to mend it.
std::string sUnreadableText(const Admin& admin, const Snapshot& snapshot, Level level) {
    const fs::path& document = snapshot.documents.at(level);
    if (const std::optional<std::size_t> line = conflictLineFind(admin, document)) {
        return "cannot read " + sDocumentName(level, snapshot.sId) +
               ": unresolved merge conflict at line " + std::to_string(*line) + " of " +
               document.string() + ": run 'qeldef check " + document.string() +
               "' to see each, 'qeldef resolve " + document.string() +
               " --ours' (or --theirs) to take one side";
    }
    return "cannot read " + sDocumentName(level, snapshot.sId) + ": " +
           sFaultAt(document, snapshot.unreadable.at(level));
}

}  // namespace

// Returned and not thrown, so that the `throw` stands in the caller, where the end of the path can
// be seen.
Failure unreadableFailure(const Admin& admin, const Snapshot& snapshot, Level level) {
    return Failure(kiExitFailure, ksCodeUnreadable, sUnreadableText(admin, snapshot, level));
}

void vLeftOutCheck(const Admin& admin, const Snapshot& snapshot) {
    if (snapshot.unreadable.empty()) {
        return;
    }
    // Every unreadable level is named, joined by "; ". To be called after the output, which the
    // message speaks of.
    std::string sMessage;
    for (const auto& [level, fault] : snapshot.unreadable) {
        sMessage += (sMessage.empty() ? "" : "; ") + sUnreadableText(admin, snapshot, level);
    }
    throw Failure(kiExitFailure, ksCodeUnreadable,
                  sMessage + "; what was printed comes from the other levels alone");
}

Failure unknownFailure(const std::string& sDefinition) {
    return Failure(kiExitFailure, ksCodeUnknownDefinition,
                   "unknown definition " + sDefinition + ": no level folder has " + sDefinition +
                       ".xml (see 'qeldef list')");
}

Snapshot snapshotGet(Admin& admin, const std::string& sDefinition, const SnapshotScope& scope) {
    std::optional<Snapshot> snapshot = snapshotLoad(admin, sDefinition, scope);
    if (!snapshot) {
        throw unknownFailure(sDefinition);
    }
    vUnreadableFind(admin, *snapshot);
    // Only the level asked for fails here; other unreadable levels stay in the snapshot for the
    // caller to note.
    if (scope.level && snapshot->unreadable.contains(*scope.level)) {
        throw unreadableFailure(admin, *snapshot, *scope.level);
    }
    // No level was read: either a document exists but is unreadable, which is said, or there is
    // none and the definition is unknown. A snapshot returned thus has at least one readable
    // level, though not always the one asked for.
    if (snapshot->levelItems.empty()) {
        if (!snapshot->unreadable.empty()) {
            throw unreadableFailure(admin, *snapshot, snapshot->unreadable.begin()->first);
        }
        throw unknownFailure(sDefinition);
    }
    // Moved out, so that the trees are not copied once more.
    return *std::move(snapshot);
}

void vLeftOutNote(const Admin& admin, const Snapshot& snapshot, std::string_view sWhy,
                  const Format& format) {
    // Writes one note for each unreadable level, and nothing when there is none. `sWhy` ends the
    // sentence after "left out, ".
    for (const auto& [unreadable, fault] : snapshot.unreadable) {
        vNoteWrite(
            std::cerr,
            sUnreadableText(admin, snapshot, unreadable) + "; left out, " + std::string(sWhy),
            format);
    }
}

std::string sOneLevelWhy(Level level) {
    return "as only the " + std::string(sLevelName(level)) + " level is read or written";
}

std::size_t iItemCount(const Node& tree) {
    std::size_t iCount = 0;
    // Counts by the same traversal that gathers the merged items, so both cover the same nodes.
    tree.vChildrenTraverseRecursive([&iCount](const Node&) { ++iCount; });
    return iCount;
}

}  // namespace qel::qeldef
