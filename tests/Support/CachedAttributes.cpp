/*
 * Wraps another file system with a cache of file versions: the first `versionGet` of a path fills
 * its entry, and later ones answer from it without asking again. Reads, fresh looks, removals and
 * the writes begun here overwrite the entry with the inner file system's current answer. One mutex
 * guards the cache, which const methods change too.
 */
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
        // Follows the inner publication, since asking earlier would cache the version about to be
        // replaced. It runs after a failure too, which may mean that the target changed elsewhere.
        m_fileSystem.vRevalidate(m_target);
        return boDone;
    }

    std::optional<fs::path> durablePrepare() override { return m_pInner->durablePrepare(); }

    void vKeep() override { m_pInner->vKeep(); }

    Published createIfAbsent() override {
        const Published published = m_pInner->createIfAbsent();
        m_fileSystem.vRevalidate(m_target);
        return published;
    }

private:
    // A plain reference, so the write must not outlive the file system that began it.
    const CachedAttributes& m_fileSystem;
    const fs::path m_target;
    std::unique_ptr<utilities::AtomicWrite> m_pInner;
};

std::optional<utilities::FileVersion> CachedAttributes::versionGet(const fs::path& path) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_cache.find(path);
    // An entry without a version counts as found, so a file cached as missing stays missing here
    // after another machine creates it, until something revalidates the path.
    if (it != m_cache.end()) {
        return it->second;
    }
    return m_cache[path] = innerGet().versionGet(path);
}

bool CachedAttributes::boOnNetwork(const fs::path&) const {
    return true;
}

std::optional<utilities::FileVersion> CachedAttributes::versionFreshGet(
    const fs::path& path) const {
    std::lock_guard lock(m_mutex);
    return m_cache[path] = innerGet().versionFreshGet(path);
}

CachedAttributes::Read CachedAttributes::read(const fs::path& path, std::uint64_t iSizeMax,
                                              std::string& content,
                                              utilities::FileVersion& version) const {
    const Read result = innerGet().read(path, iSizeMax, content, version);
    std::lock_guard lock(m_mutex);
    // `version` is used only after a completed read; any other result asks the inner file system
    // again.
    m_cache[path] = result == Read::iDone ? std::optional(version) : innerGet().versionGet(path);
    return result;
}

bool CachedAttributes::boRemove(const fs::path& path) {
    const bool boRemoved = innerGet().boRemove(path);
    vRevalidate(path);
    return boRemoved;
}

std::unique_ptr<utilities::AtomicWrite> CachedAttributes::writeBegin(const fs::path& target) {
    std::unique_ptr<utilities::AtomicWrite> pInner = innerGet().writeBegin(target);
    if (pInner == nullptr) {
        return nullptr;
    }
    return std::make_unique<Write>(*this, target, std::move(pInner));
}

void CachedAttributes::vRevalidate(const fs::path& path) const {
    // Asking and storing share one lock, so a slower thread cannot overwrite a newer answer with
    // an older one.
    std::lock_guard lock(m_mutex);
    m_cache[path] = innerGet().versionGet(path);
}

}  // namespace qel::test
