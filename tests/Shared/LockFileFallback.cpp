/*
 * Locks documents through owner files when the inner file system reports that its locks stay
 * within one machine. A lock attempt creates the owner file exclusively, or first moves a stale
 * one aside, and returns a handle whose thread keeps renewing the file's modification time. That
 * handle is registered in a map under its document's path, and a replacing write looks the path up
 * just before publishing. The map is shared between handles and writes under one mutex, so this
 * object must outlive the handles and writes it gives out.
 */
#include "tests/Shared/LockFileFallback.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace qel::test {
namespace {

namespace fs = std::filesystem;
using utilities::AtomicWrite;
using utilities::FileLockHandle;
using utilities::LockFailure;

// The content of the file at `path`, not following a link; none when it cannot be read.
std::optional<std::string> contentOf(const fs::path& path) {
    // O_NONBLOCK keeps the open from waiting for a writer should the path be a FIFO.
    const int iFile = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (iFile < 0) {
        return std::nullopt;
    }
    std::string sContent(4096, '\0');
    const ssize_t iRead = ::read(iFile, sContent.data(), sContent.size());
    ::close(iFile);
    if (iRead < 0) {
        return std::nullopt;
    }
    // An empty file gives an empty string, not nullopt: lockTry still treats it as an owner file
    // and leaves the verdict to its modification time.
    sContent.resize(static_cast<std::size_t>(iRead));
    return sContent;
}

// Linux makes a new id at each boot, which lets boStale tell a process id of this boot from one
// left by an earlier boot.
std::string sBootIdRead() {
    std::ifstream stream("/proc/sys/kernel/random/boot_id");
    std::string sBootId;
    std::getline(stream, sBootId);
    return sBootId;
}

// The random part makes two locks taken by one process differ in content, so a holder can
// recognise its own file.
std::string sTokenMake() {
    std::random_device device;
    std::ostringstream token;
    token << ::getpid() << '-' << std::hex << device() << device();
    return token.str();
}

}  // namespace

// A held owner file: renewed by a heartbeat thread, removed when released if still its own.
class LockFileFallback::Owned : public FileLockHandle {
public:
    Owned(LockFileFallback& fileSystem, fs::path document, fs::path ownerPath, int iFile,
          std::string sContent)
        : m_fileSystem(fileSystem),
          m_document(std::move(document)),
          m_ownerPath(std::move(ownerPath)),
          m_iFile(iFile),
          m_sContent(std::move(sContent)),
          m_heartbeat([this] { vBeat(); }) {}

    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;

    // The thread is stopped and joined before the descriptor it touches is closed. The map entry
    // goes under the file system's mutex, so a write that is just checking this holder finishes
    // first.
    ~Owned() override {
        {
            std::lock_guard lock(m_beatMutex);
            m_boStopping = true;
        }
        m_beatWake.notify_all();
        m_heartbeat.join();
        {
            std::lock_guard lock(m_fileSystem.m_mutex);
            m_fileSystem.m_owned.erase(m_document);
        }
        // A missing file, or one with another holder's token, does not match and is left alone.
        if (contentOf(m_ownerPath) == m_sContent) {
            ::unlink(m_ownerPath.c_str());
        }
        ::close(m_iFile);
    }

    // The owner file is still this holder's, and its last heartbeat is recent enough that no
    // other host can have taken it for stale.
    bool boHolds() const {
        const auto age = std::chrono::steady_clock::now() - m_lastBeat.load();
        // Half the stale time leaves a margin: with 5000 ms the thread beats every 1250 ms, the
        // holder stops trusting itself at 2500 ms, and another host breaks the file only after
        // 5000 ms.
        return age < m_fileSystem.m_options.staleAfter / 2 && contentOf(m_ownerPath) == m_sContent;
    }

private:
    void vBeat() {
        std::unique_lock lock(m_beatMutex);
        while (!m_beatWake.wait_for(lock, m_fileSystem.m_options.staleAfter / 4,
                                    [this] { return m_boStopping; })) {
            // Touching through the descriptor reaches the file this holder created, even if the
            // path now names another's. A failed touch leaves m_lastBeat old, so boHolds soon
            // turns false.
            if (::futimens(m_iFile, nullptr) == 0) {
                m_lastBeat = std::chrono::steady_clock::now();
            }
        }
    }

