#include "tools/qeldef/Commands.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <stdexcept>
#include <system_error>

#include "Interfaces/Assert.h"
#include "Interfaces/Directories.h"
#include "Interfaces/XmlDocument.h"
#include "Libraries/Definition/DefinitionDocument.h"
#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tools/qeldef/Output.h"
#include "tools/qeldef/Watch.h"

namespace qel::qeldef {
namespace {

using definition::Admin;
using definition::Item;
using definition::Node;
using definition::WriteAccess;
namespace fs = std::filesystem;

// A command that cannot be carried out: what the person is told, and the exit status.
class Failure : public std::runtime_error {
public:
    Failure(int iStatus, const std::string& sMessage)
        : std::runtime_error(sMessage), m_iStatus(iStatus) {}
    int iStatusGet() const { return m_iStatus; }

private:
    int m_iStatus;
};

std::string sDocumentName(Level level, const std::string& sDefinition) {
    return "the " + std::string(sLevelWord(level)) + " document of " + sDefinition;
}

// Prints each report of the assertion layer once, as a warning.
void vWarningsInstall() {
    auto pPrinted = std::make_shared<std::set<std::string, std::less<>>>();
    assert::Assert::vHandlerSet([pPrinted](const assert::AssertInfo& info) {
        if (pPrinted->insert(std::string(info.message())).second) {
            std::cerr << "warning: " << info.message() << '\n';
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Reading

// Why `level` has no folder, as the directory service lays the folders out.
std::string sWhyNoFolder(const Admin& admin, Level level) {
    const LevelFolders folders =
        Directories::levelFoldersGet(Directories::getInstance(), admin.sSubfolderGet());
    const LevelFolder& folder = level == cache::iSys    ? folders.system
                                : level == cache::iUser ? folders.user
                                                        : folders.project;
    return folder.sWhyNone.empty() ? "no folder is set" : folder.sWhyNone;
}

// The folder of a level that a command writes or shows alone; fails for a level without one,
// before anything is touched.
void vFolderRequire(const Admin& admin, Level level) {
    if (admin.path(level).empty()) {
        throw Failure(iExitFailure, "the " + std::string(sLevelWord(level)) +
                                        " level has no folder (" + sWhyNoFolder(admin, level) +
                                        "); see 'qeldef folders'");
    }
}

bool boExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// The definition copied under the administrator's mutex, loaded first when needed; empty when
// no level has a document of it.
std::optional<Snapshot> snapshotLoad(Admin& admin, const std::string& sDefinition) {
    Snapshot snapshot;
    snapshot.sId = sDefinition;
    const bool boKnown = admin.boDefinitionVisit(sDefinition, [&snapshot](
                                                                  const definition::CacheLevels<
                                                                      Level>& cache,
                                                                  const Admin::Stamps& stamps) {
        for (Level level : kLevels) {
            snapshot.documents[level] = stamps.filePath(level);
        }
        for (const auto& [level, tree] : cache.cachesGet()) {
            snapshot.trees.emplace(level, tree);
            tree.vChildrenTraverseRecursive([&](const Node& node) {
                const std::string& sItemId = node.itemGet().sIdGet();
                if (const auto* pEntry = cache.pEntryGet(sItemId)) {
                    snapshot.merged.try_emplace(sItemId, Origin{pEntry->item(), pEntry->level()});
                }
            });
        }
    });
    if (!boKnown) {
        return std::nullopt;
    }
    return snapshot;
}

// A level whose document exists but gave no tree, and still gives none when read again now:
// unreadable, or not a definition document. A document that another writer created after the
// definition was loaded is readable, and not a fault.
std::optional<Level> unreadableLevel(const Admin& admin, const Snapshot& snapshot) {
    for (const auto& [level, document] : snapshot.documents) {
        Node tree;
        utilities::FileVersion version;
        if (!snapshot.trees.contains(level) && boExists(document) &&
            !definition::boDocumentRead(admin.fileSystemGet(), document, tree, version)) {
            return level;
        }
    }
    return std::nullopt;
}

Failure unreadableFailure(const Snapshot& snapshot, Level level) {
    return Failure(iExitFailure, "cannot read " + sDocumentName(level, snapshot.sId) + ": " +
                                     snapshot.documents.at(level).string() +
                                     " is unreadable or not a definition document");
}

Failure unknownFailure(const std::string& sDefinition) {
    return Failure(iExitFailure, "unknown definition " + sDefinition + ": no level folder has " +
                                     sDefinition + ".xml (see 'qeldef folders')");
}

// The definition with every level document read; fails for an unknown definition and for a
// document that could not be read.
Snapshot snapshotGet(Admin& admin, const std::string& sDefinition) {
    std::optional<Snapshot> snapshot = snapshotLoad(admin, sDefinition);
    if (!snapshot) {
        throw unknownFailure(sDefinition);
    }
    if (const std::optional<Level> level = unreadableLevel(admin, *snapshot)) {
        throw unreadableFailure(*snapshot, *level);
    }
    if (snapshot->trees.empty()) {
        throw unknownFailure(sDefinition);
    }
    return *std::move(snapshot);
}

std::size_t iItemCount(const Node& tree) {
    std::size_t iCount = 0;
    tree.vChildrenTraverseRecursive([&iCount](const Node&) { ++iCount; });
    return iCount;
}

int iFolders(Admin& admin, const Request& request) {
    std::vector<FolderState> folders;
    for (Level level : kLevels) {
        const fs::path folder = admin.path(level);
        std::error_code error;
        folders.push_back({level, folder, !folder.empty() && fs::is_directory(folder, error),
                           folder.empty() ? sWhyNoFolder(admin, level) : std::string()});
    }
    vFoldersWrite(std::cout, folders, request.boJson);
    return iExitSuccess;
}

int iGet(Admin& admin, const Request& request) {
    const Snapshot snapshot = snapshotGet(admin, request.sDefinition);
    vItemsWrite(std::cout, snapshot, request.itemIds, request.boJson);
    int iStatus = iExitSuccess;
    for (const std::string& sItemId : request.itemIds) {
        if (!snapshot.merged.contains(sItemId)) {
            std::cerr << "error: " << request.sDefinition << " has no item " << sItemId << '\n';
            iStatus = iExitFailure;
        }
    }
    return iStatus;
}

bool boColourWanted() {
    const char* szNoColour = std::getenv("NO_COLOR");
    return ::isatty(STDOUT_FILENO) == 1 && (szNoColour == nullptr || *szNoColour == '\0');
}

int iShow(Admin& admin, const Request& request) {
    if (request.level) {
        vFolderRequire(admin, *request.level);
    }
    const Snapshot snapshot = snapshotGet(admin, request.sDefinition);
    if (request.level && !snapshot.trees.contains(*request.level)) {
        throw Failure(iExitFailure, sDocumentName(*request.level, request.sDefinition) +
                                        " does not exist (" +
                                        snapshot.documents.at(*request.level).string() + ")");
    }
    vTreeWrite(std::cout, snapshot, request.level, !request.boJson && boColourWanted(),
               request.boJson);
    return iExitSuccess;
}

int iLevels(Admin& admin, const Request& request) {
    const std::optional<Snapshot> snapshot = snapshotLoad(admin, request.sDefinition);
    if (!snapshot) {
        throw unknownFailure(request.sDefinition);
    }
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
        if (auto it = snapshot->trees.find(level); it != snapshot->trees.end()) {
            state.boReadable = true;
            state.iItems = iItemCount(it->second);
        }
        if (const std::optional<utilities::FileVersion> version =
                admin.fileSystemGet().versionGet(state.document)) {
            state.lastWrite = utilities::iUnixSecondsOf(version->iLastWriteTime);
        }
        documents.push_back(state);
    }
    vDocumentsWrite(std::cout, request.sDefinition, documents, request.boJson);
    if (const std::optional<Level> level = unreadableLevel(admin, *snapshot)) {
        throw unreadableFailure(*snapshot, *level);
    }
    return iExitSuccess;
}

// ---------------------------------------------------------------------------------------------
// Writing

// Makes sure the level folder exists and can be written, so that such a failure is named before
// any document is touched.
void vFolderReady(Admin& admin, Level level) {
    const fs::path folder = admin.path(level);
    const std::string sFolder =
        "the " + std::string(sLevelWord(level)) + " folder " + folder.string();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        throw Failure(iExitFailure, "cannot create " + sFolder + ": " + error.message());
    }
    if (::access(folder.c_str(), W_OK) != 0) {
        throw Failure(iExitFailure, "cannot write in " + sFolder + ": " + std::strerror(errno));
    }
}

void vLevelLock(WriteAccess& access, Level level, const std::string& sDefinition,
                const fs::path& document) {
    if (access.boLock(level)) {
        return;
    }
    const utilities::LockFailure failure = access.lockFailureGet(level);
    switch (failure) {
        case utilities::LockFailure::iHeld:
            throw Failure(iExitLocked, sDocumentName(level, sDefinition) +
                                           " is being edited elsewhere; try again");
        case utilities::LockFailure::iNoDocument:
            throw Failure(iExitFailure, "cannot create " + sDocumentName(level, sDefinition) +
                                            " at " + document.string());
        default:
            throw Failure(iExitFailure, "cannot lock " + sDocumentName(level, sDefinition) + ": " +
                                            utilities::FileLock::lockPathOf(document).string() +
                                            ": " + utilities::sLockFailureText(failure));
    }
}

// Documents are written back without an answer whether that worked: read the document again,
// so that a save that failed is never reported as done. Another writer may have saved the
// level since, so the check asks only whether the document holds what this command changed.
void vSavedCheck(const Admin& admin, const fs::path& document,
                 const std::function<bool(const Node&)>& boHoldsChange, const std::string& sWhat) {
    Node saved;
    utilities::FileVersion version;
    if (definition::boDocumentRead(admin.fileSystemGet(), document, saved, version) &&
        boHoldsChange(saved)) {
        return;
    }
    throw Failure(iExitFailure, "could not save " + sWhat + " (" + document.string() + ")");
}

std::function<bool(const Node&)> equalTo(const Node& expected) {
    return [&expected](const Node& saved) { return saved == expected; };
}

const Node* pLevelTree(const Snapshot& snapshot, Level level) {
    auto it = snapshot.trees.find(level);
    return it == snapshot.trees.end() ? nullptr : &it->second;
}

// " (red is at the sys and user levels)", or nothing when no level has the item.
std::string sHoldersNote(const Snapshot& snapshot, const std::string& sItemId) {
    std::vector<Level> holders;
    for (const auto& [level, tree] : snapshot.trees) {
        if (tree.pNodeOwnerFind(sItemId) != nullptr) {
            holders.push_back(level);
        }
    }
    if (holders.empty()) {
        return "";
    }
    std::string sNote = " (" + sItemId + " is at the ";
    for (std::size_t i = 0; i < holders.size(); ++i) {
        sNote += i == 0 ? "" : i + 1 == holders.size() ? " and " : ", ";
        sNote += sLevelName(holders[i]);
    }
    return sNote + (holders.size() == 1 ? " level)" : " levels)");
}

// The item that `set` stores below `sParent`, checked against the level's tree as it is in
// `snapshot`. Fields not given keep their value at the level, else at the closest level below.
Item itemPlanned(const Snapshot& snapshot, const Request& request, const std::string& sParent) {
    const std::string& sDefinition = request.sDefinition;
    const std::string& sItemId = request.itemIds.front();
    const Level level = *request.level;
    const std::string sDocument = sDocumentName(level, sDefinition);
    if (sItemId == sDefinition) {
        throw Failure(iExitFailure,
                      "an item cannot have the id " + sItemId + ": it names the definition itself");
    }
    const Node* pTree = pLevelTree(snapshot, level);
    if (sParent != sDefinition &&
        (pTree == nullptr || pTree->pNodeFindRecursive(sParent) == nullptr)) {
        throw Failure(iExitFailure, sDocument + " has no item " + sParent + " to put " + sItemId +
                                        " under" + sHoldersNote(snapshot, sParent) +
                                        "; set the parent at this level first");
    }
    if (const Node* pOwner = pTree == nullptr ? nullptr : pTree->pNodeOwnerFind(sItemId)) {
        const std::string& sOwner = pOwner->itemGet().sIdGet();
        if (sOwner != sParent) {
            throw Failure(iExitFailure, sItemId + " is below " + sOwner + " in " + sDocument +
                                            ": give --parent " + sOwner +
                                            " to change it there, or remove it first to move it");
        }
    }
    Item current;
    for (auto it = snapshot.trees.rbegin(); it != snapshot.trees.rend(); ++it) {
        const Node* pOwner = it->first <= level ? it->second.pNodeOwnerFind(sItemId) : nullptr;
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
        throw Failure(iExitFailure, sDocumentName(*request.level, request.sDefinition) +
                                        " has no item " + sItemId +
                                        sHoldersNote(snapshot, sItemId));
    }
    return 1 + iItemCount(pOwner->childrenGet().find(sItemId)->second);
}

// Turns what a creation did into a failure unless it created the document.
void vCreated(Admin::Creation creation, Level level, const std::string& sDefinition,
              const fs::path& document, const std::string& sExistingHint) {
    switch (creation) {
        case Admin::Creation::iCreated:
            return;
        case Admin::Creation::iExists:
            throw Failure(iExitFailure, sDocumentName(level, sDefinition) + " already exists (" +
                                            document.string() + ")" + sExistingHint);
        case Admin::Creation::iFailed:
            break;
    }
    throw Failure(iExitFailure, "could not save " + sDocumentName(level, sDefinition) + " (" +
                                    document.string() + ")");
}

int iCreate(Admin& admin, const Request& request) {
    const std::string& sDefinition = request.sDefinition;
    const Level level = *request.level;
    vFolderRequire(admin, level);
    Item root(sDefinition, request.sName.value_or(""), request.sDescription.value_or(""));
    if (admin.boHasDefinition(sDefinition)) {
        const Snapshot snapshot = snapshotGet(admin, sDefinition);
        if (snapshot.trees.contains(level)) {
            throw Failure(iExitFailure, sDocumentName(level, sDefinition) + " already exists (" +
                                            snapshot.documents.at(level).string() + ")");
        }
        const Item& current = snapshot.trees.rbegin()->second.itemGet();
        root = Item(sDefinition, request.sName.value_or(current.sNameGet()),
                    request.sDescription.value_or(current.sDescriptionGet()));
    }
    vFolderReady(admin, level);
    // A new document has nothing to lock yet: it is written at once, and only if no other
    // writer created one meanwhile.
    const fs::path document = admin.documentPathGet(sDefinition, level);
    vCreated(admin.createIfAbsent(Node(root), level), level, sDefinition, document, "");
    const Node expected(root);
    vSavedCheck(admin, document, equalTo(expected), sDocumentName(level, sDefinition));
    std::cout << "created " << sDocumentName(level, sDefinition) << " (" << document.string()
              << ")\n";
    return iExitSuccess;
}

int iImport(Admin& admin, const Request& request) {
    vFolderRequire(admin, *request.level);
    std::ifstream stream(request.file, std::ios::in | std::ios::binary);
    if (!stream) {
        throw Failure(iExitFailure,
                      "cannot read " + request.file.string() + ": " + std::strerror(errno));
    }
    Node tree;
    if (!definition::XmlDocument(tree).boRead(stream)) {
        throw Failure(iExitFailure, request.file.string() + " is not a definition document");
    }
    const std::string sDefinition = tree.itemGet().sIdGet();
    if (!Admin::boIdLegal(sDefinition)) {
        throw Failure(iExitFailure, request.file.string() + " holds the illegal definition id '" +
                                        sDefinition + "'");
    }
    const Level level = *request.level;
    const fs::path document = admin.documentPathGet(sDefinition, level);
    const bool boReplacing = boExists(document);
    if (boReplacing && !request.boReplace) {
        throw Failure(iExitFailure, sDocumentName(level, sDefinition) + " already exists (" +
                                        document.string() + "); give --replace to overwrite it");
    }
    vFolderReady(admin, level);
    if (boReplacing) {
        WriteAccess access = admin.writeAccessGet(sDefinition);
        vLevelLock(access, level, sDefinition, document);
        access.vCreateDefinition(tree, level);
    } else {
        vCreated(admin.createIfAbsent(tree, level), level, sDefinition, document,
                 "; give --replace to overwrite it");
    }
    vSavedCheck(admin, document, equalTo(tree), sDocumentName(level, sDefinition));
    std::cout << (boReplacing ? "replaced " : "created ") << sDocumentName(level, sDefinition)
              << " (" << document.string() << ") from " << request.file.string() << '\n';
    return iExitSuccess;
}

int iSet(Admin& admin, const Request& request) {
    const std::string& sDefinition = request.sDefinition;
    const Level level = *request.level;
    const std::string sParent = request.sParent.value_or(sDefinition);
    vFolderRequire(admin, level);
    // Checked before anything is touched, and again under the lock, since another writer may
    // have changed the level in between.
    const Snapshot before = snapshotGet(admin, sDefinition);
    const fs::path document = before.documents.at(level);
    itemPlanned(before, request, sParent);
    vFolderReady(admin, level);
    Item item;
    {
        WriteAccess access = admin.writeAccessGet(sDefinition);
        vLevelLock(access, level, sDefinition, document);
        item = itemPlanned(snapshotGet(admin, sDefinition), request, sParent);
        access.vItemSet(sParent, item, level);
    }
    vSavedCheck(
        admin, document,
        [&](const Node& saved) {
            const Node* pParent =
                sParent == sDefinition ? &saved : saved.pNodeFindRecursive(sParent);
            const auto* pChildren = pParent == nullptr ? nullptr : &pParent->childrenGet();
            const auto it = pChildren == nullptr ? Node::Children::const_iterator()
                                                 : pChildren->find(item.sIdGet());
            return pChildren != nullptr && it != pChildren->end() && it->second.itemGet() == item;
        },
        sDocumentName(level, sDefinition));
    std::cout << "set " << request.itemIds.front() << " in " << sDocumentName(level, sDefinition)
              << " (" << document.string() << ")\n";
    return iExitSuccess;
}

int iRemove(Admin& admin, const Request& request) {
    const std::string& sDefinition = request.sDefinition;
    const std::string& sItemId = request.itemIds.front();
    const Level level = *request.level;
    vFolderRequire(admin, level);
    const Snapshot before = snapshotGet(admin, sDefinition);
    const fs::path document = before.documents.at(level);
    iRemovalChecked(before, request);
    vFolderReady(admin, level);
    std::size_t iRemoved = 0;
    std::string sOwner;
    {
        WriteAccess access = admin.writeAccessGet(sDefinition);
        vLevelLock(access, level, sDefinition, document);
        const Snapshot locked = snapshotGet(admin, sDefinition);
        iRemoved = iRemovalChecked(locked, request);
        sOwner = locked.trees.at(level).pNodeOwnerFind(sItemId)->itemGet().sIdGet();
        access.vItemRemove(sItemId, level);
    }
    vSavedCheck(
        admin, document,
        [&](const Node& saved) {
            const Node* pOwner = saved.pNodeOwnerFind(sItemId);
            return pOwner == nullptr || pOwner->itemGet().sIdGet() != sOwner;
        },
        sDocumentName(level, sDefinition));
    std::cout << "removed " << sItemId;
    if (iRemoved > 1) {
        std::cout << " and " << iRemoved - 1 << (iRemoved == 2 ? " item" : " items") << " below it";
    }
    std::cout << " from " << sDocumentName(level, sDefinition) << " (" << document.string()
              << ")\n";
    return iExitSuccess;
}

int iDispatch(Admin& admin, const Request& request) {
    switch (request.command) {
        case Command::iFolders:
            return iFolders(admin, request);
        case Command::iGet:
            return iGet(admin, request);
        case Command::iShow:
            return iShow(admin, request);
        case Command::iLevels:
            return iLevels(admin, request);
        case Command::iCreate:
            return iCreate(admin, request);
        case Command::iImport:
            return iImport(admin, request);
        case Command::iSet:
            return iSet(admin, request);
        case Command::iRemove:
            return iRemove(admin, request);
        case Command::iWatch:
            return iWatch(admin, request);
    }
    return iExitFailure;
}

}  // namespace

int iCommandRun(const Request& request) {
    const DirectoriesInterface& defaults = Directories::getInstance();
    DirectoriesFixed directories(
        request.system.value_or(defaults.systemDirectory()),
        request.userCandidates.empty() ? defaults.userDirectories() : request.userCandidates,
        request.project.value_or(defaults.projectDirectory()));
    Directories::vInstanceSet(&directories);
    vWarningsInstall();
    int iStatus = iExitFailure;
    try {
        const definition::AdminHandle admin = definition::instanceGet();
        iStatus = iDispatch(*admin, request);
    } catch (const Failure& failure) {
        std::cerr << "error: " << failure.what() << '\n';
        iStatus = failure.iStatusGet();
    } catch (const std::exception& error) {
        std::cerr << "error: " << error.what() << '\n';
    }
    Directories::vInstanceSet(nullptr);
    return iStatus;
}

}  // namespace qel::qeldef
