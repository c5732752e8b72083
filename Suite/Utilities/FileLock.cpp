#include "Interfaces/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <utility>

#include "Suite/Utilities/AtomicFile.h"

namespace qel::utilities {
namespace {

// How often a lock is taken again when the lock file was replaced under it before giving up.
constexpr int iLockAttempts = 4;

bool boSameFile(const struct stat& first, const struct stat& second) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Takes the exclusive lock on the file at `lockPath`, creating it when missing, through a
// descriptor of its own: flock locks belong to the open file description, so two descriptions
// exclude each other whether they live in one process or in two. The descriptor is closed on
// exec so that a spawned child does not keep the lock alive. The lock counts only while the
// path still names the locked file; a file replaced in between is let go and the lock is taken
// again. Answers the locked descriptor, or -1 when the lock file cannot be opened or another
// holder has the lock.
int iLockedDescriptorOpen(const std::filesystem::path& lockPath) {
    for (int iAttempt = 0; iAttempt < iLockAttempts; ++iAttempt) {
        int iDescriptor = ::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        if (iDescriptor < 0) {
            return -1;
        }
        if (::flock(iDescriptor, LOCK_EX | LOCK_NB) != 0) {
            ::close(iDescriptor);
            return -1;
        }
        struct stat locked {};
        struct stat named {};
        if (::fstat(iDescriptor, &locked) == 0 && ::stat(lockPath.c_str(), &named) == 0 &&
            boSameFile(locked, named)) {
            return iDescriptor;
        }
        ::close(iDescriptor);
    }
    return -1;
}

}  // namespace

// The held lock and the content written since the last commit. Closing the descriptor releases
// the lock; the lock file itself stays, since deleting it would let a later holder lock a new
// file while an earlier one still holds the old.
class FileLock::Impl {
public:
    Impl(std::filesystem::path document, int iDescriptor)
        : m_document(std::move(document)), m_iDescriptor(iDescriptor) {}
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() { ::close(m_iDescriptor); }

    std::filesystem::path m_document;
    int m_iDescriptor;
    std::stringbuf m_buffer{std::ios::out};
};

// Text and binary documents are the same bytes on this platform, so `binary` changes nothing.
std::unique_ptr<FileLock> FileLock::tryLock(const std::filesystem::path& path, bool, Access) {
    struct stat document {};
    if (path.empty() || ::stat(path.c_str(), &document) != 0 || !S_ISREG(document.st_mode)) {
        return nullptr;
    }
    std::filesystem::path lockPath = path;
    lockPath += ".lock";
    int iDescriptor = iLockedDescriptorOpen(lockPath);
    if (iDescriptor < 0) {
        return nullptr;
    }
    auto pImpl = std::make_unique<Impl>(path, iDescriptor);
    return std::unique_ptr<FileLock>(new FileLock(std::move(pImpl)));
}

FileLock::FileLock(std::unique_ptr<Impl> pImpl)
    : std::iostream(nullptr), m_pImpl(std::move(pImpl)) {
    rdbuf(&m_pImpl->m_buffer);
}

FileLock::~FileLock() {
    // A destructor has no one to answer to; a failed commit leaves the document as it was.
    static_cast<void>(boCommit());
}

// Each commit publishes what was written since the previous one as a complete new version, and
// starts the next version empty, whether the publication worked or not: content that failed
// once is never published later in part or in full.
bool FileLock::boCommit() {
    if (fail()) {
        m_pImpl->m_buffer.str(std::string());
        clear();
        return false;
    }
    if (m_pImpl->m_buffer.view().empty()) {
        return true;
    }
    const bool boOk = boFileReplace(m_pImpl->m_document, m_pImpl->m_buffer.view());
    m_pImpl->m_buffer.str(std::string());
    return boOk;
}

}  // namespace qel::utilities
