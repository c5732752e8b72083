/*
 * Keeps a file system in memory and can cut its power after a chosen number of changing steps.
 * m_entries maps normalised paths to live inodes, m_durable maps those that a cut leaves; both
 * share the Inode objects, whose sContent and sSynced split the bytes the same way. A write runs
 * from writeBegin through the Content buffer to boAppend; publish then syncs the content, renames
 * the temporary and syncs the folder, each as one boStep. vPowerRestore rebuilds the live side
 * from the durable one. Helpers such as pFind, boStep and vTouch take no lock themselves, so their
 * callers hold m_mutex.
 */
#include "tests/Support/MemoryFileSystem.h"

#include <utility>

#include "Suite/FileSystem/DrainBuffer.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;
using utilities::AtomicWrite;
using utilities::LockFailure;

// Whether `path` lies inside `folder`, at any depth.
bool boBelow(const fs::path& path, const fs::path& folder) {
    // Compares whole path parts, not characters: "/a/b" relative to "/a" is "b" and lies inside,
    // "/ab" gives "../ab" and does not, and "/a" itself gives "." and does not count either.
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

}  // namespace

// One file or folder, apart from its name: a rename moves the pointer to another path and keeps
// the id, the bytes and the write time.
struct MemoryFileSystem::Inode {
    std::uint64_t iId = 0;
    bool boFolder = false;
    std::string sContent;
    // The content as the disk holds it.
    std::string sSynced;
    // Both times count 100-nanosecond ticks from 1601, as the conversion in versionOf shows.
    std::int64_t iWriteTime = 0;
    std::int64_t iChangeTime = 0;
};

// Holds the lock by inode id, not by path. The file system must outlive it, because the destructor
// calls back into it.
class MemoryFileSystem::Lock : public utilities::FileLockHandle {
public:
    Lock(MemoryFileSystem& fileSystem, std::uint64_t iInode, std::uint64_t iBoot)
        : m_fileSystem(fileSystem), m_iInode(iInode), m_iBoot(iBoot) {}
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock() override { m_fileSystem.vUnlock(m_iInode, m_iBoot); }

private:
    MemoryFileSystem& m_fileSystem;
    std::uint64_t m_iInode;
    // The boot in which the lock was taken; vUnlock ignores a lock from an earlier one.
    std::uint64_t m_iBoot;
};

// Hands the written bytes to the temporary file in chunks of a fixed buffer, each chunk one
// step; the first failure sticks.
class MemoryFileSystem::Content : public utilities::DrainBuffer<4096> {
public:
    Content(MemoryFileSystem& fileSystem, std::shared_ptr<Inode> pInode)
        : m_fileSystem(fileSystem), m_pInode(std::move(pInode)) {}

protected:
    // Returns false once the power is cut, which the Write later sees through boFailed or the
    // stream's state.
    bool boDrain(const char* pData, std::size_t iSize) override {
        return m_fileSystem.boAppend(*m_pInode, pData, iSize);
    }

private:
    MemoryFileSystem& m_fileSystem;
    std::shared_ptr<Inode> m_pInode;
};

// A write to a temporary file that takes the target's name on publishing. It keeps its own pointer
// to the inode, so publish and boPrepared can tell whether the temporary path still names this
// very file.
class MemoryFileSystem::Write : public AtomicWrite {
public:
    Write(MemoryFileSystem& fileSystem, fs::path target, fs::path temporary,
          std::shared_ptr<Inode> pInode)
        : m_fileSystem(fileSystem),
          m_target(std::move(target)),
          m_temporary(std::move(temporary)),
          m_pInode(std::move(pInode)),
          m_content(fileSystem, m_pInode),
          m_stream(&m_content) {}
    Write(const Write&) = delete;
    Write& operator=(const Write&) = delete;
    ~Write() override {
        // A published temporary has already been renamed, and a kept one is left for its path to
        // be used later. What remains is an abandoned or failed write, including one that found
        // its target existing.
        if (!m_boPublished && !m_boKept) {
            m_fileSystem.vTemporaryDrop(m_temporary);
        }
    }

    std::ostream& stream() override { return m_stream; }

