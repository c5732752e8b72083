/*
 * Turns change events from the level folders into stale marks and callbacks, on one background
 * thread. boStart publishes the folder watch and starts vRun; each pass there waits, lets marksSet
 * mark the definitions concerned, sorts them by burst window and hands those due to vDeliver.
 * Readers collect the marks through boStaleTake, independently of the callbacks. Marks and
 * subscriptions have a mutex each, and the watcher holds neither while a callback runs, so a
 * callback may enlist, subscribe, unsubscribe or stop the watch.
 */
#include "Libraries/Definition/DefinitionWatch.h"

#include <algorithm>

#include "Interfaces/Assert.h"
#include "Source/Core/Utilities/Cache/PublicationRecord.h"
#include "Source/Core/Utilities/ReportSites.h"

namespace qel::definition {
namespace {

// One bit per level lets changes at several levels be merged with OR: levels of value 0 and 2 give
// 1 | 4 = 5.
std::uint32_t iLevelBit(cache::Level level) {
    return 1U << static_cast<std::uint32_t>(level);
}

DefinitionWatch::Levels levelsOf(std::uint32_t iLevels) {
    DefinitionWatch::Levels levels;
    for (cache::Level level : {cache::iSys, cache::iUser, cache::iProject}) {
        if ((iLevels & iLevelBit(level)) != 0) {
            levels.push_back(level);
        }
    }
    return levels;
}

}  // namespace

DefinitionWatch::~DefinitionWatch() {
    vStop();
    if (m_thread.joinable()) {
        // Only the watcher itself can drop the last reference while it runs: it ends here.
        m_thread.detach();
    }
}

bool DefinitionWatch::boStart(utilities::FileSystem& fileSystem,
                              const std::vector<std::pair<Level, std::filesystem::path>>& folders,
                              std::string sExtension, std::chrono::milliseconds window) {
    if (m_boStarted.load()) {
        return false;
    }
    std::vector<std::filesystem::path> paths;
    for (const auto& [level, folder] : folders) {
        // A level's index here equals its folder's index in `paths`; marksSet relies on this to
        // turn a change's folder index into a level.
        m_folderLevels.push_back(level);
        paths.push_back(folder);
    }
    m_sSuffix = "." + std::move(sExtension);
    m_window = window;
    m_pFolderWatch = fileSystem.watchStart(paths);
    vPolledSay();
    m_boStarted.store(true);
    // The watcher keeps this object alive while it runs, so that it may end on its own thread.
    m_thread = std::thread([pSelf = shared_from_this()] { pSelf->vRun(); });
    return true;
}

void DefinitionWatch::vStop() {
    if (m_boStop.exchange(true) || !m_boStarted.load()) {
        return;
    }
    // The watcher may be waiting without a time limit, and the join below would then hang without
    // this wake.
    m_pFolderWatch->vWake();
    // A callback may call this, and a thread cannot join itself: it is let go and ends when vRun
    // next sees the stop flag.
    if (std::this_thread::get_id() == m_thread.get_id()) {
        m_thread.detach();
    } else if (m_thread.joinable()) {
        m_thread.join();
    }
}

void DefinitionWatch::vEnlist(std::string_view sId, bool boStale) {
    if (!m_boStarted.load()) {
        return;
    }
    std::lock_guard lock(m_markMutex);
    if (!m_enlisted.contains(sId)) {
        m_enlisted.emplace(sId);
    }
    // Only a new mark is counted, so that m_iStale stays equal to the size of m_stale: marking
    // twice adds 1, not 2.
    if (boStale && m_stale.try_emplace(std::string(sId), 0).second) {
        m_iStale.fetch_add(1);
    }
}

bool DefinitionWatch::boStaleTake(std::string_view sId) {
    if (m_iStale.load() == 0) {
        return false;
    }
    std::lock_guard lock(m_markMutex);
    const auto it = m_stale.find(sId);
    if (it == m_stale.end()) {
        return false;
    }
    // The mark goes before the caller refreshes, so a change that arrives during the refresh marks
    // the definition again.
    m_stale.erase(it);
    m_iStale.fetch_sub(1);
    return true;
}

DefinitionWatch::Token DefinitionWatch::subscribe(Callback callback) {
    std::lock_guard lock(m_subscriptionMutex);
    const Token token = m_nextToken++;
    m_subscriptions.emplace(token, std::make_shared<const Callback>(std::move(callback)));
    return token;
}

void DefinitionWatch::vUnsubscribe(Token token) {
    std::lock_guard lock(m_subscriptionMutex);
    // Erased before the wait, so that vDeliver, which looks each token up again, cannot start
    // another call of it.
    m_subscriptions.erase(token);
    // The watcher would otherwise wait here for its own call to end.
    if (std::this_thread::get_id() == m_watcherId) {
        return;
    }
    while (m_calling == token) {
        m_callEnded.wait(m_subscriptionMutex);
    }
}

void DefinitionWatch::vCheckNow() {
    if (m_boStarted.load()) {
        m_pFolderWatch->vCheckNow();
    }
}

std::size_t DefinitionWatch::iKernelWatchesGet() const {
    return m_boStarted.load() ? m_pFolderWatch->iKernelWatchesGet() : 0;
}

std::size_t DefinitionWatch::iPolledGet() const {
    return m_boStarted.load() ? m_pFolderWatch->iPolledGet() : 0;
}

void DefinitionWatch::vPolledSay() {
    if (m_pFolderWatch->iPolledGet() > 0 && !m_boPolledSaid.exchange(true) &&
        assert::Assert::isEnabled()) {
        assert::vReport("No change events for a level folder: it is compared at an interval",
                        utilities::ksSiteWatch);
    }
}

void DefinitionWatch::vMark(const std::string& sId, std::uint32_t iBit,
                            std::map<std::string, std::uint32_t>& marked) {
    if (m_stale.try_emplace(sId, 0).second) {
        m_iStale.fetch_add(1);
    }
    marked[sId] |= iBit;
}

std::map<std::string, std::uint32_t> DefinitionWatch::marksSet(
    const std::vector<utilities::FolderChange>& changes) {
    std::map<std::string, std::uint32_t> marked;
    std::lock_guard lock(m_markMutex);
    for (const utilities::FolderChange& change : changes) {
        const std::uint32_t iBit = iLevelBit(m_folderLevels.at(change.iFolder));
        // A change without a file name cannot be tied to one document, so each enlisted definition
        // counts as changed at that level.
        if (change.sName.empty()) {
            for (const std::string& sId : m_enlisted) {
                vMark(sId, iBit, marked);
            }
            continue;
        }
        // A commit record names levels' next versions, which readers read while they are there:
        // a new one changes what the definition reads as even before any document changes.
        std::string_view sName(change.sName);
        if (sName.ends_with(utilities::kPublicationRecordSuffix)) {
            sName.remove_suffix(utilities::kPublicationRecordSuffix.size());
        }
        // With the suffix ".xml", "ab.xml" gives the id "ab", while ".xml" alone leaves no id and
        // is passed over.
        if (sName.size() <= m_sSuffix.size() || !sName.ends_with(m_sSuffix)) {
            continue;
        }
        const auto it = m_enlisted.find(sName.substr(0, sName.size() - m_sSuffix.size()));
        if (it != m_enlisted.end()) {
            vMark(*it, iBit, marked);
        }
    }
    return marked;
}

void DefinitionWatch::vDeliver(const std::string& sId, std::uint32_t iLevels) {
    const Levels levels = levelsOf(iLevels);
    std::vector<Token> tokens;
    {
        // Only tokens are copied: a callback may change the subscriptions, so each is looked up
        // again right before its call, and one added meanwhile first hears of the next delivery.
        std::lock_guard lock(m_subscriptionMutex);
        for (const auto& entry : m_subscriptions) {
            tokens.push_back(entry.first);
        }
    }
    m_iDeliveries.fetch_add(1);
    for (const Token token : tokens) {
        std::shared_ptr<const Callback> pCallback;
        {
            std::lock_guard lock(m_subscriptionMutex);
            const auto it = m_subscriptions.find(token);
            if (m_boStop.load() || it == m_subscriptions.end()) {
                continue;
            }
            pCallback = it->second;
            // Set under the same lock as the lookup, so that vUnsubscribe either prevents the call
            // or sees it running and waits.
            m_calling = token;
        }
        try {
            (*pCallback)(sId, levels);
        } catch (...) {
            // The watcher outlives a faulty callback; the others still hear of the change.
            if (assert::Assert::isEnabled()) {
                assert::vReport("A change callback threw an exception", utilities::ksSiteWatch);
            }
        }
        {
            std::lock_guard lock(m_subscriptionMutex);
            m_calling = 0;
        }
        m_callEnded.notify_all();
    }
}

void DefinitionWatch::vRun() {
    {
        std::lock_guard lock(m_subscriptionMutex);
        m_watcherId = std::this_thread::get_id();
    }
    std::vector<utilities::FolderChange> changes;
    while (!m_boStop.load()) {
        Clock::time_point awaited = Clock::time_point::max();
        for (const auto& entry : m_windows) {
            awaited = std::min(awaited, entry.second.end);
        }
        // Rounded up, since 0.4 ms cut to 0 would make the loop spin until the window ends. An
        // overdue window gives 0, not a negative value like the -1 used when no window is open.
        const std::chrono::milliseconds timeout =
            awaited == Clock::time_point::max()
                ? std::chrono::milliseconds(-1)
                : std::max(std::chrono::milliseconds(0),
                           std::chrono::ceil<std::chrono::milliseconds>(awaited - Clock::now()));
        const utilities::FolderWatch::Waited waited = m_pFolderWatch->wait(timeout, changes);
        if (m_boStop.load()) {
            break;
        }
        vPolledSay();
        // A wait that timed out ends the window it waited for, whatever the clock says.
        Clock::time_point now = Clock::now();
        if (waited == utilities::FolderWatch::Waited::iTimedOut &&
            awaited != Clock::time_point::max()) {
            now = std::max(now, awaited);
        }
        const std::map<std::string, std::uint32_t> marked = marksSet(changes);
        changes.clear();
        std::vector<std::pair<std::string, std::uint32_t>> due;
        // With a window of 100 ms, a change at 0 is delivered at once, changes at 30 and 60 are
        // only gathered, and one callback at 100 carries their levels and opens a window until
        // 200.
        for (const auto& [sId, iLevels] : marked) {
            auto it = m_windows.find(sId);
            if (it != m_windows.end() && it->second.end > now) {
                it->second.iPendingLevels |= iLevels;
                continue;
            }
            // A window that has ended but is still listed may hold gathered levels; they go out
            // with this change in one callback.
            const std::uint32_t iPending = it == m_windows.end() ? 0 : it->second.iPendingLevels;
            due.emplace_back(sId, iLevels | iPending);
            m_windows.insert_or_assign(sId, Window{now + m_window, 0});
        }
        for (auto it = m_windows.begin(); it != m_windows.end();) {
            if (it->second.end > now) {
                ++it;
            } else if (it->second.iPendingLevels != 0) {
                due.emplace_back(it->first, it->second.iPendingLevels);
                it->second = Window{now + m_window, 0};
                ++it;
            } else {
                // A window that ended with nothing gathered is dropped, so the definition's next
                // change is delivered at once again.
                it = m_windows.erase(it);
            }
        }
        for (const auto& [sId, iLevels] : due) {
            vDeliver(sId, iLevels);
        }
    }
}

}  // namespace qel::definition
