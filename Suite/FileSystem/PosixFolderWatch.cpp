#include "Suite/FileSystem/PosixFolderWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/vfs.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "Suite/FileSystem/FolderAbove.h"

namespace qel::utilities {
namespace {

// Every change of an entry, and the folder's own removal. Writes in place count once, when the
// writer closes the file; attributes count because a touch changes the last-write time.
constexpr std::uint32_t kiWatchMask = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                      IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                      IN_ONLYDIR | IN_EXCL_UNLINK;
// What a folder above a watched one must tell: an entry created, removed or renamed, and its
// own removal or move. Added to the mask a folder's own watch may have already, so that a
// folder that is both watched and above another one keeps every event.
constexpr std::uint32_t kiEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kiGoneEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;
constexpr std::uint32_t kiChainMask =
    kiEntryEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;

// Whether the event `iMask` of the entry `sName` is the close of a file renamed into the
// folder while still open for writing, which changes nothing that its rename did not; keeps
// `movedIn`, the entries whose last event was their rename into the folder.
bool boCloseAfterMoveIn(std::set<std::string, std::less<>>& movedIn, std::string_view sName,
                        std::uint32_t iMask) {
    const auto it = movedIn.find(sName);
    const bool boMovedIn = it != movedIn.end();
    if (boMovedIn) {
        movedIn.erase(it);
    }
    if ((iMask & IN_MOVED_TO) != 0) {
        movedIn.emplace(sName);
    }
    return boMovedIn && (iMask & IN_CLOSE_WRITE) != 0;
}

// How often arming a folder is tried again when it appears or goes while it is armed.
constexpr int kiArmAttempts = 4;

// File systems whose change events tell only of this machine's changes, or none at all.
constexpr std::array<std::int64_t, 11> kRemoteFileSystems{
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x65735546,  // FUSE
    0x01021997,  // 9P
    0x5346414F,  // AFS
    0x00C36400,  // Ceph
    0x73757245,  // Coda
    0x564C,      // NCP
    0x47504653,  // GPFS
};

// The path whose chain of folders is watched: absolute, so that the chain reaches the root,
// and without a trailing separator, so that its last entry is the folder itself.
std::filesystem::path chainStart(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path start = std::filesystem::absolute(path, error);
    if (error) {
        start = path;
    }
    return start.has_filename() ? start : start.parent_path();
}

// Whether a folder of a watched path that got no watch for `iError` is passed over: one not
// there (yet), whose creation the existing folder above it tells, and one above the watched
// folder that may be passed but not read, whose own move the folders above it still tell.
bool boPassedOver(int iError, bool boItself) {
    return iError == ENOENT || iError == ENOTDIR ||
           (!boItself && (iError == EACCES || iError == EPERM));
}

bool boRemote(const std::filesystem::path& path) {
    struct statfs status {};
    if (path.empty() || ::statfs(path.c_str(), &status) != 0) {
        return false;
    }
    const auto iType = static_cast<std::int64_t>(static_cast<std::uint32_t>(status.f_type));
    return std::find(kRemoteFileSystems.begin(), kRemoteFileSystems.end(), iType) !=
           kRemoteFileSystems.end();
}

}  // namespace

PosixFolderWatch::PosixFolderWatch(const FileSystem& fileSystem,
                                   const std::vector<std::filesystem::path>& folders,
                                   std::chrono::milliseconds interval)
    : m_fileSystem(fileSystem),
      m_interval(std::min<std::chrono::milliseconds>(interval, std::chrono::hours(24))),
      m_nextCheck(Clock::now() + m_interval),
      m_inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    m_folders.resize(folders.size());
    for (std::size_t i = 0; i < folders.size(); ++i) {
        m_folders[i].path = folders[i];
        boArm(i);
    }
}

std::size_t PosixFolderWatch::iPolledGet() const {
    return m_iPolled.load();
}

std::size_t PosixFolderWatch::iKernelWatchesGet() const {
    return m_iKernelWatches.load();
}

void PosixFolderWatch::vPollStart(std::size_t i) {
    vWatchDrop(i);
    m_folders[i].snapshot.emplace(m_fileSystem, m_folders[i].path);
    m_iPolled.fetch_add(1);
}

void PosixFolderWatch::vWatchDrop(std::size_t i) {
    Folder& folder = m_folders[i];
    for (const Link& link : folder.links) {
        if (auto it = m_watchUsers.find(link.iWatch);
            it != m_watchUsers.end() && --it->second == 0) {
            ::inotify_rm_watch(m_inotify.get(), link.iWatch);
            m_watchUsers.erase(it);
        }
    }
    m_iKernelWatches.store(m_watchUsers.size());
    folder.links.clear();
    folder.boSelf = false;
}

bool PosixFolderWatch::boChainWatch(std::size_t i) {
    Folder& folder = m_folders[i];
    std::filesystem::path current = chainStart(folder.path);
    std::string sChild;
    for (;;) {
        const bool boItself = sChild.empty();
        const int iWatch = ::inotify_add_watch(m_inotify.get(), current.c_str(),
                                               boItself ? kiWatchMask : kiChainMask);
        if (iWatch >= 0) {
            folder.links.push_back(Link{iWatch, sChild});
            folder.boSelf = folder.boSelf || boItself;
            ++m_watchUsers[iWatch];
        } else if (!boPassedOver(errno, boItself)) {
            // The limit of watches, or a folder that cannot be watched: compared instead.
            return false;
        }
        std::filesystem::path parent = current.parent_path();
        if (parent.empty() || parent == current) {
            return true;
        }
        sChild = current.filename().string();
        current = std::move(parent);
    }
}

