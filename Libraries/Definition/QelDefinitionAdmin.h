#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "Interfaces/ThreadSafety.h"
#include "Libraries/CacheAdmin/CacheAdminBase.h"
#include "Libraries/Definition/DefinitionWriteAccess.h"
#include "Libraries/Definition/EditResult.h"
#include "Libraries/Definition/Item.h"
#include "Libraries/Definition/Node.h"
#include "Libraries/Definition/WatchCallbacks.h"
#include "Source/Core/Utilities/Cache/CacheLevel.h"
#include "Source/Resource/Definition/DefinitionCacheLevels.h"

namespace qel::definition {

class DefinitionWatch;

// What readers of definitions see of the administrator.
class AdminInterface {
public:
    virtual ~AdminInterface() = default;
    // Whether a definition of that id exists at some level, loading it when needed.
    [[nodiscard]] virtual bool boHasDefinition(std::string_view sDefinitionId) = 0;
    // The item as the merged view shows it, or null. Points into the administrator's index:
    // copy what is needed at once. The pointer stays valid until the next call on that
    // definition by any thread; hosts that query from several threads copy with `boItemCopy`.
    [[nodiscard]] virtual const Item* pItemGet(std::string_view sDefinitionId,
                                               std::string_view sItemId) = 0;
    // Copies of the items found, in request order; ids without an item are left out.
    [[nodiscard]] virtual std::vector<Item> GetItems(std::string_view sDefinitionId,
                                                     const std::vector<std::string>& itemIds) = 0;
};

// The keeper of definitions: loads each definition from its level documents on first use and
// answers from memory afterwards. One mutex serialises every operation: each public operation
// takes it for its whole run, so none may be called with it held.
class Admin : public cache::CacheAdminBase<CacheLevels<cache::Level>>, public AdminInterface {
public:
    using Level = cache::Level;

    // What `createIfAbsent` did.
    enum class Creation : std::int32_t {
        iCreated,
        // A document of the definition was at the level already, or appeared meanwhile; it
        // was left as it is.
        iExists,
        // The document could not be written, or the id or level cannot have one.
        iFailed,
    };

    // Lays out the level folders from the directory service; reads no document. Every file is
    // reached through `fileSystem`, which must outlive the administrator.
    Admin();
    explicit Admin(utilities::FileSystem& fileSystem);
    // An administrator whose folders come from `directories` instead of the directory service,
    // read only here: for hosts that keep several stores, each with folders of its own.
    Admin(const DirectoriesInterface& directories, utilities::FileSystem& fileSystem);
    ~Admin() override;

    [[nodiscard]] bool boHasDefinition(std::string_view sDefinitionId) override
        QEL_EXCLUDES(m_mutex);
    // The item as the merged view shows it, or null. The pointer stays valid until the
    // definition's merged view is next rebuilt: when a refresh reads a changed document of
    // it, when it is created anew at a level, when a level's trees are dropped, or when an
    // item is removed through a write access; an item set through a write access may change
    // the item pointed to. Another thread can do any of these as soon as this call returns,
    // so copy what is needed at once, or call `boItemCopy`, which copies under the mutex.
    [[nodiscard]] const Item* pItemGet(std::string_view sDefinitionId,
                                       std::string_view sItemId) override QEL_EXCLUDES(m_mutex);
    [[nodiscard]] std::vector<Item> GetItems(std::string_view sDefinitionId,
                                             const std::vector<std::string>& itemIds) override
        QEL_EXCLUDES(m_mutex);

    // Copies the merged item under the mutex, so that no concurrent edit or reload can change
    // it mid-copy. False when there is none.
    [[nodiscard]] bool boItemCopy(std::string_view sDefinitionId, std::string_view sItemId,
                                  Item& item) QEL_EXCLUDES(m_mutex);
    // Runs `visit` on the definition's level trees, merged view and stamps under the mutex,
    // loading the definition first when it is not registered. False when it is unknown.
    bool boDefinitionVisit(
        std::string_view sDefinitionId,
        const std::function<void(const CacheLevels<Level>&, const Stamps&)>& visit)
        QEL_EXCLUDES(m_mutex);

