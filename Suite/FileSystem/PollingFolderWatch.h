#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <vector>

#include "Interfaces/FolderWatch.h"
#include "Interfaces/ThreadSafety.h"
#include "Suite/FileSystem/FolderSnapshot.h"

namespace qel::utilities {

// Watches folders by comparing their entries with the previous picture at a fixed interval, or
// at once after `vCheckNow`: for file systems that report no changes (network shares) and for
// watches beyond the kernel's limit. Holds no kernel watch.
class PollingFolderWatch : public FolderWatch {
public:
    PollingFolderWatch(const FileSystem& fileSystem,
                       const std::vector<std::filesystem::path>& folders,
                       std::chrono::milliseconds interval);

    Waited wait(std::chrono::milliseconds timeout, std::vector<FolderChange>& changes) override
        QEL_EXCLUDES(m_mutex);
    void vWake() override QEL_EXCLUDES(m_mutex);
    void vCheckNow() override QEL_EXCLUDES(m_mutex);
    std::size_t iPolledGet() const override { return m_snapshots.size(); }
    std::size_t iKernelWatchesGet() const override { return 0; }

private:
    using Clock = std::chrono::steady_clock;

    std::chrono::milliseconds m_interval;
    // Used by the waiting thread alone.
    std::vector<FolderSnapshot> m_snapshots;
    Clock::time_point m_nextCheck;

    std::mutex m_mutex;
    // Waited on with `m_mutex` itself (see Interfaces/ThreadSafety.h).
    std::condition_variable_any m_changed;
    bool m_boWoken QEL_GUARDED_BY(m_mutex) = false;
    bool m_boCheck QEL_GUARDED_BY(m_mutex) = false;
};

}  // namespace qel::utilities
