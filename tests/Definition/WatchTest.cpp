#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/XmlDocument.h"
#include "Libraries/Definition/DefinitionChanges.h"
#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "Source/Core/Utilities/Cache/PublicationRecord.h"
#include "tests/Support/AssertCapture.h"
#include "tests/Support/ChildProcess.h"
#include "tests/Support/FolderChains.h"
#include "tests/Support/LevelFolders.h"
#include "tests/Support/ManualWatch.h"
#include "tests/Support/Trees.h"

namespace qel::definition {
namespace {

using cache::iProject;
using cache::iSys;
using cache::iUser;
using Levels = ChangedLevels;
namespace fs = std::filesystem;

// One burst window never ends by the clock within a test: only the test lets its time pass.
constexpr std::chrono::hours kTestWindow{1};

struct Call {
    std::string sId;
    Levels levels;
    friend bool operator==(const Call&, const Call&) = default;
};

// The callbacks one subscription received.
class Calls {
public:
    Admin::ChangeCallback callback() {
        return [this](const std::string& sId, const Levels& levels) {
            {
                std::lock_guard lock(m_mutex);
                m_calls.push_back(Call{sId, levels});
            }
            m_changed.notify_all();
        };
    }
    std::vector<Call> get() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // Waits for the callback `iCount`; a save that never arrives fails the test instead of
    // holding it forever.
    bool boWaitFor(std::size_t iCount) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60),
                                  [&] { return m_calls.size() >= iCount; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Call> m_calls;
};

// Writes `tree` as a new file beside the level document and renames it over the document, as
// writers publish.
void vReplace(const test::LevelFolders& levels, cache::Level level, const Node& tree) {
    fs::create_directories(levels.folder(level));
    const fs::path document = levels.document(level, tree.itemGet().sIdGet());
    const fs::path temporary = document.string() + ".new";
    Node copy = tree;
    ASSERT_TRUE(XmlDocument(copy).boWrite(temporary.string()));
    fs::rename(temporary, document);
}

Node colours(const std::string& sRedName) {
    Node tree = test::node("colours", {"blue"});
    tree.nodeAdd(test::item("red", sRedName));
    return tree;
}

// The kernel watches that watching the level folders may take: one per existing folder on
// their paths.
std::size_t iChainWatches(const test::LevelFolders& levels) {
    return test::iChainFoldersCount(
        {levels.folder(iSys), levels.folder(iUser), levels.folder(iProject)});
}

std::string sRedName(Admin& admin) {
    const Item* pItem = admin.pItemGet("colours", "red");
    return pItem == nullptr ? "" : pItem->sNameGet();
}

class WatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_levels.vWrite(iSys, colours("Sys red"));
        m_levels.vWrite(iUser, colours("User red"));
        m_pAdmin = std::make_unique<Admin>(m_fileSystem);
        m_token = m_pAdmin->subscribe(m_calls.callback());
        ASSERT_TRUE(m_pAdmin->boWatchStart(kTestWindow));
        ASSERT_EQ(sRedName(*m_pAdmin), "User red");
        m_fileSystem.control().vSettle();
    }

    void vChange(cache::Level level, const std::string& sName) {
        m_fileSystem.control().vChange(m_levels.folder(level), sName);
        m_fileSystem.control().vSettle();
    }

    // The callbacks' state outlives the administrator that calls them.
    Calls m_calls;
    test::LevelFolders m_levels;
    test::ManualWatchFileSystem m_fileSystem;
    std::unique_ptr<Admin> m_pAdmin;
    Admin::Subscription m_token = 0;
};

