/*
 * Exercises an administrator of definitions against real folders: documents are written per level,
 * an administrator is built on them, and queries, refreshes and write accesses are checked for
 * what they answer and for which documents they read. Loading is lazy, so the tests tell a query
 * answered from memory from one that opens a file by counting calls of the overridden read hook. A
 * definition's merged view puts project over user over system, and a loaded level is replaced at a
 * refresh or a write access, not by a query. Tests that swap the process-wide directories put them
 * back before they end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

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

// An administrator that counts the documents it reads, per level, and shows its stamps.
class CountingAdmin : public test::AdminPeer {
public:
    // The hook counts before it delegates, so a document that fails to parse counts as read too.
    // UnparseableDocumentRegistersAndIsReadAgain relies on that when it expects two reads of a
    // broken file.
    bool boCacheRead(std::istream& stream, const Level& level, CacheLevels<Level>& cache) override {
        ++m_reads[level];
        m_readOrder.push_back(level);
        return Admin::boCacheRead(stream, level, cache);
    }
    // Indexing the map inserts a zero for a level that was not read, so the answer is 0 without a
    // lookup check; this is also why the method cannot be const.
    int reads(Level level) { return m_reads[level]; }
    // The levels read so far, in the order they were read.
    const std::vector<Level>& readOrder() const { return m_readOrder; }
    // Sums the three named levels and leaves out reads at any other level value, such as the
    // Level{3} used below.
    int readsTotal() { return m_reads[iSys] + m_reads[iUser] + m_reads[iProject]; }

private:
    std::map<Level, int> m_reads;
    std::vector<Level> m_readOrder;
};

// Turns a missing item into a text, so that a failed lookup shows up as a readable mismatch and
// not as a null dereference inside a test.
std::string nameOf(Admin& admin, std::string_view sDefinitionId, std::string_view sItemId) {
    const Item* pItem = admin.pItemGet(sDefinitionId, sItemId);
    return pItem == nullptr ? "<none>" : pItem->sNameGet();
}

class AdminTest : public testing::Test {
protected:
    // Built before the test body runs, so the folders are in place when a test constructs its
    // administrator. GoogleTest makes a new fixture for each test, so no documents carry over.
    test::LevelFolders m_folders;
};

TEST_F(AdminTest, FoldersFollowTheDirectories) {
    CountingAdmin admin;
    EXPECT_EQ(admin.folder(iSys), m_folders.folder(iSys));
    EXPECT_EQ(admin.folder(iUser), m_folders.folder(iUser));
    EXPECT_EQ(admin.folder(iProject), m_folders.folder(iProject));
}

TEST_F(AdminTest, LevelWithoutFolderIsReportedAndGivesARelativePath) {
    test::AssertCapture capture;
    CountingAdmin admin;
    // A value outside the three levels in use, so no folder is known for it. An empty folder
    // joined with the file name leaves the bare relative path def.xml.
    const Level other{3};
    EXPECT_EQ(admin.folder(other), std::filesystem::path());
    admin.vFilePathEnsure("def", other);
    EXPECT_EQ(admin.stamp("def", other).filePath(), std::filesystem::path("def.xml"));
    const std::string sPath =
        "qel::utilities::CacheFilesAtLevels<class qel::definition::CacheLevels<enum "
        "qel::cache::Level>,enum qel::cache::Level>::path";
    using Report = test::AssertCapture::Report;
    // The three calls on the unknown level give two reports in total, both from the same site. The
    // text is compared exactly, including the class and enum keywords in the template arguments.
    EXPECT_EQ(capture.reports(), std::vector<Report>({{"No path found at given level", sPath},
                                                      {"No path found at given level", sPath}}));
}

TEST_F(AdminTest, CreatingAtALevelWithoutAFolderIsRefused) {
    // No user candidate: the user level has no folder, and nothing may land in the current
    // directory in its place.
    DirectoriesFixed directories(m_folders.root() / "sys", {}, m_folders.root() / "project");
    // Set before the administrator is built, so that it works with the directories that lack a
    // user folder.
    Directories::vInstanceSet(&directories);
    const std::filesystem::path here = std::filesystem::current_path();
    // What a write would leave in the current directory if the empty folder were joined with a
    // file or folder name and used as a relative path.
    const std::filesystem::path strays[] = {here / "def.xml", here / "Definitions"};
    using Report = test::AssertCapture::Report;
    // Runs with reporting on and off, because the refusal must not depend on whether it is
    // reported. Capture and administrator are built anew in each pass, so the counts start at
    // zero.
    for (const bool boReporting : {true, false}) {
        test::AssertCapture capture;
        assert::Assert::vEnabledSet(boReporting);
        CountingAdmin admin;
        EXPECT_EQ(admin.folder(iUser), std::filesystem::path());
        admin.vCreateDefinition(node("def", {"a"}), iUser);
        EXPECT_FALSE(admin.boHasDefinition("def")) << boReporting;
        EXPECT_EQ(admin.pItemGet("def", "a"), nullptr) << boReporting;
        EXPECT_EQ(capture.reports(),
                  boReporting ? std::vector<Report>({{"No path found at given level",
                                                      "qel::definition::Admin::vCreateDefinition"}})
                              : std::vector<Report>())
            << boReporting;
        // A write access has no folder to make at that level, and no reason to report one.
        WriteAccess access = admin.writeAccessGet("def");
        EXPECT_EQ(capture.messages().size(), boReporting ? 2u : 0u) << boReporting;
        EXPECT_TRUE(std::filesystem::is_directory(m_folders.folder(iProject)));
        for (const std::filesystem::path& stray : strays) {
            EXPECT_FALSE(std::filesystem::exists(stray)) << stray;
        }
    }
    // The global refers to the local directories object, so it is cleared before that object goes
    // out of scope. The checks above are EXPECTs, which do not leave the body, so this line is
    // reached after a failed check as well.
    Directories::vInstanceSet(nullptr);
}

// The listing finds what the folders hold without reading or registering anything: regular
// files "<id>.xml" of legal ids only, each with the levels that have one.
TEST_F(AdminTest, DefinitionIdsAreListedFromTheFoldersWithTheirLevels) {
    m_folders.vWrite(iSys, node("def", {"a"}));
    m_folders.vWrite(iProject, node("def", {"p"}));
    m_folders.vWrite(iUser, node("a.b", {"y"}));
    // Listing goes by file name and does not parse, so this text still appears under its id,
    // although asking for one of its items finds nothing.
    m_folders.vWriteText(iUser, "broken", "<not a definition");
    // A directory that carries a document's name. It has to be left out, as an id in the listing
    // stands for a file.
    std::filesystem::create_directory(m_folders.document(iProject, "folder"));
    // Links are judged by what they lead to: this one reaches a regular file and is listed, the
    // next one leads nowhere and is not.
    std::filesystem::create_symlink(m_folders.document(iUser, "a.b"),
                                    m_folders.document(iProject, "linked"));
    std::filesystem::create_symlink(m_folders.root() / "nowhere",
                                    m_folders.document(iProject, "dangling"));
    // Near misses, one per rule: text after the extension, another extension, an empty id, and an
    // extension in the wrong case.
    for (const char* szName : {"def.xml.lock", "notes.txt", ".xml", "def.XML"}) {
        std::ofstream(m_folders.folder(iProject) / szName) << "x";
    }
    CountingAdmin admin;
    using Levels = std::vector<Level>;
    EXPECT_EQ(admin.definitionIdsGet(),
              (std::map<std::string, Levels, std::less<>>{{"a.b", Levels{iUser}},
                                                          {"broken", Levels{iUser}},
                                                          {"def", Levels{iSys, iProject}},
                                                          {"linked", Levels{iProject}}}));
    // Must come before the item query below, which may load documents and would spoil the zero.
    EXPECT_EQ(admin.readsTotal(), 0);
    EXPECT_EQ(admin.pItemGet("broken", "x"), nullptr);
}

TEST_F(AdminTest, ConstructionReadsNothingAndFirstQueryLoads) {
    m_folders.vWrite(iSys, node("def", {"a"}));
    CountingAdmin admin;
    EXPECT_EQ(admin.readsTotal(), 0);
    EXPECT_TRUE(admin.boHasDefinition("def"));
    // Asking whether the definition exists already loads it, and the item query after it is
    // answered from memory. Levels without a document do not reach the read hook, so the total
    // stays at 1.
    EXPECT_EQ(admin.reads(iSys), 1);
    EXPECT_EQ(nameOf(admin, "def", "a"), "name of a");
    // The root carries the definition's own id but is not an item, so looking it up by that id
    // finds nothing.
    EXPECT_EQ(admin.pItemGet("def", "def"), nullptr);
    EXPECT_EQ(admin.readsTotal(), 1);
}

// The three ids cover the three cases: a is held by the system level alone, b is overridden by the
// user level, and c is held by all three, where the project's name wins.
TEST_F(AdminTest, ProjectOverUserOverSystem) {
    Node sys = node("def", {"a", "b", "c"});
    Node user(item("def"));
    user.nodeAdd(Item("b", "user b", ""));
    user.nodeAdd(Item("c", "user c", ""));
    Node project(item("def"));
    project.nodeAdd(Item("c", "project c", ""));
    m_folders.vWrite(iSys, sys);
    m_folders.vWrite(iUser, user);
    m_folders.vWrite(iProject, project);

    CountingAdmin admin;
    EXPECT_EQ(nameOf(admin, "def", "a"), "name of a");
    EXPECT_EQ(nameOf(admin, "def", "b"), "user b");
    EXPECT_EQ(nameOf(admin, "def", "c"), "project c");
}

TEST_F(AdminTest, StampsHoldPathsForEveryLevel) {
    m_folders.vWrite(iSys, node("a.b", {"x"}));
    m_folders.vWrite(iUser, node("a.b", {"y"}));
    CountingAdmin admin;
    EXPECT_EQ(nameOf(admin, "a.b", "y"), "name of y");
    for (Level level : {iSys, iUser, iProject}) {
        EXPECT_EQ(admin.stamp("a.b", level).filePath(), m_folders.document(level, "a.b"));
    }
    // No project document was written, yet its stamp holds the path where one would be. The time
    // stays at kiTimeNone, which sorts below the time of a real file, as the next check shows.
    EXPECT_EQ(admin.stamp("a.b", iProject).lastWriteTimeGet(), utilities::FileStamp::kiTimeNone);
    EXPECT_GT(admin.stamp("a.b", iUser).lastWriteTimeGet(), utilities::FileStamp::kiTimeNone);
}

TEST_F(AdminTest, GetItemsKeepsRequestOrderAndRepeats) {
    m_folders.vWrite(iUser, node("def", {"a", "b"}));
    CountingAdmin admin;
    auto ids = [&](std::string_view sDefinitionId, const std::vector<std::string>& request) {
        std::vector<std::string> found;
        for (const Item& found_item : admin.GetItems(sDefinitionId, request)) {
            found.push_back(found_item.sIdGet());
        }
        return found;
    };
    using Ids = std::vector<std::string>;
    // The result follows the request and not the tree: x is unknown and is skipped without leaving
    // a gap, so it can be shorter than the request. A caller cannot pair results with requested
    // ids by position.
    EXPECT_EQ(ids("def", {"b", "x", "a"}), Ids({"b", "a"}));
    EXPECT_EQ(ids("def", {"a", "a"}), Ids({"a", "a"}));
    EXPECT_EQ(ids("def", {}), Ids());
    EXPECT_EQ(ids("unknown", {"a"}), Ids());
    EXPECT_EQ(admin.GetItems("def", {"a"}).front(), item("a"));
}

// A failed query leaves nothing registered, so the document written later is found by the next
// query without a refresh. For a definition that is already loaded a query would not look at the
// folder again.
TEST_F(AdminTest, UnknownDefinitionStaysUnknown) {
    CountingAdmin admin;
    EXPECT_FALSE(admin.boHasDefinition("none"));
    EXPECT_FALSE(admin.boHasDefinition("none"));
    EXPECT_EQ(admin.pItemGet("none", "a"), nullptr);
    m_folders.vWrite(iProject, node("none", {"a"}));
    EXPECT_TRUE(admin.boHasDefinition("none"));
}

TEST_F(AdminTest, UnparseableDocumentRegistersAndIsReadAgain) {
    m_folders.vWriteText(iUser, "def", "<not a definition");
    CountingAdmin admin;
    EXPECT_TRUE(admin.boHasDefinition("def"));
    EXPECT_EQ(admin.pItemGet("def", "a"), nullptr);
    // A failed parse leaves the time at kiTimeNone. That makes the unchanged file count as newer
    // at the next refresh, which is why the read count below goes to 2.
    EXPECT_EQ(admin.stamp("def", iUser).lastWriteTimeGet(), utilities::FileStamp::kiTimeNone);
    admin.vRefresh("def");
    EXPECT_EQ(admin.reads(iUser), 2);

    m_folders.vWrite(iUser, node("def", {"a"}));
    admin.vRefresh("def");
    EXPECT_EQ(nameOf(admin, "def", "a"), "name of a");
}

TEST_F(AdminTest, OnlyStrictlyNewerDocumentsAreReadAgain) {
    m_folders.vWrite(iSys, node("def", {"a"}));
    m_folders.vWrite(iProject, node("def", {"p"}));
    m_folders.vTimeSet(iProject, "def", 0);
    CountingAdmin admin;
    EXPECT_EQ(nameOf(admin, "def", "p"), "name of p");

    m_folders.vWrite(iProject, node("def", {"q"}));
    // Writing the file gave it a new time, so it is set back to the one already loaded. With equal
    // times the new content q goes unnoticed; moving the time from 0 to 1 makes the refresh pick
    // it up.
    m_folders.vTimeSet(iProject, "def", 0);
    admin.vRefresh("def");
    EXPECT_EQ(admin.reads(iProject), 1);
    EXPECT_EQ(admin.pItemGet("def", "q"), nullptr);

    m_folders.vTimeSet(iProject, "def", 1);
    EXPECT_EQ(admin.pItemGet("def", "q"), nullptr) << "queries do not refresh";
    admin.vRefresh("def");
    EXPECT_EQ(admin.reads(iProject), 2);
    // Levels are compared one by one, so the newer project document does not cause the system
    // document to be read again.
    EXPECT_EQ(admin.reads(iSys), 1);
    EXPECT_EQ(nameOf(admin, "def", "q"), "name of q");
}

TEST_F(AdminTest, WriteAccessRefreshesOnlyTheChangedLevel) {
    m_folders.vWrite(iSys, node("def", {"a"}));
    m_folders.vWrite(iProject, node("def", {"p"}));
    m_folders.vTimeSet(iProject, "def", 0);
    CountingAdmin admin;
    EXPECT_EQ(nameOf(admin, "def", "p"), "name of p");

    m_folders.vWrite(iProject, node("def", {"q"}));
    m_folders.vTimeSet(iProject, "def", 1);
    EXPECT_EQ(admin.pItemGet("def", "q"), nullptr);
    { WriteAccess access = admin.writeAccessGet("def"); }
    // The access above was opened and closed at once, without a lock or an edit. Taking it is
    // enough to bring in the newer document, while the query before it still answered from the old
    // tree.
    EXPECT_EQ(nameOf(admin, "def", "q"), "name of q");
    EXPECT_EQ(admin.reads(iProject), 2);
    EXPECT_EQ(admin.reads(iSys), 1);
}

TEST_F(AdminTest, VanishedDocumentKeepsItsTree) {
    m_folders.vWrite(iUser, node("def", {"a"}));
    CountingAdmin admin;
    EXPECT_EQ(nameOf(admin, "def", "a"), "name of a");
    std::filesystem::remove(m_folders.document(iUser, "def"));
    // With the file gone there is nothing newer to load, so the refresh keeps the tree it has and
    // does not treat the missing file as an empty definition.
    admin.vRefresh("def");
    EXPECT_EQ(nameOf(admin, "def", "a"), "name of a");
}

TEST_F(AdminTest, ADocumentDeletedAndRecreatedNewerIsReadAgain) {
    m_folders.vWrite(iUser, node("def", {"a"}));
    m_folders.vTimeSet(iUser, "def", 0);
    CountingAdmin admin;
    EXPECT_EQ(nameOf(admin, "def", "a"), "name of a");
    std::filesystem::remove(m_folders.document(iUser, "def"));
    admin.vRefresh("def");
    EXPECT_EQ(admin.reads(iUser), 1);

    m_folders.vWrite(iUser, node("def", {"b"}));
    // Later than the time 0 of the deleted file, so the new file counts as newer. Its tree
    // replaces the old one whole: b appears and a is gone.
    m_folders.vTimeSet(iUser, "def", 10);
    admin.vRefresh("def");
    EXPECT_EQ(admin.reads(iUser), 2);
    EXPECT_EQ(nameOf(admin, "def", "b"), "name of b");
    EXPECT_EQ(admin.pItemGet("def", "a"), nullptr);
}

TEST_F(AdminTest, RefreshReadsProjectThenUserThenSystem) {
    // Written from system to project, the reverse of the expected read order, so that order cannot
    // come from the order in which the files were made.
    for (Level level : {iSys, iUser, iProject}) {
        m_folders.vWrite(level, node("def", {"a"}));
    }
    CountingAdmin admin;
    EXPECT_TRUE(admin.boHasDefinition("def"));
    EXPECT_EQ(admin.readOrder(), std::vector<Level>({iProject, iUser, iSys}));
}

TEST_F(AdminTest, ProjectResetDropsTheProjectTree) {
    m_folders.vWrite(iSys, node("def", {"a"}));
    Node project(item("def"));
    project.nodeAdd(Item("a", "project a", ""));
    m_folders.vWrite(iProject, project);
    CountingAdmin admin;
    EXPECT_EQ(nameOf(admin, "def", "a"), "project a");
    // Drops the tree in memory and leaves the file alone, so the system's name shows through. The
    // next refresh reads the project document again although its time has not changed.
    admin.vProjectCacheReset("def");
    EXPECT_EQ(nameOf(admin, "def", "a"), "name of a");
    admin.vRefresh("def");
    EXPECT_EQ(nameOf(admin, "def", "a"), "project a");

    admin.vProjectCacheReset("fresh");
    EXPECT_TRUE(admin.boHasDefinition("fresh"));
    // Project and system are read at the first query and the project once more after the reset.
    // Resetting the unknown id registers it without a document, so it adds no read.
    EXPECT_EQ(admin.readsTotal(), 3);
}

// A host that opens another project gives the level a new folder: the old project's tree is
// dropped at once, and the next refresh reads the new folder's document, not the old one's.
TEST_F(AdminTest, AnotherProjectFolderIsReadAtTheNextRefresh) {
    m_folders.vWrite(iSys, node("def", {"a"}));
    Node project(item("def"));
    project.nodeAdd(Item("a", "first project a", ""));
    m_folders.vWrite(iProject, project);
    const std::filesystem::path other = m_folders.root() / "other project";
    std::filesystem::create_directories(other);
    // The stream is a temporary and closes at the end of this statement, so the document is
    // complete on disk before anything reads it.
    std::ofstream(other / "def.xml") << "<definition id=\"def\">\n"
                                        "<item id=\"a\" name=\"second project a\"/>\n"
                                        "</definition>\n";
    CountingAdmin admin;
    EXPECT_EQ(nameOf(admin, "def", "a"), "first project a");
    admin.vFolderChange(iProject, other.string());
    EXPECT_EQ(nameOf(admin, "def", "a"), "name of a");
    admin.vRefresh("def");
    EXPECT_EQ(nameOf(admin, "def", "a"), "second project a");
    EXPECT_EQ(admin.stamp("def", iProject).filePath(), other / "def.xml");
    // An edit is saved in the new project, the old one is left as it was.
    {
        WriteAccess access = admin.writeAccessGet("def");
        // An edit of an unlocked level is refused, so the lock comes first. The change is written
        // when the access goes out of scope, which is why the files are read back after the block.
        ASSERT_TRUE(access.boLock(iProject));
        EXPECT_EQ(access.itemSet("def", Item("b", "new b", ""), iProject), EditResult::iDone);
    }
    std::ifstream saved(other / "def.xml");
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(saved), {}).find("new b"),
              std::string::npos);
    std::ifstream old(m_folders.document(iProject, "def"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}).find("new b"),
              std::string::npos);
}

TEST_F(AdminTest, IdsThatLeaveTheFolderAreUnknown) {
    // A valid document where "../../../outside" would lead from the system folder.
    test::LevelFolders& folders = m_folders;
    Node outside = node("outside", {"a"});
    ASSERT_TRUE(XmlDocument(outside).boWrite((folders.root() / "outside.xml").string()));
    m_folders.vWrite(iProject, node("sub", {"a"}));
    // Puts a directory next to sub.xml, so that the id with a trailing slash names something that
    // exists and still has to be refused.
    std::filesystem::create_directories(m_folders.folder(iProject) / "sub");

    CountingAdmin admin;
    // The id with the embedded null is built with an explicit length of 5. Without it the string
    // would end at the null and become sub, which is a legal id with a document.
    for (const std::string& sId :
         {std::string("../../../outside"), std::string("../Definitions/sub"), std::string(""),
          std::string("."), std::string(".."), std::string("sub/"), std::string("a\\b"),
          std::string("sub\0x", 5), std::string("/etc/passwd")}) {
        EXPECT_FALSE(admin.boHasDefinition(sId)) << sId;
        EXPECT_EQ(admin.pItemGet(sId, "a"), nullptr) << sId;
        EXPECT_TRUE(admin.GetItems(sId, {"a"}).empty()) << sId;
    }
    // Checked before sub is queried: the ids were turned down without opening a document, even
    // where the path would have led to a valid one.
    EXPECT_EQ(admin.readsTotal(), 0);
    EXPECT_TRUE(admin.boHasDefinition("sub"));
}

TEST_F(AdminTest, ConcurrentQueriesSeeOneLoad) {
    m_folders.vWrite(iSys, node("def", {"a", "b"}));
    CountingAdmin admin;
    std::vector<std::thread> threads;
    std::atomic<int> iFound{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int j = 0; j < 100; ++j) {
                // Each round adds 3 when all answers are right, so 8 threads with 100 rounds reach
                // 2400. One wrong answer in any thread lowers the sum.
                iFound += admin.GetItems("def", {"a", "b"}).size() == 2 ? 1 : 0;
                iFound += admin.boHasDefinition("def") ? 1 : 0;
                iFound += admin.pItemGet("missing", "a") == nullptr ? 1 : 0;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(iFound.load(), 8 * 100 * 3);
    // Only the system level has a document, and threads that ask at the same time must share its
    // one load. The counter is looked at after the join, when no thread can still change it.
    EXPECT_EQ(admin.readsTotal(), 1);
}

TEST(AdminInstance, ConcurrentFirstCallsShareOneAdministrator) {
    test::LevelFolders folders;
    folders.vWrite(iUser, node("def", {"a"}));
    std::vector<Admin*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (auto& i : seen) {
        // The capture refers to the vector's element and not to the loop variable, so it stays
        // valid after the iteration. The vector has its full size beforehand and each thread
        // writes its own slot.
        threads.emplace_back([&i] { i = &*instanceGet(); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (Admin* pAdmin : seen) {
        EXPECT_EQ(pAdmin, seen.front());
    }
    EXPECT_EQ(nameOf(*instanceGet(), "def", "a"), "name of a");
}

}  // namespace
}  // namespace qel::definition

namespace qel::definition {
namespace {

TEST_F(AdminTest, CopyAndVisitShowTheMergedViewWithOrigins) {
    m_folders.vWrite(cache::iSys, test::node("def", {"a", "s"}));
    Node user(test::item("def"));
    user.nodeAdd(Item("a", "user a", ""));
    m_folders.vWrite(cache::iUser, user);
    Admin admin;

    Item copy;
    EXPECT_TRUE(admin.boItemCopy("def", "a", copy));
    EXPECT_EQ(copy, Item("a", "user a", ""));
    EXPECT_FALSE(admin.boItemCopy("def", "missing", copy));
    EXPECT_FALSE(admin.boItemCopy("unknown", "a", copy));
    // The two failed copies in between must leave the target as it was, so a caller may keep a
    // previous value in it.
    EXPECT_EQ(copy, Item("a", "user a", ""));

    std::vector<cache::Level> levels;
    cache::Level originA{};
    cache::Level originS{};
    EXPECT_TRUE(admin.boDefinitionVisit(
        "def", [&](const CacheLevels<cache::Level>& cache, const Admin::Stamps& stamps) {
            // Levels without a document have no tree in the cache, so the project level is missing
            // from the list. Each entry also knows the level it came from: a was overridden by the
            // user, s was not.
            for (const auto& [level, tree] : cache.cachesGet()) {
                levels.push_back(level);
            }
            originA = cache.pEntryGet("a")->level();
            originS = cache.pEntryGet("s")->level();
            EXPECT_EQ(stamps.filePath(cache::iUser), m_folders.document(cache::iUser, "def"));
        }));
    EXPECT_EQ(levels, std::vector<cache::Level>({cache::iSys, cache::iUser}));
    EXPECT_EQ(originA, cache::iUser);
    EXPECT_EQ(originS, cache::iSys);
    EXPECT_FALSE(admin.boDefinitionVisit("unknown", [](auto&, auto&) { FAIL(); }));
}

}  // namespace
}  // namespace qel::definition
