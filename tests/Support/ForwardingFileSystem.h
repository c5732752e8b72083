/*
 * Hands each call shown here straight to m_inner and returns its result unchanged, so a derived
 * class overrides just the calls it wants to alter and reaches the wrapped object through
 * innerGet. The forwarding goes one way: what the inner object calls on itself stays inside it and
 * does not come back through a derived override.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Interfaces/FileSystem.h"

namespace qel::test {

// Passes every call on to another file system: the base of test file systems that change what a
// few calls do and leave the rest as they are.
class ForwardingFileSystem : public utilities::FileSystem {
public:
    // REQUIRES: `inner` outlives this object and every write and lock it hands out.
    explicit ForwardingFileSystem(utilities::FileSystem& inner) : m_inner(inner) {}

    std::optional<utilities::FileVersion> versionGet(
        const std::filesystem::path& path) const override {
        return m_inner.versionGet(path);
    }
    bool boOnNetwork(const std::filesystem::path& path) const override {
        return m_inner.boOnNetwork(path);
    }
    // Asks the inner object's own versionFreshGet, not this object's versionGet. A derived class
    // that changes the versions it reports has to override both.
    std::optional<utilities::FileVersion> versionFreshGet(
        const std::filesystem::path& path) const override {
        return m_inner.versionFreshGet(path);
    }
    bool boIsDirectory(const std::filesystem::path& path) const override {
        return m_inner.boIsDirectory(path);
    }
    Read read(const std::filesystem::path& path, std::uint64_t iSizeMax, std::string& content,
              utilities::FileVersion& version) const override {
        return m_inner.read(path, iSizeMax, content, version);
    }
    std::vector<std::string> folderList(const std::filesystem::path& path) const override {
        return m_inner.folderList(path);
    }
    bool boRemove(const std::filesystem::path& path) override { return m_inner.boRemove(path); }
    bool boFoldersCreate(const std::filesystem::path& path) override {
        return m_inner.boFoldersCreate(path);
    }
    // The returned write belongs to the inner file system, so publishing it does not pass through
    // boReplaceWith or another override here. To alter a publication, wrap the returned object.
    std::unique_ptr<utilities::AtomicWrite> writeBegin(
        const std::filesystem::path& target) override {
        return m_inner.writeBegin(target);
    }
    std::unique_ptr<utilities::FileLockHandle> lockTry(const std::filesystem::path& lockPath,
                                                       utilities::LockFailure& failure) override {
        return m_inner.lockTry(lockPath, failure);
    }
    bool boReplaceWith(const std::filesystem::path& source,
                       const std::filesystem::path& target) override {
        return m_inner.boReplaceWith(source, target);
    }
    bool boReplaceable(const std::filesystem::path& path) const override {
        return m_inner.boReplaceable(path);
    }
    utilities::ProcessMark processOwnGet() const override { return m_inner.processOwnGet(); }

protected:
    // Gives a non-const reference even from a const method, so a const override can also make
    // changing calls on the inner file system.
    utilities::FileSystem& innerGet() const { return m_inner; }

private:
    utilities::FileSystem& m_inner;
};

}  // namespace qel::test