    bool boReplace() override { return published(true) == Published::iDone; }

    Published createIfAbsent() override { return published(false); }

    std::optional<fs::path> durablePrepare() override {
        if (m_boUsed) {
            return m_boPrepared ? std::optional(m_temporary) : std::nullopt;
        }
        // The buffered rest has to reach the inode before boPrepared copies sContent to sSynced,
        // or the synced content would lack its tail.
        m_stream.flush();
        if (m_stream.fail() || m_content.boFailed() ||
            !m_fileSystem.boPrepared(m_temporary, m_pInode)) {
            // A failed preparation closes the write: a later publish call returns iFailed at once.
            m_boUsed = true;
            return std::nullopt;
        }
        // m_boUsed stays false here, so that a prepared write can still be published by boReplace
        // or createIfAbsent.
        m_boPrepared = true;
        return m_temporary;
    }

    void vKeep() override { m_boKept = true; }

private:
    // A prepared write is published by either call, as the platforms' writes are.
    Published published(bool boReplace) {
        if (m_boUsed) {
            return Published::iFailed;
        }
        // Set before the outcome is known: each write gets one attempt, and a second call fails
        // even when the first one ended in iExists.
        m_boUsed = true;
        m_stream.flush();
        if (m_stream.fail() || m_content.boFailed()) {
            return Published::iFailed;
        }
        const Published result = m_fileSystem.publish(m_temporary, m_target, m_pInode, boReplace);
        m_boPublished = result == Published::iDone;
        return result;
    }

    MemoryFileSystem& m_fileSystem;
    fs::path m_target;
    fs::path m_temporary;
    std::shared_ptr<Inode> m_pInode;
    // Must stay below m_pInode and above m_stream. Its initialiser reads the member m_pInode,
    // since the constructor's parameter has been moved from by then, and the stream is built on
    // this buffer.
    Content m_content;
    std::ostream m_stream;
    bool m_boUsed = false;
    bool m_boPrepared = false;
    bool m_boPublished = false;
    bool m_boKept = false;
};

MemoryFileSystem::MemoryFileSystem() {
    // Both maps start with the same root inode, so that top-level paths find an existing parent
    // folder.
    std::shared_ptr<Inode> pRoot = pInodeMake(true);
    m_entries.emplace("/", pRoot);
    m_durable.emplace("/", pRoot);
}

MemoryFileSystem::~MemoryFileSystem() = default;

fs::path MemoryFileSystem::normal(const fs::path& path) {
    // Anchors a relative path at the root and drops a trailing slash, so one file has one key:
    // "a/../b/" becomes "/b/" and then "/b". An empty path becomes "/", which is why many callers
    // test for empty first.
    fs::path result = (fs::path("/") / path).lexically_normal();
    if (result != "/" && !result.has_filename()) {
        result = result.parent_path();
    }
    return result;
}

std::shared_ptr<MemoryFileSystem::Inode> MemoryFileSystem::pFind(const fs::path& path) const {
    const auto it = m_entries.find(normal(path));
    return it == m_entries.end() ? nullptr : it->second;
}

bool MemoryFileSystem::boFolderHas(const fs::path& path) const {
    const std::shared_ptr<Inode> pInode = pFind(path);
    return pInode != nullptr && pInode->boFolder;
}

std::shared_ptr<MemoryFileSystem::Inode> MemoryFileSystem::pInodeMake(bool boFolder) {
    auto pInode = std::make_shared<Inode>();
    // Ids go on rising across power restores, so a new inode never shares an id with one that
    // survived.
    pInode->iId = m_iNextInode++;
    pInode->boFolder = boFolder;
    vTouch(*pInode, true);
    return pInode;
}

bool MemoryFileSystem::boStep() {
    // An unset m_iStepsLeft means no cut is planned, and comparing it with 0 is then false. After
    // vPowerCutAfter(2) two steps succeed, taking it to 1 and 0, and the third is refused and not
    // counted.
    if (m_iStepsLeft == 0) {
        return false;
    }
    ++m_iSteps;
    if (m_iStepsLeft) {
        --*m_iStepsLeft;
    }
    return true;
}

