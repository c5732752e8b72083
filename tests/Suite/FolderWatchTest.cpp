#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Suite/FileSystem/PollingFolderWatch.h"
#include "Suite/FileSystem/PosixFileSystem.h"
#include "Suite/FileSystem/PosixFolderWatch.h"
#include "tests/Support/FolderChains.h"

namespace qel::utilities {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr milliseconds kForever{-1};

class FolderWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() /
                 ("qel-watch-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "a");
    }
    void TearDown() override { fs::remove_all(m_root); }

    static void vWrite(const fs::path& path, const std::string& sText) {
        std::ofstream(path, std::ios::binary) << sText;
    }

    // Waits until the change `expected` came, collecting what came on the way.
    static bool boSeen(FolderWatch& watch, const FolderChange& expected,
                       std::vector<FolderChange>& seen) {
        while (std::find(seen.begin(), seen.end(), expected) == seen.end()) {
            if (watch.wait(kForever, seen) == FolderWatch::Waited::iWoken) {
                return false;
            }
        }
        return true;
    }

    // Waits, a minute at most, until a change comes that names the whole folder 0 or d.xml in
    // it, collecting what came on the way; a change that is never told fails instead of
    // holding the test.
    static bool boFolderSeen(FolderWatch& watch, std::vector<FolderChange>& seen) {
        const auto boFound = [&seen] {
            return std::find(seen.begin(), seen.end(), FolderChange{0, ""}) != seen.end() ||
                   std::find(seen.begin(), seen.end(), FolderChange{0, "d.xml"}) != seen.end();
        };
        while (!boFound()) {
            if (watch.wait(kBound, seen) != FolderWatch::Waited::iChanges) {
                return false;
            }
        }
        return true;
    }
    static bool boSeenBounded(FolderWatch& watch, const FolderChange& expected,
                              std::vector<FolderChange>& seen) {
        while (std::find(seen.begin(), seen.end(), expected) == seen.end()) {
            if (watch.wait(kBound, seen) != FolderWatch::Waited::iChanges) {
                return false;
            }
        }
        return true;
    }

    static constexpr milliseconds kBound{60'000};

    fs::path m_root;
    PosixFileSystem m_fileSystem;
};

// A file renamed into the folder, written in place, and removed: each named once it happened.
// One kernel watch on the folder and one on each folder above it.
TEST_F(FolderWatchTest, EventsNameTheEntriesThatChanged) {
    PosixFolderWatch watch(m_fileSystem, {m_root / "a"}, std::chrono::hours(24));
    EXPECT_EQ(watch.iKernelWatchesGet(), test::iChainFoldersCount({m_root / "a"}));
    EXPECT_EQ(watch.iPolledGet(), 0U);
    std::vector<FolderChange> seen;
    vWrite(m_root / "new", "one");
    fs::rename(m_root / "new", m_root / "a" / "doc.xml");
    EXPECT_TRUE(boSeen(watch, FolderChange{0, "doc.xml"}, seen));
    seen.clear();
    vWrite(m_root / "a" / "other.xml", "two");
    EXPECT_TRUE(boSeen(watch, FolderChange{0, "other.xml"}, seen));
    seen.clear();
    fs::remove(m_root / "a" / "doc.xml");
    EXPECT_TRUE(boSeen(watch, FolderChange{0, "doc.xml"}, seen));
}

// A writer that renames its file into place and closes it afterwards, as a save does, made one
// change: its close is not told again. A write in place afterwards is.
TEST_F(FolderWatchTest, ACloseAfterARenameIntoTheFolderIsNotASecondChange) {
    PosixFolderWatch watch(m_fileSystem, {m_root / "a"}, std::chrono::hours(24));
    const fs::path temporary = m_root / "a" / ".next.tmp";
    const int iDescriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(iDescriptor, 0);
    ASSERT_EQ(::write(iDescriptor, "one", 3), 3);
    fs::rename(temporary, m_root / "a" / "doc.xml");
    ::close(iDescriptor);
    vWrite(m_root / "a" / "sentinel", "");
    std::vector<FolderChange> seen;
    ASSERT_TRUE(boSeenBounded(watch, FolderChange{0, "sentinel"}, seen));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), FolderChange{0, "doc.xml"}), 1);
    seen.clear();
    vWrite(m_root / "a" / "doc.xml", "two");
    EXPECT_TRUE(boSeenBounded(watch, FolderChange{0, "doc.xml"}, seen));
}