bool PosixFolderWatch::boArm(std::size_t i) {
    Folder& folder = m_folders[i];
    if (folder.snapshot || folder.path.empty()) {
        return false;
    }
    for (int iAttempt = 0; iAttempt < kiArmAttempts; ++iAttempt) {
        vWatchDrop(i);
        const std::filesystem::path existing = existingAbove(folder.path, m_fileSystem);
        if (!m_inotify.boOpen() || boRemote(existing) || !boChainWatch(i)) {
            vPollStart(i);
            return false;
        }
        m_iKernelWatches.store(m_watchUsers.size());
        // A folder of the path created or removed while the chain was watched, below the
        // watch that would have told of it, shows as another closest existing folder.
        if (existingAbove(folder.path, m_fileSystem) == existing) {
            return folder.boSelf;
        }
    }
    return folder.boSelf;
}

void PosixFolderWatch::vEventsRead(std::vector<FolderChange>& changes) {
    alignas(inotify_event) std::array<char, std::size_t{64} * 1024> buffer{};
    std::set<std::size_t> rearm;
    std::set<std::size_t> told;
    for (;;) {
        const ssize_t iRead = ::read(m_inotify.get(), buffer.data(), buffer.size());
        if (iRead < 0 && errno == EINTR) {
            continue;
        }
        if (iRead <= 0) {
            break;
        }
        for (ssize_t iAt = 0; iAt < iRead;) {
            inotify_event event{};
            std::memcpy(&event, buffer.data() + iAt, sizeof(event));
            const std::string_view sName =
                event.len > 0 ? std::string_view(buffer.data() + iAt + sizeof(event)) : "";
            iAt += static_cast<ssize_t>(sizeof(event) + event.len);
            if ((event.mask & IN_Q_OVERFLOW) != 0) {
                for (std::size_t i = 0; i < m_folders.size(); ++i) {
                    if (!m_folders[i].snapshot && told.insert(i).second) {
                        changes.push_back(FolderChange{i, {}});
                        rearm.insert(i);
                    }
                }
                continue;
            }
            for (std::size_t i = 0; i < m_folders.size(); ++i) {
                for (const Link& link : m_folders[i].links) {
                    if (link.iWatch != event.wd) {
                        continue;
                    }
                    if ((event.mask & kiGoneEvents) != 0 ||
                        (!link.sChild.empty() && (event.mask & kiEntryEvents) != 0 &&
                         sName == link.sChild)) {
                        // The folder or one above it went, or an entry of its path changed:
                        // the path may lead somewhere else now.
                        rearm.insert(i);
                    } else if (link.sChild.empty() && !sName.empty() &&
                               !boCloseAfterMoveIn(m_folders[i].movedIn, sName, event.mask)) {
                        changes.push_back(FolderChange{i, std::string(sName)});
                    }
                }
            }
        }
    }
    for (const std::size_t i : rearm) {
        // A watch whose folder went is dropped by the kernel; one on a folder moved away is
        // dropped here, so that it does not report a folder that is no longer the one watched.
        // The folder is told as a whole unless it was missing before and is missing still.
        const bool boWasSelf = m_folders[i].boSelf;
        if ((boArm(i) || boWasSelf) && told.insert(i).second) {
            changes.push_back(FolderChange{i, {}});
        }
    }
}

FolderWatch::Waited PosixFolderWatch::wait(std::chrono::milliseconds timeout,
                                           std::vector<FolderChange>& changes) {
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline =
        timeout.count() < 0 ? Clock::time_point::max() : start + timeout;
    const std::size_t iBefore = changes.size();
    for (;;) {
        if (m_boWoken.exchange(false)) {
            return Waited::iWoken;
        }
        const Clock::time_point now = Clock::now();
        const bool boPolled = m_iPolled.load() > 0;
        if (m_boCheck.exchange(false) || (boPolled && now >= m_nextCheck)) {
            for (std::size_t i = 0; i < m_folders.size(); ++i) {
                if (m_folders[i].snapshot) {
                    m_folders[i].snapshot->vCompare(i, changes);
                }
            }
            m_nextCheck = now + m_interval;
        }
        if (m_inotify.boOpen()) {
            vEventsRead(changes);
        }
        if (changes.size() != iBefore) {
            return Waited::iChanges;
        }
        if (now >= deadline) {
            return Waited::iTimedOut;
        }
        Clock::time_point until = deadline;
        if (m_iPolled.load() > 0) {
            until = std::min(until, m_nextCheck);
        }
        // Without a wake descriptor, waits are cut short so that wakes are still seen.
        if (!m_wake.boOpen()) {
            until = std::min(until, now + std::chrono::milliseconds(20));
        }
        const auto iWaitMs = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        std::array<pollfd, 2> descriptors{pollfd{m_inotify.get(), POLLIN, 0},
                                          pollfd{m_wake.get(), POLLIN, 0}};
        ::poll(descriptors.data(), descriptors.size(),
               static_cast<int>(std::clamp<std::int64_t>(iWaitMs, 0, INT_MAX)));
        if (m_wake.boOpen() && (descriptors[1].revents & POLLIN) != 0) {
            std::uint64_t iCount = 0;
            [[maybe_unused]] const ssize_t iDrained = ::read(m_wake.get(), &iCount, sizeof(iCount));
        }
    }
}

void PosixFolderWatch::vWake() {
    m_boWoken.store(true);
    if (m_wake.boOpen()) {
        const std::uint64_t iOne = 1;
        [[maybe_unused]] const ssize_t iWritten = ::write(m_wake.get(), &iOne, sizeof(iOne));
    }
}

void PosixFolderWatch::vCheckNow() {
    m_boCheck.store(true);
    if (m_wake.boOpen()) {
        const std::uint64_t iOne = 1;
        [[maybe_unused]] const ssize_t iWritten = ::write(m_wake.get(), &iOne, sizeof(iOne));
    }
}

}  // namespace qel::utilities
