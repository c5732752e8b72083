// A writer that publishes two levels at once, in one process, and readers beside it: at every
// step of the publication, a failure at every step, and what a writer that died or failed after
// its commit record leaves behind for the next one.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>

#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "Source/Core/Utilities/Cache/PublicationRecord.h"
#include "tests/Support/AssertCapture.h"
#include "tests/Support/ForwardingFileSystem.h"
#include "tests/Support/LevelsHolding.h"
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

// The record beside the project document, which a publication of two levels writes.
std::optional<utilities::PublicationRecord> projectRecord(test::MemoryLevels& levels) {
    return utilities::publicationRecordRead(levels.fileSystem(), levels.document(iProject, "c"));
}

// The administrator, locked at the user and the project level, with x moved from the first to
// the second in memory.
struct Move {
    explicit Move(test::MemoryLevels& levels)
        : writer(levels.fileSystem()), access(writer.writeAccessGet("c")) {
        EXPECT_TRUE(access.boLock(iUser));
        EXPECT_TRUE(access.boLock(iProject));
        access.vItemRemove("x", iUser);
        access.vItemSet("c", item("x"), iProject);
    }
    Admin writer;
    WriteAccess access;
};

void vMoveSetUp(test::MemoryLevels& levels) {
    levels.vWrite(iSys, Node(item("c")));
    levels.vWrite(iUser, userWithX());
    levels.vWrite(iProject, Node(item("c")));
}

// The levels at which the documents themselves hold x.
std::vector<cache::Level> documentsWithX(const test::MemoryLevels& levels) {
    std::vector<cache::Level> found;
    for (const cache::Level level : {iUser, iProject}) {
        const std::optional<Node> tree = levels.treeRead(level, "c");
        if (tree && tree->pNodeFindRecursive("x") != nullptr) {
            found.push_back(level);
        }
    }
    return found;
}

const SaveOutcomes kBothSaved{{iUser, SaveOutcome::iSaved}, {iProject, SaveOutcome::iSaved}};
const SaveOutcomes kBothFailed{{iUser, SaveOutcome::iWriteFailed},
                               {iProject, SaveOutcome::iWriteFailed}};

// Before each rename of a two-level move (the record's, the user document's, the project
// document's, the record's end), readers look: one that had a view refreshes it, one that had
// none loads it. Each sees x at one level, never at none or both, and none is held up: once
// the record is on disk, they read the next versions it names, even the one whose view was
// whole and that sees no document change yet.
TEST(PublicationTest, AReaderAtEveryStepSeesTheMoveWholeWithoutWaiting) {
    const struct {
        Call call;
        int iNth;
        std::optional<cache::Level> expected;
    } aSteps[] = {
        {Call::iPublish, 1, iUser},     // the record
        {Call::iPublish, 2, iProject},  // the user document
        {Call::iPublish, 3, iProject},  // the project document
        {Call::iPublish, 4, iProject},  // the record's end
    };
    for (const auto& step : aSteps) {
        test::AssertCapture capture;
        test::MemoryLevels levels;
        vMoveSetUp(levels);
        Admin loaded(levels.fileSystem());
        ASSERT_EQ(levelOfX(loaded), iUser);
        Move move(levels);
        bool boLooked = false;
        levels.fileSystem().vBefore(step.call, step.iNth, [&] {
            boLooked = true;
            Admin fresh(levels.fileSystem());
            static_cast<void>(loaded.writeAccessGet("c"));
            for (Admin* pReader : {&loaded, &fresh}) {
                pReader->vPublicationWaitSet(std::chrono::milliseconds(0));
                static_cast<void>(pReader->pItemGet("c", "x"));
                EXPECT_EQ(test::levelsHolding(*pReader, "c", "x").size(), 1U) << step.iNth;
                EXPECT_FALSE(pReader->publicationHoldGet("c").has_value());
            }
            EXPECT_EQ(levelOfX(fresh), step.expected) << step.iNth;
            EXPECT_EQ(levelOfX(loaded), step.expected) << step.iNth;
        });
        EXPECT_EQ(move.access.release(), kBothSaved);
        EXPECT_TRUE(boLooked) << step.iNth;
        EXPECT_EQ(documentsWithX(levels), std::vector{iProject});
        EXPECT_EQ(levels.temporariesGet(), std::vector<std::string>());
        EXPECT_EQ(projectRecord(levels)->parts.size(), 0U);
        EXPECT_EQ(capture.messages(), std::vector<std::string>());
    }
}

