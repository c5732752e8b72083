/*
 * Pits writers and readers against the same level folders and judges the result by the documents
 * on disk, not by what an administrator remembers. In the large run, each editor reports an edit
 * only after its write access is gone; the threads append to a shared list under a mutex, and the
 * child process's printed lines join that list once everything has ended. The list is then reduced
 * to the last state of each item and compared with each document. The smaller tests replay two
 * single interleavings step by step, where a writer holding an outdated tree must read again
 * before it writes back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <ranges>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tests/Reliability/StressEditing.h"
#include "tests/Support/AssertCapture.h"
#include "tests/Support/ChildProcess.h"
#include "tests/Support/LevelFolders.h"
#include "tests/Support/Trees.h"

// Threads that query, list, create, lock, edit and release over a few definitions, beside a
// second process that edits the same documents. Afterwards every document reads back and
// holds every edit whose write access was released, and nothing else of the editors'.
namespace qel::definition {
namespace {

using cache::iProject;
using cache::iSys;
using cache::iUser;
using cache::Level;
namespace fs = std::filesystem;

constexpr int kiEditorThreads = 4;
constexpr int kiThreadEdits = 60;
constexpr int kiProcessEdits = 120;
constexpr int kiCreations = 20;

class StressTest : public testing::Test {
protected:
    // Called from the editor threads at once, hence the mutex. Edits of different threads may
    // interleave in any order, but those of one item come from one thread and so keep their order,
    // which the final comparison relies on.
    void vRecord(const test::StressEdit& edit) {
        std::lock_guard lock(m_mutex);
        m_edits.push_back(edit);
    }

    // The tree of the document of `sId` at `level`; empty, after a failure, when unreadable.
    Node documentRead(Level level, const std::string& sId) const {
        // Parses the file itself, so an edit that survives only in an administrator's cache still
        // counts as lost.
        std::ifstream stream(m_folders.document(level, sId), std::ios::binary);
        Node tree;
        EXPECT_TRUE(XmlDocument(tree).boRead(stream)) << m_folders.document(level, sId);
        return tree;
    }

    test::AssertCapture m_capture;
    test::LevelFolders m_folders;
    std::mutex m_mutex;
    std::vector<test::StressEdit> m_edits;
};

TEST_F(StressTest, EveryReleasedEditIsInItsDocument) {
    for (const std::string& sId : test::stressIdsGet()) {
        m_folders.vWrite(iSys, test::node(sId, {"a", "b", "c"}));
    }
    // Creation writes into an existing folder only; write accesses make the folders.
    fs::create_directories(m_folders.folder(iProject));
    // The child names its items after its process id and the threads name theirs t0 to t3, so no
    // two editors ever touch the same item.
    test::ChildProcess editor(QEL_STRESS_EDITOR,
                              {std::to_string(kiProcessEdits), std::to_string(7)},
                              {.environment = m_folders.environment(), .boErrorShared = true});

    // All threads share this one administrator, so edits compete within the process as well as
    // with the child.
    Admin admin;
    std::atomic<bool> boEditing = true;
    std::atomic<int> iQueries = 0;
    std::vector<std::thread> threads;
    for (int iThread = 0; iThread < kiEditorThreads; ++iThread) {
        // The thread number is captured by value, because the loop changes it while the thread may
        // still be starting.
        threads.emplace_back([&, iThread] {
            test::vStressEditsRun(admin, "t" + std::to_string(iThread), kiThreadEdits,
                                  static_cast<unsigned>(iThread),
                                  [this](const test::StressEdit& edit) { vRecord(edit); });
        });
    }
    // These go behind the editors in the vector; the joins below tell the two groups apart by
    // position alone.
    for (int iThread = 0; iThread < 2; ++iThread) {
        threads.emplace_back([&] {
            while (boEditing) {
                for (const std::string& sId : test::stressIdsGet()) {
                    Item item;
                    EXPECT_TRUE(admin.boHasDefinition(sId));
                    // The items a, b and c stand at the system level and editors remove only what
                    // they added themselves, so these answers hold at every moment; of the three
                    // ids asked for next, two exist.
                    EXPECT_TRUE(admin.boItemCopy(sId, "a", item));
                    EXPECT_EQ(admin.GetItems(sId, {"a", "missing", "c"}).size(), 2u);
                    EXPECT_TRUE(admin.boDefinitionVisit(sId, [](const auto& caches, const auto&) {
                        EXPECT_NE(caches.pItemGet("b"), nullptr);
                    }));
                    ++iQueries;
                }
            }
        });
    }
    // The item y goes to the user level, so the project document must still hold x alone at the
    // end.
    std::thread creator([&] {
        for (int i = 0; i < kiCreations; ++i) {
            admin.vCreateDefinition(test::node("new" + std::to_string(i), {"x"}), iProject);
            WriteAccess access = admin.writeAccessGet("new" + std::to_string(i));
            if (access.boLock(iUser)) {
                access.vItemSet("new" + std::to_string(i), test::item("y"), iUser);
            }
        }
    });
    // Only the editors are joined here. The query threads loop until the flag falls, so joining
    // them now would never return.
    for (std::thread& thread : threads | std::views::take(kiEditorThreads)) {
        thread.join();
    }
    creator.join();
    const test::Outcome outcome = editor.outcomeWait();
    std::istringstream output(outcome.sOut);
    // Lowered only after the child has ended, so queries run beside every writer to the last edit.
    boEditing = false;
    for (std::thread& thread : threads | std::views::drop(kiEditorThreads)) {
        thread.join();
    }
    // Checked after the last join, since a failed assertion leaves the function and destroying a
    // thread that is still joinable ends the program.
    ASSERT_EQ(outcome.iStatus, 0);

    int iProcessDone = 0;
    // All threads are joined, so the list is extended without the mutex.
    for (std::string sLine; std::getline(output, sLine); ++iProcessDone) {
        std::istringstream fields(sLine);
        char cKind = 0;
        int iLevel = 0;
        test::StressEdit edit;
        fields >> cKind >> edit.sDefinitionId >> iLevel >> edit.sItemId;
        edit.level = static_cast<Level>(iLevel);
        edit.boAdded = cKind == '+';
        m_edits.push_back(edit);
    }
    EXPECT_EQ(iProcessDone, kiProcessEdits);
    // An edit refused by a held level is retried and not counted, so the sum is exact: 4 x 60 +
    // 120 = 360.
    EXPECT_EQ(m_edits.size(),
              static_cast<std::size_t>(kiEditorThreads * kiThreadEdits + kiProcessEdits));

    // Each item is added once and removed at most once, so the last edit of an item decides.
    std::map<std::tuple<std::string, Level, std::string>, bool> expected;
    std::size_t iMismatches = 0;
    for (const test::StressEdit& edit : m_edits) {
        // A later entry overwrites an earlier one: t0-3 added and then removed ends as false and
        // is not wanted below.
        expected[{edit.sDefinitionId, edit.level, edit.sItemId}] = edit.boAdded;
    }
    for (const std::string& sId : test::stressIdsGet()) {
        for (Level level : {iUser, iProject}) {
            const Node tree = documentRead(level, sId);
            std::set<std::string> found;
            tree.vChildrenTraverseRecursive(
                [&found](const Node& child) { found.insert(child.itemGet().sIdGet()); });
            std::set<std::string> wanted;
            for (const auto& [key, boPresent] : expected) {
                if (std::get<0>(key) == sId && std::get<1>(key) == level && boPresent) {
                    wanted.insert(std::get<2>(key));
                }
            }
            EXPECT_EQ(found, wanted) << sId << " at level " << level;
            std::vector<std::string> differing;
            // Counts both lost items and removed ones that came back, for the summary line; both
            // sets are sorted, as the algorithm requires.
            std::set_symmetric_difference(found.begin(), found.end(), wanted.begin(), wanted.end(),
                                          std::back_inserter(differing));
            iMismatches += differing.size();
        }
    }
    for (int i = 0; i < kiCreations; ++i) {
        EXPECT_EQ(documentRead(iProject, "new" + std::to_string(i)),
                  test::node("new" + std::to_string(i), {"x"}));
    }
    for (Level level : {iUser, iProject}) {
        for (const auto& entry : fs::directory_iterator(m_folders.folder(level))) {
            EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
        }
    }
    EXPECT_GT(iQueries.load(), 0);
    std::cout << "stress: " << m_edits.size() << " released edits (" << kiEditorThreads
              << " threads x " << kiThreadEdits << ", " << iProcessDone << " by another process), "
              << kiCreations << " definitions created, " << iQueries.load() << " query rounds; "
              << iMismatches << " edits lost or undone" << std::endl;
    EXPECT_EQ(m_capture.reports(), std::vector<test::AssertCapture::Report>());
}

// Two administrators stand for two processes. A save by the other writer that carries the same
// last-write time as the version this writer recorded (two saves within one clock tick) must
// still be read before this writer writes back.
TEST_F(StressTest, SaveWithinTheSameClockTickIsNotLost) {
    m_folders.vWrite(iSys, test::node("d0", {"a"}));
    const fs::path document = m_folders.document(iUser, "d0");
    Admin first;
    Admin second;
    {
        WriteAccess access = first.writeAccessGet("d0");
        ASSERT_TRUE(access.boLock(iUser));
        access.vItemSet("d0", test::item("x"), iUser);
    }
    const fs::file_time_type firstSaved = fs::last_write_time(document);
    {
        WriteAccess access = second.writeAccessGet("d0");
        ASSERT_TRUE(access.boLock(iUser));
        access.vItemSet("d0", test::item("y"), iUser);
    }
    // Gives the second save the time of the first. A writer that trusted the time alone would keep
    // its tree with x and write back x and z, losing y.
    fs::last_write_time(document, firstSaved);
    {
        WriteAccess access = first.writeAccessGet("d0");
        ASSERT_TRUE(access.boLock(iUser));
        access.vItemSet("d0", test::item("z"), iUser);
    }
    EXPECT_EQ(documentRead(iUser, "d0"), test::node("d0", {"x", "y", "z"}));
    EXPECT_TRUE(m_capture.reports().empty());
}

// An administrator whose first read of a document sees another writer save it while the read
// is under way: the tree read is the version before that save.
class RacedAdmin : public Admin {
public:
    explicit RacedAdmin(std::function<void()> save) : m_save(std::move(save)) {}

    bool boCacheRead(std::istream& stream, const Level& level, CacheLevels<Level>& cache) override {
        if (m_save) {
            // The member is emptied before the call, so the save happens during the first read
            // only and later reads see a quiet document.
            std::exchange(m_save, nullptr)();
        }
        return Admin::boCacheRead(stream, level, cache);
    }

private:
    std::function<void()> m_save;
};

TEST_F(StressTest, SaveDuringAnUnlockedReadIsNotLost) {
    m_folders.vWrite(iUser, test::node("d0", {"a"}));
    RacedAdmin admin([this] { m_folders.vWrite(iUser, test::node("d0", {"a", "b"})); });
    // Triggers the raced read: the cached tree holds a alone while the disk already holds a and b.
    EXPECT_EQ(admin.pItemGet("d0", "b"), nullptr);
    {
        // If the old tree passed for the current version here, the release would write a and c and
        // drop b.
        WriteAccess access = admin.writeAccessGet("d0");
        ASSERT_TRUE(access.boLock(iUser));
        access.vItemSet("d0", test::item("c"), iUser);
    }
    EXPECT_EQ(documentRead(iUser, "d0"), test::node("d0", {"a", "b", "c"}));
    EXPECT_TRUE(m_capture.reports().empty());
}

}  // namespace
}  // namespace qel::definition
