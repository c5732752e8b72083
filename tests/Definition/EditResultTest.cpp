/*
 * Drives edits through a write access or directly through the administrator, on a file system in
 * memory that can be told to run out of space or to fail a call. The table test runs each row on a
 * fresh pair of a system and a user document with the user level locked, and compares the trees
 * and the document before and after. The remaining tests cover a level without a folder, moves of
 * whole subtrees, the move that reports and does not answer, and the texts of the results.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Libraries/Definition/EditResult.h"
#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tests/Support/AssertCapture.h"
#include "tests/Support/MemoryLevels.h"
#include "tests/Support/Trees.h"

// The edits that answer: each outcome for a table of edits, and that an edit which does not
// answer `iDone` changes nothing, in memory or on disk, and reports nothing.
namespace qel::definition {
namespace {

using cache::iProject;
using cache::iSys;
using cache::iUser;
using Call = test::FaultyFileSystem::Call;
using test::item;
using test::node;

// The system level holds a, the user level b with its child b1, and no id is in both. The table's
// rows rely on this: a cannot be found at the user level, and b1 already has a parent there.
const Node sysTree = node("def", {"a"});

Node userTree() {
    Node tree(item("def"));
    tree.nodeAdd(node("b", {"b1"}));
    return tree;
}

// Every level tree of the definition as the administrator holds it.
std::map<cache::Level, Node> treesHeld(Admin& admin, const std::string& sId) {
    // Stays empty when the definition is unknown, because the visitor is then not called.
    // Otherwise it is a copy, so later edits do not change what was taken before.
    std::map<cache::Level, Node> trees;
    admin.boDefinitionVisit(sId, [&trees](const CacheLevels<cache::Level>& cache,
                                          const Admin::Stamps&) { trees = cache.cachesGet(); });
    return trees;
}

// One row of the table. The edit is called with an access to def that has the user level locked,
// and it may set up failures in the file system before it acts.
struct Case {
    const char* szName;
    std::function<EditResult(Admin&, WriteAccess&, test::FaultyFileSystem&)> edit;
    EditResult expected;
};

// GoogleTest finds this by the argument's type and prints the row's name in messages in place of
// the bytes of the struct.
void PrintTo(const Case& param, std::ostream* pStream) {
    *pStream << param.szName;
}

class EditResultTest : public testing::TestWithParam<Case> {
protected:
    // Both documents exist before the test body builds its administrator. The project level gets
    // none, which a later check depends on.
    EditResultTest() {
        m_levels.vWrite(iSys, sysTree);
        m_levels.vWrite(iUser, userTree());
    }

    test::AssertCapture m_capture;
    test::MemoryLevels m_levels;
};

TEST_P(EditResultTest, AnswersAndChangesNothingUnlessDone) {
    Admin admin(m_levels.fileSystem());
    WriteAccess access = admin.writeAccessGet("def");
    // Locks the user level alone, so that rows which aim at the project level meet an unlocked
    // one.
    ASSERT_TRUE(access.boLock(iUser));
    // Taken after the lock, so that the edit is the only step between this picture and the
    // comparison below.
    const std::map<cache::Level, Node> before = treesHeld(admin, "def");
    const std::optional<std::string> sUserBefore =
        m_levels.memory().sContentGet(test::MemoryLevels::document(iUser, "def"));

    EXPECT_EQ(GetParam().edit(admin, access, m_levels.fileSystem()), GetParam().expected);
    // Some rows leave a space limit or a planned failure behind. It is cleared here so that it
    // cannot disturb the reads below or the end of the access.
    m_levels.fileSystem().vClear();

    EXPECT_EQ(m_capture.messages(), std::vector<std::string>());
    // For a successful edit it is enough that the trees differ; the table does not check how. The
    // exact result of moves is checked in the ItemMove tests.
    if (GetParam().expected == EditResult::iDone) {
        EXPECT_NE(treesHeld(admin, "def"), before);
        return;
    }
    EXPECT_EQ(treesHeld(admin, "def"), before);
    // The access is still open here, so an edit held in memory would not have to show in the
    // document yet. Trees and document are therefore compared separately.
    EXPECT_EQ(m_levels.memory().sContentGet(test::MemoryLevels::document(iUser, "def")),
              sUserBefore);
    EXPECT_EQ(m_levels.treeRead(iProject, "def"), std::nullopt);
    // The rows that fail to create use the id new. A failed write must not leave that definition
    // registered in memory.
    EXPECT_FALSE(admin.boHasDefinition("new"));
    // A write that breaks off has to remove its temporary file. This matters for the rows where
    // the disk is full or publishing fails.
    EXPECT_EQ(m_levels.temporariesGet(), std::vector<std::string>());
}

// Each name becomes part of a test name, so it must be unique and made of letters, digits or
// underscores.
const Case kCases[] = {
    {"SetDone",
     [](Admin&, WriteAccess& access, test::FaultyFileSystem&) {
         return access.itemSet("b", item("n"), iUser);
     },
     EditResult::iDone},
    {"SetUnlocked",
     [](Admin&, WriteAccess& access, test::FaultyFileSystem&) {
         return access.itemSet("def", item("n"), iProject);
     },
     EditResult::iNotLocked},
    {"SetSystem",
     [](Admin&, WriteAccess& access, test::FaultyFileSystem&) {
         // The system level is not locked here either, yet the answer names the level. The check
         // for the system level therefore comes before the one for the lock.
         return access.itemSet("def", item("n"), iSys);
     },
     EditResult::iSystemLevel},
    {"SetUnknownParent",
     [](Admin&, WriteAccess& access, test::FaultyFileSystem&) {
         return access.itemSet("zz", item("n"), iUser);
     },
     EditResult::iParentNotFound},
    {"SetBelowAnotherParent",
     [](Admin&, WriteAccess& access, test::FaultyFileSystem&) {
         // b1 already sits below b at this level. Setting it below def would put the same id twice
         // in one tree, so the edit is refused and b1 is not moved.
         return access.itemSet("def", item("b1"), iUser);
     },
     EditResult::iBelowOtherParent},
    {"SetEmptyId",
     [](Admin&, WriteAccess& access, test::FaultyFileSystem&) {
         return access.itemSet("def", Item("", "x", "y"), iUser);
     },
     EditResult::iIllegalItemId},
    {"SetTheDefinitionsOwnId",
     [](Admin&, WriteAccess& access, test::FaultyFileSystem&) {
         // The root uses the definition's id, so no item below it may have the same one.
         return access.itemSet("b", item("def"), iUser);
     },
     EditResult::iIllegalItemId},
    {"SetThroughAnIllegalId",
     [](Admin& admin, WriteAccess&, test::FaultyFileSystem&) {
         // Handing out this access is reported; what it answers is not.
         assert::Assert::vEnabledSet(false);
         WriteAccess detached = admin.writeAccessGet("a/b");
         assert::Assert::vEnabledSet(true);
         // No lock was taken on this access, but the illegal id is what gets answered, so it is
         // checked ahead of the lock.
         return detached.itemSet("a/b", item("n"), iUser);
     },
     EditResult::iIllegalDefinitionId},
    {"RemoveDone",
     [](Admin&, WriteAccess& access, test::FaultyFileSystem&) {
         return access.itemRemove("b1", iUser);
     },
     EditResult::iDone},
    {"RemoveUnknown",
     [](Admin&, WriteAccess& access, test::FaultyFileSystem&) {
         return access.itemRemove("zz", iUser);
     },
     EditResult::iItemNotFound},
    {"RemoveTheRoot",
     [](Admin&, WriteAccess& access, test::FaultyFileSystem&) {
         // The root is not an item, so removing it is answered as not found and not with a result
         // of its own.
         return access.itemRemove("def", iUser);
     },
     EditResult::iItemNotFound},
    {"RemoveUnlocked",
     [](Admin&, WriteAccess& access, test::FaultyFileSystem&) {
         return access.itemRemove("a", iProject);
     },
     EditResult::iNotLocked},
    {"RemoveSystem",
     [](Admin&, WriteAccess& access, test::FaultyFileSystem&) {
         return access.itemRemove("a", iSys);
     },
     EditResult::iSystemLevel},
    {"MoveDone",
     [](Admin&, WriteAccess& access, test::FaultyFileSystem&) {
         return access.itemMove("b1", "def", item("b1"), iUser);
     },
     EditResult::iDone},
    {"MoveRenaming",
     [](Admin&, WriteAccess& access, test::FaultyFileSystem&) {
         return access.itemMove("b", "def", item("c"), iUser);
     },
     EditResult::iDone},
    {"MoveUnknown",
     [](Admin&, WriteAccess& access, test::FaultyFileSystem&) {
         return access.itemMove("zz", "def", item("zz"), iUser);
     },
     EditResult::iItemNotFound},
    {"MoveTheRoot",
     [](Admin&, WriteAccess& access, test::FaultyFileSystem&) {
         return access.itemMove("def", "b", item("x"), iUser);
     },
     EditResult::iItemNotFound},
    {"MoveOfAnItemOfAnotherLevel",
     [](Admin&, WriteAccess& access, test::FaultyFileSystem&) {
         // The merged view shows a, but the user level does not hold it. A move looks in the tree
         // of the given level and does not fetch an item from a lower one.
         return access.itemMove("a", "b", item("a"), iUser);
     },
     EditResult::iItemNotFound},
    {"MoveBelowAnUnknownParent",
     [](Admin&, WriteAccess& access, test::FaultyFileSystem&) {
         return access.itemMove("b1", "zz", item("b1"), iUser);
     },
     EditResult::iParentNotFound},
    {"MoveBelowItself",
     [](Admin&, WriteAccess& access, test::FaultyFileSystem&) {
         return access.itemMove("b", "b", item("b"), iUser);
     },
     EditResult::iParentNotFound},
    {"MoveBelowItsOwnChild",
     [](Admin&, WriteAccess& access, test::FaultyFileSystem&) {
         // The new parent must lie outside the moved subtree, otherwise b would end up below
         // itself. The parent is answered as not found although b1 exists.
         return access.itemMove("b", "b1", item("b"), iUser);
     },
     EditResult::iParentNotFound},
    {"RenameToAnIdTheLevelHolds",
     [](Admin&, WriteAccess& access, test::FaultyFileSystem&) {
         // The id is taken by b's own child, which moves along with it, so the rename would still
         // give the level two items called b1.
         return access.itemMove("b", "def", item("b1"), iUser);
     },
     EditResult::iBelowOtherParent},
    {"RenameToAnEmptyId",
     [](Admin&, WriteAccess& access, test::FaultyFileSystem&) {
         return access.itemMove("b", "def", Item("", "x", "y"), iUser);
     },
     EditResult::iIllegalItemId},
    {"RenameToTheDefinitionsOwnId",
     [](Admin&, WriteAccess& access, test::FaultyFileSystem&) {
         return access.itemMove("b", "def", item("def"), iUser);
     },
     EditResult::iIllegalItemId},
    {"MoveUnlocked",
     [](Admin&, WriteAccess& access, test::FaultyFileSystem&) {
         return access.itemMove("b", "def", item("b"), iProject);
     },
     EditResult::iNotLocked},
    {"MoveSystem",
     [](Admin&, WriteAccess& access, test::FaultyFileSystem&) {
         return access.itemMove("a", "def", item("a2"), iSys);
     },
     EditResult::iSystemLevel},
    {"CreateThroughAccessDone",
     [](Admin&, WriteAccess& access, test::FaultyFileSystem&) {
         // Replaces the whole user tree: b and b1 give way to c.
         return access.createDefinition(node("def", {"c"}), iUser);
     },
     EditResult::iDone},
    {"CreateThroughAccessOfAnotherId",
     [](Admin&, WriteAccess& access, test::FaultyFileSystem&) {
         // An access belongs to one definition, here def, so a tree with another root id is
         // refused even if that id is legal in itself.
         return access.createDefinition(node("other"), iUser);
     },
     EditResult::iIllegalDefinitionId},
    {"CreateThroughAccessUnlocked",
     [](Admin&, WriteAccess& access, test::FaultyFileSystem&) {
         return access.createDefinition(node("def"), iProject);
     },
     EditResult::iNotLocked},
    {"CreateThroughAccessOnAFullDisk",
     [](Admin&, WriteAccess& access, test::FaultyFileSystem& fileSystem) {
         // Less space than the document needs, so the write breaks off partway. The old document
         // and the tree in memory must both survive.
         fileSystem.vSpaceSet(10);
         return access.createDefinition(node("def", {"c"}), iUser);
     },
     EditResult::iWriteFailed},
    {"CreateThroughAccessFailingToPublish",
     [](Admin&, WriteAccess& access, test::FaultyFileSystem& fileSystem) {
         // Here the failure comes at the step that puts the written file in place of the old one,
         // so the old text must still be there afterwards.
         fileSystem.vFail(Call::iPublish, 1);
         return access.createDefinition(node("def", {"c"}), iUser);
     },
     EditResult::iWriteFailed},
    {"CreateDone",
     [](Admin& admin, WriteAccess&, test::FaultyFileSystem&) {
         // Goes through the administrator while the access from the test body still holds the user
         // lock, and has to succeed all the same.
         return admin.createDefinition(node("def", {"c"}), iUser);
     },
     EditResult::iDone},
    {"CreateIllegalId",
     [](Admin& admin, WriteAccess&, test::FaultyFileSystem&) {
         return admin.createDefinition(node(".."), iUser);
     },
     EditResult::iIllegalDefinitionId},
    {"CreateAtSystem",
     [](Admin& admin, WriteAccess&, test::FaultyFileSystem&) {
         return admin.createDefinition(node("new"), iSys);
     },
     EditResult::iSystemLevel},
    {"CreateOnAFullDisk",
     [](Admin& admin, WriteAccess&, test::FaultyFileSystem& fileSystem) {
         fileSystem.vSpaceSet(10);
         return admin.createDefinition(node("new"), iUser);
     },
     EditResult::iWriteFailed},
    {"CreateWithoutATemporaryFile",
     [](Admin& admin, WriteAccess&, test::FaultyFileSystem& fileSystem) {
         fileSystem.vFail(Call::iWriteBegin, 1);
         return admin.createDefinition(node("new"), iUser);
     },
     EditResult::iWriteFailed},
};

INSTANTIATE_TEST_SUITE_P(Edits, EditResultTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             // Gives tests readable names, such as one ending in /SetDone, in
                             // place of a running number.
                             return std::string(info.param.szName);
                         });

// A level without a folder: the user level when no user directory is given.
TEST(EditResultWithoutFolder, IsRefusedBeforeAnythingChanges) {
    test::AssertCapture capture;
    test::MemoryLevels levels;
    DirectoriesFixed noUser(test::MemoryLevels::root() / "sys", {},
                            test::MemoryLevels::root() / "project");
    // Has to come before the administrator is built. The global refers to the local object, so the
    // last line of the test clears it again.
    Directories::vInstanceSet(&noUser);
    levels.vWrite(iSys, sysTree);
    Admin admin(levels.fileSystem());
    {
        WriteAccess access = admin.writeAccessGet("def");
        // The user level was not locked, but the answer is the missing folder and not the missing
        // lock. Taking a lock first would not help a caller here.
        EXPECT_EQ(access.itemSet("def", item("n"), iUser), EditResult::iNoFolder);
        EXPECT_EQ(access.itemRemove("a", iUser), EditResult::iNoFolder);
        EXPECT_EQ(access.createDefinition(node("def"), iUser), EditResult::iNoFolder);
    }
    EXPECT_EQ(admin.createDefinition(node("new"), iUser), EditResult::iNoFolder);
    EXPECT_EQ(capture.messages(), std::vector<std::string>());
    EXPECT_EQ(admin.pItemGet("def", "n"), nullptr);
    Directories::vInstanceSet(nullptr);
}

// A move takes the whole subtree along below its new parent, renamed when the item's id is new,
// and the merged view follows: the old id is gone unless a lower level holds it.
TEST(ItemMove, TakesTheSubtreeAlongAndTheViewFollows) {
    test::AssertCapture capture;
    test::MemoryLevels levels;
    levels.vWrite(iSys, node("def", {"a", "m"}));
    Node user(item("def"));
    Node& m = user.nodeAdd(node("m", {"m1", "m2"}));
    // The user tree is now def with m and t, where m holds m1 and m2, and m2 holds m21. The extra
    // depth shows whether a move takes grandchildren along.
    m.nodeAdd(Item("m2", "", "")).nodeAdd(item("m21"));
    user.nodeAdd(node("t"));
    levels.vWrite(iUser, user);
    Admin admin(levels.fileSystem());
    {
        WriteAccess access = admin.writeAccessGet("def");
        ASSERT_TRUE(access.boLock(iUser));
        // After this, t holds n, and n holds m1 and m2 with m21 below it. The children keep their
        // ids; the moved root alone gets the new item's id and text.
        ASSERT_EQ(access.itemMove("m", "t", Item("n", "New", "renamed"), iUser), EditResult::iDone);
        // The system level's own m shows again; n is the user level's.
        ASSERT_NE(access.pItemGet("m"), nullptr);
        EXPECT_EQ(*access.pItemGet("m"), item("m"));
        EXPECT_EQ(*access.pItemGet("n"), Item("n", "New", "renamed"));
        EXPECT_EQ(*access.pItemGet("m21"), item("m21"));
        // Goes two levels deeper into the subtree just moved, which works because m1 is not an
        // ancestor of m21. The id stays the same while the text changes.
        ASSERT_EQ(access.itemMove("m1", "m21", item("m1", "moved"), iUser), EditResult::iDone);
        EXPECT_EQ(*access.pItemGet("m1"), item("m1", "moved"));
        // Releasing saves and answers for each level concerned. The user level is the only one
        // locked and changed, so it is the only entry.
        EXPECT_EQ(access.release(), (SaveOutcomes{{iUser, SaveOutcome::iSaved}}));
    }
    Node expected(item("def"));
    Node& t = expected.nodeAdd(node("t"));
    Node& n = t.nodeAdd(Node(Item("n", "New", "renamed")));
    Node& m21 = n.nodeAdd(Item("m2", "", "")).nodeAdd(item("m21"));
    m21.nodeAdd(item("m1", "moved"));
    // Read back from the file system and not from the administrator, so this checks the saved
    // document and not just the tree in memory.
    EXPECT_EQ(levels.treeRead(iUser, "def"), expected);
    // The walk names a parent before its children and leaves out the root. m1 comes last because
    // it now sits below m21.
    EXPECT_EQ(test::walk(*levels.treeRead(iUser, "def")),
              (std::vector<std::string>{"t", "n", "m2", "m21", "m1"}));
    EXPECT_EQ(capture.messages(), std::vector<std::string>());
}

// The form that reports moves at any level, the system level and unlocked ones too, and
// reports what the trees refuse.
TEST(ItemMove, TheReportingFormMovesAtAnyLevelAndReportsARefusal) {
    test::AssertCapture capture;
    test::MemoryLevels levels;
    levels.vWrite(iSys, node("def", {"a", "s"}));
    levels.vWrite(iUser, userTree());
    Admin admin(levels.fileSystem());
    WriteAccess access = admin.writeAccessGet("def");
    ASSERT_TRUE(access.boLock(iUser));
    // Locking the system level is reported; moving there, once locked, is not.
    assert::Assert::vEnabledSet(false);
    ASSERT_TRUE(access.boLock(iSys));
    assert::Assert::vEnabledSet(true);
    // The answering form refuses the system level outright, as the table shows. This form carries
    // the move out and reports nothing, because the level is locked.
    access.vItemMove("a", "def", item("a2"), iSys);
    EXPECT_EQ(capture.messages(), std::vector<std::string>());
    EXPECT_EQ(access.pItemGet("a"), nullptr);
    EXPECT_EQ(*access.pItemGet("a2"), item("a2"));
    access.vItemMove("zz", "def", item("zz"), iUser);
    const std::string sSite = "qel::definition::WriteAccess::vItemMove";
    using Reports = std::vector<test::AssertCapture::Report>;
    EXPECT_EQ(capture.reports(), (Reports{{"Item wasn't found at given level", sSite}}));
    // The project level is neither locked nor held.
    access.vItemMove("b1", "def", item("b1", "top"), iProject);
    EXPECT_EQ(capture.reports(), (std::vector<test::AssertCapture::Report>{
                                     {"Item wasn't found at given level", sSite},
                                     {"Not locked at desired level", sSite},
                                     {"Item wasn't found at given level", sSite}}));
    access.vItemMove("b", "b1", item("b"), iUser);
    EXPECT_EQ(capture.messages().back(), "Parent node wasn't found");
    // The refused move of b below its own child must leave the subtree in place, so b1 can still
    // be found.
    EXPECT_EQ(*access.pItemGet("b1"), item("b1"));
    // Gives up the edits made through this access, among them the rename at the system level, so
    // they are not saved when the access ends.
    access.vDiscard();
}

TEST(EditResultText, EveryValueHasItsOwnText) {
    std::vector<std::string_view> texts;
    // Runs over the numeric values from 0 to kEditResultLast. A new result has to move that
    // constant along, or its text is not checked here.
    for (int i = 0; i <= static_cast<int>(kEditResultLast); ++i) {
        const std::string_view sText = sEditResultText(static_cast<EditResult>(i));
        EXPECT_EQ(std::find(texts.begin(), texts.end(), sText), texts.end()) << sText;
        // The value -1 is no result and gets the fallback text. A real result that gives the same
        // text has no entry of its own.
        EXPECT_NE(sText, sEditResultText(static_cast<EditResult>(-1)));
        texts.push_back(sText);
    }
    // Where a form without an answer reports the same cause, the text is what it reports.
    EXPECT_EQ(sEditResultText(EditResult::iBelowOtherParent),
              "Item id already exists below another parent");
    EXPECT_EQ(sEditResultText(EditResult::iNotLocked), "Not locked at desired level");
}

}  // namespace
}  // namespace qel::definition
