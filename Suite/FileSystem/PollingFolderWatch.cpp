/*
 * Watches folders by comparing them with their last picture at intervals. The constructor takes
 * the first pictures; `wait` sleeps until a wake, a requested check, the next due time or its
 * deadline, and returns changes as soon as a comparison finds some. Other threads may wake it or
 * ask for a check meanwhile, since those calls only set a flag under the mutex and notify. The
 * snapshots are compared outside the mutex, so only one thread may wait at a time.
 */
#include "Suite/FileSystem/PollingFolderWatch.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace qel::utilities {

std::chrono::milliseconds pollIntervalGet() {
    std::int64_t iMs = kiPollIntervalDefaultMs;
    if (const char* pszValue = std::getenv("QEL_WATCH_POLL_MS")) {
        const std::string_view sValue(pszValue);
        std::int64_t iGiven = 0;
        const auto [pEnd, error] =
            std::from_chars(sValue.data(), sValue.data() + sValue.size(), iGiven);
        // The whole value must be a positive number: "500" gives 500 ms, while "500ms", "0" or a
        // number too large for the type leaves the default.
        if (error == std::errc() && pEnd == sValue.data() + sValue.size() && iGiven > 0) {
            iMs = iGiven;
        }
    }
    return std::chrono::milliseconds(iMs);
}

// The snapshots hold a reference to this FileSystem, so it must outlive the watch.
std::unique_ptr<FolderWatch> FileSystem::watchStart(
    const std::vector<std::filesystem::path>& folders) {
    return std::make_unique<PollingFolderWatch>(*this, folders, pollIntervalGet());
}

PollingFolderWatch::PollingFolderWatch(const FileSystem& fileSystem,
                                       const std::vector<std::filesystem::path>& folders,
                                       std::chrono::milliseconds interval)
    // Bounded, so that the time of the next comparison can always be computed.
    : m_interval(std::min<std::chrono::milliseconds>(interval, std::chrono::hours(24))),
      m_nextCheck(Clock::now() + m_interval) {
    m_snapshots.reserve(folders.size());
    for (const std::filesystem::path& folder : folders) {
        m_snapshots.emplace_back(fileSystem, folder);
    }
}

FolderWatch::Waited PollingFolderWatch::wait(std::chrono::milliseconds timeout,
                                             std::vector<FolderChange>& changes) {
    // A negative timeout means no deadline; the sleep below still ends at the next due comparison.
    const Clock::time_point deadline =
        timeout.count() < 0 ? Clock::time_point::max() : Clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            for (;;) {
                // The flag keeps a wake sent before `wait` was called, which then ends that wait
                // at once. One wait uses it up.
                if (m_boWoken) {
                    m_boWoken = false;
                    return Waited::iWoken;
                }
                // Tested before the deadline, so a wait with timeout 0 still compares when a check
                // is due.
                if (m_boCheck || Clock::now() >= m_nextCheck) {
                    m_boCheck = false;
                    break;
                }
                if (Clock::now() >= deadline) {
                    return Waited::iTimedOut;
                }
                m_changed.wait_until(m_mutex, std::min(deadline, m_nextCheck));
            }
        }
        // Compared without the mutex, so that wakes and checks are never held up by it.
        const std::size_t iBefore = changes.size();
        // The index passed on is the folder's position in the list given to the constructor.
        for (std::size_t i = 0; i < m_snapshots.size(); ++i) {
            m_snapshots[i].vCompare(i, changes);
        }
        // Counted from the end of the comparison, so that a slow one is not followed at once by
        // another.
        m_nextCheck = Clock::now() + m_interval;
        // The caller's vector may already hold changes, so only growth counts. Without any, the
        // wait goes on towards the same deadline.
        if (changes.size() != iBefore) {
            return Waited::iChanges;
        }
    }
}

void PollingFolderWatch::vWake() {
    {
        std::lock_guard lock(m_mutex);
        m_boWoken = true;
    }
    m_changed.notify_all();
}

void PollingFolderWatch::vCheckNow() {
    {
        std::lock_guard lock(m_mutex);
        m_boCheck = true;
    }
    m_changed.notify_all();
}

}  // namespace qel::utilities
