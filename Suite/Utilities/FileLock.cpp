#include "Interfaces/FileLock.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <streambuf>
#include <utility>

namespace qel::utilities {
namespace {

// The lock file's content: one "key=value" line each, read back by holderGet.
constexpr std::string_view ksProcess = "process=";
constexpr std::string_view ksUser = "user=";
constexpr std::string_view ksMachine = "machine=";
constexpr std::string_view ksSince = "since=";
// More than a holder ever writes; a larger lock file names nobody.
constexpr std::uint64_t kiHolderSizeMax = 4096;

std::string sVariable(const char* szName) {
    const char* szValue = std::getenv(szName);
    return szValue == nullptr ? std::string() : std::string(szValue);
}

// A value kept to one line.
std::string sOneLine(std::string sValue) {
    for (char& c : sValue) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return sValue;
}

// This machine's name: Windows sets COMPUTERNAME; Linux keeps it in /proc.
std::string sMachineName() {
    std::string sName = sVariable("COMPUTERNAME");
    if (sName.empty()) {
        std::ifstream file("/proc/sys/kernel/hostname");
        std::getline(file, sName);
    }
    return sName;
}

std::string sHolderText(const FileSystem& fileSystem) {
    // The account the process acts as; the environment's name only where that cannot be told,
    // since a service or a scheduled job often runs without one.
    std::string sUser = fileSystem.userNameGet();
    sUser = sUser.empty() ? sVariable("USER") : sUser;
    sUser = sUser.empty() ? sVariable("LOGNAME") : sUser;
    sUser = sUser.empty() ? sVariable("USERNAME") : sUser;
    const auto iNow = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    return std::string(ksProcess) + std::to_string(fileSystem.processOwnGet().iProcess) + "\n" +
           std::string(ksUser) + sOneLine(sUser) + "\n" + std::string(ksMachine) +
           sOneLine(sMachineName()) + "\n" + std::string(ksSince) + std::to_string(iNow) + "\n";
}

}  // namespace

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

    // Names this process in the lock file, or clears it before the lock is let go.
    void vHolderWrite(bool boHeld) {
        static_cast<void>(m_pHandle->boContentSet(boHeld ? sHolderText(m_fileSystem) : ""));
    }

    bool boCommit(bool boStreamFailed) {
        std::unique_ptr<AtomicWrite> pWrite = std::exchange(m_pWrite, nullptr);
        const bool boFailed = std::exchange(m_boFailed, false) || boStreamFailed;
        if (pWrite == nullptr) {
            return !boFailed;
        }
        if (boFailed || !m_pHandle->boStillNamed()) {
            m_cause = pWrite->causeGet();
            return false;
        }
        const bool boReplaced = pWrite->boReplace();
        m_cause = pWrite->causeGet();
        return boReplaced;
    }

    // The cause of a write that failed stays: a holder throws such a write away before it asks.
    void vDiscard() {
        m_pWrite = nullptr;
        m_boFailed = false;
    }

    std::optional<std::filesystem::path> nextVersionPrepare(bool boStreamFailed) {
        if (m_pWrite == nullptr || m_boFailed || boStreamFailed || !m_pHandle->boStillNamed()) {
            if (m_pWrite != nullptr) {
                m_cause = m_pWrite->causeGet();
            }
            return std::nullopt;
        }
        std::optional<std::filesystem::path> next = m_pWrite->durablePrepare();
        m_cause = m_pWrite->causeGet();
        return next;
    }

    std::error_code causeGet() const { return m_cause; }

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
            m_pWrite = m_fileSystem.writeBeginWithCause(m_document, m_cause);
            m_boFailed = m_pWrite == nullptr;
        }
        if (m_boFailed) {
            return 0;
        }
        if (!m_pWrite->stream().write(pData, iSize)) {
            m_boFailed = true;
            m_cause = m_pWrite->causeGet();
            return 0;
        }
        return iSize;
    }

    int sync() override {
        if (m_pWrite != nullptr && !m_pWrite->stream().flush()) {
            m_cause = m_pWrite->causeGet();
            return -1;
        }
        return 0;
    }

private:
    FileSystem& m_fileSystem;
    std::filesystem::path m_document;
    std::unique_ptr<FileLockHandle> m_pHandle;
    std::unique_ptr<AtomicWrite> m_pWrite;
    bool m_boFailed = false;
    // The system's error of the write that failed last: its start, content or publication.
    std::error_code m_cause;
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
                                            const std::filesystem::path& path, bool binary,
                                            LockFailure& failure) {
    std::error_code cause;
    return tryLock(fileSystem, path, binary, failure, cause);
}

std::unique_ptr<FileLock> FileLock::tryLock(FileSystem& fileSystem,
                                            const std::filesystem::path& path, bool,
                                            LockFailure& failure, std::error_code& cause) {
    cause.clear();
    const std::optional<FileVersion> document = fileSystem.versionGet(path);
    if (!document || !document->boRegular) {
        failure = LockFailure::iNoDocument;
        return nullptr;
    }
    std::unique_ptr<FileLockHandle> pHandle =
        fileSystem.lockTryWithCause(lockPathOf(path), failure, cause);
    if (pHandle == nullptr) {
        return nullptr;
    }
    auto pImpl = std::make_unique<Impl>(fileSystem, path, std::move(pHandle));
    pImpl->vHolderWrite(true);
    return std::unique_ptr<FileLock>(new FileLock(std::move(pImpl)));
}

std::optional<LockHolder> FileLock::holderGet(const FileSystem& fileSystem,
                                              const std::filesystem::path& path) {
    std::string sText;
    FileVersion version;
    if (fileSystem.read(lockPathOf(path), kiHolderSizeMax, sText, version) !=
        FileSystem::Read::iDone) {
        return std::nullopt;
    }
    LockHolder holder;
    bool boProcess = false;
    std::size_t iStart = 0;
    while (iStart < sText.size()) {
        const std::size_t iEnd = std::min(sText.find('\n', iStart), sText.size());
        const std::string_view sLine = std::string_view(sText).substr(iStart, iEnd - iStart);
        iStart = iEnd + 1;
        // A number that does not read whole names nobody: a holder cut off while writing.
        const auto boNumberRead = [&sLine](std::string_view sKey, auto& iValue) {
            const std::string_view sValue = sLine.substr(sKey.size());
            const auto [pEnd, error] =
                std::from_chars(sValue.data(), sValue.data() + sValue.size(), iValue);
            return error == std::errc() && pEnd == sValue.data() + sValue.size();
        };
        if (sLine.starts_with(ksProcess)) {
            if (!boNumberRead(ksProcess, holder.iProcess)) {
                return std::nullopt;
            }
            boProcess = true;
        } else if (sLine.starts_with(ksUser)) {
            holder.sUser = std::string(sLine.substr(ksUser.size()));
        } else if (sLine.starts_with(ksMachine)) {
            holder.sMachine = std::string(sLine.substr(ksMachine.size()));
        } else if (sLine.starts_with(ksSince) && !boNumberRead(ksSince, holder.iSince)) {
            return std::nullopt;
        }
    }
    return boProcess ? std::optional<LockHolder>(holder) : std::nullopt;
}

FileLock::FileLock(std::unique_ptr<Impl> pImpl)
    : std::iostream(pImpl.get()), m_pImpl(std::move(pImpl)) {}

FileLock::~FileLock() {
    // A destructor has no one to answer to; a failed commit leaves the document as it was.
    static_cast<void>(boCommit());
    m_pImpl->vHolderWrite(false);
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

std::error_code FileLock::causeGet() const {
    return m_pImpl->causeGet();
}

}  // namespace qel::utilities
