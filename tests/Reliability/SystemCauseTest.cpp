#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "Interfaces/FileSystem.h"
#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "Suite/FileSystem/PosixFileSystem.h"
#include "tests/Support/AssertCapture.h"
#include "tests/Support/FaultyFileSystem.h"
#include "tests/Support/LevelFolders.h"
#include "tests/Support/MemoryLevels.h"
#include "tests/Support/ReadOnlyFolder.h"
#include "tests/Support/Trees.h"

// The operating system's cause of a failed save or lock reaches the caller: a full disk, a
// read-only file system, a missing permission and a document held open read differently.
namespace qel::definition {
namespace {

namespace fs = std::filesystem;
using cache::iProject;
using cache::iUser;
using Call = test::FaultyFileSystem::Call;
using utilities::LockFailure;

std::error_code systemError(int iErrno) {
    return {iErrno, std::system_category()};
}

TEST(SystemCause, EachPlatformErrorHasItsMeaning) {
    struct Case {
        std::error_code error;
        utilities::SystemCause cause;
        LockFailure lockFailure;
    };
    const Case cases[] = {
        {systemError(EROFS), utilities::SystemCause::iReadOnly, LockFailure::iReadOnly},
        {systemError(EACCES), utilities::SystemCause::iDenied, LockFailure::iDenied},
        {systemError(EPERM), utilities::SystemCause::iDenied, LockFailure::iDenied},
        {utilities::heldOpenError(), utilities::SystemCause::iHeldOpen, LockFailure::iHeld},
        {systemError(ENOSPC), utilities::SystemCause::iOther, LockFailure::iUnopenable},
        // An errno value of another category is not taken for the system's.
        {std::make_error_code(std::errc::read_only_file_system), utilities::SystemCause::iOther,
         LockFailure::iUnopenable},
        {{}, utilities::SystemCause::iOther, LockFailure::iUnopenable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.message());
        EXPECT_EQ(utilities::systemCauseOf(c.error), c.cause);
        EXPECT_EQ(utilities::lockFailureOf(c.error, LockFailure::iUnopenable), c.lockFailure);
    }
    EXPECT_EQ(utilities::sLockFailureText(LockFailure::iReadOnly),
              "the level's folder is on a read-only file system");
    EXPECT_EQ(utilities::sLockFailureText(LockFailure::iDenied),
              "no permission to create or open the lock file in the level's folder");
    EXPECT_EQ(sSaveOutcomeText(SaveOutcome::iHeldOpen),
              "another program has the document open; try again");
}

// Whichever step of a save fails, its error is the level's cause, and a document held open
// is an outcome of its own; the document keeps its content, and a second release saves.
TEST(SystemCause, AFailedReleaseKeepsTheErrorOfTheStepThatFailed) {
    struct Case {
        const char* szStep;
        Call call;
        std::error_code cause;
        SaveOutcome outcome;
    };
    const Case cases[] = {
        {"temporary file", Call::iWriteBegin, systemError(EACCES), SaveOutcome::iWriteFailed},
        {"sync", Call::iPrepare, systemError(EIO), SaveOutcome::iWriteFailed},
        {"rename", Call::iPublish, systemError(EROFS), SaveOutcome::iWriteFailed},
        {"rename of a held document", Call::iPublish, utilities::heldOpenError(),
         SaveOutcome::iHeldOpen},
        {"full disk", Call::iVersionGet, systemError(ENOSPC), SaveOutcome::iWriteFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szStep);
        test::AssertCapture capture;
        test::MemoryLevels levels;
        levels.vWrite(iUser, test::node("def", {"a"}));
        Admin admin(levels.fileSystem());
        WriteAccess access = admin.writeAccessGet("def");
        ASSERT_TRUE(access.boLock(iUser));
        access.vItemSet("def", test::item("u1"), iUser);
        if (c.call == Call::iVersionGet) {
            levels.fileSystem().vSpaceSet(16);
        } else {
            levels.fileSystem().vFail(c.call, 1, c.cause);
        }
        EXPECT_EQ(access.release(), (SaveOutcomes{{iUser, c.outcome}}));
        EXPECT_EQ(access.saveCauseGet(iUser), c.cause);
        EXPECT_EQ(access.saveCauseGet(iProject), std::error_code());
        levels.fileSystem().vClear();
        EXPECT_EQ(levels.treeRead(iUser, "def"), test::node("def", {"a"}));

        EXPECT_EQ(access.release(), (SaveOutcomes{{iUser, SaveOutcome::iSaved}}));
        EXPECT_EQ(access.saveCauseGet(iUser), std::error_code()) << "a save clears the cause";
    }
}

// A release of two levels that fails at one tells that level's cause; the other, held back
// so that neither is published, has none of its own.
TEST(SystemCause, OnlyTheLevelThatFailedHasACause) {
    test::AssertCapture capture;
    test::MemoryLevels levels;
    levels.vWrite(iUser, test::node("def", {"a"}));
    levels.vWrite(iProject, test::node("def", {"p"}));
    Admin admin(levels.fileSystem());
    WriteAccess access = admin.writeAccessGet("def");
    ASSERT_TRUE(access.boLock(iUser));
    ASSERT_TRUE(access.boLock(iProject));
    access.vItemSet("def", test::item("u1"), iUser);
    access.vItemSet("def", test::item("p1"), iProject);
    // The user level is prepared first, the project level second.
    levels.fileSystem().vFail(Call::iPrepare, 2, systemError(EDQUOT));
    EXPECT_EQ(access.release(), (SaveOutcomes{{iUser, SaveOutcome::iWriteFailed},
                                              {iProject, SaveOutcome::iWriteFailed}}));
    EXPECT_EQ(access.saveCauseGet(iUser), std::error_code());
    EXPECT_EQ(access.saveCauseGet(iProject), systemError(EDQUOT));
}

// A lock that the system refuses tells why, whether the lock file or the missing document
// that locking creates could not be made.
TEST(SystemCause, AFailedLockKeepsTheSystemsError) {
    struct Case {
        const char* szWhat;
        bool boDocument;
        Call call;
        std::error_code cause;
        LockFailure failure;
    };
    const Case cases[] = {
        {"lock file on a read-only mount", true, Call::iLockTry, systemError(EROFS),
         LockFailure::iReadOnly},
        {"lock file without permission", true, Call::iLockTry, systemError(EACCES),
         LockFailure::iDenied},
        {"lock file, another error", true, Call::iLockTry, systemError(EIO),
         LockFailure::iUnopenable},
        {"document on a read-only mount", false, Call::iWriteBegin, systemError(EROFS),
         LockFailure::iReadOnly},
        {"document without permission", false, Call::iWriteBegin, systemError(EACCES),
         LockFailure::iDenied},
        {"document on a full disk", false, Call::iPublish, systemError(ENOSPC),
         LockFailure::iNoDocument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        test::AssertCapture capture;
        test::MemoryLevels levels;
        levels.vWrite(cache::iSys, test::node("def", {"s"}));
        if (c.boDocument) {
            levels.vWrite(iUser, test::node("def", {"a"}));
        }
        Admin admin(levels.fileSystem());
        WriteAccess access = admin.writeAccessGet("def");
        levels.fileSystem().vFail(c.call, 1, c.cause);
        EXPECT_FALSE(access.boLock(iUser));
        EXPECT_EQ(access.lockFailureGet(iUser), c.failure);
        EXPECT_EQ(access.lockCauseGet(iUser), c.cause);
        levels.fileSystem().vClear();
        EXPECT_TRUE(access.boLock(iUser));
        EXPECT_EQ(access.lockCauseGet(iUser), std::error_code()) << "a lock clears the cause";
    }
}

// The real file system: a folder that refuses new files, as root's immutable folder (EPERM) or a
// folder without write permission (EACCES) does. A save then fails for want of a temporary file,
// and a lock for want of its lock file, each with the system's error; once the folder takes
// files again, both go through.
TEST(SystemCause, AFolderThatRefusesNewFilesIsNamedAsSuch) {
    test::AssertCapture capture;
    test::LevelFolders folders;
    folders.vWrite(cache::iSys, test::node("def", {"s"}));
    folders.vWrite(iProject, test::node("def", {"p"}));
    utilities::PosixFileSystem posix;
    Admin admin(posix);
    const std::error_code refusal = systemError(::geteuid() == 0 ? EPERM : EACCES);
    WriteAccess locked = admin.writeAccessGet("def");
    ASSERT_TRUE(locked.boLock(iProject));
    locked.vItemSet("def", test::item("p1"), iProject);
    // The user document has no lock file yet.
    folders.vWrite(iUser, test::node("def", {"u"}));
    WriteAccess access = admin.writeAccessGet("def");
    {
        const test::ReadOnlyFolder project(folders.folder(iProject));
        const test::ReadOnlyFolder user(folders.folder(iUser));
        EXPECT_EQ(locked.release(), (SaveOutcomes{{iProject, SaveOutcome::iWriteFailed}}));
        EXPECT_FALSE(access.boLock(iUser));
    }
    EXPECT_EQ(locked.saveCauseGet(iProject), refusal);
    EXPECT_EQ(access.lockFailureGet(iUser), LockFailure::iDenied);
    EXPECT_EQ(access.lockCauseGet(iUser), refusal);
    EXPECT_EQ(locked.release(), (SaveOutcomes{{iProject, SaveOutcome::iSaved}}));
    EXPECT_TRUE(access.boLock(iUser));
}

}  // namespace
}  // namespace qel::definition
