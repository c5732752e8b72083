/*
 * Edits definition documents through write accesses and checks both sides: what the administrator
 * answers from memory and what lies on disk. The usual path is to take an access, lock a level,
 * edit at that level and let the access go, by release or by leaving its scope, which is when the
 * edits reach the document. Failures are provoked between those steps by changing the folders, the
 * documents or the lock files. GoogleTest builds a new fixture for each test, so folders and
 * captured reports start afresh, and a test can state the exact reports in their order.
 */
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "Interfaces/FileLock.h"
#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tests/Support/AdminPeer.h"
#include "tests/Support/AssertCapture.h"
#include "tests/Support/LevelFolders.h"
#include "tests/Support/Trees.h"

namespace qel::definition {
namespace {

using cache::iProject;
using cache::iSys;
using cache::iUser;
using cache::Level;
using test::item;
using test::node;
using Reports = std::vector<test::AssertCapture::Report>;

// The reports are compared with these names as whole text, so another spelling of a function, its
// class or its namespace fails the tests.
const char* const sCreate = "qel::definition::Admin::vCreateDefinition";
const char* const sAccessGet = "qel::definition::Admin::writeAccessGet";
// Two adjacent literals joined into one name. The words class and enum and the space before the
// last bracket are part of the text compared.
const char* const sLock =
    "qel::cache::CacheWriteAccess<class qel::definition::CacheLevels<enum qel::cache::Level> "
    ">::boLock";

class WriteAccessTest : public testing::Test {
protected:
    // The tree of `sId` at `level` as a fresh administrator reads it from disk.
    Node documentRead(Level level, const std::string& sId) const {
        std::ifstream stream(m_folders.document(level, sId), std::ios::binary);
        Node tree;
        EXPECT_TRUE(XmlDocument(tree).boRead(stream)) << m_folders.document(level, sId);
        return tree;
    }
    // Gives the raw bytes, so it also serves for a document that does not parse. A file that
    // cannot be opened gives an empty string and no failure of its own.
    std::string contentRead(Level level, const std::string& sId) const {
        std::ifstream stream(m_folders.document(level, sId), std::ios::binary);
        std::ostringstream content;
        content << stream.rdbuf();
        return content.str();
    }

