/*
 * Answers queries for definitions by id from an in-memory cache per id, and creates their XML
 * documents in the level folders. Queries lock `m_mutex` and pass through `pCacheLoaded`, which
 * rereads documents when the cache is missing or the watcher has marked the definition stale.
 * Creations refresh the definition first, then write its document and bring cache and stamps into
 * line with it. Edits go through a `WriteAccess` that works on the same cache, stamps and mutex,
 * so its changes and the queries here meet in one place.
 */
#include "Libraries/Definition/QelDefinitionAdmin.h"

#include "Interfaces/Directories.h"
#include "Interfaces/XmlDocument.h"
#include "Libraries/Definition/DefinitionDocument.h"
#include "Libraries/Definition/DefinitionWatch.h"
#include "Source/Core/Utilities/ReportSites.h"

namespace qel::definition {

Admin::Admin() : Admin(utilities::fileSystemDefault()) {}

// The watcher object exists from construction on, though it watches nothing until `boWatchStart`;
// the other methods therefore use `m_pWatch` without a null check.
Admin::Admin(utilities::FileSystem& fileSystem)
    : CacheAdminBase(fileSystem), m_pWatch(std::make_shared<DefinitionWatch>()) {
    vFoldersLayOut();
}

// Differs from the constructor above only in laying the level folders out from the given
// `directories`.
Admin::Admin(const DirectoriesInterface& directories, utilities::FileSystem& fileSystem)
    : CacheAdminBase(fileSystem), m_pWatch(std::make_shared<DefinitionWatch>()) {
    vFoldersLayOut(directories);
}

Admin::~Admin() {
    // Ends the watcher before anything it may reach through a callback goes.
    m_pWatch->vStop();
}

// Call with `m_mutex` held: the result points into `m_cachesById`, which refreshes change. Null
// means that even after a refresh there is no cache for the id.
const CacheLevels<cache::Level>* Admin::pCacheLoaded(std::string_view sDefinitionId) {
    auto it = m_cachesById.find(sDefinitionId);
    // A definition that is held up is refreshed on every query, even though a cache for it exists.
    if (it == m_cachesById.end() || boHeldUp(sDefinitionId)) {
        vRefreshWatched(sDefinitionId);
        // Looked up again because the refresh may have added the entry that the first lookup
        // missed.
        it = m_cachesById.find(sDefinitionId);
    } else if (m_pWatch->boStaleTake(sDefinitionId)) {
        vRefreshChanged(sDefinitionId);
    }
    return it == m_cachesById.end() ? nullptr : &it->second;
}

void Admin::vRefreshWatched(std::string_view sDefinitionId) {
    // Enlisted before reading, so that a save during the read marks the definition again.
    m_pWatch->vEnlist(sDefinitionId, false);
    // Exactly one refresh runs per call: `vRefreshChanged` when the watcher had a mark for the
    // definition, otherwise the plain `vRefresh`.
    if (m_pWatch->boStaleTake(sDefinitionId)) {
        vRefreshChanged(sDefinitionId);
    } else {
        vRefresh(sDefinitionId);
    }
}

bool Admin::boHasDefinition(std::string_view sDefinitionId) {
    {
        std::lock_guard lock(m_mutex);
        pCacheLoaded(sDefinitionId);
    }
    std::lock_guard lock(m_mutex);
    return boRegistered(sDefinitionId);
}

// The pointer leads into the cache while the mutex is released on return, so it does not survive a
// rebuild of that cache. Use `boItemCopy` where another thread may refresh or edit the definition.
const Item* Admin::pItemGet(std::string_view sDefinitionId, std::string_view sItemId) {
    std::lock_guard lock(m_mutex);
    const CacheLevels<Level>* pCache = pCacheLoaded(sDefinitionId);
    return pCache == nullptr ? nullptr : pCache->pItemGet(sItemId);
}

// Copies are taken under one lock, so they all come from the same state of the definition. Ids
// without an item are skipped, so results do not line up with `itemIds` by position: asking for
// "a", "x", "a" when "x" is unknown gives two copies of "a".
std::vector<Item> Admin::GetItems(std::string_view sDefinitionId,
                                  const std::vector<std::string>& itemIds) {
    std::vector<Item> items;
    std::lock_guard lock(m_mutex);
    const CacheLevels<Level>* pCache = pCacheLoaded(sDefinitionId);
    if (pCache == nullptr) {
        return items;
    }
    items.reserve(itemIds.size());
    for (const std::string& sItemId : itemIds) {
        if (const Item* pItem = pCache->pItemGet(sItemId)) {
            items.push_back(*pItem);
        }
    }
    return items;
}

// On false, `item` keeps whatever the caller had in it.
bool Admin::boItemCopy(std::string_view sDefinitionId, std::string_view sItemId, Item& item) {
    std::lock_guard lock(m_mutex);
    const CacheLevels<Level>* pCache = pCacheLoaded(sDefinitionId);
    const Item* pItem = pCache == nullptr ? nullptr : pCache->pItemGet(sItemId);
    if (pItem != nullptr) {
        item = *pItem;
    }
    return pItem != nullptr;
}

// `visit` runs with `m_mutex` held, and that mutex is not recursive: a callback that calls a
// locking method of this class would deadlock. The references it receives are guarded only during
// the call.
bool Admin::boDefinitionVisit(
    std::string_view sDefinitionId,
    const std::function<void(const CacheLevels<Level>&, const Stamps&)>& visit) {
    std::lock_guard lock(m_mutex);
    const CacheLevels<Level>* pCache = pCacheLoaded(sDefinitionId);
    if (pCache == nullptr) {
        return false;
    }
    visit(*pCache, fileStampsGet(sDefinitionId));
    return true;
}

void Admin::vCreateDefinition(const Node& node, const Level& level) {
    const std::string& sId = node.itemGet().sIdGet();
    std::lock_guard lock(m_mutex);
    if (!boIdLegal(sId)) {
        // Only the report depends on assertions; the refusal does not. With assertions off the
        // call returns silently.
        if (assert::Assert::isEnabled()) {
            assert::vReport("Illegal definition id", utilities::ksSiteAdminCreate);
        }
        return;
    }
    // A level without a folder has no document to create: refused before anything changes.
    if (const auto it = m_levelFolders.find(level);
        it == m_levelFolders.end() || it->second.empty()) {
        if (assert::Assert::isEnabled()) {
            assert::vReport("No path found at given level", utilities::ksSiteAdminCreate);
        }
        return;
    }
    vRefreshWatched(sId);
    // A report only: unlike the answering `createDefinition`, this form goes on and writes at the
    // system level too.
    if (assert::Assert::isEnabled() && level == cache::iSys) {
        assert::vReport("You are not supposed to do changes at sys level.",
                        utilities::ksSiteAdminCreate);
    }
    // Being registered is not enough for the report; the document must exist at this very level.
    // Adding a user document to a definition that has only a project document reports nothing.
    // Either way the creation continues and replaces what is there.
    if (assert::Assert::isEnabled() && boRegistered(sId) &&
        fileSystemGet().versionGet(fileStampsGet(sId).filePath(level))) {
        assert::vReport("Definition already exists.", utilities::ksSiteAdminCreate);
    }
    CacheLevels<Level>& cache = cacheGet(sId);
    // Stored before the write, so readers see the new tree even if the write below fails; the
    // stamps are updated only when it succeeds.
    cache.vCacheSet(level, node, true);
    const std::filesystem::path document = documentPathGet(sId, level);
    if (boDocumentReplace(fileSystemGet(), *cache.pGet(level), document)) {
        Stamps& stamps = fileStampsGet(sId);
        stamps.stampGet(level).vPathSet(document);
        stamps.vTimeUpdate(level, fileSystemGet());
    } else if (assert::Assert::isEnabled()) {
        assert::vReport("Could not write the definition document", utilities::ksSiteAdminCreate);
    }
}

EditResult Admin::createDefinition(const Node& node, const Level& level) {
    std::error_code cause;
    return createDefinition(node, level, cause);
}

EditResult Admin::createDefinition(const Node& node, const Level& level, std::error_code& cause) {
    // Cleared first, so that a refusal that involves no file operation does not leave an error
    // from an earlier call in `cause`.
    cause.clear();
    const std::string& sId = node.itemGet().sIdGet();
    std::lock_guard lock(m_mutex);
    if (!boIdLegal(sId)) {
        return EditResult::iIllegalDefinitionId;
    }
    if (level == cache::iSys) {
        return EditResult::iSystemLevel;
    }
    if (const auto it = m_levelFolders.find(level);
        it == m_levelFolders.end() || it->second.empty()) {
        return EditResult::iNoFolder;
    }
    // Even a creation that then fails to write may have changed the cache here, but only to what
    // the documents hold.
    vRefreshWatched(sId);
    const std::filesystem::path document = documentPathGet(sId, level);
    if (!boDocumentReplace(fileSystemGet(), node, document, cause)) {
        return EditResult::iWriteFailed;
    }
    cacheGet(sId).vCacheSet(level, node, true);
    Stamps& stamps = fileStampsGet(sId);
    stamps.stampGet(level).vPathSet(document);
    stamps.vTimeUpdate(level, fileSystemGet());
    return EditResult::iDone;
}

// Refreshes whether or not the watcher noticed a change; an illegal id is ignored without a
// report.
void Admin::vDefinitionRefresh(std::string_view sDefinitionId) {
    std::lock_guard lock(m_mutex);
    if (boIdLegal(sDefinitionId)) {
        vRefreshWatched(sDefinitionId);
    }
}

WriteAccess Admin::writeAccessGet(const std::string& sDefinitionId) {
    std::lock_guard lock(m_mutex);
    if (!boIdLegal(sDefinitionId)) {
        if (assert::Assert::isEnabled()) {
            assert::vReport("Illegal definition id", utilities::ksSiteWriteAccessGet);
        }
        return WriteAccess::detachedMake(m_mutex, fileSystemGet());
    }
    vRefreshWatched(sDefinitionId);
    // An unknown id is reported but not refused: the caller still gets a working access, through
    // which the definition's first document can come into being.
    if (assert::Assert::isEnabled() && !boRegistered(sDefinitionId)) {
        assert::vReport("There is no definition with given id", utilities::ksSiteWriteAccessGet);
    }
    vCreateFolderIfNotAtLevel(cache::iProject);
    vCreateFolderIfNotAtLevel(cache::iUser);
    Stamps& stamps = fileStampsGet(sDefinitionId);
    // The access refers to this object's cache, stamps and mutex instead of owning copies, so it
    // must not outlive the `Admin`.
    return WriteAccess(cacheGet(sDefinitionId), stamps, m_mutex, fileSystemGet());
}

Admin::Creation Admin::createIfAbsent(const Node& node, const Level& level) {
    std::error_code cause;
    return createIfAbsent(node, level, cause);
}

Admin::Creation Admin::createIfAbsent(const Node& node, const Level& level,
                                      std::error_code& cause) {
    cause.clear();
    const std::string& sId = node.itemGet().sIdGet();
    std::lock_guard lock(m_mutex);
    if (!boIdLegal(sId)) {
        if (assert::Assert::isEnabled()) {
            assert::vReport("Illegal definition id", utilities::ksSiteCreateIfAbsent);
        }
        return Creation::iFailed;
    }
    vRefreshWatched(sId);
    if (assert::Assert::isEnabled() && level == cache::iSys) {
        assert::vReport("You are not supposed to do changes at sys level.",
                        utilities::ksSiteCreateIfAbsent);
    }
    if (path(level).empty()) {
        if (assert::Assert::isEnabled()) {
            assert::vReport("No path found at given level", utilities::ksSiteCreateIfAbsent);
        }
        return Creation::iFailed;
    }
    // Gives the level's stamp its document path, which the existence check and the creation below
    // both read from `stamps`.
    vFilePathEnsure(sId, level);
    Stamps& stamps = fileStampsGet(sId);
    // A shortcut that spares the write, not the decision. If another process creates the document
    // just after this check, `documentCreate` answers `iExists`, that document stays, and `node`
    // does not enter the cache.
    if (fileSystemGet().versionGet(stamps.filePath(level))) {
        return Creation::iExists;
    }
    switch (documentCreate(fileSystemGet(), node, stamps.filePath(level), cause)) {
        case utilities::AtomicWrite::Published::iDone:
            cacheGet(sId).vCacheSet(level, node, true);
            // Another writer may lock and save the new document before it could be examined
            // here, so no version is recorded for it: the next refresh reads what it holds.
            stamps.stampGet(level).vRecord(utilities::FileVersion{});
            return Creation::iCreated;
        case utilities::AtomicWrite::Published::iExists:
            return Creation::iExists;
        case utilities::AtomicWrite::Published::iFailed:
            break;
    }
    return Creation::iFailed;
}

// Works from folder listings alone, so an id is listed even if its document was never loaded. A
// definition with documents at two levels gets one entry holding both levels.
std::map<std::string, std::vector<cache::Level>, std::less<>> Admin::definitionIdsGet() const {
    const std::string sSuffix = "." + extensionGet().string();
    std::map<std::string, std::vector<Level>, std::less<>> levelsById;
    std::lock_guard lock(m_mutex);
    for (const auto& [level, folder] : m_levelFolders) {
        if (folder.empty()) {
            continue;
        }
        for (const std::string& sName : fileSystemGet().folderList(folder)) {
            if (!sName.ends_with(sSuffix)) {
                continue;
            }
            // For "Motor.xml" the suffix ".xml" takes 4 of 9 characters, leaving the id "Motor".
            // The view points into `sName`, hence the string copy made for the map key.
            const std::string_view sId =
                std::string_view(sName).substr(0, sName.size() - sSuffix.size());
            if (!boIdLegal(sId)) {
                continue;
            }
            // A folder named like a document passes the suffix test and is dropped here, as is a
            // file deleted since the listing.
            const std::optional<utilities::FileVersion> version =
                fileSystemGet().versionGet(folder / utilities::pathOf(sName));
            if (version && version->boRegular) {
                levelsById[std::string(sId)].push_back(level);
            }
        }
    }
    return levelsById;
}

bool Admin::boWatchStart(std::chrono::milliseconds burstWindow) {
    std::lock_guard lock(m_mutex);
    // A later call changes nothing: its `burstWindow` is ignored, and the folders stay those of
    // the first start.
    if (m_pWatch->boStarted()) {
        return true;
    }
    std::vector<std::pair<Level, std::filesystem::path>> folders;
    for (const auto& [level, folder] : m_levelFolders) {
        if (!folder.empty()) {
            folders.emplace_back(level, folder);
        }
    }
    m_pWatch->boStart(fileSystemGet(), folders, extensionGet().string(), burstWindow);
    // What changed before watching began is read at the next query.
    for (const auto& entry : m_stampsById) {
        m_pWatch->vEnlist(entry.first, boRegistered(entry.first));
    }
    for (const auto& entry : m_cachesById) {
        m_pWatch->vEnlist(entry.first, true);
    }
    return true;
}

bool Admin::boWatching() const {
    return m_pWatch->boStarted();
}

// Subscriptions live in the watcher, so neither this nor `vUnsubscribe` takes `m_mutex`.
Admin::Subscription Admin::subscribe(ChangeCallback callback) {
    return m_pWatch->subscribe(std::move(callback));
}

void Admin::vUnsubscribe(Subscription subscription) {
    m_pWatch->vUnsubscribe(subscription);
}

void Admin::vWatchCheck() {
    m_pWatch->vCheckNow();
}

Admin::WatchState Admin::watchStateGet() const {
    return WatchState{m_pWatch->iKernelWatchesGet(), m_pWatch->iPolledGet(),
                      m_pWatch->iDeliveriesGet()};
}

// Given without the dot, which `definitionIdsGet` puts in front to form its suffix.
std::filesystem::path Admin::extensionGet() const {
    return "xml";
}

std::string Admin::sSubfolderGet() const {
    return "Definitions";
}

// Parses into a local tree first, so a document that cannot be read leaves the level's cached tree
// as it was.
bool Admin::boCacheRead(std::istream& stream, const Level& level, CacheLevels<Level>& cache) {
    Node node;
    if (!XmlDocument(node).boRead(stream)) {
        return false;
    }
    cache.vCacheSet(level, std::move(node), false);
    return true;
}

AdminHandle instanceGet() {
    // Built once, on the first call, even when several threads arrive together. `vInstanceTaken`
    // runs only after the `Admin` has been constructed; if construction throws, the next call
    // tries again.
    static const std::shared_ptr<Admin> pInstance = [] {
        std::shared_ptr<Admin> pAdmin = std::make_shared<Admin>();
        Directories::vInstanceTaken();
        return pAdmin;
    }();
    return AdminHandle(pInstance);
}

}  // namespace qel::definition