void MemoryFileSystem::vTouch(Inode& inode, bool boContent) {
    // With ticking off, successive changes get the same time, and a version then differs only by
    // inode, size or kind.
    if (m_boTicking) {
        m_iNow += kiTick;
    }
    if (boContent) {
        inode.iWriteTime = m_iNow;
    }
    inode.iChangeTime = m_iNow;
}

void MemoryFileSystem::vEntrySet(const fs::path& path, std::shared_ptr<Inode> pInode) {
    m_entries[path] = std::move(pInode);
}

void MemoryFileSystem::vFolderSync(const fs::path& folder) {
    // Replaces what the disk knows of this folder's direct entries, so removals and renames become
    // durable along with new names. Entries deeper down keep their old durable state. Only names
    // are synced: another file here whose content was never synced comes back empty after a cut.
    std::erase_if(m_durable,
                  [&](const auto& entry) { return entry.first.parent_path() == folder; });
    for (const auto& [path, pInode] : m_entries) {
        if (path != "/" && path.parent_path() == folder) {
            m_durable[path] = pInode;
        }
    }
}

utilities::FileVersion MemoryFileSystem::versionOf(const Inode& inode) {
    constexpr std::int64_t kiTicksFrom1601To1970 = 116'444'736'000'000'000;
    utilities::FileVersion version;
    version.iLastWriteTime = inode.iWriteTime;
    version.iDevice = 1;
    version.iInode = inode.iId;
    version.iSize = static_cast<std::int64_t>(inode.sContent.size());
    // Moves the start from 1601 to 1970 and turns ticks of 100 ns into nanoseconds: a change time
    // 5 ticks after the start of 1970 gives 500. iLastWriteTime above stays in ticks from 1601.
    version.iChangeTime = (inode.iChangeTime - kiTicksFrom1601To1970) * 100;
    version.boRegular = !inode.boFolder;
    return version;
}

std::optional<utilities::FileVersion> MemoryFileSystem::versionGet(const fs::path& path) const {
    std::lock_guard lock(m_mutex);
    // After the cut every path looks missing. Queries fail in that state but use up no step
    // themselves.
    const std::shared_ptr<Inode> pInode = m_iStepsLeft == 0 || path.empty() ? nullptr : pFind(path);
    if (pInode == nullptr) {
        return std::nullopt;
    }
    return versionOf(*pInode);
}

// Every folder here is on this machine.
bool MemoryFileSystem::boOnNetwork(const fs::path&) const {
    return false;
}

std::optional<utilities::FileVersion> MemoryFileSystem::versionFreshGet(
    const fs::path& path) const {
    return versionGet(path);
}

bool MemoryFileSystem::boIsDirectory(const fs::path& path) const {
    std::lock_guard lock(m_mutex);
    return m_iStepsLeft != 0 && !path.empty() && boFolderHas(path);
}

MemoryFileSystem::Read MemoryFileSystem::read(const fs::path& path, std::uint64_t iSizeMax,
                                              std::string& content,
                                              utilities::FileVersion& version) const {
    // Cleared before any check, so a failed read leaves no old bytes with the caller; `version` is
    // set only on iDone.
    content.clear();
    std::lock_guard lock(m_mutex);
    if (m_iStepsLeft == 0) {
        return Read::iFailed;
    }
    const std::shared_ptr<Inode> pInode = path.empty() ? nullptr : pFind(path);
    if (pInode == nullptr) {
        return Read::iMissing;
    }
    if (pInode->boFolder) {
        return Read::iNotRegular;
    }
    // A file of exactly iSizeMax bytes is still read; one byte more is too large.
    if (pInode->sContent.size() > iSizeMax) {
        return Read::iTooLarge;
    }
    // Taken under the same lock as the version, so the two belong to the same state of the file.
    content = pInode->sContent;
    version = versionOf(*pInode);
    return Read::iDone;
}

std::vector<std::string> MemoryFileSystem::folderList(const fs::path& path) const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> names;
    // An empty path lists the root here. Temporary files of open writes are listed too.
    const fs::path folder = normal(path);
    if (m_iStepsLeft == 0 || !boFolderHas(folder)) {
        return names;
    }
    for (const auto& [entry, pInode] : m_entries) {
        if (entry != "/" && entry.parent_path() == folder) {
            names.push_back(entry.filename().string());
        }
    }
    return names;
}

