#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Interfaces/FileSystem.h"

namespace qel::test {

// Another file system seen as a network client sees it: every folder is on the network, and
// `versionGet` answers from an attribute cache, so that it misses what other machines saved
// since. Opening a file revalidates its entry (`versionFreshGet` and `read`), and so does this
// client's own publication of a new version, as on NFS. Safe for concurrent use.
class CachedAttributes : public utilities::FileSystem {
public:
    // REQUIRES: `inner` outlives this object and every write and lock it hands out.
    explicit CachedAttributes(utilities::FileSystem& inner) : m_inner(inner) {}

    std::optional<utilities::FileVersion> versionGet(
        const std::filesystem::path& path) const override;
    bool boOnNetwork(const std::filesystem::path& path) const override;
    std::optional<utilities::FileVersion> versionFreshGet(
        const std::filesystem::path& path) const override;
    bool boIsDirectory(const std::filesystem::path& path) const override;
    Read read(const std::filesystem::path& path, std::uint64_t iSizeMax, std::string& content,
              utilities::FileVersion& version) const override;
    std::vector<std::string> folderList(const std::filesystem::path& path) const override;
    bool boRemove(const std::filesystem::path& path) override;
    bool boFoldersCreate(const std::filesystem::path& path) override;
    std::unique_ptr<utilities::AtomicWrite> writeBegin(
        const std::filesystem::path& target) override;
    std::unique_ptr<utilities::FileLockHandle> lockTry(const std::filesystem::path& lockPath,
                                                       utilities::LockFailure& failure) override;
    std::unique_ptr<utilities::FileLockHandle> lockWait(const std::filesystem::path& lockPath,
                                                        bool boExclusive, bool boCreate) override;

private:
    class Write;

    // Caches the attributes that `path` has now.
    void vRevalidate(const std::filesystem::path& path) const;

    utilities::FileSystem& m_inner;
    mutable std::mutex m_mutex;
    mutable std::map<std::filesystem::path, std::optional<utilities::FileVersion>> m_cache;
};

}  // namespace qel::test