// Each kind of change, the red item's name the next query gives, and the levels the callback
// names. The first query after the change answers from the files; before the change is
// reported, the administrator still answers from memory.
TEST_F(WatchTest, ChangesMarkTheDefinitionStaleAndTheNextQueryReadsThem) {
    struct Case {
        const char* pszWhat;
        std::function<void(const test::LevelFolders&)> change;
        cache::Level level;
        const char* pszName;
        std::string sRed;
    };
    const std::vector<Case> cases{
        {"replaced by rename",
         [](const test::LevelFolders& levels) { vReplace(levels, iUser, colours("Renamed")); },
         iUser, "colours.xml", "Renamed"},
        {"written in place",
         [](const test::LevelFolders& levels) { levels.vWrite(iUser, colours("In place")); }, iUser,
         "colours.xml", "In place"},
        {"created at a higher level",
         [](const test::LevelFolders& levels) { vReplace(levels, iProject, colours("Project")); },
         iProject, "colours.xml", "Project"},
        {"deleted",
         [](const test::LevelFolders& levels) { fs::remove(levels.document(iProject, "colours")); },
         iProject, "colours.xml", "In place"},
        {"folder removed",
         [](const test::LevelFolders& levels) { fs::remove_all(levels.folder(iUser)); }, iUser, "",
         "Sys red"},
        {"folder created with a document",
         [](const test::LevelFolders& levels) { levels.vWrite(iUser, colours("Back")); }, iUser, "",
         "Back"},
    };
    std::size_t iCalls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        const std::string sBefore = sRedName(*m_pAdmin);
        c.change(m_levels);
        EXPECT_EQ(sRedName(*m_pAdmin), sBefore) << "answered from memory until told";
        vChange(c.level, c.pszName);
        ASSERT_EQ(m_calls.get().size(), ++iCalls);
        EXPECT_EQ(m_calls.get().back(), (Call{"colours", {c.level}}));
        EXPECT_EQ(sRedName(*m_pAdmin), c.sRed);
        // Windows stay open for an hour: let this one close before the next case.
        m_fileSystem.control().vTimePass();
        m_fileSystem.control().vSettle();
    }
}

// Two saves within one tick of the clock differ in inode and change time only.
TEST_F(WatchTest, ASaveWithTheSameTimeAndSizeIsReadAgain) {
    struct stat before {};
    ASSERT_EQ(::stat(m_levels.document(iUser, "colours").c_str(), &before), 0);
    vReplace(m_levels, iUser, colours("Aser red"));
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, m_levels.document(iUser, "colours").c_str(), times, 0), 0);
    ASSERT_EQ(fs::file_size(m_levels.document(iUser, "colours")),
              static_cast<std::uintmax_t>(before.st_size));
    vChange(iUser, "colours.xml");
    EXPECT_EQ(sRedName(*m_pAdmin), "Aser red");
}

// Something other than a document put in a document's place is not read, and the items read
// before stay: a FIFO does not hold the query up, a folder is not taken for a document.
TEST_F(WatchTest, AFifoOrAFolderInADocumentsPlaceKeepsTheItems) {
    const fs::path document = m_levels.document(iUser, "colours");
    const std::vector<std::pair<const char*, std::function<void()>>> plants{
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(document.c_str(), 0600), 0); }},
        {"folder", [&] { fs::create_directory(document); }},
    };
    for (const auto& [pszWhat, plant] : plants) {
        SCOPED_TRACE(pszWhat);
        fs::remove_all(document);
        plant();
        vChange(iUser, "colours.xml");
        EXPECT_EQ(sRedName(*m_pAdmin), "User red");
        m_fileSystem.control().vTimePass();
        m_fileSystem.control().vSettle();
    }
    fs::remove_all(document);
    vReplace(m_levels, iUser, colours("Document again"));
    vChange(iUser, "colours.xml");
    EXPECT_EQ(sRedName(*m_pAdmin), "Document again");
}

// Every query refreshes a stale definition before answering.
TEST_F(WatchTest, EveryQueryRefreshesAStaleDefinition) {
    const std::vector<std::pair<const char*, std::function<std::string(Admin&)>>> queries{
        {"pItemGet", [](Admin& admin) { return sRedName(admin); }},
        {"GetItems",
         [](Admin& admin) {
             const std::vector<Item> items = admin.GetItems("colours", {"red"});
             return items.empty() ? std::string() : items.front().sNameGet();
         }},
        {"boItemCopy",
         [](Admin& admin) {
             Item item;
             return admin.boItemCopy("colours", "red", item) ? item.sNameGet() : "";
         }},
        {"boHasDefinition",
         [](Admin& admin) {
             static_cast<void>(admin.boHasDefinition("colours"));
             std::string sName;
             admin.boDefinitionVisit(
                 "colours", [&sName](const CacheLevels<cache::Level>& cache, const Admin::Stamps&) {
                     sName = cache.pItemGet("red")->sNameGet();
                 });
             return sName;
         }},
        {"writeAccessGet",
         [](Admin& admin) {
             WriteAccess access = admin.writeAccessGet("colours");
             return access.pItemGet("red")->sNameGet();
         }},
    };
    int iSave = 0;
    for (const auto& [pszQuery, query] : queries) {
        SCOPED_TRACE(pszQuery);
        const std::string sName = "Red " + std::to_string(++iSave);
        vReplace(m_levels, iUser, colours(sName));
        vChange(iUser, "colours.xml");
        EXPECT_EQ(query(*m_pAdmin), sName);
    }
}

