#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "Interfaces/FolderWatch.h"
#include "Suite/FileSystem/FolderSnapshot.h"
#include "Suite/FileSystem/PosixDescriptor.h"

namespace qel::utilities {

// Watches folders through inotify: one kernel watch per existing folder, and for a folder that
// does not exist yet one on its closest existing parent, shared by the folders below it, so
// that its creation is seen. Folders on file systems that report no changes of other machines
// (network and user-space file systems), and folders that get no kernel watch (the limit of
// watches is reached), are compared at an interval instead.
class PosixFolderWatch : public FolderWatch {
public:
    PosixFolderWatch(const FileSystem& fileSystem,
                     const std::vector<std::filesystem::path>& folders,
                     std::chrono::milliseconds interval);

    Waited wait(std::chrono::milliseconds timeout, std::vector<FolderChange>& changes) override;
    void vWake() override;
    void vCheckNow() override;
    std::size_t iPolledGet() const override;
    std::size_t iKernelWatchesGet() const override;

private:
    using Clock = std::chrono::steady_clock;

    struct Folder {
        std::filesystem::path path;
        // The watch on the folder itself, or on the parent that stands in for it; -1 for none.
        int iWatch = -1;
        bool boSelf = false;
        // Set once the folder is polled; it stays polled.
        std::optional<FolderSnapshot> snapshot;
    };

    // Watches folder `i` itself, or its closest existing parent; falls back to polling it.
    // True when the folder itself is watched now.
    bool boArm(std::size_t i);
    void vWatchDrop(std::size_t i);
    void vPollStart(std::size_t i);
    void vEventsRead(std::vector<FolderChange>& changes);

    const FileSystem& m_fileSystem;
    std::chrono::milliseconds m_interval;
    Clock::time_point m_nextCheck;
    Descriptor m_inotify;
    Descriptor m_wake;
    std::vector<Folder> m_folders;
    // How many folders share each kernel watch.
    std::map<int, std::size_t> m_watchUsers;
    std::atomic<bool> m_boWoken{false};
    std::atomic<bool> m_boCheck{false};
    std::atomic<std::size_t> m_iPolled{0};
    std::atomic<std::size_t> m_iKernelWatches{0};
};

}  // namespace qel::utilities
