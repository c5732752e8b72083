#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Interfaces/FolderWatch.h"
#include "Suite/FileSystem/FolderSnapshot.h"
#include "Suite/FileSystem/PosixDescriptor.h"

namespace qel::utilities {

// Watches folders through inotify: one kernel watch on each existing folder, and one on each
// existing folder above it up to the root, shared by all the folders below it. A folder is
// known by its path, not by what the path led to when the watch began: the watches above it
// see an entry of its path created, removed or renamed (a parent moved away, a folder moved
// into its place), and the folder is then told as changed as a whole and watched again where
// its path leads now. A folder that does not exist yet is watched the same way, so that its
// creation is seen. Folders on file systems that report no changes of other machines (network
// and user-space file systems), and folders that get no kernel watch (the limit of watches is
// reached), are compared at an interval instead.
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

    // One kernel watch on the folder or on a folder above it.
    struct Link {
        int iWatch = -1;
        // The entry of the watched folder that leads down to the folder; empty for the folder
        // itself.
        std::string sChild;
    };

    struct Folder {
        std::filesystem::path path;
        // The folder's own watch first while it exists, then those of the folders above it.
        std::vector<Link> links;
        bool boSelf = false;
        // Set once the folder is polled; it stays polled.
        std::optional<FolderSnapshot> snapshot;
        // The entries whose last event was their rename into the folder: a writer that renames
        // its file into place and closes it afterwards made one change, not two.
        std::set<std::string, std::less<>> movedIn;
    };

    // Watches folder `i` itself, if it exists, and every existing folder above it; falls back
    // to polling it. True when the folder itself is watched now.
    bool boArm(std::size_t i);
    // Adds the links of folder `i`'s path as it is now; false when it must be polled instead.
    bool boChainWatch(std::size_t i);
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
