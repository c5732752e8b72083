#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Interfaces/FileSystem.h"

namespace qel::test {

// A file system held in memory, for tests that must say exactly what the disk does: when the
// clock ticks, which lock is held, what survives a power loss. Safe for concurrent use from
// several threads.
//
// Paths are normalised and taken from the root "/", which always exists. Files and folders
// have inodes; a replaced file gets a new one. Locks exclude each other between handles,
// whichever thread holds them.
//
// Durability: the file system remembers what was synced, the content of each file and the
// entries of each folder, as a disk does. A new version's content is synced before it is
// published under the target's name, and the target's folder after. `vPowerCutAfter` ends all
// work after a number of further steps (each change of a file's content, each sync, each new,
// renamed or removed entry); `vPowerRestore` then boots the machine again with what was synced
// alone: unsynced content is gone, and so are entries added or removed since their folder was
// last synced.
class MemoryFileSystem : public utilities::FileSystem {
public:
    // 2020-01-01 in file-time ticks (100 ns since 1601).
    static constexpr std::int64_t kiTimeStart = 132'223'104'000'000'000;
    // How far a ticking clock goes on at every change: one second.
    static constexpr std::int64_t kiTick = 10'000'000;

    MemoryFileSystem();
    MemoryFileSystem(const MemoryFileSystem&) = delete;
    MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;
    ~MemoryFileSystem() override;

    std::optional<utilities::FileVersion> versionGet(
        const std::filesystem::path& path) const override;
    bool boIsDirectory(const std::filesystem::path& path) const override;
    bool boOnNetwork(const std::filesystem::path& path) const override;
    std::optional<utilities::FileVersion> versionFreshGet(
        const std::filesystem::path& path) const override;
    Read read(const std::filesystem::path& path, std::uint64_t iSizeMax, std::string& content,
              utilities::FileVersion& version) const override;
    std::vector<std::string> folderList(const std::filesystem::path& path) const override;
    bool boRemove(const std::filesystem::path& path) override;
    bool boFoldersCreate(const std::filesystem::path& path) override;
    // The temporary file is ".mem-<number>.tmp" beside the target. Null when the target's folder
    // does not exist.
    std::unique_ptr<utilities::AtomicWrite> writeBegin(
        const std::filesystem::path& target) override;
    std::unique_ptr<utilities::FileLockHandle> lockTry(const std::filesystem::path& lockPath,
                                                       utilities::LockFailure& failure) override;
    bool boReplaceWith(const std::filesystem::path& source,
                       const std::filesystem::path& target) override;

    // The time that the next change gets. A ticking clock (the default) moves on by `kiTick`
    // before every change; a stopped one gives every change the same time.
    void vClockSet(std::int64_t iTime);
    void vClockTickingSet(bool boTicking);

    // What another process does, at once and durably, without counting as a step: writes
    // `sContent` as the new version of the file at `path` (a new inode, its folders created),
    // creates folders, moves a file or a folder with everything in it.
    void vFileWrite(const std::filesystem::path& path, const std::string& sContent);
    void vFoldersMake(const std::filesystem::path& path);
    void vMove(const std::filesystem::path& from, const std::filesystem::path& to);
    // The content of the file at `path`; none when there is no file.
    std::optional<std::string> sContentGet(const std::filesystem::path& path) const;
    // Every path below `folder`, files and folders, in order.
    std::vector<std::filesystem::path> pathsBelow(const std::filesystem::path& folder) const;

    // The steps done so far.
    int iStepsGet() const;
    // The power goes after `iSteps` more steps: from then on every call fails and changes
    // nothing, as if the machine had stopped.
    void vPowerCutAfter(int iSteps);
    // Whether the power went.
    bool boPowerCut() const;
    // Boots again from what was synced: every lock is gone, and calls work again.
    void vPowerRestore();

private:
    struct Inode;
    class Lock;
    class Write;
    class Content;
    using Entries = std::map<std::filesystem::path, std::shared_ptr<Inode>>;

    static std::filesystem::path normal(const std::filesystem::path& path);
    static utilities::FileVersion versionOf(const Inode& inode);
    std::shared_ptr<Inode> pFind(const std::filesystem::path& path) const;
    bool boFolderHas(const std::filesystem::path& path) const;
    std::shared_ptr<Inode> pInodeMake(bool boFolder);
    // Counts one step; false, with nothing to be changed, when the power is gone.
    bool boStep();
    void vTouch(Inode& inode, bool boContent);
    void vEntrySet(const std::filesystem::path& path, std::shared_ptr<Inode> pInode);
    void vFolderSync(const std::filesystem::path& folder);
    void vUnlock(std::uint64_t iInode, std::uint64_t iBoot);
    bool boAppend(Inode& inode, const char* pData, std::size_t iSize);
    utilities::AtomicWrite::Published publish(const std::filesystem::path& temporary,
                                              const std::filesystem::path& target,
                                              const std::shared_ptr<Inode>& pInode, bool boReplace);
    void vTemporaryDrop(const std::filesystem::path& temporary);
    // Makes the temporary file's content and name durable, two steps.
    bool boPrepared(const std::filesystem::path& temporary, const std::shared_ptr<Inode>& pInode);

    mutable std::mutex m_mutex;
    Entries m_entries;
    // The entries as the disk holds them: those of each folder as it was last synced.
    Entries m_durable;
    // The inodes of the lock files held now.
    std::set<std::uint64_t> m_locked;
    std::uint64_t m_iNextInode = 1;
    std::uint64_t m_iNextTemporary = 1;
    // Which boot the locks belong to: a handle from before a power loss releases nothing.
    std::uint64_t m_iBoot = 0;
    std::int64_t m_iNow = kiTimeStart;
    bool m_boTicking = true;
    int m_iSteps = 0;
    std::optional<int> m_iStepsLeft;
};

}  // namespace qel::test