bool MemoryFileSystem::boRemove(const fs::path& path) {
    std::lock_guard lock(m_mutex);
    const std::shared_ptr<Inode> pInode = path.empty() ? nullptr : pFind(path);
    if (pInode == nullptr || pInode->boFolder || !boStep()) {
        return false;
    }
    // Only the live entry goes. Until a later sync of the folder, a durable file returns after a
    // power cut.
    m_entries.erase(normal(path));
    return true;
}

bool MemoryFileSystem::boFoldersCreate(const fs::path& path) {
    std::lock_guard lock(m_mutex);
    if (path.empty() || m_iStepsLeft == 0) {
        return false;
    }
    fs::path folder = "/";
    // Each missing folder is one step: with "/a" present, "/a/b/c" takes two, and a cut after the
    // first leaves "/a/b" behind and returns false. No folder is synced here, so a new one is lost
    // in a cut until its parent folder is synced.
    for (const fs::path& part : normal(path).relative_path()) {
        folder /= part;
        if (const std::shared_ptr<Inode> pInode = pFind(folder)) {
            if (!pInode->boFolder) {
                return false;
            }
        } else if (!boStep()) {
            return false;
        } else {
            vEntrySet(folder, pInodeMake(true));
        }
    }
    return true;
}

std::unique_ptr<AtomicWrite> MemoryFileSystem::writeBegin(const fs::path& target) {
    std::lock_guard lock(m_mutex);
    const fs::path path = normal(target);
    if (target.empty() || path == "/" || !boFolderHas(path.parent_path()) || !boStep()) {
        return nullptr;
    }
    // Placed beside the target, so that the rename stays within one folder and one folder sync
    // covers both names. The counter, advanced under the lock, keeps the names of parallel writes
    // apart.
    fs::path temporary =
        path.parent_path() / (".mem-" + std::to_string(m_iNextTemporary++) + ".tmp");
    std::shared_ptr<Inode> pInode = pInodeMake(false);
    vEntrySet(temporary, pInode);
    return std::make_unique<Write>(*this, path, std::move(temporary), std::move(pInode));
}

bool MemoryFileSystem::boAppend(Inode& inode, const char* pData, std::size_t iSize) {
    std::lock_guard lock(m_mutex);
    if (!boStep()) {
        return false;
    }
    inode.sContent.append(pData, iSize);
    vTouch(inode, true);
    return true;
}

AtomicWrite::Published MemoryFileSystem::publish(const fs::path& temporary, const fs::path& target,
                                                 const std::shared_ptr<Inode>& pInode,
                                                 bool boReplace) {
    std::lock_guard lock(m_mutex);
    // Fails when the temporary was removed, moved or lost in a restore since writeBegin, because
    // the path no longer leads to this inode.
    if (pFind(temporary) != pInode || !boStep()) {
        return AtomicWrite::Published::iFailed;
    }
    // The content is synced before the rename, so the new name can never become durable with
    // unsynced bytes. For a flushed replacement of "/d/f", a cut after 1 step fails and leaves the
    // old file, after 2 returns iDone but restores the old file, and after 3 keeps the new one.
    pInode->sSynced = pInode->sContent;
    const std::shared_ptr<Inode> pExisting = pFind(target);
    if (!boReplace && pExisting != nullptr) {
        return AtomicWrite::Published::iExists;
    }
    if ((pExisting != nullptr && pExisting->boFolder) || !boFolderHas(target.parent_path()) ||
        !boStep()) {
        return AtomicWrite::Published::iFailed;
    }
    m_entries.erase(temporary);
    vEntrySet(target, pInode);
    // A rename changes the change time alone; the write time stays that of the last append.
    vTouch(*pInode, false);
    // The folder sync makes the publication durable; a cut before it loses the publication.
    if (boStep()) {
        vFolderSync(target.parent_path());
    }
    return AtomicWrite::Published::iDone;
}