// A commit record that a writer left behind, its documents not yet replaced, names the next
// version of a level: a watched administrator that had read the documents reads it at the
// next query and tells its subscribers, though no document changed.
TEST_F(WatchTest, ARecordLeftBehindIsReadThoughNoDocumentChanged) {
    const fs::path document = m_levels.document(iUser, "colours");
    const utilities::PublicationPart part{static_cast<std::int32_t>(iUser), ".qel-left.tmp",
                                          utilities::iFolderTagOf(document)};
    Node next = colours("Recorded red");
    ASSERT_TRUE(XmlDocument(next).boWrite(utilities::nextVersionPathOf(document, part).string()));
    ASSERT_TRUE(utilities::boPublicationRecordWrite(m_fileSystem, document,
                                                    {utilities::iPublicationIdMake(), {part}, {}}));
    vChange(iUser, "colours.xml.commit");
    EXPECT_EQ(m_calls.get(), (std::vector<Call>{{"colours", {iUser}}}));
    EXPECT_EQ(sRedName(*m_pAdmin), "Recorded red");
}

// Lock files, temporary files, other definitions' documents and definitions this
// administrator never looked at give no callback.
TEST_F(WatchTest, OtherFilesGiveNoCallback) {
    for (const char* pszName : {"colours.xml.lock", ".qel-0123.tmp", "colours", ".xml", "units.xml",
                                "colours.xml.new", ".xml.commit"}) {
        vChange(iUser, pszName);
    }
    EXPECT_TRUE(m_calls.get().empty());
    EXPECT_FALSE(m_pAdmin->boHasDefinition("units"));
    vChange(iUser, "units.xml");
    EXPECT_EQ(m_calls.get(), (std::vector<Call>{{"units", {iUser}}}))
        << "an id that was looked for counts";
}

// The first change of a burst is delivered at once; the changes within the window after a
// delivery give one callback when the window ends; a window without changes ends quietly.
TEST_F(WatchTest, BurstsAreCoalescedAndTheLastChangeIsDelivered) {
    vReplace(m_levels, iUser, colours("First"));
    vChange(iUser, "colours.xml");
    EXPECT_EQ(m_calls.get().size(), 1U);
    EXPECT_TRUE(m_fileSystem.control().boWindowOpen());
    for (int i = 0; i < 6; ++i) {
        vReplace(m_levels, i % 2 == 0 ? iUser : iProject, colours("Burst " + std::to_string(i)));
        vChange(i % 2 == 0 ? iUser : iProject, "colours.xml");
    }
    EXPECT_EQ(m_calls.get().size(), 1U) << "changes within the window wait for its end";
    m_fileSystem.control().vTimePass();
    m_fileSystem.control().vSettle();
    ASSERT_EQ(m_calls.get().size(), 2U);
    EXPECT_EQ(m_calls.get().back(), (Call{"colours", {iUser, iProject}}));
    EXPECT_EQ(sRedName(*m_pAdmin), "Burst 5");
    EXPECT_TRUE(m_fileSystem.control().boWindowOpen()) << "a delivery opens the next window";
    m_fileSystem.control().vTimePass();
    m_fileSystem.control().vSettle();
    EXPECT_EQ(m_calls.get().size(), 2U);
    EXPECT_FALSE(m_fileSystem.control().boWindowOpen());
    vChange(iUser, "colours.xml");
    EXPECT_EQ(m_calls.get().size(), 3U) << "a new burst is delivered at once";
}

