#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "Interfaces/FileLock.h"
#include "Libraries/Definition/DefinitionDocument.h"
#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "Suite/FileSystem/PosixFileSystem.h"
#include "tests/Support/AssertCapture.h"
#include "tests/Support/LevelFolders.h"
#include "tests/Support/MemoryLevels.h"
#include "tests/Support/Trees.h"

// Writes that fail (no temporary file can be made, a full disk, a publication that fails, a
// folder that vanishes just before the write) while a definition is created, while locking
// creates a missing level document, and while a released write access writes back. The
// process goes on: the document that stood before is whole, no temporary file is left, and
// once the fault is gone the same operation saves everything that was asked for.
namespace qel::definition {
namespace {

namespace fs = std::filesystem;
using cache::iProject;
using cache::iSys;
using cache::iUser;
using Call = test::FaultyFileSystem::Call;

// While set below the largest size, allocations of at least this many bytes fail, as when
// memory runs out.
std::atomic<std::size_t> g_iAllocationFailsFrom{std::numeric_limits<std::size_t>::max()};

// The space a full disk has left; every document written here is larger.
constexpr std::uint64_t kiSpaceLeft = 1024;
const std::string ksFailed = "Could not write the definition document";

enum class Fault { iNoTemporary, iFullDisk, iPublicationFails, iFolderVanishes };
enum class Operation { iCreate, iLockCreatesDocument, iWriteBack };

// A document far larger than the space left, and a sys root item that is larger too, so that
// the user document made from it on locking is.
Node largeTree() {
    Node tree(test::item("def"));
    for (int i = 0; i < 100; ++i) {
        tree.nodeAdd(Item("big" + std::to_string(i), "big", std::string(1000, 'x')));
    }
    return tree;
}
const Node sysTree = Node(Item("def", "sys", std::string(2 * kiSpaceLeft, 's')));
const Node userTree = test::node("def", {"a", "b"});

// The user tree with the large tree's items set below its root, as a write back saves it.
Node userTreeEdited() {
    Node tree = userTree;
    const Node large = largeTree();
    for (const auto& [sId, child] : large.childrenGet()) {
        tree.nodeAdd(child.itemGet());
    }
    return tree;
}

fs::path movedFolder() {
    return test::MemoryLevels::folder(iUser).string() + ".gone";
}

struct Case {
    Fault fault;
    Operation operation;
};

void PrintTo(const Case& param, std::ostream* pStream) {
    *pStream << "fault " << static_cast<int>(param.fault) << ", operation "
             << static_cast<int>(param.operation);
}

class FailingWriteTest : public testing::TestWithParam<Case> {
protected:
    FailingWriteTest() {
        m_levels.vWrite(iSys, sysTree);
        if (GetParam().operation != Operation::iLockCreatesDocument) {
            m_levels.vWrite(iUser, userTree);
        }
    }

    // Makes the next write of a document fail.
    void vFaultArm() {
        test::FaultyFileSystem& faulty = m_levels.fileSystem();
        switch (GetParam().fault) {
            case Fault::iNoTemporary:
                faulty.vFail(Call::iWriteBegin, 1);
                break;
            case Fault::iFullDisk:
                faulty.vSpaceSet(kiSpaceLeft);
                break;
            case Fault::iPublicationFails:
                faulty.vFail(Call::iPublish, 1);
                break;
            case Fault::iFolderVanishes:
                faulty.vBefore(Call::iWriteBegin, 1, [this] {
                    m_levels.memory().vMove(test::MemoryLevels::folder(iUser), movedFolder());
                });
                break;
        }
    }

    // Ends the fault; a vanished folder comes back.
    void vFaultLift() {
        m_levels.fileSystem().vClear();
        if (GetParam().fault == Fault::iFolderVanishes) {
            m_levels.memory().vMove(movedFolder(), test::MemoryLevels::folder(iUser));
        }
    }

