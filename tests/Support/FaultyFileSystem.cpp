/*
 * Counts calls by kind, runs the actions and failures planned for them in `boPass`, and hands the
 * rest to the inner file system. Each write is wrapped in `Write`, which gates preparation and
 * publication through `boPass` and whose stream goes through `Space`, where bytes are charged to
 * the shared limit before the inner stream gets them. Counters, rules and the limit share one
 * mutex, which is released before an action or an inner call runs.
 */
#include "tests/Support/FaultyFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <streambuf>
#include <utility>

namespace qel::test {

namespace fs = std::filesystem;
using utilities::AtomicWrite;

// Passes the content on to the inner write while the disk has room for it; the first byte
// without room fails the stream, and every byte after it.
class FaultyFileSystem::Space : public std::streambuf {
public:
    // No put area is set, so each character reaches `overflow` or `xsputn` at once and is charged
    // there rather than at a later flush.
    Space(FaultyFileSystem& fileSystem, std::ostream& inner)
        : m_fileSystem(fileSystem), m_inner(inner) {}
    Space(const Space&) = delete;
    Space& operator=(const Space&) = delete;
    // The room taken by a write that was never published is free again, as when its
    // temporary file goes.
    ~Space() override {
        std::lock_guard lock(m_fileSystem.m_mutex);
        // With a limit of 4, a failed write of 7 bytes has taken 4, and its end raises the
        // remaining 0 to 4 again. If the limit was lifted meanwhile, there is nothing to give back
        // to.
        if (!m_boPublished && m_fileSystem.m_iSpace) {
            *m_fileSystem.m_iSpace += m_iTaken;
        }
    }

    // Makes the destructor keep the charge. The size of a version that was replaced is not
    // credited.
    void vPublished() { m_boPublished = true; }
    // Whether a write found the disk full.
    bool boFull() const { return m_boFull; }

protected:
    int_type overflow(int_type c) override {
        // A call with eof carries no byte to write; the answer must differ from eof to count as
        // success.
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        const char cByte = traits_type::to_char_type(c);
        return xsputn(&cByte, 1) == 1 ? c : traits_type::eof();
    }

    std::streamsize xsputn(const char* pData, std::streamsize iSize) override {
        auto iRoom = static_cast<std::uint64_t>(iSize);
        {
            std::lock_guard lock(m_fileSystem.m_mutex);
            if (m_fileSystem.m_iSpace) {
                // With 4 bytes left, a request for 7 gets 4 and leaves 0. Choosing and deducting
                // under one lock keeps two writes from taking the same bytes.
                iRoom = std::min(iRoom, *m_fileSystem.m_iSpace);
                *m_fileSystem.m_iSpace -= iRoom;
                m_iTaken += iRoom;
            }
        }
        // Stays set once set, so that `causeGet` can still name the full disk later.
        m_boFull = m_boFull || iRoom < static_cast<std::uint64_t>(iSize);
        const auto iWritten = static_cast<std::streamsize>(iRoom);
        // The part that fits is still passed on, as a disk filling up would take it; the short
        // count then puts the calling stream in a failed state.
        if (!m_inner.write(pData, iWritten)) {
            return 0;
        }
        return iWritten;
    }

    // Carries a flush of the outer stream to the inner one, and a failure of the inner one back,
    // where `boWritten` sees it.
    int sync() override { return m_inner.flush() ? 0 : -1; }

private:
    FaultyFileSystem& m_fileSystem;
    std::ostream& m_inner;
    std::uint64_t m_iTaken = 0;
    bool m_boPublished = false;
    bool m_boFull = false;
};

class FaultyFileSystem::Write : public AtomicWrite {
public:
    Write(FaultyFileSystem& fileSystem, std::unique_ptr<AtomicWrite> pInner)
        : m_fileSystem(fileSystem),
          m_pInner(std::move(pInner)),
          m_space(fileSystem, m_pInner->stream()),
          m_stream(&m_space) {}

    std::ostream& stream() override { return m_stream; }

    bool boReplace() override {
        // The order matters: content that failed to be written ends here, before `boPass`, so it
        // neither counts as a publication nor uses up a rule planned for one.
        const bool boDone =
            boWritten() && m_fileSystem.boPass(Call::iPublish, &m_cause) && m_pInner->boReplace();
        if (boDone) {
            m_space.vPublished();
        }
        return boDone;
    }