// A callback may query the administrator and unsubscribe itself; the others still hear.
TEST_F(WatchTest, ACallbackMayQueryAndUnsubscribeItself) {
    std::vector<std::string> seen;
    Admin::Subscription self = 0;
    self = m_pAdmin->subscribe([&](const std::string& sId, const Levels&) {
        Item item;
        static_cast<void>(m_pAdmin->boItemCopy(sId, "red", item));
        seen.push_back(item.sNameGet());
        m_pAdmin->vUnsubscribe(self);
    });
    vReplace(m_levels, iUser, colours("Seen"));
    vChange(iUser, "colours.xml");
    m_fileSystem.control().vTimePass();
    m_fileSystem.control().vSettle();
    vChange(iUser, "colours.xml");
    EXPECT_EQ(seen, (std::vector<std::string>{"Seen"}));
    EXPECT_EQ(m_calls.get().size(), 2U);
    m_pAdmin->vUnsubscribe(m_token);
    m_fileSystem.control().vTimePass();
    m_fileSystem.control().vSettle();
    vChange(iUser, "colours.xml");
    EXPECT_EQ(m_calls.get().size(), 2U);
}

// The administrator destroyed while a callback runs waits for it; destroyed from inside a
// callback, it ends the watcher without waiting for itself.
TEST_F(WatchTest, DestroyingTheAdministratorWithSubscriptionsIsSafe) {
    std::mutex mutex;
    std::condition_variable changed;
    bool boInside = false;
    bool boRelease = false;
    m_pAdmin->subscribe([&](const std::string&, const Levels&) {
        std::unique_lock lock(mutex);
        boInside = true;
        changed.notify_all();
        changed.wait(lock, [&] { return boRelease; });
    });
    m_fileSystem.control().vChange(m_levels.folder(iUser), "colours.xml");
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return boInside; });
    }
    std::thread destroyer([this] { m_pAdmin.reset(); });
    {
        std::lock_guard lock(mutex);
        boRelease = true;
    }
    changed.notify_all();
    destroyer.join();
    EXPECT_EQ(m_pAdmin, nullptr);

    test::ManualWatchFileSystem fileSystem;
    auto pAdmin = std::make_unique<Admin>(fileSystem);
    std::atomic<bool> boDestroyed{false};
    pAdmin->subscribe([&](const std::string&, const Levels&) {
        pAdmin.reset();
        boDestroyed = true;
    });
    pAdmin->boWatchStart(kTestWindow);
    EXPECT_FALSE(pAdmin->boHasDefinition("nothing"));
    fileSystem.control().vSettle();
    fileSystem.control().vChange(m_levels.folder(iUser), "");
    while (!boDestroyed) {
        std::this_thread::yield();
    }
}

// Without watching nothing changes: queries of a registered definition answer from memory.
TEST(WatchOff, QueriesAnswerFromMemory) {
    test::LevelFolders levels;
    levels.vWrite(iUser, colours("Before"));
    Calls calls;
    Admin admin;
    admin.subscribe(calls.callback());
    EXPECT_EQ(sRedName(admin), "Before");
    vReplace(levels, iUser, colours("After"));
    admin.vWatchCheck();
    EXPECT_EQ(sRedName(admin), "Before");
    EXPECT_FALSE(admin.boWatching());
    EXPECT_EQ(admin.watchStateGet().iKernelWatches, 0U);
}

// Folders without change events are compared when asked (and at an interval); the fallback is
// said once.
TEST(WatchPolled, ChangesAreFoundByComparingAndTheFallbackIsSaidOnce) {
    test::LevelFolders levels;
    levels.vWrite(iUser, colours("Before"));
    test::AssertCapture capture;
    test::PolledFileSystem fileSystem;
    Calls calls;
    Admin admin(fileSystem);
    admin.subscribe(calls.callback());
    ASSERT_TRUE(admin.boWatchStart(std::chrono::milliseconds(1)));
    EXPECT_EQ(admin.watchStateGet().iPolledFolders, 3U);
    EXPECT_EQ(sRedName(admin), "Before");
    vReplace(levels, iUser, colours("After"));
    admin.vWatchCheck();
    ASSERT_TRUE(calls.boWaitFor(1));
    EXPECT_EQ(calls.get().front(), (Call{"colours", {iUser}}));
    EXPECT_EQ(sRedName(admin), "After");
    fs::remove(levels.document(iUser, "colours"));
    EXPECT_EQ(sRedName(admin), "After") << "answered from memory until the comparison";
    admin.vWatchCheck();
    ASSERT_TRUE(calls.boWaitFor(2));
    EXPECT_EQ(sRedName(admin), "") << "the level whose document went is dropped";
    std::size_t iPolledReports = 0;
    for (const std::string& sMessage : capture.messages()) {
        iPolledReports +=
            sMessage == "No change events for a level folder: it is compared at an interval";
    }
    EXPECT_EQ(iPolledReports, 1U);
}