    test::AssertCapture m_capture;
    test::LevelFolders m_folders;
};

TEST_F(WriteAccessTest, WholeEditCycle) {
    Node sys = node("def", {"a"});
    m_folders.vWrite(iSys, sys);
    test::AdminPeer admin;
    {
        WriteAccess access = admin.writeAccessGet("def");
        EXPECT_FALSE(access.boIsLocked(iUser));
        ASSERT_TRUE(access.boLock(iUser));
        // Locking a level without a document creates one at once. It holds the root item alone:
        // the item a of the sys level is not copied into it.
        EXPECT_EQ(documentRead(iUser, "def"), Node(item("def")));

        access.vItemSet("def", item("u"), iUser);
        access.vItemSet("u", item("u1"), iUser);
        // The id a exists at sys already. Setting it at the user level covers the sys item in the
        // merged view and leaves the sys document as it was.
        access.vItemSet("def", Item("a", "user a", ""), iUser);
        ASSERT_NE(access.pItemGet("u1"), nullptr);
        EXPECT_EQ(admin.pItemGet("def", "a")->sNameGet(), "user a");
        // The edits above are visible through the administrator, yet the file still holds the bare
        // root: they are written when the access ends.
        EXPECT_EQ(documentRead(iUser, "def"), Node(item("def")));
    }
    Node expected(item("def"));
    expected.nodeAdd(Item("a", "user a", ""));
    expected.nodeAdd(node("u", {"u1"}));
    EXPECT_EQ(documentRead(iUser, "def"), expected);
    EXPECT_EQ(documentRead(iSys, "def"), sys);
    // A lock can be had again, so the access gave its own back at the end of its scope.
    EXPECT_NE(utilities::FileLock::tryLock(m_folders.document(iUser, "def"), false,
                                           utilities::FileLock::iWrite),
              nullptr);
    // File times may not tell two writes within one clock tick apart; the file itself does.
    const utilities::FileStamp stamp = admin.stamp("def", iUser);
    // Asked of the file system and not of the administrator, so that the comparison shows whether
    // the stamp kept in memory belongs to the document just saved.
    const auto version =
        utilities::fileSystemDefault().versionGet(m_folders.document(iUser, "def"));
    ASSERT_TRUE(version);
    EXPECT_EQ(stamp.lastWriteTimeGet(), version->iLastWriteTime);
    EXPECT_EQ(stamp.versionGet(), *version);

    // A second administrator has no memory of the edits and can answer only from the documents: u1
    // from below u, and a from the user level over sys.
    Admin fresh;
    EXPECT_EQ(fresh.pItemGet("def", "u1")->sNameGet(), "name of u1");
    EXPECT_EQ(fresh.pItemGet("def", "a")->sNameGet(), "user a");
    EXPECT_TRUE(m_capture.reports().empty());
}

// A document left read-only (mode 0444, as some version-control tools leave documents) in a
// folder that may be written is replaced, and the new version keeps the old one's mode: in a
// save of one level and in a save of several. Windows keeps its read-only attribute likewise.
TEST_F(WriteAccessTest, AReadOnlyDocumentIsReplacedAndKeepsItsMode) {
    for (const Level level : {iUser, iProject}) {
        m_folders.vWrite(level, node("def", {"a"}));
        ASSERT_EQ(::chmod(m_folders.document(level, "def").c_str(), 0444), 0);
    }
    // The mask drops the file type and keeps the permission bits: a regular file with mode 0100444
    // gives 0444.
    const auto iModeOf = [this](Level level) {
        struct stat status {};
        EXPECT_EQ(::stat(m_folders.document(level, "def").c_str(), &status), 0);
        return status.st_mode & 07777;
    };
    test::AdminPeer admin;
    {
        WriteAccess access = admin.writeAccessGet("def");
        ASSERT_TRUE(access.boLock(iProject));
        access.vItemSet("def", item("one"), iProject);
        // Both levels have a document, but the outcomes name only the level that was locked.
        EXPECT_EQ(access.release(), (SaveOutcomes{{iProject, SaveOutcome::iSaved}}));
    }
    EXPECT_NE(documentRead(iProject, "def").pNodeFindRecursive("one"), nullptr);
    EXPECT_EQ(iModeOf(iProject), 0444U);
    {
        WriteAccess access = admin.writeAccessGet("def");
        ASSERT_TRUE(access.boLock(iUser));
        // With two levels locked, one release saves both, which is the second way of saving that
        // must keep the mode.
        ASSERT_TRUE(access.boLock(iProject));
        access.vItemSet("def", item("u"), iUser);
        access.vItemSet("def", item("p"), iProject);
        EXPECT_EQ(access.release(),
                  (SaveOutcomes{{iUser, SaveOutcome::iSaved}, {iProject, SaveOutcome::iSaved}}));
    }
    EXPECT_NE(documentRead(iUser, "def").pNodeFindRecursive("u"), nullptr);
    EXPECT_NE(documentRead(iProject, "def").pNodeFindRecursive("p"), nullptr);
    for (const Level level : {iUser, iProject}) {
        EXPECT_EQ(iModeOf(level), 0444U) << level;
    }
    EXPECT_TRUE(m_capture.reports().empty());
}

TEST_F(WriteAccessTest, RootItemComesFromTheHighestLevelHeld) {
    m_folders.vWrite(iSys, node("def", {"a"}));
    // The root has a name and a text of its own here, so the last check can tell it from the root
    // at sys.
    Node user(Item("def", "user root", "user text"));
    m_folders.vWrite(iUser, user);
    Admin admin;
    WriteAccess access = admin.writeAccessGet("def");
    const std::string sUserBefore = contentRead(iUser, "def");
    ASSERT_TRUE(access.boLock(iUser));
    // Locking a level that has a document leaves its bytes alone; only an absent document is
    // created.
    EXPECT_EQ(contentRead(iUser, "def"), sUserBefore);
    ASSERT_TRUE(access.boLock(iProject));
    // The new project document takes its root from user, the highest level below it with a tree,
    // and not from sys.
    EXPECT_EQ(documentRead(iProject, "def"), user);
}

TEST_F(WriteAccessTest, LockTwiceAndLockHeldElsewhere) {
    m_folders.vWrite(iUser, node("def", {"a"}));
    Admin admin;
    WriteAccess first = admin.writeAccessGet("def");
    WriteAccess second = admin.writeAccessGet("def");
    EXPECT_TRUE(first.boLock(iUser));
    // A repeated lock by the same access gives false without giving up the lock, so false does not
    // mean that the level is unlocked. Ask boIsLocked for that.
    EXPECT_FALSE(first.boLock(iUser));
    EXPECT_TRUE(first.boIsLocked(iUser));
    // Both accesses come from one administrator, and still the level has one holder at a time.
    EXPECT_FALSE(second.boLock(iUser));
    EXPECT_FALSE(second.boIsLocked(iUser));
    // Levels are locked separately: user being held elsewhere does not keep this access from
    // project.
    EXPECT_TRUE(second.boLock(iProject));

    // Tries the lock file directly, to show that the access holds a lock on disk and not just a
    // mark in memory. It is refused although the holder is in the same process.
    auto pOther = utilities::FileLock::tryLock(m_folders.document(iProject, "def"), false,
                                               utilities::FileLock::iWrite);
    EXPECT_EQ(pOther, nullptr);
}

TEST_F(WriteAccessTest, MoveHandsOverTheLocks) {
    m_folders.vWrite(iUser, node("def", {"a"}));
    Admin admin;
    WriteAccess source = admin.writeAccessGet("def");
    ASSERT_TRUE(source.boLock(iUser));
    WriteAccess target(std::move(source));
    EXPECT_TRUE(target.boIsLocked(iUser));
    // A moved-from access keeps its references and holds no lock: still usable.
    EXPECT_FALSE(source.boIsLocked(iUser));  // NOLINT(bugprone-use-after-move)
    target.vItemSet("def", item("b"), iUser);
    // The same pointer from both accesses shows that they look into one cache: the move handed
    // over the lock, not a copy of the items.
    EXPECT_EQ(source.pItemGet("b"), target.pItemGet("b"));
}

TEST_F(WriteAccessTest, NothingLockedWritesNothingAndUnlockedEditsAreNotSaved) {
    m_folders.vWrite(iSys, node("def", {"a"}));
    m_folders.vWrite(iUser, node("def", {"b"}));
    // A time set by hand makes a rewrite show in the last check even if it were to produce the
    // same bytes.
    m_folders.vTimeSet(iUser, "def", 0);
    const std::string sBefore = contentRead(iUser, "def");
    const auto timeBefore = std::filesystem::last_write_time(m_folders.document(iUser, "def"));
    Admin admin;
    {
        WriteAccess access = admin.writeAccessGet("def");
        // Project is locked and user is not, so the two edits that follow go to a level without a
        // lock.
        ASSERT_TRUE(access.boLock(iProject));
        access.vItemSet("def", item("c"), iUser);
        access.vItemRemove("b", iUser);
        // The edits are applied in memory in spite of the absent lock, and the administrator
        // answers with them. What the lock decides is whether they are saved.
        EXPECT_NE(admin.pItemGet("def", "c"), nullptr);
        EXPECT_EQ(admin.pItemGet("def", "b"), nullptr);
    }
    const char* const sSet = "qel::definition::WriteAccess::vItemSet";
    const char* const sRemove = "qel::definition::WriteAccess::vItemRemove";
    EXPECT_EQ(m_capture.reports(), Reports({{"Not locked at desired level", sSet},
                                            {"Not locked at desired level", sRemove}}));
    EXPECT_EQ(contentRead(iUser, "def"), sBefore);
    EXPECT_EQ(std::filesystem::last_write_time(m_folders.document(iUser, "def")), timeBefore);
    // The locked level got its document from the lock, with the root alone, because both edits
    // named the other level.
    EXPECT_EQ(documentRead(iProject, "def"), Node(item("def")));
}

TEST_F(WriteAccessTest, LockingSysIsReportedAndDone) {
    m_folders.vWrite(iSys, node("def", {"a"}));
    Admin admin;
    WriteAccess access = admin.writeAccessGet("def");
    // Sys is reported as a level not to be edited, but the lock is granted all the same. The
    // report does not stop the caller.
    EXPECT_TRUE(access.boLock(iSys));
    EXPECT_EQ(m_capture.reports(), Reports({{"Not allowed to edit on sys", sLock}}));
    assert::Assert::vEnabledSet(false);
    // The access holds sys from the first call, and a repeated lock gives false. With reports
    // switched off the count stays at one.
    EXPECT_FALSE(access.boLock(iSys));
    EXPECT_EQ(m_capture.reports().size(), 1u);
}

TEST_F(WriteAccessTest, NoTreeAnywhereMeansNoDocumentAndNoLock) {
    Admin admin;
    WriteAccess access = admin.writeAccessGet("new");
    // A new document needs a root item from some level. No level has a tree for this id, so
    // nothing can be created and the lock is refused.
    EXPECT_FALSE(access.boLock(iUser));
    const char* const sCreateFile = "qel::definition::WriteAccess::vCreateFileIfNotAtLevel";
    // The first report comes from asking for the access, the other two from the single attempt to
    // lock.
    EXPECT_EQ(m_capture.reports(), Reports({{"There is no definition with given id", sAccessGet},
                                            {"No cached definition in lower level", sCreateFile},
                                            {"No cached definition in lower level", sCreateFile}}));
    EXPECT_FALSE(std::filesystem::exists(m_folders.document(iUser, "new")));
    // Asking for a write access registers the id, so it counts as a definition from then on,
    // without a tree or a document.
    EXPECT_TRUE(admin.boHasDefinition("new"));
}

TEST_F(WriteAccessTest, UnreadableDocumentIsLockedButNeverWritten) {
    m_folders.vWrite(iSys, node("def", {"a"}));
    const std::string sText = "<not a definition";
    m_folders.vWriteText(iUser, "def", sText);
    Admin admin;
    {
        WriteAccess access = admin.writeAccessGet("def");
        // The document does not parse, but no tree was read from it before, so the lock is
        // granted. The test after this one shows the refusal when there was an earlier tree.
        ASSERT_TRUE(access.boLock(iUser));
        EXPECT_EQ(contentRead(iUser, "def"), sText);
        // There is no root at the user level to hang an item on, so the set and the removal each
        // report an absent parent and change nothing. The sys item a stays visible.
        access.vItemSet("def", item("x"), iUser);
        access.vItemRemove("a", iUser);
        EXPECT_EQ(access.pItemGet("x"), nullptr);
        EXPECT_NE(access.pItemGet("a"), nullptr);
    }
    EXPECT_EQ(contentRead(iUser, "def"), sText);
    EXPECT_EQ(m_capture.messages(),
              std::vector<std::string>({"Parent node wasn't found", "Parent node wasn't found"}));
}

// A document that changed since it was read and cannot be read now (a typo made by hand,
// conflict markers a merge left) is never overwritten with the tree read before: the lock is
// refused with that reason, and the document keeps what the person wrote. Once it is repaired,
// the lock reads it.
TEST_F(WriteAccessTest, AChangedDocumentThatCannotBeReadIsNotLocked) {
    m_folders.vWrite(iUser, node("def", {"a"}));
    Admin admin;
    // This query puts the tree of the good document into memory. Without it, the broken text would
    // be the first thing read and the lock would be granted.
    ASSERT_NE(admin.pItemGet("def", "a"), nullptr);
    const std::string sText =
        std::string("<<<<<<< ours\n") + contentRead(iUser, "def") + "=======\n>>>>>>> theirs\n";
    m_folders.vWriteText(iUser, "def", sText);
    // Moves the file time two seconds on, so that the change shows even if both writes fell within
    // one tick of the clock.
    std::filesystem::last_write_time(
        m_folders.document(iUser, "def"),
        std::filesystem::last_write_time(m_folders.document(iUser, "def")) +
            std::chrono::seconds(2));
    {
        WriteAccess access = admin.writeAccessGet("def");
        EXPECT_FALSE(access.boLock(iUser));
        // The reason is kept per level and can be asked for after boLock returned false, which by
        // itself does not tell a broken document from a level held elsewhere.
        EXPECT_EQ(access.lockFailureGet(iUser), utilities::LockFailure::iUnreadable);
        EXPECT_FALSE(access.boIsLocked(iUser));
    }
    EXPECT_EQ(contentRead(iUser, "def"), sText);
    m_folders.vWrite(iUser, node("def", {"a", "b"}));
    WriteAccess access = admin.writeAccessGet("def");
    EXPECT_TRUE(access.boLock(iUser));
    EXPECT_NE(access.pItemGet("b"), nullptr);
}

// A lock file deleted while its lock is held (`git clean -fX`, a person tidying up) lets a second
// writer lock a new file at its path. The first holder then publishes nothing: its release
// fails and the document keeps what the second writer saved.
TEST_F(WriteAccessTest, AHolderWhoseLockFileWasDeletedPublishesNothing) {
    m_folders.vWrite(iUser, node("def", {"a"}));
    Admin admin;
    WriteAccess first = admin.writeAccessGet("def");
    ASSERT_TRUE(first.boLock(iUser));
    first.vItemSet("def", item("first"), iUser);
    std::filesystem::remove(utilities::FileLock::lockPathOf(m_folders.document(iUser, "def")));
    {
        // An administrator of its own reads the document from disk, so it does not see the item
        // first, which exists only in the other one's memory.
        Admin other;
        WriteAccess second = other.writeAccessGet("def");
        ASSERT_TRUE(second.boLock(iUser)) << "a new lock file, a second holder";
        second.vItemSet("def", item("second"), iUser);
        EXPECT_EQ(second.release(), (SaveOutcomes{{iUser, SaveOutcome::iSaved}}));
    }
    EXPECT_EQ(first.release(), (SaveOutcomes{{iUser, SaveOutcome::iWriteFailed}}));
    EXPECT_EQ(documentRead(iUser, "def"), node("def", {"a", "second"}));
    // A failed release keeps its edits for another try. Discarding them leaves nothing for the end
    // of the access to save.
    first.vDiscard();
    EXPECT_EQ(m_capture.messages(),
              std::vector<std::string>{"Could not write the definition document"});
}

// A document replaced while this writer holds its lock, by one that ignored the lock (a script,
// an editor saving by rename), is not written over: the release fails and the other save stands.
TEST_F(WriteAccessTest, ADocumentReplacedUnderTheLockIsNotWrittenOver) {
    m_folders.vWrite(iUser, node("def", {"a"}));
    Admin admin;
    WriteAccess access = admin.writeAccessGet("def");
    ASSERT_TRUE(access.boLock(iUser));
    access.vItemSet("def", item("mine"), iUser);
    // Written straight to the document without asking for the lock, after the access has read it
    // and made its edit.
    m_folders.vWrite(iUser, node("def", {"a", "theirs"}));
    EXPECT_EQ(access.release(), (SaveOutcomes{{iUser, SaveOutcome::iWriteFailed}}));
    EXPECT_EQ(documentRead(iUser, "def"), node("def", {"a", "theirs"}));
    // Drops the item mine and brings the view back to the document, which by now is the other
    // writer's. The next check finds theirs without a new access.
    access.vDiscard();
    EXPECT_NE(admin.pItemGet("def", "theirs"), nullptr) << "the view is the document's";
    EXPECT_EQ(m_capture.messages(),
              std::vector<std::string>{"Could not write the definition document"});
}

// An exception that unwinds through a write access gives its edits up: nothing of them reaches
// the document, and the view returns to it.
TEST_F(WriteAccessTest, AnExceptionThroughAnAccessGivesItsEditsUp) {
    m_folders.vWrite(iUser, node("def", {"a"}));
    Admin admin;
    try {
        WriteAccess access = admin.writeAccessGet("def");
        ASSERT_TRUE(access.boLock(iUser));
        access.vItemSet("def", item("x"), iUser);
        access.vItemRemove("a", iUser);
        // The access is destroyed while the exception unwinds. The same destruction at a normal
        // end of scope would save both edits, as in WholeEditCycle.
        throw std::runtime_error("cut short");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(documentRead(iUser, "def"), node("def", {"a"}));
    EXPECT_EQ(admin.pItemGet("def", "x"), nullptr);
    EXPECT_NE(admin.pItemGet("def", "a"), nullptr);
    WriteAccess next = admin.writeAccessGet("def");
    EXPECT_TRUE(next.boLock(iUser)) << "the lock went with the access";
}

TEST_F(WriteAccessTest, CreateDefinitionThroughAccessWritesAtOnceAndAgainOnRelease) {
    m_folders.vWrite(iUser, node("def", {"a"}));
    Admin admin;
    {
        WriteAccess access = admin.writeAccessGet("def");
        ASSERT_TRUE(access.boLock(iUser));
        // Replaces the whole tree of the level instead of merging into it, so a is gone, and
        // writes it before any release.
        access.vCreateDefinition(node("def", {"x"}), iUser);
        EXPECT_EQ(documentRead(iUser, "def"), node("def", {"x"}));
        access.vItemSet("def", item("y"), iUser);
        // The level is reported first and the failed write second. The sys folder does not exist
        // here, and creation does not make folders. In the next test the folder is there, and the
        // same call writes the document.
        access.vCreateDefinition(node("def", {"s"}), iSys);
        EXPECT_EQ(m_capture.messages(),
                  std::vector<std::string>({"You are not supposed to do changes at sys level.",
                                            "Could not write the definition document"}));
        EXPECT_FALSE(std::filesystem::exists(m_folders.document(iSys, "def")));
    }
    // The release adds y to the tree that was created, so the second write keeps x.
    EXPECT_EQ(documentRead(iUser, "def"), node("def", {"x", "y"}));
}

TEST_F(WriteAccessTest, AdminCreatesAndReplacesDefinitions) {
    Admin admin;
    admin.vCreateDefinition(node("def", {"a"}), iUser);
    EXPECT_EQ(documentRead(iUser, "def"), node("def", {"a"}));
    EXPECT_NE(admin.pItemGet("def", "a"), nullptr);
    EXPECT_TRUE(m_capture.reports().empty());

    // An existing definition is reported and then replaced: the item a disappears from the
    // document and from memory.
    admin.vCreateDefinition(node("def", {"b"}), iUser);
    EXPECT_EQ(documentRead(iUser, "def"), node("def", {"b"}));
    EXPECT_EQ(admin.pItemGet("def", "a"), nullptr);
    EXPECT_EQ(m_capture.reports(), Reports({{"Definition already exists.", sCreate}}));

    // Needed because creating a definition does not make its folder. With the folder in place, sys
    // is reported and written nevertheless.
    std::filesystem::create_directories(m_folders.folder(iSys));
    admin.vCreateDefinition(node("def", {"s"}), iSys);
    EXPECT_EQ(documentRead(iSys, "def"), node("def", {"s"}));
    EXPECT_EQ(
        m_capture.reports().back(),
        test::AssertCapture::Report("You are not supposed to do changes at sys level.", sCreate));
}

TEST_F(WriteAccessTest, CreatedDocumentIsNotReadBack) {
    // Counts the documents parsed by overriding the hook that reads one into the cache. Passing
    // the call on to Admin keeps the behaviour otherwise the same.
    struct CountingAdmin : Admin {
        int iReads = 0;
        bool boCacheRead(std::istream& stream, const Level& level,
                         CacheLevels<Level>& cache) override {
            ++iReads;
            return Admin::boCacheRead(stream, level, cache);
        }
    } admin;
    admin.vCreateDefinition(node("def", {"a"}), iUser);
    WriteAccess access = admin.writeAccessGet("def");
    // The tree stays in memory from its creation, so taking an access has no document to parse. A
    // count of one would mean that the administrator took its own write for someone else's.
    EXPECT_EQ(admin.iReads, 0);
}

TEST_F(WriteAccessTest, CreationAtAnUnlockedLevelIsNotReadBack) {
    struct CountingAdmin : Admin {
        // A level enters the map at its first read, so one that was not read is absent and has no
        // zero entry.
        std::map<Level, int> reads;
        bool boCacheRead(std::istream& stream, const Level& level,
                         CacheLevels<Level>& cache) override {
            ++reads[level];
            return Admin::boCacheRead(stream, level, cache);
        }
    } admin;
    m_folders.vWrite(iUser, node("def", {"a"}));
    {
        WriteAccess access = admin.writeAccessGet("def");
        // Creation writes at once even at a level that this access has not locked, and does not
        // lock it on the way.
        access.vCreateDefinition(node("def", {"p"}), iProject);
        EXPECT_FALSE(access.boIsLocked(iProject));
    }
    EXPECT_EQ(documentRead(iProject, "def"), node("def", {"p"}));
    WriteAccess again = admin.writeAccessGet("def");
    // User was parsed once, for the first access, and not again for the second. Project is absent:
    // its tree came from the creation and still matches the file.
    EXPECT_EQ(admin.reads, (std::map<Level, int>{{iUser, 1}}));
}

TEST_F(WriteAccessTest, AFailedLockKeepsTheDocumentItCreated) {
    m_folders.vWrite(iSys, node("def", {"a"}));
    // A lock file that cannot be a lock: the lock fails after the document was made.
    std::filesystem::create_directories(m_folders.folder(iUser) / "def.xml.lock");
    Admin admin;
    WriteAccess access = admin.writeAccessGet("def");
    // The document is created before the lock is tried, and the folder at the lock file's path
    // makes that second step fail.
    EXPECT_FALSE(access.boLock(iUser));
    EXPECT_FALSE(access.boIsLocked(iUser));
    // Nothing is rolled back: the root-only document stays, and a later lock would find it there.
    EXPECT_EQ(documentRead(iUser, "def"), Node(item("def")));
}

TEST_F(WriteAccessTest, ReleaseWritesTheUserDocumentBeforeTheProjectDocument) {
    m_folders.vWrite(iUser, node("def", {"a"}));
    m_folders.vWrite(iProject, node("def", {"a"}));
    Admin admin;
    // Non-blocking, so that the read loop below ends when the queue is empty instead of waiting
    // for another event.
    const int iNotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(iNotify, 0);
    // One inotify instance serves both folders and so gives their events in a single order. The
    // watch descriptor tells which level an event belongs to.
    std::map<int, Level> levelsByWatch;
    {
        WriteAccess access = admin.writeAccessGet("def");
        // Locked and edited project first: the order of release is not the order of locking.
        ASSERT_TRUE(access.boLock(iProject));
        ASSERT_TRUE(access.boLock(iUser));
        access.vItemSet("def", item("p"), iProject);
        access.vItemSet("def", item("u"), iUser);
        for (Level level : {iUser, iProject}) {
            // A document is published whole, by renaming its new version onto its name.
            const int iWatch =
                ::inotify_add_watch(iNotify, m_folders.folder(level).c_str(), IN_MOVED_TO);
            // The watches are added after locking and editing, so the queue holds only what
            // happens from here to the end of the access.
            ASSERT_GE(iWatch, 0);
            levelsByWatch[iWatch] = level;
        }
    }
    std::vector<Level> published;
    // The events are read in place through a cast pointer, so the buffer needs the alignment of
    // the struct.
    alignas(inotify_event) char acEvents[4096];
    for (ssize_t iRead; (iRead = ::read(iNotify, acEvents, sizeof acEvents)) > 0;) {
        for (ssize_t i = 0; i < iRead;) {
            const auto* pEvent = reinterpret_cast<const inotify_event*>(acEvents + i);
            // An event without a name has length zero and is passed over. Comparing the name
            // leaves out other files renamed into the folder.
            if (pEvent->len > 0 && std::string(pEvent->name) == "def.xml") {
                published.push_back(levelsByWatch.at(pEvent->wd));
            }
            // Records vary in length: a header of 16 bytes with a name padded to 16 puts the next
            // record 32 bytes on. Stepping by the struct size alone would land inside the name.
            i += static_cast<ssize_t>(sizeof(inotify_event) + pEvent->len);
        }
    }
    ::close(iNotify);
    // User comes before project although project was locked and edited first.
    EXPECT_EQ(published, std::vector<Level>({iUser, iProject}));
    EXPECT_EQ(documentRead(iUser, "def"), node("def", {"a", "u"}));
    EXPECT_EQ(documentRead(iProject, "def"), node("def", {"a", "p"}));
}

TEST_F(WriteAccessTest, CreationIntoAMissingFolderKeepsTheTreeInMemory) {
    Admin admin;
    // Without the folder there is no document, yet the definition can be queried: the tree is kept
    // although it was not written.
    admin.vCreateDefinition(node("def", {"a"}), iProject);
    EXPECT_FALSE(std::filesystem::exists(m_folders.folder(iProject)));
    EXPECT_NE(admin.pItemGet("def", "a"), nullptr);

    // Asking for a write access, before any lock, makes the folders of user and project. The sys
    // folder is not made.
    WriteAccess access = admin.writeAccessGet("def");
    EXPECT_TRUE(std::filesystem::is_directory(m_folders.folder(iProject)));
    EXPECT_TRUE(std::filesystem::is_directory(m_folders.folder(iUser)));
    EXPECT_FALSE(std::filesystem::exists(m_folders.folder(iSys)));
}

TEST_F(WriteAccessTest, FolderThatCannotBeMadeIsReportedAndAFileIsLeftAlone) {
    // The project folder is a file: left alone, no report. The user folder would have to be
    // made inside a file: reported.
    std::filesystem::create_directories(m_folders.root() / "project");
    std::ofstream(m_folders.root() / "project" / "Definitions") << "a file, not a folder";
    std::filesystem::remove_all(m_folders.root() / "user2");
    std::filesystem::remove_all(m_folders.root() / "user1");
    std::ofstream(m_folders.root() / "user1") << "a file, not a folder";
    Admin admin;
    WriteAccess access = admin.writeAccessGet("def");
    const char* const sFolder =
        "qel::utilities::CacheFilesAtLevels<class qel::definition::CacheLevels<enum "
        "qel::cache::Level>,enum qel::cache::Level>::vCreateFolderIfNotAtLevel";
    // The project folder adds no report, so exactly one folder report follows the one about the
    // unknown id.
    EXPECT_EQ(m_capture.reports(), Reports({{"There is no definition with given id", sAccessGet},
                                            {"Didn't manage to create folder", sFolder}}));
}

TEST_F(WriteAccessTest, IllegalIdsTouchNothingOnDisk) {
    Admin admin;
    // With the folder in place, a document written under one of these ids would have somewhere to
    // land and would change the count.
    std::filesystem::create_directories(m_folders.folder(iUser));
    const auto before = std::filesystem::recursive_directory_iterator(m_folders.root());
    // Counts the files and folders at any depth under the root. Counting uses the iterator up, so
    // the second count takes a new one.
    std::size_t iEntriesBefore = std::distance(before, {});
    // The last id needs its length given: without it the string would end at the zero byte and
    // become a, which is a legal id.
    for (const std::string& sId : {std::string("../evil"), std::string(""), std::string(".."),
                                   std::string("a/b"), std::string("a\0b", 3)}) {
        admin.vCreateDefinition(node(sId, {"a"}), iUser);
        WriteAccess access = admin.writeAccessGet(sId);
        EXPECT_FALSE(access.boLock(iUser)) << sId;
        access.vCreateDefinition(node(sId, {"a"}), iUser);
        EXPECT_FALSE(admin.boHasDefinition(sId)) << sId;
    }
    const auto after = std::filesystem::recursive_directory_iterator(m_folders.root());
    EXPECT_EQ(std::size_t(std::distance(after, {})), iEntriesBefore);
    // This is where ../evil would end up if it were joined to the user folder unchecked.
    EXPECT_FALSE(std::filesystem::exists(m_folders.folder(iUser).parent_path() / "evil.xml"));
    const std::vector<std::string> messages = m_capture.messages();
    // Two reports for each of the five ids make ten.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Illegal definition id"), 10);
}

TEST_F(WriteAccessTest, WritersInTurnLoseNoUpdate) {
    m_folders.vWrite(iUser, node("def", {"a"}));
    Admin first;
    Admin second;
    // Taken before the other administrator saves, so this access starts from a view without x.
    WriteAccess late = second.writeAccessGet("def");
    {
        WriteAccess early = first.writeAccessGet("def");
        ASSERT_TRUE(early.boLock(iUser));
        early.vItemSet("def", item("x"), iUser);
    }
    // Locking reads the document again because it changed in between. Without that, the release
    // would write a and y and lose x.
    ASSERT_TRUE(late.boLock(iUser));
    late.vItemSet("def", item("y"), iUser);
    { WriteAccess released(std::move(late)); }
    // Moving the access into a block of its own ended it there, so the document already holds y
    // here.
    EXPECT_EQ(documentRead(iUser, "def"), node("def", {"a", "x", "y"}));
}

TEST_F(WriteAccessTest, ConcurrentWritersAndReadersLoseNothing) {
    m_folders.vWrite(iSys, node("def", {"base"}));
    // The readers create the same definitions again and again, which is reported each time after
    // the first, so reports are switched off.
    assert::Assert::vEnabledSet(false);
    Admin admin;
    std::atomic<bool> boStop{false};
    std::mutex savedMutex;
    std::vector<std::string> saved;
    std::vector<std::thread> threads;
    // A lock that is never granted again ends the writers here, as a failure, instead of
    // hanging the suite. The bound is far above any run's length, sanitizers included.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::atomic<bool> boGaveUp{false};
    for (int iWriter = 0; iWriter < 4; ++iWriter) {
        // The writer's number is copied because the loop variable changes while the thread runs.
        // The other captures are shared and outlive the threads, which are joined below.
        threads.emplace_back([&, iWriter] {
            for (int j = 0; j < 25; ++j) {
                const std::string sId = "w" + std::to_string(iWriter) + "-" + std::to_string(j);
                // A writer that finds the level locked waits before it tries again, twice as
                // long each time up to a bound, so that the holder is not crowded off the mutex
                // it needs for its release.
                std::chrono::microseconds pause(50);
                // The pauses run 50, 100, 200 and so on to 3200 microseconds, then stay at 5000,
                // since 6400 exceeds the bound.
                for (;; pause = std::min(pause * 2, std::chrono::microseconds(5000))) {
                    if (std::chrono::steady_clock::now() > deadline) {
                        boGaveUp = true;
                        return;
                    }
                    // Made anew for each try and destroyed before the pause, so a writer that
                    // waits holds no access.
                    WriteAccess access = admin.writeAccessGet("def");
                    if (access.boLock(iUser)) {
                        access.vItemSet("def", item(sId), iUser);
                        // Guards only the list of ids. It is let go before the access ends, so the
                        // save itself runs outside this mutex.
                        std::lock_guard lock(savedMutex);
                        saved.push_back(sId);
                        break;
                    }
                    std::this_thread::sleep_for(pause);
                }
            }
        });
    }
    for (int iReader = 0; iReader < 3; ++iReader) {
        threads.emplace_back([&, iReader] {
            int i = 0;
            // Readers beside the writers: what they answer is not the point, their reads are.
            while (!boStop) {
                // These ids are partly still to be written, so the answer depends on timing and is
                // not checked.
                static_cast<void>(admin.GetItems("def", {"base", "w0-1", "w1-2"}));
                static_cast<void>(admin.pItemGet("def", "w2-3"));
                // Each reader has a definition of its own, so the readers write to the user folder
                // beside the writers without touching def.
                admin.vCreateDefinition(node("other" + std::to_string(iReader), {"o"}), iUser);
                static_cast<void>(admin.boHasDefinition("def" + std::to_string(++i % 5)));
            }
        });
    }
    // The first four threads are the writers. Joining them before the stop flag is set keeps the
    // readers running through all the saves.
    for (int i = 0; i < 4; ++i) {
        threads[i].join();
    }
    boStop = true;
    for (std::size_t i = 4; i < threads.size(); ++i) {
        threads[i].join();
    }
    // Comes after the joins because a failed ASSERT leaves the function, and destroying a thread
    // that is still joinable would end the process.
    ASSERT_FALSE(boGaveUp) << "a writer never got the lock; saved " << saved.size();
    const Node document = documentRead(iUser, "def");
    // Four writers with 25 ids each make 100. The ids differ, so each one must be found in the
    // document, and a save based on an old tree would show as an absent id.
    ASSERT_EQ(saved.size(), 100u);
    for (const std::string& sId : saved) {
        EXPECT_NE(document.pNodeFindRecursive(sId), nullptr) << sId;
    }
}

}  // namespace
}  // namespace qel::definition