    // Runs the operation; when `boFaulty`, its write fails.
    void vOperationRun(Admin& admin, bool boFaulty) {
        switch (GetParam().operation) {
            case Operation::iCreate:
                if (boFaulty) {
                    vFaultArm();
                }
                admin.vCreateDefinition(largeTree(), iUser);
                break;
            case Operation::iLockCreatesDocument: {
                WriteAccess access = admin.writeAccessGet("def");
                if (boFaulty) {
                    vFaultArm();
                }
                EXPECT_EQ(access.boLock(iUser), !boFaulty);
                break;
            }
            case Operation::iWriteBack: {
                WriteAccess access = admin.writeAccessGet("def");
                // The next writer locks at once after a failed write back, and makes the same
                // edits again: a write back that failed gave them up.
                ASSERT_TRUE(access.boLock(iUser));
                const Node large = largeTree();
                for (const auto& [sId, child] : large.childrenGet()) {
                    access.vItemSet("def", child.itemGet(), iUser);
                }
                if (boFaulty) {
                    vFaultArm();
                }
                break;
            }
        }
    }

    // The user document once the operation has saved what it was asked for.
    std::optional<Node> savedTree() const {
        switch (GetParam().operation) {
            case Operation::iCreate:
                return largeTree();
            case Operation::iLockCreatesDocument:
                return Node(sysTree.itemGet());
            case Operation::iWriteBack:
                break;
        }
        return userTreeEdited();
    }

