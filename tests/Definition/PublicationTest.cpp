// Readers beside a writer that publishes two levels at once, in one process: what a reader keeps
// while the publication is under way, and publications whose writer is gone.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "Source/Core/Utilities/Cache/PublicationRecord.h"
#include "Suite/FileSystem/PosixFileSystem.h"
#include "tests/Support/AssertCapture.h"
#include "tests/Support/LevelFolders.h"
#include "tests/Support/MemoryLevels.h"
#include "tests/Support/Trees.h"

namespace qel::definition {
namespace {

using cache::iProject;
using cache::iSys;
using cache::iUser;
using Call = test::FaultyFileSystem::Call;
using test::item;

Node userWithX() {
    Node user(item("c"));
    user.nodeAdd(item("x"));
    return user;
}

// The level of `x` in the merged view of `admin`; none when no level has it.
std::optional<cache::Level> levelOfX(Admin& admin) {
    std::optional<cache::Level> level;
    admin.boDefinitionVisit("c", [&](const CacheLevels<cache::Level>& cache, const Admin::Stamps&) {
        if (const auto* pEntry = cache.pEntryGet("x")) {
            level = pEntry->level();
        }
    });
    return level;
}

// The writer moves x from the user to the project level; between its two document
// publications, readers look. Neither may keep a view in which x is at no level: one that had a
// view keeps it, one that had none shows nothing, and both say what holds them up. Once the
// publication is over both see the move.
TEST(PublicationTest, AReaderInTheMiddleOfAPublicationKeepsAWholeView) {
    test::AssertCapture capture;
    test::MemoryLevels levels;
    levels.vWrite(iSys, Node(item("c")));
    levels.vWrite(iUser, userWithX());
    levels.vWrite(iProject, Node(item("c")));
    Admin writer(levels.fileSystem());
    Admin loaded(levels.fileSystem());
    Admin fresh(levels.fileSystem());
    ASSERT_EQ(levelOfX(loaded), iUser);
    for (Admin* pReader : {&loaded, &fresh}) {
        pReader->vPublicationWaitSet(std::chrono::milliseconds(0));
    }
    WriteAccess access = writer.writeAccessGet("c");
    ASSERT_TRUE(access.boLock(iUser));
    ASSERT_TRUE(access.boLock(iProject));
    access.vItemRemove("x", iUser);
    access.vItemSet("c", item("x"), iProject);
    // Publications: the two records' starts, then the user document, then the project one.
    bool boLooked = false;
    levels.fileSystem().vBefore(Call::iPublish, 4, [&] {
        boLooked = true;
        ASSERT_EQ(levels.treeRead(iUser, "c"), Node(item("c"))) << "the user level is published";
        static_cast<void>(loaded.writeAccessGet("c"));
        EXPECT_EQ(levelOfX(loaded), iUser);
        EXPECT_EQ(fresh.pItemGet("c", "x"), nullptr);
        for (Admin* pReader : {&loaded, &fresh}) {
            const auto hold = pReader->publicationHoldGet("c");
            ASSERT_TRUE(hold.has_value());
            EXPECT_EQ(hold->level, iProject) << "the highest level under way";
        }
    });
    EXPECT_EQ(access.release(),
              (SaveOutcomes{{iUser, SaveOutcome::iSaved}, {iProject, SaveOutcome::iSaved}}));
    EXPECT_TRUE(boLooked);
    for (Admin* pReader : {&loaded, &fresh}) {
        EXPECT_EQ(levelOfX(*pReader), iProject);
        EXPECT_FALSE(pReader->publicationHoldGet("c").has_value());
    }
    EXPECT_EQ(capture.messages(), std::vector<std::string>());
}

// A publication that starts and ends while a reader reads the levels, between its read of the
// project document and that of the user document: the reader must not keep the old project
// level beside the new user level, where x is at neither.
TEST(PublicationTest, APublicationWithinAReadIsReadAgainWhole) {
    test::AssertCapture capture;
    test::MemoryLevels levels;
    levels.vWrite(iSys, Node(item("c")));
    levels.vWrite(iUser, userWithX());
    levels.vWrite(iProject, Node(item("c")));
    Admin writer(levels.fileSystem());
    WriteAccess access = writer.writeAccessGet("c");
    ASSERT_TRUE(access.boLock(iUser));
    ASSERT_TRUE(access.boLock(iProject));
    access.vItemRemove("x", iUser);
    access.vItemSet("c", item("x"), iProject);
    Admin reader(levels.fileSystem());
    // The reader's reads: the records of project, user and sys, then their documents.
    levels.fileSystem().vBefore(Call::iRead, 5, [&] { static_cast<void>(access.release()); });
    EXPECT_EQ(levelOfX(reader), iProject);
    EXPECT_EQ(levels.fileSystem().iCallsGet(Call::iRead) > 6, true) << "not read again";
}

// A process that is gone for certain, as another process of this machine can name it.
utilities::ProcessMark goneProcess(const utilities::FileSystem& fileSystem) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    utilities::ProcessMark mark = fileSystem.processOwnGet();
    mark.iProcess = static_cast<std::uint64_t>(child);
    return mark;
}

void vRecordWrite(const std::filesystem::path& document, std::uint64_t iSequence,
                  const utilities::ProcessMark& writer) {
    std::ofstream(utilities::publicationRecordPathOf(document))
        << "qel-publication 1 " << iSequence << ' ' << writer.iProcess << ' ' << writer.iBoot << ' '
        << writer.iMachine << '\n';
}

// Which processes count as gone: one that ended, or that ran in an earlier boot of this
// machine. This process runs, and of another machine nothing can be told.
TEST(PublicationTest, OnlyProcessesOfThisMachineThatEndedAreGone) {
    utilities::PosixFileSystem fileSystem;
    const utilities::ProcessMark own = fileSystem.processOwnGet();
    ASSERT_NE(own.iMachine, 0U) << "this machine has no id to tell its processes by";
    utilities::ProcessMark earlierBoot = own;
    ++earlierBoot.iBoot;
    utilities::ProcessMark otherMachine = goneProcess(fileSystem);
    ++otherMachine.iMachine;
    const struct {
        const char* szWhat;
        utilities::ProcessMark mark;
        bool boGone;
    } aCases[] = {
        {"this process", own, false},
        {"an ended process", goneProcess(fileSystem), true},
        {"an earlier boot", earlierBoot, true},
        {"another machine", otherMachine, false},
        {"an unknown machine", utilities::ProcessMark{}, false},
    };
    for (const auto& test : aCases) {
        EXPECT_EQ(fileSystem.boProcessGone(test.mark), test.boGone) << test.szWhat;
    }
}

// A publication whose writer died holds no reader up. One whose writer seems to run but no
// longer holds the level's lock is ended by the next writer that locks the level.
TEST(PublicationTest, APublicationLeftUnderWayHoldsNobodyUp) {
    test::AssertCapture capture;
    test::LevelFolders folders;
    utilities::PosixFileSystem fileSystem;
    folders.vWrite(iUser, userWithX());
    vRecordWrite(folders.document(iUser, "c"), 7, goneProcess(fileSystem));
    {
        Admin reader(fileSystem);
        reader.vPublicationWaitSet(std::chrono::milliseconds(0));
        EXPECT_NE(reader.pItemGet("c", "x"), nullptr);
        EXPECT_FALSE(reader.publicationHoldGet("c").has_value());
    }
    vRecordWrite(folders.document(iUser, "c"), 9, fileSystem.processOwnGet());
    Admin reader(fileSystem);
    reader.vPublicationWaitSet(std::chrono::milliseconds(0));
    EXPECT_EQ(reader.pItemGet("c", "x"), nullptr);
    EXPECT_TRUE(reader.publicationHoldGet("c").has_value());
    {
        Admin writer(fileSystem);
        writer.vPublicationWaitSet(std::chrono::milliseconds(0));
        WriteAccess access = writer.writeAccessGet("c");
        ASSERT_TRUE(access.boLock(iUser));
    }
    EXPECT_EQ(utilities::publicationMarkRead(fileSystem, folders.document(iUser, "c"))->iSequence,
              10U);
    EXPECT_NE(reader.pItemGet("c", "x"), nullptr)
        << "a held-up reader tries again at its next query";
    EXPECT_FALSE(reader.publicationHoldGet("c").has_value());
}

}  // namespace
}  // namespace qel::definition