    std::optional<fs::path> durablePrepare() override {
        if (!boWritten() || !m_fileSystem.boPass(Call::iPrepare, &m_cause)) {
            return std::nullopt;
        }
        return m_pInner->durablePrepare();
    }

    void vKeep() override { m_pInner->vKeep(); }

    Published createIfAbsent() override {
        // A planned failure answers before the target is looked at, so it is `iFailed` even where
        // the target exists.
        if (!boWritten() || !m_fileSystem.boPass(Call::iPublish, &m_cause)) {
            return Published::iFailed;
        }
        const Published published = m_pInner->createIfAbsent();
        // `iExists` also leaves the charge unpublished, so its bytes return when this write goes.
        if (published == Published::iDone) {
            m_space.vPublished();
        }
        return published;
    }

    std::error_code causeGet() const override {
        // A planned cause comes first, then the full disk, then the inner write's own error. A
        // rule planned without a cause leaves `m_cause` empty, so the answer falls through to the
        // other two.
        if (m_cause) {
            return m_cause;
        }
        return m_space.boFull() ? std::error_code(ENOSPC, std::system_category())
                                : m_pInner->causeGet();
    }

private:
    // The flush moves pending output to the inner stream before the check; a stream failure from
    // any earlier output is still set and counts as well.
    bool boWritten() {
        m_stream.flush();
        return !m_stream.fail();
    }

