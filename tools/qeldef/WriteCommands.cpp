#include "tools/qeldef/WriteCommands.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <ranges>
#include <system_error>

#include "Interfaces/FileSystem.h"
#include "Libraries/Definition/DefinitionDocument.h"
#include "tools/qeldef/LevelLock.h"
#include "tools/qeldef/Snapshots.h"

namespace qel::qeldef {
namespace {

using definition::Admin;
using definition::Item;
using definition::Node;
using definition::WriteAccess;
namespace fs = std::filesystem;

// What a writing command reads: every tree, and the written level's document must be whole.
// Of the merged view only the items that the request names: a copy of the whole view would
// cost the memory of another tree, for an answer that needs none of it.
SnapshotScope levelScope(const Request& request) {
    return SnapshotScope{true, &request.itemIds, *request.level};
}

// Makes sure the level folder exists, so that a folder that cannot be made is named before any
// document is touched; one that cannot be written is named by the lock, with the system's
// reason.
void vFolderReady(Admin& admin, Level level) {
    const fs::path folder = admin.path(level);
    const std::string sFolder =
        "the " + std::string(sLevelName(level)) + " folder " + folder.string();
    std::error_code error;
    fs::create_directories(utilities::longPathOf(folder), error);
    if (error) {
        throw Failure(kiExitFailure, ksCodeFolder,
                      "cannot create " + sFolder + ": " + error.message());
    }
}

// Locks the level, waiting up to the request's --wait while another writer holds it.
void vLevelLock(WriteAccess& access, Level level, const std::string& sDefinition,
                const fs::path& document, double dWaitSeconds) {
    vLockWaited(
        [&access, level](std::error_code& cause) {
            if (access.boLock(level)) {
                return utilities::LockFailure::iNone;
            }
            cause = access.lockCauseGet(level);
            return access.lockFailureGet(level);
        },
        level, sDefinition, document, dWaitSeconds);
}

// `sWhy`: what stopped the save, after a colon, or nothing where nothing is known.
Failure saveFailure(Level level, const std::string& sDefinition, const fs::path& document,
                    const std::string& sWhy = "") {
    return Failure(kiExitFailure, ksCodeSave,
                   "could not save " + sDocumentName(level, sDefinition) + " (" +
                       document.string() + ")" + (sWhy.empty() ? "" : ": " + sWhy));
}

// Releases the access, which writes the locked level back, and fails unless it was saved,
// naming the system's cause (a full disk, a read-only file system, no permission) or the
// outcome's own reason (a document another program holds open, a document too large).
void vReleased(WriteAccess& access, Level level, const std::string& sDefinition,
               const fs::path& document) {
    const definition::SaveOutcomes outcomes = access.release();
    const auto it = outcomes.find(level);
    if (it == outcomes.end()) {
        throw saveFailure(level, sDefinition, document);
    }
    if (it->second != definition::SaveOutcome::iSaved) {
        const std::error_code cause = access.saveCauseGet(level);
        throw saveFailure(level, sDefinition, document,
                          it->second == definition::SaveOutcome::iWriteFailed
                              ? (cause ? cause.message() : "")
                              : std::string(definition::sSaveOutcomeText(it->second)));
    }
}

// Null means that the level has no document in this snapshot. The result points into the snapshot,
// which must outlive it, and callers compare it by address with an owner node to recognise the
// root of the tree.
const Node* pLevelTree(const Snapshot& snapshot, Level level) {
    auto it = snapshot.trees.find(level);
    return it == snapshot.trees.end() ? nullptr : &it->second;
}

// " (red is at the sys and user levels)", or nothing when no level has the item.
std::string sHoldersNote(const Snapshot& snapshot, const std::string& sItemId) {
    std::vector<Level> holders;
    for (const auto& [level, tree] : snapshot.trees) {
        // pNodeOwnerFind gives the node whose direct children include the id, not the item itself.
        // That is why the code here reaches an item through the owner's childrenGet().find()
        // without testing the iterator.
        if (tree.pNodeOwnerFind(sItemId) != nullptr) {
            holders.push_back(level);
        }
    }
    if (holders.empty()) {
        return "";
    }
    std::string sNote = " (" + sItemId + " is at the ";
    for (std::size_t i = 0; i < holders.size(); ++i) {
        // No separator comes before the first name, " and " before the last and a comma before the
        // others: three levels a, b and c give "a, b and c", two give "a and b".
        sNote += i == 0 ? "" : i + 1 == holders.size() ? " and " : ", ";
        sNote += sLevelName(holders[i]);
    }
    return sNote + (holders.size() == 1 ? " level)" : " levels)");
}

Failure refusal(const std::string& sMessage) {
    return Failure(kiExitFailure, ksCodeRefused, sMessage);
}

// The id of the parent of `sItemId` in `tree` (the definition's id at the top); none when the
// tree lacks the item.
std::optional<std::string> parentIn(const Node& tree, const std::string& sItemId,
                                    const std::string& sDefinition) {
    const Node* pOwner = tree.pNodeOwnerFind(sItemId);
    if (pOwner == nullptr) {
        return std::nullopt;
    }
    return pOwner == &tree ? sDefinition : pOwner->itemGet().sIdGet();
}

// The parent below which `set` puts its item: the one given, else the one the item has at the
// level already, else the one it has in the merged view (at the level it comes from), else the
// definition itself. A merged parent that the level lacks is refused by itemPlanned.
std::string sParentPlanned(const Snapshot& snapshot, const Request& request) {
    if (request.sParent) {
        return *request.sParent;
    }
    const std::string& sItemId = request.itemIds.front();
    if (const Node* pTree = pLevelTree(snapshot, *request.level)) {
        if (auto parent = parentIn(*pTree, sItemId, request.sDefinition)) {
            return *std::move(parent);
        }
    }
    if (const auto it = snapshot.merged.find(sItemId); it != snapshot.merged.end()) {
        if (const Node* pTree = pLevelTree(snapshot, it->second.level)) {
            if (auto parent = parentIn(*pTree, sItemId, request.sDefinition)) {
                return *std::move(parent);
            }
        }
    }
    return request.sDefinition;
}

// The subtree of the item that `set` moves to another parent at its level; none when the item
// stays where it is or is new there.
std::optional<Node> movedSubtree(const Snapshot& snapshot, const Request& request,
                                 const std::string& sParent) {
    const Node* pTree = pLevelTree(snapshot, *request.level);
    const std::string& sItemId = request.itemIds.front();
    const Node* pOwner = pTree == nullptr ? nullptr : pTree->pNodeOwnerFind(sItemId);
    if (pOwner == nullptr) {
        return std::nullopt;
    }
    const std::string& sOwner = pOwner == pTree ? request.sDefinition : pOwner->itemGet().sIdGet();
    // With an unchanged parent there is nothing to relocate: iItemSet then skips the removal and
    // just sets the item where it is.
    if (sOwner == sParent) {
        return std::nullopt;
    }
    // Returns a copy of the node with everything below it, from which iItemSet puts the lower
    // items back after the removal.
    return pOwner->childrenGet().find(sItemId)->second;
}

// The item that `set` stores below `sParent`, checked against the level's tree as it is in
// `snapshot`. Fields not given keep their value at the level, else at the closest level below.
Item itemPlanned(const Snapshot& snapshot, const Request& request, const std::string& sParent) {
    const std::string& sDefinition = request.sDefinition;
    const std::string& sItemId = request.itemIds.front();
    const Level level = *request.level;
    const std::string sDocument = sDocumentName(level, sDefinition);
    if (sItemId == sDefinition) {
        throw refusal("an item cannot have the id " + sItemId + ": it names the definition itself");
    }
    const Node* pTree = pLevelTree(snapshot, level);
    if (sParent != sDefinition &&
        (pTree == nullptr || pTree->pNodeFindRecursive(sParent) == nullptr)) {
        // Without --parent the parent is the item's own in the merged view: the item stays
        // where readers see it, or nothing is written.
        const std::string sHint =
            request.sParent ? std::string()
                            : " (" + sParent + " is " + sItemId +
                                  "'s parent in the merged view), or give --parent (--parent " +
                                  sDefinition + " puts " + sItemId + " at the top)";
        throw refusal(sDocument + " has no item " + sParent + " to put " + sItemId + " under" +
                      sHoldersNote(snapshot, sParent) + "; set the parent at this level first" +
                      sHint);
    }
    if (const std::optional<Node> moved = movedSubtree(snapshot, request, sParent);
        moved && (sParent == sItemId || moved->pNodeFindRecursive(sParent) != nullptr)) {
        throw refusal("cannot move " + sItemId + " below " + sParent + " in " + sDocument + ": " +
                      sParent + " is " + (sParent == sItemId ? "the item itself" : "below it"));
    }
    Item current;
    for (const auto& [treeLevel, tree] : std::ranges::reverse_view(snapshot.trees)) {
        const Node* pOwner = treeLevel <= level ? tree.pNodeOwnerFind(sItemId) : nullptr;
        if (pOwner != nullptr) {
            current = pOwner->childrenGet().find(sItemId)->second.itemGet();
            break;
        }
    }
    return Item(sItemId, request.sName.value_or(current.sNameGet()),
                request.sDescription.value_or(current.sDescriptionGet()));
}

// The number of items that `remove` takes away, the item included, checked against the level's
// tree as it is in `snapshot`.
std::size_t iRemovalChecked(const Snapshot& snapshot, const Request& request) {
    const std::string& sItemId = request.itemIds.front();
    const Node* pTree = pLevelTree(snapshot, *request.level);
    const Node* pOwner = pTree == nullptr ? nullptr : pTree->pNodeOwnerFind(sItemId);
    if (pOwner == nullptr) {
        throw Failure(kiExitFailure, ksCodeUnknownItem,
                      sDocumentName(*request.level, request.sDefinition) + " has no item " +
                          sItemId + sHoldersNote(snapshot, sItemId));
    }
    return 1 + iItemCount(pOwner->childrenGet().find(sItemId)->second);
}

Failure existsFailure(Level level, const std::string& sDefinition, const fs::path& document,
                      const std::string& sHint) {
    return Failure(
        kiExitFailure, ksCodeExists,
        sDocumentName(level, sDefinition) + " already exists (" + document.string() + ")" + sHint);
}

// Creates the document of `tree` at `level` unless one is there, and fails unless it created
// it, naming the system's cause of a write that failed.
void vCreated(Admin& admin, const Node& tree, Level level, const std::string& sDefinition,
              const fs::path& document, const std::string& sExistingHint) {
    std::error_code cause;
    switch (admin.createIfAbsent(tree, level, cause)) {
        case Admin::Creation::iCreated:
            return;
        case Admin::Creation::iExists:
            throw existsFailure(level, sDefinition, document, sExistingHint);
        case Admin::Creation::iFailed:
            break;
    }
    throw saveFailure(level, sDefinition, document, cause ? cause.message() : "");
}

// `import -`: the document on standard input, of bounded size like a level document.
Node standardInputRead() {
    std::string sText;
    std::array<char, 65536> buffer{};
    while (std::cin.read(buffer.data(), buffer.size()) || std::cin.gcount() > 0) {
        sText.append(buffer.data(), static_cast<std::size_t>(std::cin.gcount()));
        if (sText.size() > definition::XmlDocument::kiSizeMax) {
            throw Failure(
                kiExitFailure, ksCodeNotDocument,
                "cannot import the standard input: larger than the limit of " +
                    std::to_string(definition::XmlDocument::kiSizeMax / (1024ULL * 1024)) + " MiB");
        }
    }
    Node tree;
    definition::DocumentStream stream(std::move(sText));
    definition::XmlDocument document(tree);
    if (!document.boRead(stream)) {
        throw Failure(kiExitFailure, ksCodeNotDocument,
                      "cannot import " + sFaultAt("<stdin>", document.faultGet()));
    }
    if (!Admin::boIdLegal(tree.itemGet().sIdGet())) {
        throw Failure(
            kiExitFailure, ksCodeNotDocument,
            "the standard input holds the illegal definition id '" + tree.itemGet().sIdGet() + "'");
    }
    return tree;
}

// The document that `import` stores, read like a level document: a regular file only, of
// bounded size, and refused with the reader's reason and place.
Node importedRead(const Admin& admin, const fs::path& file) {
    Node tree;
    utilities::FileVersion version;
    definition::XmlDocument::Fault fault;
    if (file == "-") {
        return standardInputRead();
    }
    if (!definition::boDocumentRead(admin.fileSystemGet(), file, tree, version, fault)) {
        if (!admin.fileSystemGet().versionGet(file)) {
            throw Failure(kiExitFailure, ksCodeNotDocument,
                          "cannot read " + file.string() + ": " + std::strerror(ENOENT));
        }
        throw Failure(kiExitFailure, ksCodeNotDocument, "cannot import " + sFaultAt(file, fault));
    }
    if (!Admin::boIdLegal(tree.itemGet().sIdGet())) {
        throw Failure(
            kiExitFailure, ksCodeNotDocument,
            file.string() + " holds the illegal definition id '" + tree.itemGet().sIdGet() + "'");
    }
    return tree;
}

}  // namespace

int iCreateRun(Admin& admin, const Request& request) {
    const std::string& sDefinition = request.sDefinition;
    const Level level = *request.level;
    vFolderRequire(admin, level);
    vWindowsNameWarn(sDefinition);
    Item root(sDefinition, request.sName.value_or(""), request.sDescription.value_or(""));
    if (admin.boHasDefinition(sDefinition)) {
        const Snapshot snapshot = snapshotGet(admin, sDefinition, levelScope(request));
        vLeftOutNote(admin, snapshot, sOneLevelWhy(level), request.format);
        if (snapshot.trees.contains(level)) {
            throw existsFailure(level, sDefinition, snapshot.documents.at(level), "");
        }
        const Item& current = snapshot.trees.rbegin()->second.itemGet();
        root = Item(sDefinition, request.sName.value_or(current.sNameGet()),
                    request.sDescription.value_or(current.sDescriptionGet()));
    }
    vFolderReady(admin, level);
    // A new document has nothing to lock yet: it is written at once, and only if no other
    // writer created one meanwhile.
    const fs::path document = admin.documentPathGet(sDefinition, level);
    vCreated(admin, Node(root), level, sDefinition, document, "");
    vDoneWrite(std::cout, {"created", sDefinition, level, document, "", 0, "", ""}, request.format);
    return kiExitSuccess;
}

int iImportRun(Admin& admin, const Request& request) {
    vFolderRequire(admin, *request.level);
    const Node tree = importedRead(admin, request.file);
    const std::string sDefinition = tree.itemGet().sIdGet();
    const Level level = *request.level;
    const fs::path document = admin.documentPathGet(sDefinition, level);
    const bool boReplacing = boExists(document);
    if (boReplacing && !request.boReplace) {
        throw existsFailure(level, sDefinition, document, "; give --replace to overwrite it");
    }
    vFolderReady(admin, level);
    if (boReplacing) {
        WriteAccess access = admin.writeAccessGet(sDefinition);
        vLevelLock(access, level, sDefinition, document, request.dWaitSeconds);
        // Written at once, and again through the lock by the release, which tells how it went.
        access.vCreateDefinition(tree, level);
        vReleased(access, level, sDefinition, document);
    } else {
        vCreated(admin, tree, level, sDefinition, document, "; give --replace to overwrite it");
    }
    vDoneWrite(std::cout,
               {boReplacing ? "replaced" : "created", sDefinition, level, document, "", 0,
                request.file, ""},
               request.format);
    return kiExitSuccess;
}

namespace {

// The highest level above `level` that holds `sItemId`, with its item: what readers see instead
// of what was written at `level`.
std::optional<Origin> shadowingLevel(const Snapshot& snapshot, Level level,
                                     const std::string& sItemId) {
    for (const auto& [treeLevel, tree] : std::ranges::reverse_view(snapshot.trees)) {
        if (treeLevel <= level) {
            break;
        }
        if (const Node* pOwner = tree.pNodeOwnerFind(sItemId)) {
            return Origin{pOwner->childrenGet().find(sItemId)->second.itemGet(), treeLevel};
        }
    }
    return std::nullopt;
}

// `set`, and `move` with the item's fields kept: the action names what was done.
int iItemSet(Admin& admin, const Request& request, std::string_view sAction) {
    const std::string& sDefinition = request.sDefinition;
    const Level level = *request.level;
    vFolderRequire(admin, level);
    // Checked before anything is touched, and again under the lock, since another writer may
    // have changed the level in between.
    fs::path document;
    {
        // Let go before the lock: a copy of the trees held on would double them.
        const Snapshot before = snapshotGet(admin, sDefinition, levelScope(request));
        vLeftOutNote(admin, before, sOneLevelWhy(level), request.format);
        document = before.documents.at(level);
        itemPlanned(before, request, sParentPlanned(before, request));
    }
    vFolderReady(admin, level);
    Item item;
    std::string sParent;
    std::optional<Origin> shadow;
    {
        WriteAccess access = admin.writeAccessGet(sDefinition);
        vLevelLock(access, level, sDefinition, document, request.dWaitSeconds);
        const Snapshot locked = snapshotGet(admin, sDefinition, levelScope(request));
        sParent = sParentPlanned(locked, request);
        item = itemPlanned(locked, request, sParent);
        // A moved item takes the items below it along, each below its parent as before.
        if (movedSubtree(locked, request, sParent)) {
            access.vItemMove(item.sIdGet(), sParent, item, level);
        } else {
            access.vItemSet(sParent, item, level);
        }
        vReleased(access, level, sDefinition, document);
        shadow = shadowingLevel(locked, level, item.sIdGet());
    }
    vDoneWrite(std::cout, {sAction, sDefinition, level, document, item.sIdGet(), 0, "", sParent},
               request.format);
    if (shadow) {
        vNoteWrite(std::cerr,
                   "the " + std::string(sLevelName(shadow->level)) + " level overrides " +
                       item.sIdGet() + ": readers see '" + shadow->item.sNameGet() + "' (" +
                       sDocumentName(shadow->level, sDefinition) + ")",
                   request.format);
    }
    return kiExitSuccess;
}

}  // namespace

int iSetRun(Admin& admin, const Request& request) {
    return iItemSet(admin, request, "set");
}

int iMoveRun(Admin& admin, const Request& request) {
    // Only an item that the level holds moves; its fields stay as they are there.
    iRemovalChecked(snapshotGet(admin, request.sDefinition, levelScope(request)), request);
    return iItemSet(admin, request, "moved");
}

int iRenameRun(Admin& admin, const Request& request) {
    const std::string& sDefinition = request.sDefinition;
    const std::string& sOld = request.itemIds.at(0);
    const std::string& sNew = request.itemIds.at(1);
    const Level level = *request.level;
    vFolderRequire(admin, level);
    const std::string sDocument = sDocumentName(level, sDefinition);
    const auto vCheck = [&](const Snapshot& snapshot) {
        iRemovalChecked(snapshot, request);
        if (sNew == sDefinition) {
            throw refusal("an item cannot have the id " + sNew +
                          ": it names the definition itself");
        }
        if (snapshot.trees.at(level).pNodeOwnerFind(sNew) != nullptr) {
            throw refusal(sDocument + " has an item " + sNew + " already");
        }
    };
    const Snapshot before = snapshotGet(admin, sDefinition, levelScope(request));
    vLeftOutNote(admin, before, sOneLevelWhy(level), request.format);
    const fs::path document = before.documents.at(level);
    vCheck(before);
    vFolderReady(admin, level);
    {
        WriteAccess access = admin.writeAccessGet(sDefinition);
        vLevelLock(access, level, sDefinition, document, request.dWaitSeconds);
        const Snapshot locked = snapshotGet(admin, sDefinition, levelScope(request));
        vCheck(locked);
        const Node* pOwner = locked.trees.at(level).pNodeOwnerFind(sOld);
        const std::string sOwner =
            pOwner == &locked.trees.at(level) ? sDefinition : pOwner->itemGet().sIdGet();
        const Item& old = pOwner->childrenGet().find(sOld)->second.itemGet();
        access.vItemMove(sOld, sOwner, Item(sNew, old.sNameGet(), old.sDescriptionGet()), level);
        vReleased(access, level, sDefinition, document);
    }
    vDoneWrite(std::cout, {"renamed", sDefinition, level, document, sOld, 0, "", sNew},
               request.format);
    return kiExitSuccess;
}

int iRemoveRun(Admin& admin, const Request& request) {
    const std::string& sDefinition = request.sDefinition;
    const std::string& sItemId = request.itemIds.front();
    const Level level = *request.level;
    vFolderRequire(admin, level);
    const Snapshot before = snapshotGet(admin, sDefinition, levelScope(request));
    vLeftOutNote(admin, before, sOneLevelWhy(level), request.format);
    const fs::path document = before.documents.at(level);
    iRemovalChecked(before, request);
    vFolderReady(admin, level);
    std::size_t iRemoved = 0;
    {
        WriteAccess access = admin.writeAccessGet(sDefinition);
        vLevelLock(access, level, sDefinition, document, request.dWaitSeconds);
        const Snapshot locked = snapshotGet(admin, sDefinition, levelScope(request));
        iRemoved = iRemovalChecked(locked, request);
        access.vItemRemove(sItemId, level);
        vReleased(access, level, sDefinition, document);
    }
    vDoneWrite(std::cout, {"removed", sDefinition, level, document, sItemId, iRemoved - 1, "", ""},
               request.format);
    return kiExitSuccess;
}

}  // namespace qel::qeldef