// A publication that is put on record while a reader reads the levels, between its reads of
// the documents: the reader must not keep what it read before the record beside what it read
// after it, and reads again.
TEST(PublicationTest, APublicationRecordedWithinAReadIsReadAgainWhole) {
    test::MemoryLevels levels;
    vMoveSetUp(levels);
    Move move(levels);
    Admin reader(levels.fileSystem());
    // The reader's reads: the records of project, user and sys, then the project document.
    levels.fileSystem().vBefore(Call::iRead, 5,
                                [&] { EXPECT_EQ(move.access.release(), kBothSaved); });
    EXPECT_EQ(levelOfX(reader), iProject);
    EXPECT_GT(levels.fileSystem().iCallsGet(Call::iRead), 8) << "not read again";
}

// Whatever fails before the record is on disk, nothing is published at any level: the step
// that makes a level's next version durable, the record's own write (a full disk, a folder in
// its place). The access keeps its locks and edits; a second release after the fault is gone
// saves both, and giving the edits up returns the view to the documents.
TEST(PublicationTest, AFailureBeforeTheRecordPublishesNoLevel) {
    const struct {
        const char* szWhat;
        std::function<void(test::MemoryLevels&)> fault;
    } aFaults[] = {
        {"the user level's next version",
         [](auto& levels) { levels.fileSystem().vFail(Call::iPrepare, 1); }},
        {"the project level's next version",
         [](auto& levels) { levels.fileSystem().vFail(Call::iPrepare, 2); }},
        {"the record's write", [](auto& levels) { levels.fileSystem().vFail(Call::iPublish, 1); }},
        {"no temporary file for the record",
         [](auto& levels) { levels.fileSystem().vFail(Call::iWriteBegin, 3); }},
        {"a full disk", [](auto& levels) { levels.fileSystem().vSpaceSet(40); }},
        {"a folder at the record's path",
         [](auto& levels) {
             levels.memory().vFoldersMake(
                 utilities::publicationRecordPathOf(levels.document(iProject, "c")));
         }},
    };
    for (const auto& fault : aFaults) {
        for (const bool boRetry : {true, false}) {
            test::AssertCapture capture;
            test::MemoryLevels levels;
            vMoveSetUp(levels);
            Admin reader(levels.fileSystem());
            auto pMove = std::make_unique<Move>(levels);
            fault.fault(levels);
            EXPECT_EQ(pMove->access.release(), kBothFailed) << fault.szWhat;
            EXPECT_EQ(documentsWithX(levels), std::vector{iUser}) << fault.szWhat;
            EXPECT_EQ(levelOfX(reader), iUser) << fault.szWhat;
            EXPECT_EQ(levels.temporariesGet(), std::vector<std::string>()) << fault.szWhat;
            EXPECT_TRUE(pMove->access.boIsLocked(iUser)) << fault.szWhat;
            levels.fileSystem().vClear();
            if (boRetry) {
                if (std::string(fault.szWhat) == "a folder at the record's path") {
                    continue;  // Stays: nothing of several levels is published beside it.
                }
                EXPECT_EQ(pMove->access.release(), kBothSaved) << fault.szWhat;
                EXPECT_EQ(documentsWithX(levels), std::vector{iProject}) << fault.szWhat;
            } else {
                EXPECT_EQ(levelOfX(pMove->writer), iProject) << "the edit is still there";
                pMove.reset();
                EXPECT_EQ(documentsWithX(levels), std::vector{iUser}) << fault.szWhat;
                Admin later(levels.fileSystem());
                EXPECT_EQ(levelOfX(later), iUser);
            }
        }
    }
}

// A writer whose renames fail after its record is on disk, as one that dies there leaves it:
// the publication counts as done. Readers read the next versions the record names; the next
// writer of each level puts its version in place before it reads the level, and the record
// goes once nothing of it is left. The item is at exactly one level all the way.
TEST(PublicationTest, ARecordLeftBehindIsCompletedByTheNextWriters) {
    test::AssertCapture capture;
    test::MemoryLevels levels;
    vMoveSetUp(levels);
    Admin loaded(levels.fileSystem());
    ASSERT_EQ(levelOfX(loaded), iUser);
    {
        Move move(levels);
        levels.fileSystem().vFail(Call::iPublish, 2);
        levels.fileSystem().vFail(Call::iPublish, 3);
        levels.fileSystem().vFail(Call::iPublish, 4);
        EXPECT_EQ(move.access.release(), kBothSaved);
    }
    levels.fileSystem().vClear();
    EXPECT_EQ(documentsWithX(levels), std::vector{iUser}) << "no document was replaced";
    EXPECT_EQ(levels.temporariesGet().size(), 2U);
    Admin reader(levels.fileSystem());
    EXPECT_EQ(levelOfX(reader), iProject);
    static_cast<void>(loaded.writeAccessGet("c"));
    EXPECT_EQ(levelOfX(loaded), iProject) << "a reader loaded before sees the record too";
    {
        Admin writer(levels.fileSystem());
        WriteAccess access = writer.writeAccessGet("c");
        ASSERT_TRUE(access.boLock(iUser));
        EXPECT_EQ(documentsWithX(levels), std::vector<cache::Level>()) << "x in flight";
        EXPECT_EQ(levelOfX(writer), iProject);
        access.vItemSet("c", item("u"), iUser);
    }
    Admin between(levels.fileSystem());
    EXPECT_EQ(levelOfX(between), iProject);
    EXPECT_NE(between.pItemGet("c", "u"), nullptr);
    {
        Admin writer(levels.fileSystem());
        WriteAccess access = writer.writeAccessGet("c");
        ASSERT_TRUE(access.boLock(iProject));
    }
    EXPECT_EQ(documentsWithX(levels), std::vector{iProject});
    EXPECT_EQ(levels.temporariesGet(), std::vector<std::string>());
    EXPECT_EQ(projectRecord(levels)->parts.size(), 0U);
    EXPECT_EQ(capture.messages(), std::vector<std::string>());
}

