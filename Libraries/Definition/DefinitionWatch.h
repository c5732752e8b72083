#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "Interfaces/FileSystem.h"
#include "Interfaces/ThreadSafety.h"
#include "Libraries/Definition/WatchCallbacks.h"
#include "Source/Core/Utilities/Cache/CacheLevel.h"

namespace qel::definition {

// The watching of an administrator's level folders: which definitions changed since they were
// last refreshed (their stale marks), and the callbacks of the hosts that subscribed.
//
// One thread, the watcher, waits for folder changes, marks the definitions whose documents
// changed and calls the callbacks; it never touches a tree or a merged view, and never takes
// the administrator's mutex. The first change of a definition is delivered at once; further
// changes within `kBurstWindow` of a delivery give one more callback when the window ends, so
// that a burst of saves is not lost and does not flood the host.
class DefinitionWatch : public std::enable_shared_from_this<DefinitionWatch> {
public:
    using Level = cache::Level;
    using Levels = ChangedLevels;
    using Callback = ChangeCallback;
    using Token = Subscription;

    static constexpr std::chrono::milliseconds kBurstWindow = kWatchBurstWindow;

    DefinitionWatch() = default;
    DefinitionWatch(const DefinitionWatch&) = delete;
    DefinitionWatch& operator=(const DefinitionWatch&) = delete;
    ~DefinitionWatch();

    // Starts the watcher over the level folders, documents being "<id>.<sExtension>" in them.
    // Once only; false when watching was on already. `window` is the burst window.
    bool boStart(utilities::FileSystem& fileSystem,
                 const std::vector<std::pair<Level, std::filesystem::path>>& folders,
                 std::string sExtension, std::chrono::milliseconds window = kBurstWindow);
    bool boStarted() const { return m_boStarted.load(); }
    // Ends the watcher after the callback it runs, if any, and waits for it, except on the
    // watcher's own thread. No callback starts afterwards.
    void vStop();

    // Makes the changes of `sId`'s documents count from now on; marks it stale at once when
    // `boStale`. Without watching, does nothing.
    void vEnlist(std::string_view sId, bool boStale) QEL_EXCLUDES(m_markMutex);
    // Whether `sId` is marked stale; clears the mark. Costs one atomic read while nothing is
    // stale.
    bool boStaleTake(std::string_view sId) QEL_EXCLUDES(m_markMutex);

    Token subscribe(Callback callback) QEL_EXCLUDES(m_subscriptionMutex);
    // After it returns, the callback is not called again. Waits for a call of it that runs on
    // another thread to end; from inside a callback it returns at once.
    void vUnsubscribe(Token token) QEL_EXCLUDES(m_subscriptionMutex);

    // Makes the watch compare polled folders now.
    void vCheckNow();
    std::size_t iKernelWatchesGet() const;
    std::size_t iPolledGet() const;
    // How many callbacks were delivered so far, counted per definition.
    std::uint64_t iDeliveriesGet() const { return m_iDeliveries.load(); }

private:
    using Clock = std::chrono::steady_clock;

    struct Window {
        Clock::time_point end;
        std::uint32_t iPendingLevels = 0;
    };

    void vRun() QEL_EXCLUDES(m_markMutex, m_subscriptionMutex);
    // Marks the definitions that `changes` name and answers them with their levels.
    std::map<std::string, std::uint32_t> marksSet(
        const std::vector<utilities::FolderChange>& changes) QEL_EXCLUDES(m_markMutex);
    // Marks `sId` stale and adds `iBit` to its levels in `marked`.
    void vMark(const std::string& sId, std::uint32_t iBit,
               std::map<std::string, std::uint32_t>& marked) QEL_REQUIRES(m_markMutex);
    void vDeliver(const std::string& sId, std::uint32_t iLevels) QEL_EXCLUDES(m_subscriptionMutex);
    void vPolledSay();

    std::atomic<bool> m_boStarted{false};
    std::atomic<bool> m_boStop{false};
    // Set by `boStart` before `m_boStarted`, which publishes them, and never changed again:
    // read without a mutex.
    std::unique_ptr<utilities::FolderWatch> m_pFolderWatch;
    std::vector<Level> m_folderLevels;
    std::string m_sSuffix;
    std::chrono::milliseconds m_window{kBurstWindow};
    std::thread m_thread;
    // The watcher's own: the open burst windows per definition.
    std::map<std::string, Window, std::less<>> m_windows;
    std::atomic<bool> m_boPolledSaid{false};

    std::mutex m_markMutex;
    std::set<std::string, std::less<>> m_enlisted QEL_GUARDED_BY(m_markMutex);
    std::map<std::string, std::uint32_t, std::less<>> m_stale QEL_GUARDED_BY(m_markMutex);
    // How many marks `m_stale` holds, changed under the mutex and read without it.
    std::atomic<std::size_t> m_iStale{0};

    std::mutex m_subscriptionMutex;
    // Waited on with `m_subscriptionMutex` itself (see Interfaces/ThreadSafety.h).
    std::condition_variable_any m_callEnded;
    std::map<Token, std::shared_ptr<const Callback>> m_subscriptions
        QEL_GUARDED_BY(m_subscriptionMutex);
    Token m_nextToken QEL_GUARDED_BY(m_subscriptionMutex) = 1;
    // The subscription whose callback runs now; 0 for none.
    Token m_calling QEL_GUARDED_BY(m_subscriptionMutex) = 0;
    std::thread::id m_watcherId QEL_GUARDED_BY(m_subscriptionMutex);
    std::atomic<std::uint64_t> m_iDeliveries{0};
};

}  // namespace qel::definition
