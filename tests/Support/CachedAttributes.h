#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/Support/ForwardingFileSystem.h"

namespace qel::test {

// Another file system seen as a network client sees it: every folder is on the network, and
// `versionGet` answers from an attribute cache, so that it misses what other machines saved
// since. Opening a file revalidates its entry (`versionFreshGet` and `read`), and so does this
// client's own publication of a new version, as on NFS. Safe for concurrent use.
class CachedAttributes : public ForwardingFileSystem {
public:
    using ForwardingFileSystem::ForwardingFileSystem;

    std::optional<utilities::FileVersion> versionGet(
        const std::filesystem::path& path) const override;
    bool boOnNetwork(const std::filesystem::path& path) const override;
    std::optional<utilities::FileVersion> versionFreshGet(
        const std::filesystem::path& path) const override;
    Read read(const std::filesystem::path& path, std::uint64_t iSizeMax, std::string& content,
              utilities::FileVersion& version) const override;
    bool boRemove(const std::filesystem::path& path) override;
    std::unique_ptr<utilities::AtomicWrite> writeBegin(
        const std::filesystem::path& target) override;

private:
    class Write;

    // Caches the attributes that `path` has now.
    void vRevalidate(const std::filesystem::path& path) const;

    mutable std::mutex m_mutex;
    mutable std::map<std::filesystem::path, std::optional<utilities::FileVersion>> m_cache;
};

}  // namespace qel::test
