#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tests/Support/AssertCapture.h"
#include "tests/Support/MemoryLevels.h"
#include "tests/Support/Trees.h"

// Another process at work between two calls of the administrator: it saves a document in the
// same clock tick as the version read, replaces it between its check and its read, or creates
// it between a check for it and a creation. Nothing that either writer saved is lost, and no
// document is replaced that was meant to be created only.
namespace qel::definition {
namespace {

using cache::iSys;
using cache::iUser;
using Call = test::FaultyFileSystem::Call;
using test::node;

// An administrator that shows the version its stamp recorded.
class StampAdmin : public Admin {
public:
    using Admin::Admin;

    utilities::FileVersion stampGet(cache::Level level) {
        std::lock_guard lock(m_mutex);
        return fileStampsGet("def").stampGet(level).versionGet();
    }
};

class InterleavingTest : public testing::Test {
protected:
    test::AssertCapture m_capture;
    test::MemoryLevels m_levels;
};

// A time alone cannot tell the two saves apart; the lock reads the other writer's save before
// this one is written over it.
TEST_F(InterleavingTest, ASaveInTheSameTickBeforeTheLockIsKept) {
    m_levels.memory().vClockTickingSet(false);
    m_levels.vWrite(iUser, node("def", {"a"}));
    StampAdmin admin(m_levels.fileSystem());
    ASSERT_NE(admin.pItemGet("def", "a"), nullptr);
    WriteAccess access = admin.writeAccessGet("def");
    m_levels.vWrite(iUser, node("def", {"b"}));
    ASSERT_EQ(
        m_levels.memory().versionGet(test::MemoryLevels::document(iUser, "def"))->iLastWriteTime,
        admin.stampGet(iUser).iLastWriteTime);
    ASSERT_TRUE(access.boLock(iUser));
    access.vItemSet("def", test::item("c"), iUser);
    { WriteAccess released(std::move(access)); }
    EXPECT_EQ(m_levels.treeRead(iUser, "def"), node("def", {"b", "c"}));
    EXPECT_TRUE(m_capture.reports().empty());
}

// The stamp is that of the version read, not of the one examined just before.
TEST_F(InterleavingTest, ADocumentReplacedBetweenItsCheckAndItsReadIsStampedAsRead) {
    m_levels.vWrite(iUser, node("def", {"a"}));
    m_levels.fileSystem().vBefore(Call::iRead, 1,
                                  [this] { m_levels.vWrite(iUser, node("def", {"b"})); });
    StampAdmin admin(m_levels.fileSystem());
    EXPECT_EQ(admin.pItemGet("def", "a"), nullptr);
    EXPECT_NE(admin.pItemGet("def", "b"), nullptr);
    EXPECT_EQ(admin.stampGet(iUser),
              *m_levels.memory().versionGet(test::MemoryLevels::document(iUser, "def")));
}

TEST_F(InterleavingTest, ACreationMeetingAnotherOneKeepsTheOther) {
    StampAdmin admin(m_levels.fileSystem());
    m_levels.fileSystem().vBefore(Call::iWriteBegin, 1,
                                  [this] { m_levels.vWrite(iUser, node("def", {"theirs"})); });
    EXPECT_EQ(admin.createIfAbsent(node("def", {"ours"}), iUser), Admin::Creation::iExists);
    EXPECT_EQ(m_levels.treeRead(iUser, "def"), node("def", {"theirs"}));
    EXPECT_EQ(m_levels.temporariesGet(), std::vector<std::string>());
    EXPECT_EQ(admin.pItemGet("def", "ours"), nullptr);
}

// Locking creates the missing document unless another writer did first; the lock then holds
// that writer's document, which the release keeps.
TEST_F(InterleavingTest, ALockTimeCreationMeetingAnotherOneKeepsItsItems) {
    m_levels.vWrite(iSys, node("def", {"s"}));
    StampAdmin admin(m_levels.fileSystem());
    WriteAccess access = admin.writeAccessGet("def");
    m_levels.fileSystem().vBefore(Call::iWriteBegin, 1,
                                  [this] { m_levels.vWrite(iUser, node("def", {"theirs"})); });
    ASSERT_TRUE(access.boLock(iUser));
    access.vItemSet("def", test::item("ours"), iUser);
    { WriteAccess released(std::move(access)); }
    EXPECT_EQ(m_levels.treeRead(iUser, "def"), node("def", {"theirs", "ours"}));
    EXPECT_EQ(m_levels.temporariesGet(), std::vector<std::string>());
    EXPECT_TRUE(m_capture.reports().empty());
}

// Alone, the lock holds the document it created, stamped with that document's version.
TEST_F(InterleavingTest, ALockTimeCreationIsStampedWithItsDocument) {
    m_levels.vWrite(iSys, node("def", {"s"}));
    StampAdmin admin(m_levels.fileSystem());
    WriteAccess access = admin.writeAccessGet("def");
    ASSERT_TRUE(access.boLock(iUser));
    EXPECT_EQ(m_levels.treeRead(iUser, "def"), node("def"));
    EXPECT_EQ(admin.stampGet(iUser),
              *m_levels.memory().versionGet(test::MemoryLevels::document(iUser, "def")));
}

// Another writer saves right after this one created the missing document and before it
// examined it: the stamp must not take that writer's version for the root-only document this
// one holds, or the lock would keep the old tree and the release would lose the other's save.
TEST_F(InterleavingTest, ASaveRightAfterALockTimeCreationIsKept) {
    m_levels.vWrite(iSys, node("def", {"s"}));
    StampAdmin admin(m_levels.fileSystem());
    WriteAccess access = admin.writeAccessGet("def");
    // The first examination finds the document missing, the second examines the file to be
    // published, and the third follows the creation.
    m_levels.fileSystem().vBefore(Call::iVersionGet, 3, [this] {
        Admin other(m_levels.memory());
        WriteAccess theirs = other.writeAccessGet("def");
        ASSERT_TRUE(theirs.boLock(iUser));
        theirs.vItemSet("def", test::item("theirs"), iUser);
    });
    ASSERT_TRUE(access.boLock(iUser));
    access.vItemSet("def", test::item("ours"), iUser);
    { WriteAccess released(std::move(access)); }
    EXPECT_EQ(m_levels.treeRead(iUser, "def"), node("def", {"theirs", "ours"}));
    EXPECT_TRUE(m_capture.reports().empty());
}

// The same after a creation through createIfAbsent: the next refresh reads the other's save.
TEST_F(InterleavingTest, ASaveRightAfterACreationIsReadByTheNextRefresh) {
    StampAdmin admin(m_levels.fileSystem());
    // The refresh examines the three levels and their records, and the creation the missing
    // document; the eighth examination follows the creation.
    m_levels.fileSystem().vBefore(Call::iVersionGet, 8,
                                  [this] { m_levels.vWrite(iUser, node("def", {"theirs"})); });
    ASSERT_EQ(admin.createIfAbsent(node("def", {"ours"}), iUser), Admin::Creation::iCreated);
    const WriteAccess refreshed = admin.writeAccessGet("def");
    EXPECT_NE(refreshed.pItemGet("theirs"), nullptr);
}

}  // namespace
}  // namespace qel::definition
