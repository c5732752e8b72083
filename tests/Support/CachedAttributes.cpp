#include "tests/Support/CachedAttributes.h"

namespace qel::test {

namespace fs = std::filesystem;

// A new version whose publication refreshes this client's cache of the target.
class CachedAttributes::Write : public utilities::AtomicWrite {
public:
    Write(const CachedAttributes& fileSystem, fs::path target,
          std::unique_ptr<utilities::AtomicWrite> pInner)
        : m_fileSystem(fileSystem), m_target(std::move(target)), m_pInner(std::move(pInner)) {}

    std::ostream& stream() override { return m_pInner->stream(); }

    bool boReplace() override {
        const bool boDone = m_pInner->boReplace();
        m_fileSystem.vRevalidate(m_target);
        return boDone;
    }

    Published createIfAbsent() override {
        const Published published = m_pInner->createIfAbsent();
        m_fileSystem.vRevalidate(m_target);
        return published;
    }

private:
    const CachedAttributes& m_fileSystem;
    const fs::path m_target;
    std::unique_ptr<utilities::AtomicWrite> m_pInner;
};

std::optional<utilities::FileVersion> CachedAttributes::versionGet(const fs::path& path) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_cache.find(path);
    if (it != m_cache.end()) {
        return it->second;
    }
    return m_cache[path] = m_inner.versionGet(path);
}

bool CachedAttributes::boOnNetwork(const fs::path&) const {
    return true;
}

std::optional<utilities::FileVersion> CachedAttributes::versionFreshGet(
    const fs::path& path) const {
    std::lock_guard lock(m_mutex);
    return m_cache[path] = m_inner.versionFreshGet(path);
}

bool CachedAttributes::boIsDirectory(const fs::path& path) const {
    return m_inner.boIsDirectory(path);
}

CachedAttributes::Read CachedAttributes::read(const fs::path& path, std::uint64_t iSizeMax,
                                              std::string& content,
                                              utilities::FileVersion& version) const {
    const Read result = m_inner.read(path, iSizeMax, content, version);
    std::lock_guard lock(m_mutex);
    m_cache[path] = result == Read::iDone ? std::optional(version) : m_inner.versionGet(path);
    return result;
}

std::vector<std::string> CachedAttributes::folderList(const fs::path& path) const {
    return m_inner.folderList(path);
}

bool CachedAttributes::boRemove(const fs::path& path) {
    const bool boRemoved = m_inner.boRemove(path);
    vRevalidate(path);
    return boRemoved;
}

bool CachedAttributes::boFoldersCreate(const fs::path& path) {
    return m_inner.boFoldersCreate(path);
}

std::unique_ptr<utilities::AtomicWrite> CachedAttributes::writeBegin(const fs::path& target) {
    std::unique_ptr<utilities::AtomicWrite> pInner = m_inner.writeBegin(target);
    if (pInner == nullptr) {
        return nullptr;
    }
    return std::make_unique<Write>(*this, target, std::move(pInner));
}

std::unique_ptr<utilities::FileLockHandle> CachedAttributes::lockTry(
    const fs::path& lockPath, utilities::LockFailure& failure) {
    return m_inner.lockTry(lockPath, failure);
}

std::unique_ptr<utilities::FileLockHandle> CachedAttributes::lockWait(const fs::path& lockPath,
                                                                      bool boExclusive,
                                                                      bool boCreate) {
    return m_inner.lockWait(lockPath, boExclusive, boCreate);
}

void CachedAttributes::vRevalidate(const fs::path& path) const {
    std::lock_guard lock(m_mutex);
    m_cache[path] = m_inner.versionGet(path);
}

}  // namespace qel::test