// A missing folder is watched through its closest existing parent, one watch shared by the
// folders below it; its creation is told as a change of the whole folder, and from then on it
// has a watch of its own. Its removal is told too.
TEST_F(FolderWatchTest, MissingFoldersAreWatchedThroughTheirParent) {
    const fs::path first = m_root / "b" / "one" / "Definitions";
    const fs::path second = m_root / "b" / "two" / "Definitions";
    PosixFolderWatch watch(m_fileSystem, {first, second}, std::chrono::hours(24));
    EXPECT_EQ(watch.iKernelWatchesGet(), test::iChainFoldersCount({m_root}));
    std::vector<FolderChange> seen;
    fs::create_directories(first);
    EXPECT_TRUE(boSeen(watch, FolderChange{0, ""}, seen));
    EXPECT_EQ(watch.iKernelWatchesGet(), test::iChainFoldersCount({first}));
    seen.clear();
    vWrite(first / "doc.xml", "x");
    EXPECT_TRUE(boSeen(watch, FolderChange{0, "doc.xml"}, seen));
    seen.clear();
    fs::remove_all(m_root / "b" / "one");
    EXPECT_TRUE(boSeen(watch, FolderChange{0, ""}, seen));
    EXPECT_LE(watch.iKernelWatchesGet(), test::iChainFoldersCount({first}));
}

// A folder is the one its path leads to now. Whatever moves, goes or comes along the path of
// a watched folder, the whole folder is told as changed, and from then on the entries of the
// folder the path leads to are told, not those of the one that was moved away. Under events
// and under comparisons alike.
TEST_F(FolderWatchTest, MovesAlongThePathOfAFolderAreSeen) {
    const fs::path project = m_root / "team" / "P";
    const fs::path folder = project / "Definitions";
    struct Case {
        const char* pszWhat;
        // Makes the folder, or leaves it missing, before watching begins.
        std::function<void()> prepare;
        // Changes the path; the folder exists afterwards, holding d.xml.
        std::function<void()> change;
        // Where entries written to the folder watched before now land.
        fs::path stray;
    };
    const auto vFolderWithDocument = [](const fs::path& path) {
        fs::create_directories(path);
        vWrite(path / "d.xml", "new");
    };
    const auto vPrepared = [&] { vFolderWithDocument(folder); };
    const std::vector<Case> cases{
        {"parent moved away, a new one made", vPrepared,
         [&] {
             fs::rename(project, m_root / "team" / "P-away");
             vFolderWithDocument(folder);
         },
         m_root / "team" / "P-away" / "Definitions"},
        {"grandparent moved away, a new one made", vPrepared,
         [&] {
             fs::rename(m_root / "team", m_root / "team-away");
             vFolderWithDocument(folder);
         },
         m_root / "team-away" / "P" / "Definitions"},
        {"parent moved away, another moved into its place", vPrepared,
         [&] {
             vFolderWithDocument(m_root / "other" / "Definitions");
             fs::rename(project, m_root / "team" / "P-away");
             fs::rename(m_root / "other", project);
         },
         m_root / "team" / "P-away" / "Definitions"},
        {"missing folder's closest parent moved away, the folder made",
         [&] { fs::create_directories(m_root / "team"); },
         [&] {
             fs::rename(m_root / "team", m_root / "team-away");
             vFolderWithDocument(folder);
         },
         m_root / "team-away"},
    };
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<FolderWatch>()>>>
        watches{
            {"events",
             [&] {
                 return std::make_unique<PosixFolderWatch>(m_fileSystem, std::vector{folder},
                                                           std::chrono::hours(24));
             }},
            {"comparisons",
             [&] {
                 return std::make_unique<PollingFolderWatch>(m_fileSystem, std::vector{folder},
                                                             std::chrono::hours(24));
             }},
        };
    for (const auto& [pszWatch, watchMake] : watches) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(pszWatch) + ": " + c.pszWhat);
            fs::remove_all(m_root);
            fs::create_directories(m_root);
            c.prepare();
            const std::unique_ptr<FolderWatch> pWatch = watchMake();
            std::vector<FolderChange> seen;
            c.change();
            pWatch->vCheckNow();
            ASSERT_TRUE(boFolderSeen(*pWatch, seen)) << "the change along the path";
            seen.clear();
            vWrite(c.stray / "stray.xml", "old folder");
            vWrite(folder / "other.xml", "new folder");
            pWatch->vCheckNow();
            ASSERT_TRUE(boSeenBounded(*pWatch, FolderChange{0, "other.xml"}, seen));
            EXPECT_EQ(std::count(seen.begin(), seen.end(), FolderChange{0, "stray.xml"}), 0);
        }
    }
}

