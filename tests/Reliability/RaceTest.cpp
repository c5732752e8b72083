// Processes that race each other over one definition, as a busy team does: writers that all
// find a level document missing at once, creations of one definition at once, a reader beside
// a writer that moves an item between two levels in one write access, a writer stopped in the
// middle of such a publication, and a reader that holds locks on the files beside a document.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/XmlDocument.h"
#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tests/Support/ChildProcess.h"
#include "tests/Support/LevelFolders.h"
#include "tests/Support/LevelsHolding.h"
#include "tests/Support/Trees.h"

namespace qel::definition {
namespace {

using cache::iProject;
using cache::iSys;
using cache::iUser;
using test::item;

constexpr const char* kszQeldef = QEL_QELDEF;
constexpr const char* kszMover = QEL_MOVER;
constexpr const char* kszStopAtLock = QEL_STOP_AT_LOCK;
constexpr int kiExitLocked = 3;

class RaceTest : public testing::Test {
protected:
    std::vector<std::string> levelArguments() const {
        return {"--system",  (m_folders.root() / "sys").string(),
                "--user",    (m_folders.root() / "user2").string(),
                "--project", (m_folders.root() / "project").string()};
    }

    // Starts one qeldef per argument list at once, then runs again every one that was told to
    // try again, until none is. The outcomes come in the order of the argument lists.
    std::vector<test::Outcome> runTogether(const std::vector<std::vector<std::string>>& commands) {
        std::vector<test::Outcome> outcomes(commands.size());
        std::vector<std::size_t> pending(commands.size());
        for (std::size_t i = 0; i < pending.size(); ++i) {
            pending[i] = i;
        }
        while (!pending.empty()) {
            std::vector<std::unique_ptr<test::ChildProcess>> processes;
            for (const std::size_t i : pending) {
                std::vector<std::string> arguments = levelArguments();
                arguments.insert(arguments.end(), commands[i].begin(), commands[i].end());
                processes.push_back(std::make_unique<test::ChildProcess>(kszQeldef, arguments));
            }
            std::vector<std::size_t> again;
            for (std::size_t k = 0; k < pending.size(); ++k) {
                outcomes[pending[k]] = processes[k]->outcomeWait();
                if (outcomes[pending[k]].iStatus == kiExitLocked) {
                    again.push_back(pending[k]);
                }
            }
            pending = std::move(again);
        }
        return outcomes;
    }