    LockFileFallback& m_fileSystem;
    const fs::path m_document;
    const fs::path m_ownerPath;
    const int m_iFile;
    const std::string m_sContent;
    std::atomic<std::chrono::steady_clock::time_point> m_lastBeat{std::chrono::steady_clock::now()};
    std::mutex m_beatMutex;
    std::condition_variable m_beatWake;
    bool m_boStopping = false;
    // Declared last so that the thread starts only once the members it uses are initialised.
    std::thread m_heartbeat;
};

// A new version that publishes only while the owner lock of its document still holds.
class LockFileFallback::GuardedWrite : public AtomicWrite {
public:
    GuardedWrite(LockFileFallback& fileSystem, fs::path target, std::unique_ptr<AtomicWrite> pInner)
        : m_fileSystem(fileSystem), m_target(std::move(target)), m_pInner(std::move(pInner)) {}

    std::ostream& stream() override { return m_pInner->stream(); }

    bool boReplace() override {
        if (!m_fileSystem.boStillHeld(m_target)) {
            return false;
        }
        if (m_fileSystem.m_options.beforePublish) {
            m_fileSystem.m_options.beforePublish();
        }
        return m_pInner->boReplace();
    }

    Published createIfAbsent() override { return m_pInner->createIfAbsent(); }

    std::optional<fs::path> durablePrepare() override { return m_pInner->durablePrepare(); }

    void vKeep() override { m_pInner->vKeep(); }

private:
    LockFileFallback& m_fileSystem;
    const fs::path m_target;
    std::unique_ptr<AtomicWrite> m_pInner;
};

LockFileFallback::LockFileFallback(utilities::FileSystem& inner, Options options)
    : ForwardingFileSystem(inner), m_options(std::move(options)), m_sBootId(sBootIdRead()) {}

std::unique_ptr<AtomicWrite> LockFileFallback::writeBegin(const fs::path& target) {
    std::unique_ptr<AtomicWrite> pInner = innerGet().writeBegin(target);
    if (pInner == nullptr) {
        return nullptr;
    }
    return std::make_unique<GuardedWrite>(*this, target, std::move(pInner));
}

