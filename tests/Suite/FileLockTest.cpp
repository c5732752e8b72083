/*
 * Tests an exclusive lock on a document that is also the stream for its next version: what is
 * written stays out of sight until boCommit or the release publishes it as a whole. Exclusion is
 * tried within one thread, between threads and against a helper program, which prints "locked"
 * once it holds the lock and releases it when its input closes. The lock file stays beside the
 * document after a release, so its existence does not mean that the lock is held.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/FileLock.h"
#include "tests/Support/ChildProcess.h"
#include "tests/Support/FileText.h"
#include "tests/Support/LockVersions.h"

namespace qel::utilities {
namespace {

using test::sFileRead;
using test::vFileWrite;

// The build supplies this path of the helper program as a macro.
constexpr const char* kszLockHolderPath = QEL_LOCK_HOLDER;

// Returns null at once if the lock is held, rather than waiting. The caller owns the result, so a
// call used directly inside an expectation gives the lock back at the end of that statement.
std::unique_ptr<FileLock> pLockTake(const std::filesystem::path& path, bool binary = false) {
    return FileLock::tryLock(path, binary, FileLock::iWrite);
}

// Throws when the file is missing, so a test fails there instead of comparing zeroed fields.
struct stat statGet(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        throw std::runtime_error("cannot stat " + path.string());
    }
    return status;
}

// A lock_holder reads its standard input from the test, which releases it by closing it.
const test::ProcessOptions holderOptions{.boInputPiped = true, .boErrorShared = true};

bool boExitedCleanly(int iStatus) {
    return iStatus == 0;
}

// A death by signal is expected as 128 plus the signal's number, so SIGKILL, number 9, gives 137.
bool boKilled(int iStatus) {
    return iStatus == 128 + SIGKILL;
}

class FileLockTest : public testing::Test {
protected:
    // Being longer than a short replacement such as <s/>, this text would leave its tail behind if
    // a document were overwritten in place.
    static constexpr const char* kszOld = "<old>the original document, longer than most</old>\n";

    void SetUp() override {
        // mkdtemp replaces the X characters in the buffer itself, so the template must be a
        // writable string, which afterwards holds the folder's real name.
        std::string sTemplate = (std::filesystem::temp_directory_path() / "qel-lock-XXXXXX");
        if (::mkdtemp(sTemplate.data()) == nullptr) {
            throw std::runtime_error("cannot create a test folder");
        }
        m_folder = sTemplate;
        m_document = m_folder / "abc.xml";
        vFileWrite(m_document, kszOld);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::vector<std::string> namesGet() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder)) {
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no defined order; sorting makes the result comparable with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path m_folder;
    std::filesystem::path m_document;
};

// The expected folder content after a release: the lock file remains, and no temporary file does.
const std::vector<std::string> documentAndLock{"abc.xml", "abc.xml.lock"};

TEST_F(FileLockTest, NullWhenThereIsNothingToLock) {
    std::filesystem::create_directory(m_folder / "folder.xml");
    // A folder occupying the lock file's name prevents the lock file from being created, although
    // the document itself is fine.
    std::filesystem::create_directory(m_folder / "blocked.xml.lock");
    vFileWrite(m_folder / "blocked.xml", kszOld);
    const struct {
        const char* sName;
        std::filesystem::path path;
    } aCases[] = {
        {"empty path", {}},
        {"missing document", m_folder / "missing.xml"},
        {"folder instead of a document", m_folder / "folder.xml"},
        {"lock file cannot be created", m_folder / "blocked.xml"},
    };
    for (const auto& test : aCases) {
        EXPECT_EQ(pLockTake(test.path), nullptr) << test.sName;
    }
    // A refused lock must not leave a lock file behind for something that is no document.
    EXPECT_FALSE(std::filesystem::exists(m_folder / "missing.xml.lock"));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "folder.xml.lock"));
    EXPECT_EQ(sFileRead(m_folder / "blocked.xml"), kszOld);
}

TEST_F(FileLockTest, ExcludesTheSameAndOtherThreadsUntilReleased) {
    std::unique_ptr<FileLock> pFirst = pLockTake(m_document);
    ASSERT_NE(pFirst, nullptr);
    EXPECT_TRUE(std::filesystem::is_regular_file(m_folder / "abc.xml.lock"));
    // The lock belongs to the object and not to the thread or process, so a second attempt by the
    // same thread fails too, in either mode.
    EXPECT_EQ(pLockTake(m_document), nullptr);
    EXPECT_EQ(pLockTake(m_document, true), nullptr);
    bool boOtherLocked = true;
    std::thread([&] { boOtherLocked = pLockTake(m_document) != nullptr; }).join();
    EXPECT_FALSE(boOtherLocked);

    // Destroying the object is what releases the lock.
    pFirst.reset();
    EXPECT_EQ(namesGet(), documentAndLock);
    EXPECT_NE(pLockTake(m_document), nullptr);
}

TEST_F(FileLockTest, ThreadsNeverHoldTheLockTogether) {
    constexpr int kiThreads = 4;
    constexpr int kiTries = 100;
    // Counts the threads between taking the lock and giving it back; a value above 1 at any moment
    // means that exclusion failed.
    std::atomic<int> iHolders{0};
    std::atomic<int> iMostHolders{0};
    std::atomic<int> iSuccesses{0};
    std::vector<std::thread> threads;
    for (int iThread = 0; iThread < kiThreads; ++iThread) {
        threads.emplace_back([&, iThread] {
            for (int iTry = 0; iTry < kiTries; ++iTry) {
                std::unique_ptr<FileLock> pLock = pLockTake(m_document);
                if (!pLock) {
                    continue;
                }
                const int iNow = ++iHolders;
                int iMost = iMostHolders.load();
                // Raises the recorded maximum to iNow. A failed exchange reloads iMost with the
                // current value, so the loop ends as soon as some thread has stored a number at
                // least as large.
                while (iNow > iMost && !iMostHolders.compare_exchange_weak(iMost, iNow)) {
                }
                *pLock << test::sLockVersionGet(iThread * kiTries + iTry);
                ++iSuccesses;
                // The count drops before pLock is destroyed at the end of the iteration; in the
                // opposite order the next holder could be counted together with this one.
                --iHolders;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(iMostHolders.load(), 1);
    // Attempts do not wait, so how many succeed depends on timing and only one can be demanded.
    EXPECT_GE(iSuccesses.load(), 1);
    EXPECT_TRUE(test::iLockVersionFind(sFileRead(m_document)).has_value());
}

TEST_F(FileLockTest, OtherProcessIsExcludedUntilItReleases) {
    const std::string sNew = "<new>from the other process</new>\n";
    test::ChildProcess holder(kszLockHolderPath, {"hold", m_document.string(), sNew},
                              holderOptions);
    // Blocks until the helper reports that it has the lock; trying earlier would race with its
    // start.
    ASSERT_EQ(holder.sLineRead(), "locked");
    EXPECT_EQ(pLockTake(m_document), nullptr);
    EXPECT_EQ(sFileRead(m_document), kszOld);

    holder.vInputClose();
    // Waiting for the exit ensures that the new text is published and the lock released before the
    // checks below.
    EXPECT_TRUE(boExitedCleanly(holder.outcomeWait().iStatus));
    EXPECT_EQ(sFileRead(m_document), sNew);
    EXPECT_NE(pLockTake(m_document), nullptr);
}

// A holder names itself in the lock file through its lock, so that a writer finding the lock
// held can say who holds it; the name goes with the lock, and content that names nobody (cut
// off, planted) is read as no holder.
TEST_F(FileLockTest, TheHolderIsNamedInTheLockFileWhileItHolds) {
    const std::filesystem::path lockFile = FileLock::lockPathOf(m_document);
    EXPECT_EQ(FileLock::holderGet(fileSystemDefault(), m_document), std::nullopt);
    {
        // The user named is the account, whatever the environment says (often nothing at all).
        const char* szUser = std::getenv("USER");
        // Copies the value, because the setenv call that follows may invalidate the pointer from
        // getenv.
        const std::optional<std::string> userBefore =
            szUser == nullptr ? std::nullopt : std::optional<std::string>(szUser);
        ::setenv("USER", "not-the-account", 1);
        const auto pLock = pLockTake(m_document);
        if (userBefore) {
            ::setenv("USER", userBefore->c_str(), 1);
        } else {
            ::unsetenv("USER");
        }
        // Checked only after USER is restored, since a failing ASSERT returns at once and would
        // leave the false name for later tests.
        ASSERT_NE(pLock, nullptr);
        const std::optional<LockHolder> holder =
            FileLock::holderGet(fileSystemDefault(), m_document);
        ASSERT_TRUE(holder.has_value()) << sFileRead(lockFile);
        EXPECT_EQ(holder->iProcess, static_cast<std::uint64_t>(::getpid()));
        const passwd* pAccount = ::getpwuid(::geteuid());
        ASSERT_NE(pAccount, nullptr);
        EXPECT_EQ(holder->sUser, pAccount->pw_name);
        EXPECT_GT(holder->iSince, 0);
    }
    // The release empties the lock file instead of deleting it.
    EXPECT_EQ(sFileRead(lockFile), "");
    EXPECT_EQ(FileLock::holderGet(fileSystemDefault(), m_document), std::nullopt);
    // In turn: a process number with trailing text, an empty number, no process line at all, and a
    // long run of text without any field.
    for (const std::string& sPlanted : std::vector<std::string>{
             "process=12x\n", "process=\nuser=x\n", "user=x\n", std::string(5000, 'p')}) {
        vFileWrite(lockFile, sPlanted);
        EXPECT_EQ(FileLock::holderGet(fileSystemDefault(), m_document), std::nullopt) << sPlanted;
    }
    // Nobody holds the lock here, yet the well-formed content is returned as a holder. A result
    // from holderGet therefore tells what the file says and does not prove that the lock is taken.
    vFileWrite(lockFile, "process=42\nuser=ann\nmachine=build7\nsince=1798960000\n");
    EXPECT_EQ(FileLock::holderGet(fileSystemDefault(), m_document),
              (LockHolder{42, "ann", "build7", 1798960000}));
}

// Another tool deletes the lock file after the holder opened it and before it locked it: the
// holder must lock the lock file that the name leads to now, or a second writer would create a
// new one and hold "the" lock beside it.
TEST_F(FileLockTest, ALockFileDeletedBeforeItIsLockedIsNotTheOneHeld) {
    test::ProcessOptions options = holderOptions;
    // The library is preloaded into the helper only. AddressSanitizer normally insists on being
    // loaded first, so its order check is turned off for that process, and leak detection with it.
    options.environment = {"LD_PRELOAD=" + std::string(QEL_REMOVE_AT_LOCK),
                           "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
    test::ChildProcess holder(kszLockHolderPath, {"hold", m_document.string(), kszOld}, options);
    ASSERT_EQ(holder.sLineRead(), "locked");
    // Had the helper locked the deleted file, this attempt would create a fresh lock file and
    // succeed.
    EXPECT_EQ(pLockTake(m_document), nullptr);
    holder.vInputClose();
    EXPECT_TRUE(boExitedCleanly(holder.outcomeWait().iStatus));
    EXPECT_NE(pLockTake(m_document), nullptr);
}

TEST_F(FileLockTest, KilledHolderLeavesTheOldDocumentAndNoLock) {
    test::ChildProcess holder(kszLockHolderPath,
                              {"hold", m_document.string(), "<new>never published</new>\n"},
                              holderOptions);
    ASSERT_EQ(holder.sLineRead(), "locked");
    ASSERT_EQ(pLockTake(m_document), nullptr);

    // SIGKILL leaves the helper no chance to run destructors; the system drops the lock as it
    // closes the process's descriptors.
    holder.vKill();
    EXPECT_TRUE(boKilled(holder.outcomeWait().iStatus));
    EXPECT_EQ(sFileRead(m_document), kszOld);
    // The killed holder's temporary file may stay behind, until the next writer of the
    // document removes it.
    auto pLock = pLockTake(m_document);
    ASSERT_NE(pLock, nullptr);
    *pLock << kszOld;
    EXPECT_TRUE(pLock->boCommit());
    EXPECT_EQ(namesGet(), documentAndLock);
}

TEST_F(FileLockTest, HolderKilledWhileCommittingLeavesACompleteVersion) {
    for (int iRound = 0; iRound < 4; ++iRound) {
        test::ChildProcess holder(kszLockHolderPath, {"churn", m_document.string()}, holderOptions);
        ASSERT_EQ(holder.sLineRead(), "locked");
        int iPublished = 0;
        // Reads one line more in each round, from one in round 0 to four in round 3, so the kill
        // falls at different points of the helper's commits.
        for (int iLine = 0; iLine <= iRound; ++iLine) {
            iPublished = std::stoi(holder.sLineRead());
        }
        holder.vKill();
        EXPECT_TRUE(boKilled(holder.outcomeWait().iStatus));
        const std::optional<int> iVersion = test::iLockVersionFind(sFileRead(m_document));
        ASSERT_TRUE(iVersion.has_value()) << "round " << iRound;
        // The helper may have committed again after printing the last line read, so the document
        // can be ahead of iPublished but not behind it.
        EXPECT_GE(*iVersion, iPublished);
        EXPECT_NE(pLockTake(m_document), nullptr);
    }
}

TEST_F(FileLockTest, SpawnedChildDoesNotKeepTheLock) {
    const std::filesystem::path other = m_folder / "other.xml";
    vFileWrite(other, kszOld);
    std::unique_ptr<FileLock> pLock = pLockTake(m_document);
    ASSERT_NE(pLock, nullptr);
    // Started while the lock is held and kept running on another document, so a lock descriptor
    // leaking into it would outlive the release below.
    test::ChildProcess child(kszLockHolderPath, {"hold", other.string(), kszOld}, holderOptions);
    ASSERT_EQ(child.sLineRead(), "locked");

    pLock.reset();
    EXPECT_NE(pLockTake(m_document), nullptr);
    child.vInputClose();
    EXPECT_TRUE(boExitedCleanly(child.outcomeWait().iStatus));
}

// A child forked while the lock is held shares its open file description until it runs its
// program or ends: a release must not leave the lock with it.
TEST_F(FileLockTest, AReleaseLeavesNoLockWithAChildForkedMeanwhile) {
    std::unique_ptr<FileLock> pLock = pLockTake(m_document);
    ASSERT_NE(pLock, nullptr);
    std::array<int, 2> pipe{};
    ASSERT_EQ(::pipe(pipe.data()), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child first closes its copy of the write end, as its read could otherwise never see the
    // end of the pipe. It leaves through _exit, which skips destructors and the rest of the test
    // program.
    if (child == 0) {
        // Waits for the parent's word, holding copies of all its descriptors.
        ::close(pipe[1]);
        char c = 0;
        // Returns when the parent closes the last write end; no byte is ever sent.
        static_cast<void>(::read(pipe[0], &c, 1));
        ::_exit(0);
    }
    ::close(pipe[0]);

    // The child still has a copy of the lock's descriptor, so closing the parent's copy alone
    // would not free a lock tied to the shared description.
    pLock.reset();
    EXPECT_NE(pLockTake(m_document), nullptr);
    ::close(pipe[1]);
    int iStatus = 0;
    // Collects the child so that it does not remain as a zombie.
    EXPECT_EQ(::waitpid(child, &iStatus, 0), child);
}

TEST_F(FileLockTest, ReleasePublishesExactlyWhatWasWritten) {
    const struct {
        const char* sName;
        std::string sBefore;
        // The control byte cases pass the length 7 explicitly, because a string built from the
        // literal alone would end at its null byte.
        std::string sWritten;
        bool binary;
    } aCases[] = {
        {"shorter", kszOld, "<s/>", false},
        {"longer", "<s/>", std::string(100000, 'x'), false},
        {"control bytes as text", kszOld, std::string("a\r\nb\0c\n", 7), false},
        {"control bytes as binary", kszOld, std::string("a\r\nb\0c\n", 7), true},
    };
    for (const auto& test : aCases) {
        vFileWrite(m_document, test.sBefore);
        std::unique_ptr<FileLock> pLock = pLockTake(m_document, test.binary);
        ASSERT_NE(pLock, nullptr) << test.sName;
        pLock->write(test.sWritten.data(), static_cast<std::streamsize>(test.sWritten.size()));
        // Even 100000 written characters must not show in the document before the release.
        EXPECT_EQ(sFileRead(m_document), test.sBefore) << test.sName;
        pLock.reset();
        EXPECT_EQ(sFileRead(m_document), test.sWritten) << test.sName;
        EXPECT_EQ(namesGet(), documentAndLock) << test.sName;
    }
}

TEST_F(FileLockTest, NothingWrittenLeavesTheDocumentUntouched) {
    // A fixed time long past, so that any rewrite of the document would show as a changed
    // modification time.
    const timespec aTimes[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, m_document.c_str(), aTimes, 0), 0);
    const struct stat before = statGet(m_document);
    {
        std::unique_ptr<FileLock> pLock = pLockTake(m_document);
        ASSERT_NE(pLock, nullptr);
        // Committing without having written anything counts as success.
        EXPECT_TRUE(pLock->boCommit());
    }
    const struct stat after = statGet(m_document);
    // An unchanged inode shows that the document was not replaced by a new file of the same
    // content.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(sFileRead(m_document), kszOld);
}

TEST_F(FileLockTest, CommitPublishesWhileStillLocked) {
    std::unique_ptr<FileLock> pLock = pLockTake(m_document);
    ASSERT_NE(pLock, nullptr);
    *pLock << "<first/>";
    EXPECT_TRUE(pLock->boCommit());
    EXPECT_EQ(sFileRead(m_document), "<first/>");
    // A commit publishes but does not release.
    EXPECT_EQ(pLockTake(m_document), nullptr);

    const struct stat committed = statGet(m_document);
    // With nothing written since the last commit, this one succeeds without replacing the document
    // again.
    EXPECT_TRUE(pLock->boCommit());
    EXPECT_EQ(statGet(m_document).st_ino, committed.st_ino);

    *pLock << "<second/>";
    pLock.reset();
    EXPECT_EQ(sFileRead(m_document), "<second/>");
}

TEST_F(FileLockTest, ReadersOnlySeeCompleteVersions) {
    constexpr int kiLast = 150;
    vFileWrite(m_document, test::sLockVersionGet(0));
    std::unique_ptr<FileLock> pLock = pLockTake(m_document);
    ASSERT_NE(pLock, nullptr);
    std::atomic<bool> boDone{false};
    // These plain counters are touched by the reader thread alone until join, which makes reading
    // them afterwards free of races.
    int iReads = 0;
    int iBroken = 0;
    int iBackwards = 0;
    int iSeen = 0;
    std::thread reader([&] {
        bool boFinal = false;
        while (!boFinal) {
            // The flag is read before the document, so one full read always follows the moment it
            // is seen set. In the opposite order the reader could stop with an older version and
            // miss kiLast.
            boFinal = boDone.load();
            const std::optional<int> iVersion = test::iLockVersionFind(sFileRead(m_document));
            ++iReads;
            if (!iVersion) {
                ++iBroken;
                continue;
            }
            // Counts a version lower than the one seen before, which would mean that an older
            // document reappeared.
            iBackwards += *iVersion < iSeen ? 1 : 0;
            iSeen = *iVersion;
        }
    });
    for (int iVersion = 1; iVersion <= kiLast; ++iVersion) {
        *pLock << test::sLockVersionGet(iVersion);
        EXPECT_TRUE(pLock->boCommit());
    }
    pLock.reset();
    boDone = true;
    reader.join();
    EXPECT_GT(iReads, 1);
    EXPECT_EQ(iBroken, 0);
    EXPECT_EQ(iBackwards, 0);
    EXPECT_EQ(iSeen, kiLast);
}

TEST_F(FileLockTest, FailedStreamPublishesNothing) {
    {
        std::unique_ptr<FileLock> pLock = pLockTake(m_document);
        ASSERT_NE(pLock, nullptr);
        *pLock << "<half";
        pLock->setstate(std::ios::badbit);
        // The failed commit also drops the pending text and makes the stream usable again: the
        // next commit publishes <next/> alone, without <half in front.
        EXPECT_FALSE(pLock->boCommit());
        EXPECT_EQ(sFileRead(m_document), kszOld);
        *pLock << "<next/>";
        EXPECT_TRUE(pLock->boCommit());
        EXPECT_EQ(sFileRead(m_document), "<next/>");
    }
    {
        std::unique_ptr<FileLock> pLock = pLockTake(m_document);
        ASSERT_NE(pLock, nullptr);
        *pLock << "<half";
        // A release in a failed state publishes nothing either, so the document keeps its last
        // committed text.
        pLock->setstate(std::ios::failbit);
    }
    EXPECT_EQ(sFileRead(m_document), "<next/>");
}

}  // namespace
}  // namespace qel::utilities
