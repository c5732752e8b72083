#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "Interfaces/FolderWatch.h"
#include "Suite/FileSystem/FolderSnapshot.h"
#include "Suite/FileSystem/Win32Handle.h"

namespace qel::utilities {

// Watches folders through ReadDirectoryChangesW: one directory handle per existing folder, and
// for a folder that does not exist yet one on its closest existing parent, so that its creation
// is seen. Folders on network drives (whose events need not tell of other machines' changes),
// and folders beyond what one thread can wait for, are compared at an interval instead.
class Win32FolderWatch : public FolderWatch {
public:
    Win32FolderWatch(const FileSystem& fileSystem,
                     const std::vector<std::filesystem::path>& folders,
                     std::chrono::milliseconds interval);
    ~Win32FolderWatch() override;
    Win32FolderWatch(const Win32FolderWatch&) = delete;
    Win32FolderWatch& operator=(const Win32FolderWatch&) = delete;

    Waited wait(std::chrono::milliseconds timeout, std::vector<FolderChange>& changes) override;
    void vWake() override;
    void vCheckNow() override;
    std::size_t iPolledGet() const override { return m_iPolled.load(); }
    std::size_t iKernelWatchesGet() const override { return m_iKernelWatches.load(); }

private:
    using Clock = std::chrono::steady_clock;

    struct Folder {
        std::filesystem::path path;
        // The folder itself, or the parent that stands in for it, while a read is pending.
        Handle directory;
        Handle event;
        OVERLAPPED overlapped{};
        bool boSelf = false;
        // Records of changes; DWORD-aligned, as ReadDirectoryChangesW needs.
        std::vector<DWORD> buffer;
        // Set once the folder is polled; it stays polled.
        std::optional<FolderSnapshot> snapshot;
    };

    // Watches folder `i` itself, or its closest existing parent; falls back to polling it.
    // True when the folder itself is watched now.
    bool boArm(std::size_t i);
    bool boReadStart(Folder& folder);
    void vWatchDrop(Folder& folder);
    void vPollStart(std::size_t i);
    // Takes the finished read of folder `i` and starts the next one.
    void vChangesTake(std::size_t i, std::vector<FolderChange>& changes);

    const FileSystem& m_fileSystem;
    std::chrono::milliseconds m_interval;
    Clock::time_point m_nextCheck;
    Handle m_wake;
    std::vector<std::unique_ptr<Folder>> m_folders;
    std::atomic<bool> m_boWoken{false};
    std::atomic<bool> m_boCheck{false};
    std::atomic<std::size_t> m_iPolled{0};
    std::atomic<std::size_t> m_iKernelWatches{0};
};

}  // namespace qel::utilities