    test::LevelFolders m_folders;
};

// The definition "c" with its item "x" at the user level, and empty at the other two.
void vMoveSetUp(const test::LevelFolders& folders) {
    Node user(item("c"));
    user.nodeAdd(item("x"));
    folders.vWrite(iSys, Node(item("c")));
    folders.vWrite(iUser, user);
    folders.vWrite(iProject, Node(item("c")));
}

TEST_F(RaceTest, WritersThatAllCreateTheMissingDocumentLoseNoEdit) {
    constexpr int kiRounds = 8;
    constexpr int kiWriters = 8;
    for (int iRound = 0; iRound < kiRounds; ++iRound) {
        const std::string sId = "c" + std::to_string(iRound);
        m_folders.vWrite(iSys, Node(item(sId)));
        std::vector<std::vector<std::string>> commands;
        for (int iWriter = 0; iWriter < kiWriters; ++iWriter) {
            commands.push_back({"set", sId, "w" + std::to_string(iWriter), "--level", "user"});
        }
        const std::vector<test::Outcome> outcomes = runTogether(commands);
        Admin fresh;
        for (int iWriter = 0; iWriter < kiWriters; ++iWriter) {
            const std::string sItem = "w" + std::to_string(iWriter);
            EXPECT_EQ(outcomes[iWriter].iStatus, 0) << outcomes[iWriter].sErr;
            EXPECT_EQ(outcomes[iWriter].sErr, "");
            EXPECT_NE(fresh.pItemGet(sId, sItem), nullptr)
                << "round " << iRound << ": " << sItem << " was reported saved but is lost";
        }
    }
}

TEST_F(RaceTest, OfCreationsAtOnceExactlyOneCreates) {
    constexpr int kiRounds = 8;
    constexpr int kiCreators = 6;
    for (int iRound = 0; iRound < kiRounds; ++iRound) {
        const std::string sId = "new" + std::to_string(iRound);
        std::vector<std::vector<std::string>> commands;
        for (int iCreator = 0; iCreator < kiCreators; ++iCreator) {
            commands.push_back(
                {"create", sId, "--name", "by " + std::to_string(iCreator), "--level", "user"});
        }
        int iCreated = 0;
        for (const test::Outcome& outcome : runTogether(commands)) {
            if (outcome.iStatus == 0) {
                ++iCreated;
                EXPECT_EQ(outcome.sOut.rfind("created ", 0), 0U) << outcome.sOut;
            } else {
                EXPECT_EQ(outcome.iStatus, 1);
                EXPECT_NE(outcome.sErr.find("already exists"), std::string::npos) << outcome.sErr;
            }
        }
        EXPECT_EQ(iCreated, 1) << "round " << iRound;
    }
}

// The writer puts the publication of both levels on record before it renames anything, and
// readers read what the record names: a reader sees the item at one level or the other, never
// at neither or both.
TEST_F(RaceTest, AReaderNeverSeesAMoveBetweenLevelsHalfDone) {
    vMoveSetUp(m_folders);
    test::ChildProcess mover(kszMover, {"400"},
                             {.environment = m_folders.environment(), .boErrorShared = true});
    int iReads = 0;
    int iMisses = 0;
    std::string sOutput;
    // Reads until the mover ends, each with a fresh administrator that loads every level.
    for (;;) {
        Admin reader;
        ++iReads;
        if (reader.pItemGet("c", "x") == nullptr) {
            ++iMisses;
        }
        if (iReads % 16 == 0 && mover.boEnded()) {
            break;
        }
        if (iReads > 200'000) {
            break;
        }
    }
    mover.vKill();
    std::cout << iReads << " reads beside the mover, " << iMisses << " missed the item\n";
    EXPECT_EQ(iMisses, 0);
    EXPECT_GT(iReads, 100);
}

// A writer stopped in the middle of publishing two levels, its commit record on disk and no
// document renamed yet, holds no reader up: readers read the next versions the record names
// and see the move whole. A second writer is told the level is held once its --wait is over,
// and once the first writer goes on everything is whole.
TEST_F(RaceTest, AStoppedPublisherHoldsReadersNotAndWritersOnlyForTheirWait) {
    vMoveSetUp(m_folders);
    const char* szAsanOptions = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> environment = m_folders.environment();
    environment.insert(
        environment.end(),
        {std::string("LD_PRELOAD=") + kszStopAtLock, "QEL_STOP_AT_PUBLISH=2",
         std::string("ASAN_OPTIONS=") + (szAsanOptions != nullptr ? szAsanOptions : "") +
             ":verify_asan_link_order=0"});
    test::ChildProcess mover(kszMover, {"1"}, {.environment = environment});
    ASSERT_TRUE(mover.boStopWait()) << mover.outcomeWait().sErr;

    std::vector<std::string> get = levelArguments();
    get.insert(get.end(), {"get", "c", "x"});
    const test::Outcome read = test::run(kszQeldef, get);
    EXPECT_EQ(read.iStatus, 0) << read.sOut << read.sErr;
    EXPECT_EQ(read.sOut.rfind("project\tx", 0), 0U) << read.sOut;

    std::vector<std::string> set = levelArguments();
    set.insert(set.end(), {"set", "c", "y", "--level", "project", "--wait", "1"});
    const test::Outcome locked = test::run(kszQeldef, set);
    EXPECT_EQ(locked.iStatus, kiExitLocked) << locked.sErr;

    mover.vContinue();
    EXPECT_EQ(mover.outcomeWait().iStatus, 0);
    const test::Outcome whole = test::run(kszQeldef, get);
    EXPECT_EQ(whole.iStatus, 0) << whole.sErr;
    EXPECT_EQ(whole.sOut.rfind("project\tx", 0), 0U) << whole.sOut;
}

// A process that may read the level folder holds a read or a write lock on the record beside
// the document: writers and readers go on as if it were not there.
TEST_F(RaceTest, LocksOnThePublicationRecordHoldUpNobody) {
    vMoveSetUp(m_folders);
    const std::filesystem::path record = m_folders.document(iProject, "c").string() + ".commit";
    for (const auto iType : {F_RDLCK, F_WRLCK}) {
        const int iDescriptor = ::open(record.c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(iDescriptor, 0);
        struct flock range {};
        range.l_type = static_cast<short>(iType);
        ASSERT_EQ(::fcntl(iDescriptor, F_OFD_SETLK, &range), 0);
        const std::string sItem = iType == F_RDLCK ? "read" : "written";
        std::vector<std::string> set = levelArguments();
        set.insert(set.end(), {"set", "c", sItem, "--level", "project", "--wait", "2"});
        const test::Outcome saved = test::run(kszQeldef, set);
        EXPECT_EQ(saved.iStatus, 0) << saved.sErr;
        std::vector<std::string> get = levelArguments();
        get.insert(get.end(), {"get", "c", sItem});
        EXPECT_EQ(test::run(kszQeldef, get).iStatus, 0);
        // And a two-level publication beside it.
        test::ChildProcess mover(kszMover, {"2"}, {.environment = m_folders.environment()});
        EXPECT_EQ(mover.outcomeWait().iStatus, 0);
        ::close(iDescriptor);
    }
}

// A failure of the operating system injected into a real two-level move (strace -e inject) at
// each call of its renames, syncs and writes in turn: whatever fails, a reader and the next
// writer find x at exactly one level, and so do the documents once that writer has locked both.
TEST_F(RaceTest, AFailureAtAnyStepOfATwoLevelSaveLeavesTheItemAtOneLevel) {
    const struct {
        const char* szCall;
        const char* szError;
        int iCalls;
    } aCalls[] = {{"rename", "EIO", 4}, {"fsync", "EIO", 6}, {"write", "ENOSPC", 4}};
    int iRuns = 0;
    for (const auto& call : aCalls) {
        for (int iWhen = 1; iWhen <= call.iCalls; ++iWhen) {
            m_folders.vLayOut();
            vMoveSetUp(m_folders);
            const std::string sInject = std::string("inject=") + call.szCall +
                                        ":error=" + call.szError + ":when=" + std::to_string(iWhen);
            const test::Outcome moved =
                test::run("/usr/bin/strace",
                          {"-f", "-qq", "-o", "/dev/null", "-e",
                           std::string("trace=") + call.szCall, "-e", sInject, "--", kszMover, "1"},
                          {.environment = m_folders.environment()});
            ASSERT_NE(moved.iStatus, 127) << "strace is missing: " << moved.sErr;
            ++iRuns;
            {
                Admin reader;
                EXPECT_EQ(test::levelsHolding(reader, "c", "x").size(), 1U)
                    << sInject << ": a reader";
            }
            {
                Admin writer;
                WriteAccess access = writer.writeAccessGet("c");
                EXPECT_TRUE(access.boLock(iUser) && access.boLock(iProject)) << sInject;
                EXPECT_EQ(test::levelsHolding(writer, "c", "x").size(), 1U)
                    << sInject << ": the next writer";
            }
            int iDocumentsWithX = 0;
            for (const cache::Level level : {iUser, iProject}) {
                Node tree;
                std::ifstream stream(m_folders.document(level, "c"), std::ios::binary);
                EXPECT_TRUE(XmlDocument(tree).boRead(stream)) << sInject;
                iDocumentsWithX += tree.pNodeFindRecursive("x") != nullptr ? 1 : 0;
            }
            EXPECT_EQ(iDocumentsWithX, 1) << sInject << ": the documents";
        }
    }
    EXPECT_EQ(iRuns, 14);
}

}  // namespace
}  // namespace qel::definition