    test::AssertCapture m_capture;
    test::MemoryLevels m_levels;
};

TEST_P(FailingWriteTest, DocumentStaysWholeAndTheNextTrySavesEverything) {
    Admin admin(m_levels.fileSystem());
    vOperationRun(admin, true);

    std::vector<std::string> expected;
    if (GetParam().operation == Operation::iCreate) {
        expected.emplace_back("Definition already exists.");
    }
    expected.push_back(ksFailed);
    EXPECT_EQ(m_capture.messages(), expected);
    EXPECT_TRUE(admin.boHasDefinition("def")) << "the definition is gone from memory";
    EXPECT_EQ(m_levels.temporariesGet(), std::vector<std::string>());
    const bool boVanished = GetParam().fault == Fault::iFolderVanishes;
    const fs::path userFolder = boVanished ? movedFolder() : test::MemoryLevels::folder(iUser);
    EXPECT_EQ(m_levels.memory().boIsDirectory(test::MemoryLevels::folder(iUser)), !boVanished);
    const std::optional<std::string> sUser = m_levels.memory().sContentGet(userFolder / "def.xml");
    if (GetParam().operation == Operation::iLockCreatesDocument) {
        EXPECT_EQ(sUser, std::nullopt);
    } else {
        EXPECT_EQ(m_levels.treeRead(iUser, "def"),
                  boVanished ? std::optional<Node>() : std::optional<Node>(userTree));
        ASSERT_TRUE(sUser.has_value());
    }
    EXPECT_EQ(m_levels.treeRead(iSys, "def"), sysTree);
    if (GetParam().operation == Operation::iWriteBack && !boVanished) {
        EXPECT_EQ(admin.pItemGet("def", largeTree().childrenGet().begin()->first), nullptr)
            << "the view returns to the document that was kept";
    }

    vFaultLift();
    vOperationRun(admin, false);
    EXPECT_EQ(m_levels.treeRead(iUser, "def"), savedTree());
    // Only a second creation is told again that the definition exists.
    const std::size_t iRetryReports = GetParam().operation == Operation::iCreate ? 1 : 0;
    EXPECT_EQ(m_capture.messages().size(), expected.size() + iRetryReports);
    EXPECT_EQ(m_levels.temporariesGet(), std::vector<std::string>());
}

std::string sCaseName(const testing::TestParamInfo<Case>& info) {
    static const char* const asFaults[] = {"NoTemporary", "FullDisk", "PublicationFails",
                                           "FolderVanishes"};
    static const char* const asOperations[] = {"Create", "LockCreatesDocument", "WriteBack"};
    return std::string(asFaults[static_cast<int>(info.param.fault)]) +
           asOperations[static_cast<int>(info.param.operation)];
}

std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (Fault fault : {Fault::iNoTemporary, Fault::iFullDisk, Fault::iPublicationFails,
                        Fault::iFolderVanishes}) {
        for (Operation operation :
             {Operation::iCreate, Operation::iLockCreatesDocument, Operation::iWriteBack}) {
            cases.push_back({fault, operation});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Faults, FailingWriteTest, testing::ValuesIn(allCases()), sCaseName);

// A write back of two levels whose second write fails publishes neither: both documents stay as
// they were, the edits of both are given up with the failed release, and nothing of them is
// written by the next writer either.
TEST(FailingWriteBack, ASecondLevelThatFailsPublishesNeither) {
    test::AssertCapture capture;
    test::MemoryLevels levels;
    levels.vWrite(iUser, test::node("def", {"a"}));
    levels.vWrite(iProject, test::node("def", {"p"}));
    Admin admin(levels.fileSystem());
    {
        WriteAccess access = admin.writeAccessGet("def");
        ASSERT_TRUE(access.boLock(iUser));
        ASSERT_TRUE(access.boLock(iProject));
        access.vItemSet("def", test::item("u1"), iUser);
        access.vItemSet("def", test::item("p1"), iProject);
        levels.fileSystem().vFail(Call::iWriteBegin, 2);
    }
    EXPECT_EQ(capture.messages(), std::vector<std::string>{ksFailed});
    EXPECT_EQ(levels.treeRead(iUser, "def"), test::node("def", {"a"}));
    EXPECT_EQ(levels.treeRead(iProject, "def"), test::node("def", {"p"}));
    EXPECT_EQ(admin.pItemGet("def", "u1"), nullptr);
    {
        WriteAccess access = admin.writeAccessGet("def");
        ASSERT_TRUE(access.boLock(iProject));
        ASSERT_TRUE(access.boLock(iUser));
    }
    EXPECT_EQ(levels.treeRead(iUser, "def"), test::node("def", {"a"}));
    EXPECT_EQ(levels.treeRead(iProject, "def"), test::node("def", {"p"}));
    EXPECT_EQ(capture.messages().size(), 1u);
}

// A lock whose commit meets a full disk keeps the old document and its lock, and publishes the
// next version whole once there is room again.
TEST(FailingWriteBack, ACommitOnAFullDiskLeavesTheOldDocument) {
    test::MemoryLevels levels;
    const fs::path document = test::MemoryLevels::document(iUser, "abc");
    const std::string sOld = "<old>the original document</old>\n";
    levels.memory().vFileWrite(document, sOld);
    utilities::LockFailure failure = utilities::LockFailure::iNone;
    std::unique_ptr<utilities::FileLock> pLock =
        utilities::FileLock::tryLock(levels.fileSystem(), document, false, failure);
    ASSERT_NE(pLock, nullptr);
    levels.fileSystem().vSpaceSet(kiSpaceLeft);
    *pLock << std::string(4 * kiSpaceLeft, 'x');
    EXPECT_FALSE(pLock->boCommit());
    EXPECT_EQ(levels.memory().sContentGet(document), sOld);
    EXPECT_EQ(levels.temporariesGet(), std::vector<std::string>());
    EXPECT_EQ(utilities::FileLock::tryLock(levels.fileSystem(), document, false, failure), nullptr);
    EXPECT_EQ(failure, utilities::LockFailure::iHeld);

    levels.fileSystem().vSpaceSet(std::nullopt);
    *pLock << "<next/>";
    EXPECT_TRUE(pLock->boCommit());
    EXPECT_EQ(levels.memory().sContentGet(document), "<next/>");
    pLock.reset();
    EXPECT_NE(utilities::FileLock::tryLock(levels.fileSystem(), document, false, failure), nullptr);
}

// A lock's commit whose content never reached the document: no temporary file could be made,
// the stream went bad before any byte reached it, or the content went out whole and its rename
// failed. The commit answers false and publishes nothing, the lock stays held, and the first
// commit once the fault is gone publishes the new content whole.
TEST(FailingCommit, PublishesNothingAndTheNextCommitPublishes) {
    enum class Fault { iNoTemporary, iStreamBadFirst, iRenameFails };
    for (const Fault fault : {Fault::iNoTemporary, Fault::iStreamBadFirst, Fault::iRenameFails}) {
        SCOPED_TRACE(static_cast<int>(fault));
        test::MemoryLevels levels;
        const fs::path document = test::MemoryLevels::document(iUser, "abc");
        const std::string sOld = "<old>the original document</old>\n";
        levels.memory().vFileWrite(document, sOld);
        utilities::LockFailure failure = utilities::LockFailure::iNone;
        std::unique_ptr<utilities::FileLock> pLock =
            utilities::FileLock::tryLock(levels.fileSystem(), document, false, failure);
        ASSERT_NE(pLock, nullptr);
        switch (fault) {
            case Fault::iNoTemporary:
                levels.fileSystem().vFail(Call::iWriteBegin, 1);
                break;
            case Fault::iStreamBadFirst:
                pLock->setstate(std::ios::badbit);
                break;
            case Fault::iRenameFails:
                levels.fileSystem().vFail(Call::iPublish, 1);
                break;
        }
        *pLock << "<new/>";
        EXPECT_FALSE(pLock->boCommit());
        EXPECT_EQ(levels.memory().sContentGet(document), sOld);
        EXPECT_EQ(levels.temporariesGet(), std::vector<std::string>());
        EXPECT_EQ(utilities::FileLock::tryLock(levels.fileSystem(), document, false, failure),
                  nullptr);
        EXPECT_EQ(failure, utilities::LockFailure::iHeld);

        levels.fileSystem().vClear();
        *pLock << "<next/>";
        EXPECT_TRUE(pLock->boCommit());
        EXPECT_EQ(levels.memory().sContentGet(document), "<next/>");
    }
}

// A release whose level content was written whole but whose rename over the document failed
// tells that level's save as failed; the document stays whole, the edit stays in memory while
// the access lives, and its next release saves it.
TEST(FailingWriteBack, ARenameThatFailsIsAFailedSaveOfThatLevel) {
    test::AssertCapture capture;
    test::MemoryLevels levels;
    levels.vWrite(iUser, test::node("def", {"a"}));
    Admin admin(levels.fileSystem());
    WriteAccess access = admin.writeAccessGet("def");
    ASSERT_TRUE(access.boLock(iUser));
    access.vItemSet("def", test::item("u1"), iUser);
    const int iWritesBefore = levels.fileSystem().iCallsGet(Call::iWriteBegin);
    levels.fileSystem().vFail(Call::iPublish, 1);
    EXPECT_EQ(access.release(), (SaveOutcomes{{iUser, SaveOutcome::iWriteFailed}}));
    levels.fileSystem().vClear();
    EXPECT_EQ(levels.fileSystem().iCallsGet(Call::iWriteBegin), iWritesBefore + 1)
        << "the content was not written";
    EXPECT_EQ(capture.messages(), std::vector<std::string>{ksFailed});
    EXPECT_EQ(levels.treeRead(iUser, "def"), test::node("def", {"a"}));
    EXPECT_EQ(levels.temporariesGet(), std::vector<std::string>());
    EXPECT_NE(admin.pItemGet("def", "u1"), nullptr) << "the edit is gone from memory";

    EXPECT_EQ(access.release(), (SaveOutcomes{{iUser, SaveOutcome::iSaved}}));
    EXPECT_EQ(levels.treeRead(iUser, "def"), test::node("def", {"a", "u1"}));
}

// A write-back whose content fails partway, after part of it went out: memory runs out while
// the tree is serialised, or the disk fills in the middle of the document. What was written is
// never published; the old document stays whole, the edits stay in memory while the access
// lives, the release says so, and a second release saves them.
TEST(FailingWriteBack, ContentThatFailsPartwayIsNeverPublished) {
    enum class Partway { iMemory, iDisk };
    for (const Partway partway : {Partway::iMemory, Partway::iDisk}) {
        SCOPED_TRACE(partway == Partway::iMemory ? "memory runs out" : "the disk fills");
        test::AssertCapture capture;
        test::LevelFolders folders;
        utilities::PosixFileSystem posix;
        test::FaultyFileSystem faulty(posix);
        Node before(test::item("def"));
        for (int i = 0; i < 3000; ++i) {
            before.nodeAdd(test::item("i" + std::to_string(10000 + i)));
        }
        folders.vWrite(iUser, before);
        // Sorted last, and larger than any block the writer keeps: its turn comes after the
        // other items went out to the lock, and it needs a larger block.
        const Item last("z", "last", std::string(std::size_t{300} * 1024, 'd'));
        Admin admin(faulty);
        {
            WriteAccess access = admin.writeAccessGet("def");
            ASSERT_TRUE(access.boLock(iUser));
            access.vItemSet("def", last, iUser);
            if (partway == Partway::iMemory) {
                g_iAllocationFailsFrom = std::size_t{256} * 1024;
            } else {
                faulty.vSpaceSet(std::uint64_t{100} * 1024);
            }
            const SaveOutcomes outcomes = access.release();
            g_iAllocationFailsFrom = std::numeric_limits<std::size_t>::max();
            faulty.vClear();
            EXPECT_EQ(outcomes, (SaveOutcomes{{iUser, SaveOutcome::iWriteFailed}}));
            EXPECT_EQ(capture.messages(), std::vector<std::string>{ksFailed});
            Node onDisk;
            utilities::FileVersion version;
            EXPECT_TRUE(boDocumentRead(posix, folders.document(iUser, "def"), onDisk, version));
            EXPECT_EQ(onDisk, before);
            EXPECT_NE(admin.pItemGet("def", "z"), nullptr) << "the edit is kept while it lives";
            // Tried again, the release starts a new version instead of going on with the one
            // that failed.
            EXPECT_EQ(access.release(), (SaveOutcomes{{iUser, SaveOutcome::iSaved}}));
        }
        utilities::FileVersion version;
        Node saved;
        EXPECT_TRUE(boDocumentRead(posix, folders.document(iUser, "def"), saved, version));
        EXPECT_NE(saved.pNodeFindRecursive("z"), nullptr);
    }
}

// A release tells each locked level's outcome, once: a level whose tree a reader would refuse
// is not written, nor is any other level of the release; once the edits are given up, a second
// release has nothing left to do.
TEST(FailingWriteBack, ReleaseTellsEachLevelsOutcomeOnce) {
    test::AssertCapture capture;
    test::MemoryLevels levels;
    levels.vWrite(iUser, test::node("def", {"a"}));
    levels.vWrite(iProject, test::node("def", {"p"}));
    Admin admin(levels.fileSystem());
    WriteAccess access = admin.writeAccessGet("def");
    ASSERT_TRUE(access.boLock(iUser));
    ASSERT_TRUE(access.boLock(iProject));
    std::string sParent = "def";
    for (int i = 0; i <= XmlDocument::kiDepthMax; ++i) {
        const std::string sId = "deep" + std::to_string(i);
        access.vItemSet(sParent, test::item(sId), iProject);
        sParent = sId;
    }
    access.vItemSet("def", test::item("u1"), iUser);
    EXPECT_EQ(access.release(), (SaveOutcomes{{iUser, SaveOutcome::iWriteFailed},
                                              {iProject, SaveOutcome::iTooLarge}}));
    EXPECT_EQ(levels.treeRead(iUser, "def"), test::node("def", {"a"}));
    EXPECT_EQ(levels.treeRead(iProject, "def"), test::node("def", {"p"}));
    EXPECT_TRUE(access.boIsLocked(iUser));
    access.vDiscard();
    EXPECT_EQ(access.release(), SaveOutcomes());
    EXPECT_FALSE(access.boIsLocked(iUser));
    EXPECT_EQ(admin.pItemGet("def", "u1"), nullptr);
    EXPECT_EQ(capture.messages(), std::vector<std::string>{ksFailed});
}

}  // namespace
}  // namespace qel::definition

// Allocation that fails on demand, for the test above; everything else allocates as usual.
void* operator new(std::size_t iSize) {
    if (iSize >= qel::definition::g_iAllocationFailsFrom.load(std::memory_order_relaxed)) {
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(iSize == 0 ? 1 : iSize)) {
        return p;
    }
    throw std::bad_alloc();
}

// GCC takes the malloc inside the replaced operator new for the caller's allocation and warns
// that it is freed by the replaced delete, which is what replacing both means.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
