#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "Interfaces/FileSystem.h"

namespace qel::test {

// Passes every call on to another file system, and makes chosen calls fail or lets another
// process act just before them: "the second write fails", "the disk is full", "another writer
// saves between these two calls". Safe for concurrent use; an action runs on the thread of the
// call it precedes, outside any lock of this object.
class FaultyFileSystem : public utilities::FileSystem {
public:
    // The calls that can be counted. `iPublish` is the publication of a new version
    // (`AtomicWrite::boReplace` or `createIfAbsent`, `boReplaceWith`), as a rename or a link
    // does it; `iPrepare` makes a new version durable without publishing it
    // (`AtomicWrite::durablePrepare`).
    enum class Call : std::int32_t {
        iVersionGet,
        iIsDirectory,
        iRead,
        iFolderList,
        iRemove,
        iFoldersCreate,
        iWriteBegin,
        iPublish,
        iPrepare,
        iLockTry,
    };

    // REQUIRES: `inner` outlives this object and every write and lock it hands out.
    explicit FaultyFileSystem(utilities::FileSystem& inner) : m_inner(inner) {}

    // The `iNth` call of `call` from now on (1: the next one) fails as the file system would,
    // without reaching the inner one: no version, no directory, a failed read, an empty list,
    // nothing removed or created, no temporary file, a failed publication, a lock file that
    // cannot be opened. Calls that tell the system's error give `cause` (a lock failing with
    // it as `lockFailureOf` says, else `iUnopenable`).
    void vFail(Call call, int iNth, std::error_code cause = {});
    // Runs `action` just before the `iNth` call of `call` from now on.
    void vBefore(Call call, int iNth, std::function<void()> action);
    // From now on the disk takes only `iBytes` more bytes of content: a write past them fails
    // at that byte, as on a full disk (its cause: no space left on the device). None: no limit.
    void vSpaceSet(std::optional<std::uint64_t> iBytes);
    // Drops every fault and action still to come, and the space limit.
    void vClear();
    // How many calls of `call` were made so far.
    int iCallsGet(Call call) const;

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
    std::unique_ptr<utilities::AtomicWrite> writeBegin(
        const std::filesystem::path& target) override;
    std::unique_ptr<utilities::AtomicWrite> writeBeginWithCause(const std::filesystem::path& target,
                                                                std::error_code& cause) override;
    std::unique_ptr<utilities::FileLockHandle> lockTry(const std::filesystem::path& lockPath,
                                                       utilities::LockFailure& failure) override;
    std::unique_ptr<utilities::FileLockHandle> lockTryWithCause(
        const std::filesystem::path& lockPath, utilities::LockFailure& failure,
        std::error_code& cause) override;
    bool boReplaceWith(const std::filesystem::path& source,
                       const std::filesystem::path& target) override;
    bool boReplaceable(const std::filesystem::path& path) const override;
    utilities::ProcessMark processOwnGet() const override;

private:
    class Write;
    class Space;

    struct Rule {
        int iCall = 0;
        std::function<void()> action;
        std::error_code cause;
    };

    // Counts the call and runs what was planned for it; false when it is to fail, with the
    // planned cause in `*pCause` when given.
    bool boPass(Call call, std::error_code* pCause = nullptr) const;

    utilities::FileSystem& m_inner;
    mutable std::mutex m_mutex;
    mutable std::map<Call, int> m_calls;
    mutable std::multimap<Call, Rule> m_failures;
    mutable std::multimap<Call, Rule> m_actions;
    std::optional<std::uint64_t> m_iSpace;
};

}  // namespace qel::test
