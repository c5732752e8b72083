/*
 * Answers the commands that print folders, definitions, items, trees and the documents of each
 * level, and the one that checks files. Those about one definition load a `Snapshot`, print from
 * it and only then throw for levels that could not be read or ids that were not found, so the
 * usable part is shown along with the failing status. When one level is asked for, another
 * unreadable level earns only a note. The file check throws nothing for a bad file: it gathers the
 * faults of each and returns the status.
 */
#include "tools/qeldef/ReadCommands.h"

#include <iostream>
#include <system_error>

#include "Interfaces/FileSystem.h"
#include "Libraries/Definition/DefinitionDocument.h"
#include "tools/qeldef/ConflictText.h"
#include "tools/qeldef/Snapshots.h"
#include "tools/qeldef/TreeOutput.h"

namespace qel::qeldef {

using definition::Admin;
namespace fs = std::filesystem;

namespace {

// The conflicts that a merge left in a document, which its reader refused.
std::vector<ConflictAt> conflictsFind(const utilities::FileSystem& fileSystem,
                                      const fs::path& file) {
    std::string sText;
    utilities::FileVersion version;
    std::vector<ConflictAt> conflicts;
    // A file that cannot be read gives an empty list, so that only the faults already found are
    // reported for it.
    if (fileSystem.read(file, definition::XmlDocument::kiSizeMax, sText, version) ==
        utilities::FileSystem::Read::iDone) {
        for (ConflictMark& mark : conflictMarksFind(sText)) {
            conflicts.push_back({mark.iLine, std::move(mark.sReasons)});
        }
    }
    return conflicts;
}

// `get` of some items while a level cannot be read: an item that a level above every
// unreadable one holds is what readers see whatever that document says, so such answers stand
// with a note; any other answer may be wrong, and fails naming the level.
void vSoundOrLeftOut(const Admin& admin, const Snapshot& snapshot, const Request& request) {
    if (snapshot.unreadable.empty()) {
        return;
    }
    // The map is ordered by level, so its last entry is the highest unreadable one. With levels 1,
    // 2 and 3 and level 2 unreadable, an item from 3 stands; one from 1 might be overridden in 2,
    // and one not found might be there.
    const Level highestUnreadable = snapshot.unreadable.rbegin()->first;
    for (const std::string& sItemId : request.itemIds) {
        const auto it = snapshot.merged.find(sItemId);
        if (it == snapshot.merged.end() || it->second.level <= highestUnreadable) {
            // This throws, as something is unreadable here: the first doubtful item ends the loop,
            // and the note below is reached only when every item stands.
            vLeftOutCheck(admin, snapshot);
        }
    }
    vLeftOutNote(admin, snapshot,
                 "as every item asked for comes from a higher level, which it cannot override",
                 request.format);
}

// Fails naming the ids asked for that `snapshot` has no merged item of; `sWhere` names what was
// asked ("colours", "the user document of colours").
void vUnknownCheck(const Snapshot& snapshot, const Request& request, const std::string& sWhere) {
    std::vector<std::string> unknown;
    for (const std::string& sItemId : request.itemIds) {
        if (!snapshot.merged.contains(sItemId)) {
            unknown.push_back(sItemId);
        }
    }
    if (!unknown.empty()) {
        std::string sMessage = sWhere + " has no item";
        for (std::size_t i = 0; i < unknown.size(); ++i) {
            // One unknown id gives "has no item a", two give "has no items a, b": the plural
            // ending goes in with the first id.
            sMessage += (i == 0 ? unknown.size() == 1 ? " " : "s " : ", ") + unknown[i];
        }
        throw Failure(kiExitFailure, ksCodeUnknownItem, sMessage);
    }
}

// `get --level L`: the items as that level's document holds them, every one without ids.
int iLevelGet(Admin& admin, const Request& request) {
    const Level level = *request.level;
    vFolderRequire(admin, level);
    // An unreadable document at this level already fails in `snapshotGet`, so a tree missing below
    // means that the document does not exist.
    Snapshot snapshot =
        snapshotGet(admin, request.sDefinition, SnapshotScope{true, nullptr, level});
    const std::string sDocument = sDocumentName(level, request.sDefinition);
    const auto it = snapshot.trees.find(level);
    if (it == snapshot.trees.end()) {
        throw Failure(
            kiExitFailure, ksCodeUnknownDefinition,
            sDocument + " does not exist (" + snapshot.documents.at(level).string() + ")");
    }
    // The merged view of all levels is replaced by this level's own items, so that the writer and
    // `vUnknownCheck` below, which look in `merged`, see nothing of the other levels.
    snapshot.merged.clear();
    it->second.vChildrenTraverseRecursive([&snapshot, level](const definition::Node& node) {
        snapshot.merged.try_emplace(node.itemGet().sIdGet(), Origin{node.itemGet(), level});
    });
    std::vector<std::string> ids = request.itemIds;
    // `boAll` wins over ids given with it. The ids then come in the order of the `merged` map,
    // otherwise in the order asked for.
    if (ids.empty() || request.boAll) {
        ids.clear();
        for (const auto& [sId, origin] : snapshot.merged) {
            ids.push_back(sId);
        }
    }
    vItemsWrite(std::cout, snapshot, ids, request.format);
    vLeftOutNote(admin, snapshot, sOneLevelWhy(level), request.format);
    vUnknownCheck(snapshot, request, sDocument);
    return kiExitSuccess;
}

}  // namespace

// A level without a folder is listed with the reason and is no failure.
int iFoldersRun(Admin& admin, const Request& request) {
    std::vector<FolderState> folders;
    for (Level level : kLevels) {
        const fs::path folder = admin.path(level);
        std::error_code error;
        // The test for an empty path comes first, so no lookup is made for a level without a
        // folder; with the error code, a failed lookup counts as no directory and does not throw.
        folders.push_back(
            {level, folder,
             !folder.empty() && fs::is_directory(utilities::longPathOf(folder), error),
             folder.empty() ? sWhyNoFolder(admin, level) : std::string()});
    }
    vFoldersWrite(std::cout, folders, request.format);
    return kiExitSuccess;
}

int iListRun(Admin& admin, const Request& request) {
    vListWrite(std::cout, admin.definitionIdsGet(), request.format);
    return kiExitSuccess;
}

int iGetRun(Admin& admin, const Request& request) {
    if (request.level) {
        return iLevelGet(admin, request);
    }
    // Without ids, as git config lists every key: every merged item.
    if (request.boAll || request.itemIds.empty()) {
        const Snapshot snapshot = snapshotGet(admin, request.sDefinition);
        std::vector<std::string> ids;
        ids.reserve(snapshot.merged.size());
        for (const auto& [sId, origin] : snapshot.merged) {
            ids.push_back(sId);
        }
        // Printed before the check, which throws if any level is unreadable: with every item asked
        // for, any of them could be missing or overridden.
        vItemsWrite(std::cout, snapshot, ids, request.format);
        vLeftOutCheck(admin, snapshot);
        return kiExitSuccess;
    }
    // Only the items asked for: no tree is copied and no second merged view built.
    const Snapshot snapshot = snapshotGet(admin, request.sDefinition,
                                          SnapshotScope{false, &request.itemIds, std::nullopt});
    vItemsWrite(std::cout, snapshot, request.itemIds, request.format);
    // Comes before the check for unknown ids: while a level is unreadable, an id that was not
    // found may be in that document, so the unreadable level is reported and not an unknown item.
    vSoundOrLeftOut(admin, snapshot, request);
    vUnknownCheck(snapshot, request, request.sDefinition);
    return kiExitSuccess;
}

int iShowRun(Admin& admin, const Request& request) {
    if (request.level) {
        vFolderRequire(admin, *request.level);
    }
    // The trees are copied here because the output shows the nesting, which the merged items alone
    // do not give.
    const Snapshot snapshot =
        snapshotGet(admin, request.sDefinition, SnapshotScope{true, nullptr, request.level});
    if (request.level && !snapshot.trees.contains(*request.level)) {
        throw Failure(kiExitFailure, ksCodeUnknownDefinition,
                      sDocumentName(*request.level, request.sDefinition) + " does not exist (" +
                          snapshot.documents.at(*request.level).string() + ")");
    }
    vTreeWrite(std::cout, snapshot, request.level, request.format);
    if (request.level) {
        vLeftOutNote(admin, snapshot, sOneLevelWhy(*request.level), request.format);
    } else {
        vLeftOutCheck(admin, snapshot);
    }
    return kiExitSuccess;
}

int iLevelsRun(Admin& admin, const Request& request) {
    // `snapshotLoad` is used and not `snapshotGet`, which would throw if no document could be
    // read; here such documents are to be listed too. The search for unreadable ones must
    // therefore be called separately.
    std::optional<Snapshot> snapshot =
        snapshotLoad(admin, request.sDefinition, SnapshotScope{false, nullptr, std::nullopt});
    if (!snapshot) {
        throw unknownFailure(request.sDefinition);
    }
    vUnreadableFind(admin, *snapshot);
    std::vector<DocumentState> documents;
    for (Level level : kLevels) {
        DocumentState state;
        state.level = level;
        if (admin.path(level).empty()) {
            state.sWhyNone = sWhyNoFolder(admin, level);
            documents.push_back(state);
            continue;
        }
        state.document = snapshot->documents.at(level);
        state.boExists = boExists(state.document);
        // Only levels that were read have an item count, so a document that exists without one is
        // shown as not readable.
        if (auto it = snapshot->levelItems.find(level); it != snapshot->levelItems.end()) {
            state.boReadable = true;
            state.iItems = it->second;
        }
        if (const std::optional<utilities::FileVersion> version =
                admin.fileSystemGet().versionGet(state.document)) {
            state.lastWrite = utilities::iUnixSecondsOf(version->iLastWriteTime);
        }
        documents.push_back(state);
    }
    vDocumentsWrite(std::cout, request.sDefinition, documents, request.format);
    // The table is already printed with every level; the failure then names the first unreadable
    // one.
    if (!snapshot->unreadable.empty()) {
        throw unreadableFailure(admin, *snapshot, snapshot->unreadable.begin()->first);
    }
    return kiExitSuccess;
}

int iCheckRun(Admin& admin, const Request& request) {
    std::vector<CheckedFile> files;
    bool boAllGood = true;
    // A bad file does not stop the loop, so one run reports them all.
    for (const fs::path& file : request.files) {
        definition::Node tree;
        CheckedFile checked{file, {}, {}};
        if (!definition::boDocumentCheck(admin.fileSystemGet(), file, tree, checked.faults)) {
            checked.conflicts = conflictsFind(admin.fileSystemGet(), file);
        } else if (!Admin::boIdLegal(tree.itemGet().sIdGet())) {
            // The root's id is looked at only in a document that passed the check. Line and column
            // 0 say that the fault has no place in the text, as `sFaultAt` takes them.
            checked.faults.push_back(definition::XmlDocument::Fault{
                "the root's id '" + tree.itemGet().sIdGet() + "' cannot name a definition", 0, 0});
        } else {
            vWindowsNameWarn(tree.itemGet().sIdGet());
        }
        boAllGood = boAllGood && checked.faults.empty();
        files.push_back(std::move(checked));
    }
    // Bad files are named on standard error, as a compiler names them; JSON goes to the output.
    Format format = request.format;
    // Text goes to standard error here, so that stream decides the terminal formatting: with the
    // output piped and errors on the screen, `boErrorTerminal` counts.
    format.boTerminal = format.boJson ? format.boTerminal : format.boErrorTerminal;
    vCheckedWrite(request.format.boJson ? std::cout : std::cerr, files, format);
    return boAllGood ? kiExitSuccess : kiExitFailure;
}

}  // namespace qel::qeldef