// Records of every odd shape: a record that this system does not write (an older version's
// marks, garbage, a path, a name of another kind, a folder) is ignored, so that it can never
// make a reader read a file elsewhere or refuse a definition; one that cannot be read holds a
// reader for its wait, after which it keeps the view it had.
TEST(PublicationTest, ARecordOfAnotherShapeIsIgnoredAndOneThatCannotBeReadHolds) {
    const std::string sRecordHead = "qel-publication 2 5 1 1\n";
    for (const std::string& sRecord :
         {std::string("qel-publication 1 7 1 1 1\n"), std::string("garbage"), std::string(),
          sRecordHead + "2 ../user/Definitions/c.xml 0\n", sRecordHead + "2 /etc/passwd 0\n",
          sRecordHead + "2 c.xml 0\n", sRecordHead + "1 .x.tmp\n", std::string(1'000'000, 'q')}) {
        test::MemoryLevels levels;
        vMoveSetUp(levels);
        levels.memory().vFileWrite(levels.folder(iProject) / ".x.tmp", "<planted/>");
        levels.memory().vFileWrite(
            utilities::publicationRecordPathOf(levels.document(iProject, "c")), sRecord);
        Admin reader(levels.fileSystem());
        reader.vPublicationWaitSet(std::chrono::milliseconds(0));
        EXPECT_EQ(levelOfX(reader), iUser) << sRecord.substr(0, 60);
        EXPECT_FALSE(reader.publicationHoldGet("c").has_value());
    }
    test::MemoryLevels levels;
    vMoveSetUp(levels);
    Admin reader(levels.fileSystem());
    ASSERT_EQ(levelOfX(reader), iUser);
    levels.vWrite(iProject, Node(item("c")));
    reader.vPublicationWaitSet(std::chrono::milliseconds(0));
    // The first read of the refresh is the project level's record.
    levels.fileSystem().vFail(Call::iRead, 1);
    static_cast<void>(reader.writeAccessGet("c"));
    EXPECT_TRUE(reader.publicationHoldGet("c").has_value());
    EXPECT_EQ(levelOfX(reader), iUser) << "the view it had";
    static_cast<void>(reader.writeAccessGet("c"));
    EXPECT_FALSE(reader.publicationHoldGet("c").has_value());
}

// A file system on which every read of the project level's record fails while `boFailing` is
// set, as on a disk that gives errors for that one file.
class RecordUnreadable : public test::ForwardingFileSystem {
public:
    using ForwardingFileSystem::ForwardingFileSystem;

    Read read(const std::filesystem::path& path, std::uint64_t iSizeMax, std::string& content,
              utilities::FileVersion& version) const override {
        if (boFailing && path == utilities::publicationRecordPathOf(
                                     test::MemoryLevels::document(iProject, "c"))) {
            return Read::iFailed;
        }
        return ForwardingFileSystem::read(path, iSizeMax, content, version);
    }

    std::atomic<bool> boFailing = false;
};

// A record that cannot be read may name a publication under way: a reader that meets one waits
// for it as long as its default wait, polling, and then answers with the view it had (here
// none: the definition is unknown), held up. Once the record reads again, the next query reads
// the documents.
TEST(PublicationTest, ARecordThatCannotBeReadHoldsAReaderForItsDefaultWait) {
    test::MemoryLevels levels;
    vMoveSetUp(levels);
    RecordUnreadable fileSystem(levels.fileSystem());
    fileSystem.boFailing = true;
    Admin reader(fileSystem);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(levelOfX(reader), std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - start, Admin::kPublicationWaitDefault);
    const std::optional<Admin::PublicationHold> hold = reader.publicationHoldGet("c");
    ASSERT_TRUE(hold.has_value());
    EXPECT_EQ(hold->level, iProject);
    fileSystem.boFailing = false;
    EXPECT_EQ(levelOfX(reader), iUser);
    EXPECT_FALSE(reader.publicationHoldGet("c").has_value());
}

}  // namespace
}  // namespace qel::definition