bool MemoryFileSystem::boPrepared(const fs::path& temporary, const std::shared_ptr<Inode>& pInode) {
    std::lock_guard lock(m_mutex);
    if (pFind(temporary) != pInode || !boStep()) {
        return false;
    }
    // Content first, then the folder entry, each its own step. Once both are done the temporary
    // survives a cut under its own name, and a cut between them reports failure.
    pInode->sSynced = pInode->sContent;
    if (!boStep()) {
        return false;
    }
    vFolderSync(temporary.parent_path());
    return true;
}

bool MemoryFileSystem::boReplaceWith(const fs::path& source, const fs::path& target) {
    std::lock_guard lock(m_mutex);
    const std::shared_ptr<Inode> pInode = pFind(source);
    const std::shared_ptr<Inode> pExisting = pFind(target);
    // Both paths must share a parent folder, and neither may be a folder. The source's content is
    // not synced here, so after a cut the file holds what an earlier sync, such as durablePrepare,
    // stored.
    if (pInode == nullptr || pInode->boFolder || (pExisting != nullptr && pExisting->boFolder) ||
        normal(source).parent_path() != normal(target).parent_path() || !boStep()) {
        return false;
    }
    m_entries.erase(normal(source));
    vEntrySet(target, pInode);
    vTouch(*pInode, false);
    if (boStep()) {
        vFolderSync(target.parent_path());
    }
    return true;
}

void MemoryFileSystem::vTemporaryDrop(const fs::path& temporary) {
    std::lock_guard lock(m_mutex);
    // Cleaning up is a step as well: after the cut the temporary stays, as a stopped process would
    // leave it.
    if (m_entries.contains(temporary) && boStep()) {
        m_entries.erase(temporary);
    }
}

std::unique_ptr<utilities::FileLockHandle> MemoryFileSystem::lockTry(const fs::path& lockPath,
                                                                     LockFailure& failure) {
    std::lock_guard lock(m_mutex);
    const fs::path path = normal(lockPath);
    std::shared_ptr<Inode> pInode = lockPath.empty() ? nullptr : pFind(path);
    if (m_iStepsLeft == 0 || lockPath.empty()) {
        failure = LockFailure::iUnopenable;
        return nullptr;
    }
    if (pInode != nullptr && pInode->boFolder) {
        failure = LockFailure::iNotRegular;
        return nullptr;
    }
    if (pInode == nullptr) {
        // Only creating the lock file costs a step; locking an existing one does not. Releasing
        // the lock leaves the file in place.
        if (!boFolderHas(path.parent_path()) || !boStep()) {
            failure = LockFailure::iUnopenable;
            return nullptr;
        }
        pInode = pInodeMake(false);
        vEntrySet(path, pInode);
    }
    // The set holds the ids of locked inodes, so a failed insert means that another handle holds
    // this file. A lock file that is removed and made again has a new id and can be locked anew.
    if (!m_locked.insert(pInode->iId).second) {
        failure = LockFailure::iHeld;
        return nullptr;
    }
    failure = LockFailure::iNone;
    return std::make_unique<Lock>(*this, pInode->iId, m_iBoot);
}

void MemoryFileSystem::vUnlock(std::uint64_t iInode, std::uint64_t iBoot) {
    std::lock_guard lock(m_mutex);
    // vPowerRestore has already dropped the locks of earlier boots. Without this test, a handle
    // left from before the cut would release a lock taken on the same inode afterwards.
    if (iBoot == m_iBoot) {
        m_locked.erase(iInode);
    }
}

void MemoryFileSystem::vClockSet(std::int64_t iTime) {
    std::lock_guard lock(m_mutex);
    m_iNow = iTime;
}

void MemoryFileSystem::vClockTickingSet(bool boTicking) {
    std::lock_guard lock(m_mutex);
    m_boTicking = boTicking;
}

void MemoryFileSystem::vFoldersMake(const fs::path& path) {
    std::lock_guard lock(m_mutex);
    fs::path folder = "/";
    for (const fs::path& part : normal(path).relative_path()) {
        folder /= part;
        // Sets up test folders as durable at once, without a step and even after a cut. A folder
        // that already exists live is left as it is and does not become durable here.
        if (!m_entries.contains(folder)) {
            std::shared_ptr<Inode> pInode = pInodeMake(true);
            m_entries[folder] = pInode;
            m_durable[folder] = pInode;
        }
    }
}