std::unique_ptr<FileLockHandle> LockFileFallback::lockTry(const fs::path& lockPath,
                                                          LockFailure& failure) {
    std::unique_ptr<FileLockHandle> pLock = innerGet().lockTry(lockPath, failure);
    // Only iLocalOnly leads to an owner file; any other failure goes back to the caller as the
    // inner file system set it.
    if (pLock != nullptr || failure != LockFailure::iLocalOnly) {
        return pLock;
    }
    const fs::path ownerPath = ownerPathOf(lockPath);
    // boStale reads the first three lines in this order: host, boot id, process id.
    const std::string sContent = m_options.sHost + '\n' + m_sBootId + '\n' +
                                 std::to_string(::getpid()) + '\n' + sTokenMake() + '\n';
    // One try, and one more after breaking a stale owner file.
    for (int iAttempt = 0; iAttempt < 2; ++iAttempt) {
        // O_EXCL makes the creation itself the lock: of several creators only one succeeds.
        const int iFile =
            ::open(ownerPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (iFile >= 0) {
            const bool boWritten = ::write(iFile, sContent.data(), sContent.size()) ==
                                       static_cast<ssize_t>(sContent.size()) &&
                                   ::fsync(iFile) == 0;
            if (!boWritten) {
                ::close(iFile);
                ::unlink(ownerPath.c_str());
                failure = LockFailure::iUnopenable;
                return nullptr;
            }
            // Drops only the last extension, "c.xml.lock" giving "c.xml", which must equal the
            // target passed to writeBegin for the check to find this lock.
            fs::path document = lockPath;
            document.replace_extension();
            // Built before m_mutex is taken: if the insertion throws, the guard is released first,
            // and the destructor of Owned can lock the mutex again.
            auto pOwned = std::make_unique<Owned>(*this, document, ownerPath, iFile, sContent);
            std::lock_guard lock(m_mutex);
            m_owned[document] = pOwned.get();
            failure = LockFailure::iNone;
            return pOwned;
        }
        // sshfs answers a create that loses the race to another client with a plain failure
        // (EPERM), not EEXIST: an owner file that exists now is a holder either way.
        struct stat status {};
        if (errno != EEXIST && ::lstat(ownerPath.c_str(), &status) != 0) {
            failure = LockFailure::iUnopenable;
            return nullptr;
        }
        // A file that vanished or cannot be read is not broken; the loop just goes on to its next
        // try, if one is left.
        const std::optional<std::string> held = contentOf(ownerPath);
        if (held && !boStale(ownerPath, *held)) {
            break;
        }
        if (held) {
            vBreak(ownerPath, *held);
        }
    }
    failure = LockFailure::iHeld;
    return nullptr;
}

fs::path LockFileFallback::ownerPathOf(const fs::path& lockPath) {
    fs::path ownerPath = lockPath;
    ownerPath += ".owner";
    return ownerPath;
}

bool LockFileFallback::boStale(const fs::path& ownerPath, const std::string& sContent) const {
    std::istringstream lines(sContent);
    std::string sHost;
    std::string sBootId;
    std::string sPid;
    std::getline(lines, sHost);
    std::getline(lines, sBootId);
    std::getline(lines, sPid);
    pid_t iPid = 0;
    const char* pPidEnd = sPid.data() + sPid.size();
    const auto parsed = std::from_chars(sPid.data(), pPidEnd, iPid);
    // The whole line must be a positive number: "12x" stops the parse early and falls through to
    // the heartbeat, and zero or less would make kill address process groups.
    if (sHost == m_options.sHost && sBootId == m_sBootId && parsed.ec == std::errc() &&
        parsed.ptr == pPidEnd && iPid > 0) {
        // Signal 0 only probes. EPERM means the process exists, so ESRCH alone counts as gone,
        // however old the heartbeat is.
        return ::kill(iPid, 0) != 0 && errno == ESRCH;
    }
    // Another host, or a file whose holder has not written it yet: only its heartbeat tells.
    struct stat status {};
    if (::lstat(ownerPath.c_str(), &status) != 0) {
        return false;
    }
    const auto beat = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(status.st_mtim.tv_sec) +
            std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
    // With 5000 ms, a beat 4 s old is kept and one 6 s old is stale; a time in the future gives a
    // negative age and counts as live.
    return std::chrono::system_clock::now() - beat > m_options.staleAfter;
}

void LockFileFallback::vBreak(const fs::path& ownerPath, const std::string& sContent) const {
    fs::path broken = ownerPath;
    broken += ".broken-" + sTokenMake();
    // Of several breakers, one rename succeeds; the others find the path gone and return.
    if (::rename(ownerPath.c_str(), broken.c_str()) != 0) {
        return;
    }
    // Another breaker may have taken the stale file and a new holder created its own since it
    // was read: a file that changed goes back, unless a third one appeared meanwhile.
    if (contentOf(broken) != sContent) {
        // link fails if the path exists again, where a rename would overwrite the newer owner
        // file.
        static_cast<void>(::link(broken.c_str(), ownerPath.c_str()));
    } else if (m_options.onBreak) {
        m_options.onBreak(sContent);
    }
    ::unlink(broken.c_str());
}

bool LockFileFallback::boStillHeld(const fs::path& target) {
    std::lock_guard lock(m_mutex);
    const auto it = m_owned.find(target);
    // A target without an entry has no owner file to lose and passes. The mutex stays held during
    // boHolds so that the handle cannot be destroyed meanwhile.
    return it == m_owned.end() || it->second->boHolds();
}

}  // namespace qel::test