// A wake ends a wait at once; a wait with nothing to tell ends when its time is up.
TEST_F(FolderWatchTest, WakesAndTimeouts) {
    PosixFolderWatch watch(m_fileSystem, {m_root / "a"}, std::chrono::hours(24));
    std::vector<FolderChange> changes;
    EXPECT_EQ(watch.wait(milliseconds(0), changes), FolderWatch::Waited::iTimedOut);
    watch.vWake();
    EXPECT_EQ(watch.wait(kForever, changes), FolderWatch::Waited::iWoken);
    EXPECT_TRUE(changes.empty());
}

// Comparing finds created, replaced (even with the same size and time) and removed entries,
// and a folder that appears; nothing when nothing changed.
TEST_F(FolderWatchTest, PollingComparesEntriesAndTheFolder) {
    vWrite(m_root / "a" / "kept.xml", "same");
    vWrite(m_root / "a" / "replaced.xml", "aaaa");
    vWrite(m_root / "a" / "removed.xml", "x");
    PollingFolderWatch watch(m_fileSystem, {m_root / "a", m_root / "later"},
                             std::chrono::hours(24));
    EXPECT_EQ(watch.iPolledGet(), 2U);
    EXPECT_EQ(watch.iKernelWatchesGet(), 0U);
    std::vector<FolderChange> changes;
    watch.vCheckNow();
    EXPECT_EQ(watch.wait(milliseconds(0), changes), FolderWatch::Waited::iTimedOut);

    struct stat before {};
    ASSERT_EQ(::stat((m_root / "a" / "replaced.xml").c_str(), &before), 0);
    vWrite(m_root / "new", "bbbb");
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, (m_root / "new").c_str(), times, 0), 0);
    fs::rename(m_root / "new", m_root / "a" / "replaced.xml");
    vWrite(m_root / "a" / "created.xml", "y");
    fs::remove(m_root / "a" / "removed.xml");
    fs::create_directories(m_root / "later");
    watch.vCheckNow();
    ASSERT_EQ(watch.wait(kForever, changes), FolderWatch::Waited::iChanges);
    EXPECT_EQ(changes, (std::vector<FolderChange>{
                           {0, "created.xml"}, {0, "removed.xml"}, {0, "replaced.xml"}, {1, ""}}));
}

// Folders on file systems without change events, and folders that get no watch, are
// polled: here, without an inotify instance of its own for want of descriptors.
TEST_F(FolderWatchTest, FoldersWithoutWatchesArePolled) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address and undefined-behaviour checks need descriptors of their own";
#endif
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Every descriptor above the standard three is taken, so no inotify instance can be made.
        const rlimit limit{64, 64};
        ::setrlimit(RLIMIT_NOFILE, &limit);
        std::vector<int> taken;
        for (int iDescriptor = ::dup(0); iDescriptor >= 0; iDescriptor = ::dup(0)) {
            taken.push_back(iDescriptor);
        }
        PosixFolderWatch watch(m_fileSystem, {m_root / "a"}, std::chrono::hours(24));
        const bool boPolled = watch.iPolledGet() == 1 && watch.iKernelWatchesGet() == 0;
        for (int iDescriptor : taken) {
            ::close(iDescriptor);
        }
        std::vector<FolderChange> changes;
        vWrite(m_root / "a" / "doc.xml", "x");
        watch.vCheckNow();
        const bool boFound = watch.wait(kForever, changes) == FolderWatch::Waited::iChanges &&
                             changes == std::vector<FolderChange>{{0, "doc.xml"}};
        ::_exit(boPolled && boFound ? 0 : 1);
    }
    int iStatus = -1;
    ASSERT_EQ(::waitpid(child, &iStatus, 0), child);
    EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0);
}

TEST(PollInterval, TheEnvironmentSetsIt) {
    struct Case {
        const char* pszValue;
        std::int64_t iMs;
    };
    for (const Case& c : std::vector<Case>{{nullptr, kiPollIntervalDefaultMs},
                                           {"250", 250},
                                           {"0", kiPollIntervalDefaultMs},
                                           {"-5", kiPollIntervalDefaultMs},
                                           {"12ms", kiPollIntervalDefaultMs},
                                           {"", kiPollIntervalDefaultMs}}) {
        if (c.pszValue == nullptr) {
            ::unsetenv("QEL_WATCH_POLL_MS");
        } else {
            ::setenv("QEL_WATCH_POLL_MS", c.pszValue, 1);
        }
        EXPECT_EQ(pollIntervalGet().count(), c.iMs) << (c.pszValue ? c.pszValue : "unset");
    }
    ::unsetenv("QEL_WATCH_POLL_MS");
}

}  // namespace
}  // namespace qel::utilities