// The kernel's events: a save by another process reaches the callback, and the next query
// answers with it; one kernel watch per level folder and per folder above them.
TEST(WatchKernel, AnotherProcessSaveReachesTheCallbackAndTheNextQuery) {
    test::LevelFolders levels;
    levels.vWrite(iUser, colours("Before"));
    Calls calls;
    Admin admin;
    admin.subscribe(calls.callback());
    ASSERT_TRUE(admin.boWatchStart());
    EXPECT_EQ(sRedName(admin), "Before");
    EXPECT_EQ(admin.watchStateGet().iPolledFolders, 0U);
    EXPECT_LE(admin.watchStateGet().iKernelWatches, iChainWatches(levels));
    const test::Outcome outcome =
        test::run(QEL_QELDEF,
                  {"--system", (levels.root() / "sys").string(), "--user",
                   (levels.root() / "user1").string(), "--user", (levels.root() / "user2").string(),
                   "--project", (levels.root() / "project").string(), "set", "colours", "red",
                   "--name", "From another process", "--level", "user"});
    ASSERT_EQ(outcome.iStatus, 0) << outcome.sErr;
    ASSERT_TRUE(calls.boWaitFor(1));
    EXPECT_EQ(calls.get().front().sId, "colours");
    EXPECT_EQ(sRedName(admin), "From another process");
}

// A save is one event, even when nothing coalesces events: its rename into place is the
// change, and its writer's close of the file afterwards is not another one. Another
// definition's change, made after the save, tells when every event of the save came.
TEST(WatchKernel, ASaveIsOneEvent) {
    test::LevelFolders levels;
    levels.vWrite(iUser, colours("Before"));
    // A folder that the writer would create is a change of its own.
    fs::create_directories(levels.folder(iProject));
    Calls calls;
    Admin admin;
    admin.subscribe(calls.callback());
    ASSERT_TRUE(admin.boWatchStart(std::chrono::milliseconds(0)));
    EXPECT_EQ(sRedName(admin), "Before");
    EXPECT_FALSE(admin.boHasDefinition("units"));
    {
        Admin writer;
        WriteAccess access = writer.writeAccessGet("colours");
        ASSERT_TRUE(access.boLock(iUser));
        access.vItemSet("colours", test::item("red", "Saved"), iUser);
        ASSERT_TRUE(boAllSaved(access.release()));
    }
    levels.vWrite(iUser, test::node("units", {"m"}));
    ASSERT_TRUE(calls.boWaitFor(2));
    ASSERT_EQ(calls.get().back().sId, "units");
    EXPECT_EQ(calls.get().size(), 2U) << "the save gave more than one event";
    EXPECT_EQ(sRedName(admin), "Saved");
}

// A level folder that does not exist yet is watched through its parent: its creation with a
// document in it is seen, and so are the saves that follow, through a watch of its own.
TEST(WatchKernel, AFolderCreatedLaterIsWatched) {
    test::LevelFolders levels;
    levels.vWrite(iUser, colours("User"));
    fs::remove_all(levels.folder(iProject).parent_path());
    Calls calls;
    Admin admin;
    admin.subscribe(calls.callback());
    ASSERT_TRUE(admin.boWatchStart());
    EXPECT_EQ(sRedName(admin), "User");
    vReplace(levels, iProject, colours("Project"));
    ASSERT_TRUE(calls.boWaitFor(1));
    EXPECT_EQ(sRedName(admin), "Project");
    const std::size_t iSeen = calls.get().size();
    vReplace(levels, iProject, colours("Project again"));
    ASSERT_TRUE(calls.boWaitFor(iSeen + 1));
    // The callback of the creation may have come before the document was renamed in; the
    // save after it is seen in any case.
    while (sRedName(admin) != "Project again") {
        ASSERT_TRUE(calls.boWaitFor(calls.get().size() + 1));
    }
    EXPECT_LE(admin.watchStateGet().iKernelWatches, iChainWatches(levels));
}

