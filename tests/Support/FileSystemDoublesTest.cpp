/*
 * Tests the in-memory file system and the fault-injecting one on reads, versions, publication,
 * locks, power loss and planned faults. Each test builds its own `MemoryFileSystem`, so no state
 * passes between them. The last test puts a `FaultyFileSystem` on top and also uses the memory one
 * directly, which bypasses the counters and plans. `boSave` is the shared path of a save: begin,
 * write, publish.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/Support/FaultyFileSystem.h"
#include "tests/Support/MemoryFileSystem.h"

// The tests' own file systems keep the promises of the interface that the library relies on,
// and simulate what they claim: locks, clocks, faults and power losses.
namespace qel::test {
namespace {

namespace fs = std::filesystem;
using utilities::AtomicWrite;
using utilities::FileSystem;
using utilities::LockFailure;
using Call = FaultyFileSystem::Call;

const fs::path folder = "/data";
const fs::path document = "/data/doc.xml";

// Writes `sContent` as a new version of `path` and publishes it.
bool boSave(FileSystem& fileSystem, const fs::path& path, const std::string& sContent) {
    std::unique_ptr<AtomicWrite> pWrite = fileSystem.writeBegin(path);
    // Stops at the first failure, so content whose stream failed is not published; the unpublished
    // write then goes with `pWrite`.
    return pWrite != nullptr && pWrite->stream() << sContent && pWrite->boReplace();
}

TEST(MemoryFileSystem, ReadsRefuseWhatIsNoRegularFileOrTooLarge) {
    MemoryFileSystem memory;
    memory.vFileWrite(document, "12345");
    const struct {
        fs::path path;
        std::uint64_t iSizeMax;
        FileSystem::Read expected;
    } aCases[] = {
        {document, 5, FileSystem::Read::iDone},
        {document, 4, FileSystem::Read::iTooLarge},
        {folder, 100, FileSystem::Read::iNotRegular},
        {"/data/missing.xml", 100, FileSystem::Read::iMissing},
        {"/data/doc.xml/below", 100, FileSystem::Read::iMissing},
    };
    for (const auto& test : aCases) {
        // Filled beforehand to show that a refused read empties the content instead of leaving it
        // as it was.
        std::string sContent = "stale";
        utilities::FileVersion version;
        EXPECT_EQ(memory.read(test.path, test.iSizeMax, sContent, version), test.expected)
            << test.path;
        EXPECT_EQ(sContent, test.expected == FileSystem::Read::iDone ? "12345" : "") << test.path;
    }
    EXPECT_EQ(memory.folderList(folder), std::vector<std::string>{"doc.xml"});
    EXPECT_FALSE(memory.boRemove(folder));
    EXPECT_TRUE(memory.boRemove(document));
    EXPECT_FALSE(memory.versionGet(document).has_value());
}

TEST(MemoryFileSystem, EverySaveIsANewVersionAlsoWithinOneTick) {
    MemoryFileSystem memory;
    memory.vFoldersMake(folder);
    ASSERT_TRUE(boSave(memory, document, "one"));
    const utilities::FileVersion first = *memory.versionGet(document);

    // With the clock stopped, the next two saves get the same times, and "two" and "six" have the
    // same size, so only the inode can tell these versions apart.
    memory.vClockTickingSet(false);
    ASSERT_TRUE(boSave(memory, document, "two"));
    const utilities::FileVersion second = *memory.versionGet(document);
    ASSERT_TRUE(boSave(memory, document, "six"));
    const utilities::FileVersion third = *memory.versionGet(document);
    EXPECT_GT(second.iLastWriteTime, first.iLastWriteTime);
    EXPECT_EQ(third.iLastWriteTime, second.iLastWriteTime);
    EXPECT_EQ(third.iChangeTime, second.iChangeTime);
    EXPECT_EQ(third.iSize, second.iSize);
    EXPECT_NE(third.iInode, second.iInode);

    // A save takes the time the clock was set to, not one after the last save, so a newer version
    // need not have a later time.
    memory.vClockSet(MemoryFileSystem::kiTimeStart);
    ASSERT_TRUE(boSave(memory, document, "old"));
    EXPECT_EQ(memory.versionGet(document)->iLastWriteTime, MemoryFileSystem::kiTimeStart);
    // Four saves leave one entry, so no temporary file stays behind.
    EXPECT_EQ(memory.folderList(folder), std::vector<std::string>{"doc.xml"});
}

TEST(MemoryFileSystem, CreationNeverReplacesAndUnpublishedWritesLeaveNothing) {
    MemoryFileSystem memory;
    memory.vFoldersMake(folder);
    std::unique_ptr<AtomicWrite> pFirst = memory.writeBegin(document);
    std::unique_ptr<AtomicWrite> pSecond = memory.writeBegin(document);
    ASSERT_NE(pFirst, nullptr);
    ASSERT_NE(pSecond, nullptr);
    // Each begun write has an entry of its own in the folder although the target does not exist
    // yet.
    EXPECT_EQ(memory.folderList(folder).size(), 2u);
    pFirst->stream() << "first";
    pSecond->stream() << "second";
    EXPECT_EQ(pFirst->createIfAbsent(), AtomicWrite::Published::iDone);
    // Losing to an existing file must be told apart from a failure.
    EXPECT_EQ(pSecond->createIfAbsent(), AtomicWrite::Published::iExists);
    // The target exists now, yet the answer is `iFailed` and not `iExists`, because this write is
    // already spent.
    EXPECT_EQ(pFirst->createIfAbsent(), AtomicWrite::Published::iFailed) << "published twice";
    // Must go before the folder is listed, since its temporary entry stays as long as the
    // unpublished write does.
    pSecond.reset();
    EXPECT_EQ(memory.sContentGet(document), "first");
    EXPECT_EQ(memory.folderList(folder), std::vector<std::string>{"doc.xml"});
    { std::unique_ptr<AtomicWrite> pUnpublished = memory.writeBegin(document); }
    EXPECT_EQ(memory.folderList(folder), std::vector<std::string>{"doc.xml"});
    // Beginning a write does not create the missing folder.
    EXPECT_EQ(memory.writeBegin("/missing/doc.xml"), nullptr);
}

TEST(MemoryFileSystem, LocksExcludeEachOtherAcrossHandlesAndThreads) {
    MemoryFileSystem memory;
    memory.vFoldersMake(folder);
    memory.vFoldersMake("/data/folder.lock");
    const fs::path lockPath = "/data/doc.xml.lock";
    const struct {
        fs::path path;
        LockFailure expected;
    } aRefused[] = {
        {"/data/folder.lock", LockFailure::iNotRegular},
        {"/missing/doc.xml.lock", LockFailure::iUnopenable},
    };
    for (const auto& test : aRefused) {
        // Starts as `iNone`, so that the expected reason can only come from the call.
        LockFailure failure = LockFailure::iNone;
        EXPECT_EQ(memory.lockTry(test.path, failure), nullptr);
        EXPECT_EQ(failure, test.expected) << test.path;
    }
    LockFailure failure = LockFailure::iNone;
    std::unique_ptr<utilities::FileLockHandle> pExclusive = memory.lockTry(lockPath, failure);
    ASSERT_NE(pExclusive, nullptr);
    // The same thread is refused too: the lock belongs to the handle, not to the thread that took
    // it.
    EXPECT_EQ(memory.lockTry(lockPath, failure), nullptr);
    EXPECT_EQ(failure, LockFailure::iHeld);
    // The thread writes the shared `failure`, which is fine only because the main thread does
    // nothing but join meanwhile.
    std::thread other([&] {
        EXPECT_EQ(memory.lockTry(lockPath, failure), nullptr) << "another thread got it too";
    });
    other.join();
    pExclusive.reset();
    // Destroying the handle released the lock. The new handle is a temporary, so this lock ends
    // with the statement.
    EXPECT_NE(memory.lockTry(lockPath, failure), nullptr);
}

// Content and folder entries survive a power loss only once synced; the file system syncs a
// new version before it publishes it and its folder after.
TEST(MemoryFileSystem, APowerLossKeepsWhatWasSyncedAlone) {
    MemoryFileSystem memory;
    memory.vFileWrite(document, "old");
    std::unique_ptr<AtomicWrite> pWrite = memory.writeBegin(document);
    ASSERT_NE(pWrite, nullptr);
    pWrite->stream() << std::string(10000, 'n');
    LockFailure failure = LockFailure::iNone;
    std::unique_ptr<utilities::FileLockHandle> pLock =
        memory.lockTry("/data/doc.xml.lock", failure);
    ASSERT_NE(pLock, nullptr);
    const int iBefore = memory.iStepsGet();
    // One more step is allowed. The flush takes it, as the step count shows, so the power is
    // already out when `boReplace` is tried.
    memory.vPowerCutAfter(1);
    pWrite->stream().flush();
    EXPECT_EQ(memory.iStepsGet(), iBefore + 1);
    EXPECT_TRUE(memory.boPowerCut());
    EXPECT_FALSE(pWrite->boReplace());
    EXPECT_FALSE(memory.versionGet(document).has_value()) << "a call works without power";
    memory.vPowerRestore();
    // The target keeps its old content because the new version was never published. The temporary
    // file and the lock file are gone from the folder, which was not synced after they were made.
    EXPECT_EQ(memory.sContentGet(document), "old");
    EXPECT_EQ(memory.folderList(folder), std::vector<std::string>{"doc.xml"})
        << "entries whose folder was never synced survived";

    // Published, the new version survives, and so does every entry made before it.
    pLock = memory.lockTry("/data/doc.xml.lock", failure);
    // The old handle is still alive while `lockTry` runs, since the assignment drops it only
    // afterwards. Getting the lock therefore shows that the power loss ended the old one.
    ASSERT_NE(pLock, nullptr) << "a lock outlived the power loss";
    EXPECT_TRUE(boSave(memory, document, "new"));
    // Zero steps cut the power at once, so only what the save itself synced can remain. Syncing
    // the folder after the publication also kept the entry of the lock file.
    memory.vPowerCutAfter(0);
    memory.vPowerRestore();
    EXPECT_EQ(memory.sContentGet(document), "new");
    EXPECT_EQ(memory.folderList(folder), (std::vector<std::string>{"doc.xml", "doc.xml.lock"}));
}

TEST(FaultyFileSystem, FailsTheChosenCallsAndActsBeforeOthers) {
    MemoryFileSystem memory;
    memory.vFileWrite(document, "old");
    FaultyFileSystem faulty(memory);
    faulty.vFail(Call::iRead, 2);
    // The action writes to the memory file system directly, so it moves none of the counters under
    // test.
    faulty.vBefore(Call::iVersionGet, 1, [&] { memory.vFileWrite(document, "changed"); });
    std::string sContent;
    utilities::FileVersion version;
    EXPECT_EQ(faulty.read(document, 100, sContent, version), FileSystem::Read::iDone);
    EXPECT_EQ(sContent, "old");
    // "changed" has 7 bytes and "old" has 3, so the size tells whether the action ran before the
    // inner call.
    EXPECT_EQ(faulty.versionGet(document)->iSize, 7) << "the action did not come first";
    EXPECT_EQ(faulty.read(document, 100, sContent, version), FileSystem::Read::iFailed);
    // The planned failure was for the second read alone; the third passes, and the count of 3
    // includes the failed one.
    EXPECT_EQ(faulty.read(document, 100, sContent, version), FileSystem::Read::iDone);
    EXPECT_EQ(faulty.iCallsGet(Call::iRead), 3);

    faulty.vFail(Call::iPublish, 1);
    EXPECT_FALSE(boSave(faulty, document, "lost"));
    faulty.vSpaceSet(4);
    // Of the 7 bytes, 4 fit and the stream fails at the fifth. The write's end gives those 4 back,
    // which is exactly what "fits" needs next.
    EXPECT_FALSE(boSave(faulty, document, "toolong"));
    EXPECT_TRUE(boSave(faulty, document, "fits")) << "the failed write took space it never used";
    faulty.vFail(Call::iWriteBegin, 1);
    // Without this the next save would fail twice over: its beginning is planned to fail, and
    // "fits" has used up the space.
    faulty.vClear();
    EXPECT_TRUE(boSave(faulty, document, "after the faults"));
    EXPECT_EQ(memory.sContentGet(document), "after the faults");
    // Neither the failed publication nor the write cut short left a temporary file.
    EXPECT_EQ(memory.folderList(folder), std::vector<std::string>{"doc.xml"});
}

}  // namespace
}  // namespace qel::test