void MemoryFileSystem::vFileWrite(const fs::path& path, const std::string& sContent) {
    const fs::path file = normal(path);
    vFoldersMake(file.parent_path());
    std::lock_guard lock(m_mutex);
    // A new inode even when the file exists, so its id changes as with a replacement by rename. No
    // step is counted, and content and entry are durable from the start.
    std::shared_ptr<Inode> pInode = pInodeMake(false);
    pInode->sContent = sContent;
    pInode->sSynced = sContent;
    m_entries[file] = pInode;
    m_durable[file] = pInode;
}

void MemoryFileSystem::vMove(const fs::path& from, const fs::path& to) {
    std::lock_guard lock(m_mutex);
    const fs::path source = normal(from);
    const fs::path target = normal(to);
    // Moves the live and the durable tree alike, without a step, so a cut does not undo the move.
    // Inodes stay the same, and with them ids, times and locks.
    for (Entries* pEntries : {&m_entries, &m_durable}) {
        // Collected apart, because inserting into the map while erase_if walks it could visit the
        // new entries as well.
        Entries moved;
        std::erase_if(*pEntries, [&](const auto& entry) {
            if (entry.first != source && !boBelow(entry.first, source)) {
                return false;
            }
            // For the source itself the relative path is ".", so moving "/a" to "/b" gives "/b/";
            // normal() below strips that slash.
            moved[(target / entry.first.lexically_relative(source)).lexically_normal()] =
                entry.second;
            return true;
        });
        for (auto& [path, pInode] : moved) {
            (*pEntries)[normal(path)] = std::move(pInode);
        }
    }
}

std::optional<std::string> MemoryFileSystem::sContentGet(const fs::path& path) const {
    std::lock_guard lock(m_mutex);
    const std::shared_ptr<Inode> pInode = pFind(path);
    if (pInode == nullptr || pInode->boFolder) {
        return std::nullopt;
    }
    return pInode->sContent;
}

std::vector<fs::path> MemoryFileSystem::pathsBelow(const fs::path& folder) const {
    std::lock_guard lock(m_mutex);
    std::vector<fs::path> paths;
    for (const auto& [path, pInode] : m_entries) {
        if (boBelow(path, normal(folder))) {
            paths.push_back(path);
        }
    }
    return paths;
}

int MemoryFileSystem::iStepsGet() const {
    std::lock_guard lock(m_mutex);
    // Counts successful steps over the object's whole life; vPowerRestore does not reset it, so
    // the cost of one operation is the difference of two readings.
    return m_iSteps;
}

void MemoryFileSystem::vPowerCutAfter(int iSteps) {
    std::lock_guard lock(m_mutex);
    // Counts from now, not from the start; 0 cuts the power at once.
    m_iStepsLeft = iSteps;
}

bool MemoryFileSystem::boPowerCut() const {
    std::lock_guard lock(m_mutex);
    // True as soon as the last allowed step is done, even if nothing has been refused yet.
    return m_iStepsLeft == 0;
}

void MemoryFileSystem::vPowerRestore() {
    {
        std::lock_guard lock(m_mutex);
        // An entry whose folder did not survive goes with it; the map holds folders before
        // what they contain.
        m_entries.clear();
        for (const auto& [path, pInode] : m_durable) {
            if (path == "/" || m_entries.contains(path.parent_path())) {
                // The inode is shared, so a Write that is still open sees its content fall back to
                // the synced bytes too.
                pInode->sContent = pInode->sSynced;
                m_entries[path] = pInode;
            }
        }
        // Drops the durable entries whose folder was lost, which would otherwise reappear if a
        // folder of that name were made and a later restore followed.
        m_durable = m_entries;
        m_locked.clear();
        ++m_iBoot;
        // Ends the cut and any countdown, so the steps that follow are unlimited again.
        m_iStepsLeft.reset();
    }
}

}  // namespace qel::test