    FaultyFileSystem& m_fileSystem;
    // The order of these members matters: `m_space` takes its stream from `m_pInner`, and
    // `m_stream` writes to `m_space`, so each is built after, and destroyed before, the one it
    // uses.
    std::unique_ptr<AtomicWrite> m_pInner;
    Space m_space;
    std::ostream m_stream;
    std::error_code m_cause;
};

void FaultyFileSystem::vFail(Call call, int iNth, std::error_code cause) {
    std::lock_guard lock(m_mutex);
    // Rules store the absolute number of the call: after 3 reads, an `iNth` of 2 is stored as 5.
    // An `iNth` below 1 names a call already past and never matches.
    m_failures.emplace(call, Rule{m_calls[call] + iNth, {}, cause});
}

void FaultyFileSystem::vBefore(Call call, int iNth, std::function<void()> action) {
    std::lock_guard lock(m_mutex);
    m_actions.emplace(call, Rule{m_calls[call] + iNth, std::move(action), {}});
}

void FaultyFileSystem::vSpaceSet(std::optional<std::uint64_t> iBytes) {
    std::lock_guard lock(m_mutex);
    // Replaces what was left of an earlier limit instead of adding to it.
    m_iSpace = iBytes;
}

// The counters stay, so `iCallsGet` goes on counting and rules planned later still start from the
// right number.
void FaultyFileSystem::vClear() {
    std::lock_guard lock(m_mutex);
    m_failures.clear();
    m_actions.clear();
    m_iSpace.reset();
}

int FaultyFileSystem::iCallsGet(Call call) const {
    std::lock_guard lock(m_mutex);
    // Adds a zero entry for a kind not called yet, which is why the map is mutable.
    return m_calls[call];
}

// Both the actions and the outcome are picked under the lock, and the actions run after it is
// released. An action may therefore use this object again without a deadlock, and a failure it
// plans with `iNth` 1 hits the next call, not this one.
bool FaultyFileSystem::boPass(Call call, std::error_code* pCause) const {
    std::vector<std::function<void()>> actions;
    bool boFails = false;
    {
        std::lock_guard lock(m_mutex);
        // Failing calls are counted as well.
        const int iCall = ++m_calls[call];
        const auto [actionsBegin, actionsEnd] = m_actions.equal_range(call);
        for (auto it = actionsBegin; it != actionsEnd;) {
            if (it->second.iCall == iCall) {
                actions.push_back(std::move(it->second.action));
                // A rule is spent once it matches; `erase` gives the next iterator, and the end of
                // the range stays valid.
                it = m_actions.erase(it);
            } else {
                ++it;
            }
        }
        const auto [failuresBegin, failuresEnd] = m_failures.equal_range(call);
        for (auto it = failuresBegin; it != failuresEnd;) {
            if (it->second.iCall == iCall) {
                boFails = true;
                // If several failures name the same call, the one planned last leaves its cause
                // here.
                if (pCause != nullptr) {
                    *pCause = it->second.cause;
                }
                it = m_failures.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const std::function<void()>& action : actions) {
        action();
    }
    return !boFails;
}

std::optional<utilities::FileVersion> FaultyFileSystem::versionGet(const fs::path& path) const {
    return boPass(Call::iVersionGet) ? m_inner.versionGet(path) : std::nullopt;
}

bool FaultyFileSystem::boOnNetwork(const fs::path& path) const {
    // Has no `Call` of its own, so it is neither counted nor made to fail.
    return m_inner.boOnNetwork(path);
}

std::optional<utilities::FileVersion> FaultyFileSystem::versionFreshGet(
    const fs::path& path) const {
    // Counts as `iVersionGet`, so one plan covers both ways of asking for a version.
    return versionGet(path);
}

bool FaultyFileSystem::boIsDirectory(const fs::path& path) const {
    return boPass(Call::iIsDirectory) && m_inner.boIsDirectory(path);
}

FaultyFileSystem::Read FaultyFileSystem::read(const fs::path& path, std::uint64_t iSizeMax,
                                              std::string& content,
                                              utilities::FileVersion& version) const {
    if (!boPass(Call::iRead)) {
        // Leaves no text of an earlier read behind that a caller could take for the file's.
        content.clear();
        return Read::iFailed;
    }
    return m_inner.read(path, iSizeMax, content, version);
}

std::vector<std::string> FaultyFileSystem::folderList(const fs::path& path) const {
    return boPass(Call::iFolderList) ? m_inner.folderList(path) : std::vector<std::string>();
}

bool FaultyFileSystem::boRemove(const fs::path& path) {
    return boPass(Call::iRemove) && m_inner.boRemove(path);
}

bool FaultyFileSystem::boFoldersCreate(const fs::path& path) {
    return boPass(Call::iFoldersCreate) && m_inner.boFoldersCreate(path);
}

std::unique_ptr<AtomicWrite> FaultyFileSystem::writeBegin(const fs::path& target) {
    std::error_code cause;
    // Passes no gate here, because the call below does; a second one would count the call twice.
    return writeBeginWithCause(target, cause);
}

std::unique_ptr<AtomicWrite> FaultyFileSystem::writeBeginWithCause(const fs::path& target,
                                                                   std::error_code& cause) {
    // `boPass` sets the cause only when it fails the call, so an old value would otherwise remain.
    cause.clear();
    if (!boPass(Call::iWriteBegin, &cause)) {
        return nullptr;
    }
    std::unique_ptr<AtomicWrite> pInner = m_inner.writeBeginWithCause(target, cause);
    return pInner == nullptr ? nullptr : std::make_unique<Write>(*this, std::move(pInner));
}

std::unique_ptr<utilities::FileLockHandle> FaultyFileSystem::lockTry(
    const fs::path& lockPath, utilities::LockFailure& failure) {
    std::error_code cause;
    return lockTryWithCause(lockPath, failure, cause);
}

std::unique_ptr<utilities::FileLockHandle> FaultyFileSystem::lockTryWithCause(
    const fs::path& lockPath, utilities::LockFailure& failure, std::error_code& cause) {
    cause.clear();
    if (!boPass(Call::iLockTry, &cause)) {
        failure = utilities::lockFailureOf(cause, utilities::LockFailure::iUnopenable);
        return nullptr;
    }
    return m_inner.lockTryWithCause(lockPath, failure, cause);
}

utilities::ProcessMark FaultyFileSystem::processOwnGet() const {
    return m_inner.processOwnGet();
}

bool FaultyFileSystem::boReplaceWith(const fs::path& source, const fs::path& target) {
    // Shares the count of `iPublish` with the writes, but leaves the space limit alone.
    return boPass(Call::iPublish) && m_inner.boReplaceWith(source, target);
}

bool FaultyFileSystem::boReplaceable(const fs::path& path) const {
    return m_inner.boReplaceable(path);
}

}  // namespace qel::test
