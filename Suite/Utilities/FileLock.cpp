#include "Interfaces/FileLock.h"

#include <streambuf>
#include <utility>

namespace qel::utilities {

// The held lock, and the new version being written. The version's temporary file is made at
// the first byte written, so that a holder that writes nothing touches nothing. The lock file
// itself stays when the lock is released, since deleting it would let a later holder lock a
// new file while an earlier one still holds the old.
class FileLock::Impl : public std::streambuf {
public:
    Impl(FileSystem& fileSystem, std::filesystem::path document,
         std::unique_ptr<FileLockHandle> pHandle)
        : m_fileSystem(fileSystem),
          m_document(std::move(document)),
          m_pHandle(std::move(pHandle)) {}

    bool boCommit(bool boStreamFailed) {
        std::unique_ptr<AtomicWrite> pWrite = std::exchange(m_pWrite, nullptr);
        const bool boFailed = std::exchange(m_boFailed, false) || boStreamFailed;
        if (pWrite == nullptr) {
            return !boFailed;
        }
        return !boFailed && pWrite->boReplace();
    }

    void vDiscard() {
        m_pWrite = nullptr;
        m_boFailed = false;
    }

    std::optional<std::filesystem::path> nextVersionPrepare(bool boStreamFailed) {
        if (m_pWrite == nullptr || m_boFailed || boStreamFailed) {
            return std::nullopt;
        }
        return m_pWrite->durablePrepare();
    }

    void vNextVersionKeep() {
        if (m_pWrite != nullptr) {
            m_pWrite->vKeep();
        }
    }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        const char cByte = traits_type::to_char_type(c);
        return xsputn(&cByte, 1) == 1 ? c : traits_type::eof();
    }

    std::streamsize xsputn(const char* pData, std::streamsize iSize) override {
        if (m_pWrite == nullptr && !m_boFailed) {
            m_pWrite = m_fileSystem.writeBegin(m_document);
            m_boFailed = m_pWrite == nullptr;
        }
        if (m_boFailed || !m_pWrite->stream().write(pData, iSize)) {
            m_boFailed = true;
            return 0;
        }
        return iSize;
    }

    int sync() override { return m_pWrite != nullptr && !m_pWrite->stream().flush() ? -1 : 0; }

private:
    FileSystem& m_fileSystem;
    std::filesystem::path m_document;
    std::unique_ptr<FileLockHandle> m_pHandle;
    std::unique_ptr<AtomicWrite> m_pWrite;
    bool m_boFailed = false;
};

std::filesystem::path FileLock::lockPathOf(const std::filesystem::path& path) {
    std::filesystem::path lockPath = path;
    lockPath += ".lock";
    return lockPath;
}

std::unique_ptr<FileLock> FileLock::tryLock(const std::filesystem::path& path, bool binary,
                                            Access) {
    LockFailure failure = LockFailure::iNone;
    return tryLock(fileSystemDefault(), path, binary, failure);
}

// Text and binary documents are the same bytes on this platform, so `binary` changes nothing.
std::unique_ptr<FileLock> FileLock::tryLock(FileSystem& fileSystem,
                                            const std::filesystem::path& path, bool,
                                            LockFailure& failure) {
    const std::optional<FileVersion> document = fileSystem.versionGet(path);
    if (!document || !document->boRegular) {
        failure = LockFailure::iNoDocument;
        return nullptr;
    }
    std::unique_ptr<FileLockHandle> pHandle = fileSystem.lockTry(lockPathOf(path), failure);
    if (pHandle == nullptr) {
        return nullptr;
    }
    auto pImpl = std::make_unique<Impl>(fileSystem, path, std::move(pHandle));
    return std::unique_ptr<FileLock>(new FileLock(std::move(pImpl)));
}

FileLock::FileLock(std::unique_ptr<Impl> pImpl)
    : std::iostream(pImpl.get()), m_pImpl(std::move(pImpl)) {}

FileLock::~FileLock() {
    // A destructor has no one to answer to; a failed commit leaves the document as it was.
    static_cast<void>(boCommit());
}

// Each commit publishes what was written since the previous one as a complete new version, and
// starts the next version empty, whether the publication worked or not: content that failed
// once is never published later in part or in full.
bool FileLock::boCommit() {
    const bool boOk = m_pImpl->boCommit(fail());
    clear();
    return boOk;
}

void FileLock::vDiscard() {
    m_pImpl->vDiscard();
    clear();
}

std::optional<std::filesystem::path> FileLock::nextVersionPrepare() {
    flush();
    return m_pImpl->nextVersionPrepare(fail());
}

void FileLock::vNextVersionKeep() {
    m_pImpl->vNextVersionKeep();
}

}  // namespace qel::utilities