// Threads querying, writing and subscribing beside the watcher: the final save is always the
// one the last query sees.
TEST(WatchKernel, QueriesWritesAndSubscriptionsBesideTheWatcher) {
    test::LevelFolders levels;
    levels.vWrite(iUser, colours("Start"));
    Calls calls;
    Admin admin;
    admin.subscribe(calls.callback());
    ASSERT_TRUE(admin.boWatchStart(std::chrono::milliseconds(1)));
    EXPECT_EQ(sRedName(admin), "Start");
    std::atomic<bool> boDone{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&] {
            while (!boDone) {
                Item item;
                static_cast<void>(admin.boItemCopy("colours", "red", item));
            }
        });
    }
    threads.emplace_back([&] {
        while (!boDone) {
            const Admin::Subscription token =
                admin.subscribe([&admin](const std::string& sId, const Levels&) {
                    Item item;
                    static_cast<void>(admin.boItemCopy(sId, "red", item));
                });
            admin.vUnsubscribe(token);
        }
    });
    constexpr int kiSaves = 50;
    for (int i = 1; i <= kiSaves; ++i) {
        WriteAccess access = admin.writeAccessGet("colours");
        ASSERT_TRUE(access.boLock(iUser));
        access.vItemSet("colours", test::item("red", "Save " + std::to_string(i)), iUser);
    }
    boDone = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Another writer's save after the last one of this process, so that a callback follows it.
    vReplace(levels, iUser, colours("Final"));
    while (sRedName(admin) != "Final") {
        ASSERT_TRUE(calls.boWaitFor(calls.get().size() + 1));
    }
}

TEST(DefinitionChanges, AddedChangedAndRemovedItemsWithTheirLevels) {
    const MergedItems before{{"a", {test::item("a"), iSys}},
                             {"b", {test::item("b"), iUser}},
                             {"c", {test::item("c"), iUser}},
                             {"d", {test::item("d"), iSys}}};
    const MergedItems after{{"b", {test::item("b", "renamed"), iUser}},
                            {"c", {test::item("c"), iProject}},
                            {"d", {test::item("d"), iSys}},
                            {"e", {test::item("e"), iProject}}};
    const std::vector<ItemChange> changes = changesBetween(before, after);
    ASSERT_EQ(changes.size(), 4U);
    const std::vector<std::pair<ItemChange::Kind, std::string>> expected{
        {ItemChange::Kind::iRemoved, "a"},
        {ItemChange::Kind::iChanged, "b"},
        {ItemChange::Kind::iChanged, "c"},
        {ItemChange::Kind::iAdded, "e"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(changes[i].kind, expected[i].first);
        EXPECT_EQ(changes[i].sItemId, expected[i].second);
    }
    EXPECT_EQ(changes[0].before->level, iSys);
    EXPECT_FALSE(changes[0].after);
    EXPECT_EQ(changes[1].after->item.sNameGet(), "renamed");
    EXPECT_EQ(changes[2].before->level, iUser);
    EXPECT_EQ(changes[2].after->level, iProject);
    EXPECT_FALSE(changes[3].before);
    EXPECT_TRUE(changesBetween(after, after).empty());
}

TEST(DefinitionChanges, MergedItemsOfACacheHoldTheHighestLevel) {
    CacheLevels<cache::Level> cache;
    cache.vCacheSet(iSys, test::node("colours", {"red", "blue"}), false);
    Node user = test::node("colours");
    user.nodeAdd(test::item("red", "User red"));
    cache.vCacheSet(iUser, user, true);
    const MergedItems items = mergedItemsOf(cache);
    ASSERT_EQ(items.size(), 2U);
    EXPECT_EQ(items.at("red"), (MergedItem{test::item("red", "User red"), iUser}));
    EXPECT_EQ(items.at("blue").level, iSys);
}

}  // namespace
}  // namespace qel::definition