    // Stores `node` as the whole definition at `level` and writes that level's document,
    // replacing any document there.
    void vCreateDefinition(const Node& node, const Level& level) QEL_EXCLUDES(m_mutex);
    // The same, answering instead of reporting, and refusing what it reports: an illegal id
    // (`iIllegalDefinitionId`), a level without a folder (`iNoFolder`) and the system level
    // (`iSystemLevel`). The document is written first and the tree stored only when it was
    // (`iWriteFailed` otherwise): anything but `iDone` changes nothing.
    [[nodiscard]] EditResult createDefinition(const Node& node, const Level& level)
        QEL_EXCLUDES(m_mutex);
    // The same, and on `iWriteFailed` `cause` gets the system's error of the step that failed,
    // where the file system tells it.
    [[nodiscard]] EditResult createDefinition(const Node& node, const Level& level,
                                              std::error_code& cause) QEL_EXCLUDES(m_mutex);
    // Writes `node` as the definition's document at `level` only when the level has none, even
    // when another process creates one at the same moment: of two such creations one wins and
    // the other answers `iExists`. Stores the tree only when it was written. Beyond the
    // administrator's own operations, for tools that must never replace a document.
    [[nodiscard]] Creation createIfAbsent(const Node& node, const Level& level)
        QEL_EXCLUDES(m_mutex);
    // The same, and on `iFailed` `cause` gets the system's error of the write that failed (no
    // space, a read-only file system, no permission), where there is one.
    [[nodiscard]] Creation createIfAbsent(const Node& node, const Level& level,
                                          std::error_code& cause) QEL_EXCLUDES(m_mutex);
    // The definitions that the level folders hold, found by listing the folders: per legal id
    // whose document "<id>.xml" is a regular file at some level, the levels that hold one, in
    // ascending order. Reads no document and registers no id. Beyond the administrator's own
    // operations, which find definitions by id only: for hosts and tools that offer a choice
    // among the definitions there are.
    [[nodiscard]] std::map<std::string, std::vector<Level>, std::less<>> definitionIdsGet() const;
    // Reads again each level document of the definition that changed since it was read (loading
    // the definition when it is not registered), as a query does; creates no folder and no
    // document, unlike `writeAccessGet`. An illegal id is left alone.
    void vDefinitionRefresh(std::string_view sDefinitionId) QEL_EXCLUDES(m_mutex);
    // A write access to the definition, holding no lock, after refreshing it and making sure
    // the project and user folders exist. Must be destroyed before the administrator.
    [[nodiscard]] WriteAccess writeAccessGet(const std::string& sDefinitionId)
        QEL_EXCLUDES(m_mutex);

    // Watching, beyond the administrator's standard behaviour. Once switched on, a change of
    // any level document of a definition that this administrator loaded or looked for (created,
    // written, replaced, deleted, or its level folder created or removed), by this process or
    // another, marks the definition stale. The next query of a stale definition, by any of the
    // operations above, refreshes it first under the mutex, reading each document whose version
    // differs from the one recorded and dropping the levels whose document is gone. No other
    // thread ever changes a tree or a merged view. Watching stays on until the administrator is
    // destroyed. `burstWindow` is the time after a callback within which further changes of
    // that definition give a single callback more. True when watching is on.
    bool boWatchStart(std::chrono::milliseconds burstWindow = kWatchBurstWindow);
    bool boWatching() const;

    using ChangeCallback = definition::ChangeCallback;
    using ChangedLevels = definition::ChangedLevels;
    using Subscription = definition::Subscription;
    // Calls `callback` with the definition id and the changed levels when a watched definition
    // changed, on the watcher's thread and never while the mutex is held, so that it may query
    // the administrator. After the last callback of a burst, a query answers with what the
    // documents hold. Subscriptions may be made before watching is switched on.
    Subscription subscribe(ChangeCallback callback);
    // Safe from inside a callback. Elsewhere it waits for a running call of the callback.
    void vUnsubscribe(Subscription subscription);
    // Compares the folders that are polled for want of change events now, instead of at the
    // end of their interval: for hosts that learn of a change by other means.
    void vWatchCheck();

    struct WatchState {
        std::size_t iKernelWatches = 0;
        // Level folders compared at an interval, since they give no change events.
        std::size_t iPolledFolders = 0;
        // Callbacks delivered so far, counted per definition and change.
        std::uint64_t iDeliveries = 0;
    };
    [[nodiscard]] WatchState watchStateGet() const;

    std::filesystem::path extensionGet() const override;
    bool boCacheRead(std::istream& stream, const Level& level, CacheLevels<Level>& cache) override;
    std::string sSubfolderGet() const override;

private:
    // The registered cache of the id, refreshing an unregistered one first; null when the id
    // is still unknown.
    const CacheLevels<Level>* pCacheLoaded(std::string_view sDefinitionId) QEL_REQUIRES(m_mutex);
    // Refreshes the id as `vRefresh` does, or as `vRefreshChanged` does when it is stale, and
    // makes its changes count while watching.
    void vRefreshWatched(std::string_view sDefinitionId) QEL_REQUIRES(m_mutex);

    // Shared with the watcher's thread, which holds it while it runs.
    const std::shared_ptr<DefinitionWatch> m_pWatch;
};

// Shares the process-wide administrator; the administrator lives as long as any handle.
class AdminHandle {
public:
    explicit AdminHandle(std::shared_ptr<Admin> pAdmin) : m_pAdmin(std::move(pAdmin)) {}
    Admin& operator*() const { return *m_pAdmin; }
    Admin* operator->() const { return m_pAdmin.get(); }

private:
    std::shared_ptr<Admin> m_pAdmin;
};

// The process-wide administrator, created by the first call; safe to call from any thread.
AdminHandle instanceGet();

}  // namespace qel::definition
