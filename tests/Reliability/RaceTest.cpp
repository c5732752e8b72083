// Processes that race each other over one definition, as a busy team does: writers that all
// find a level document missing at once, creations of one definition at once, and a reader
// beside a writer that moves an item between two levels in one write access.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tests/Support/ChildProcess.h"
#include "tests/Support/LevelFolders.h"
#include "tests/Support/Trees.h"

namespace qel::definition {
namespace {

using cache::iProject;
using cache::iSys;
using cache::iUser;
using test::item;

constexpr const char* kszQeldef = QEL_QELDEF;
constexpr const char* kszMover = QEL_MOVER;
constexpr int iExitLocked = 3;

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
                if (outcomes[pending[k]].iStatus == iExitLocked) {
                    again.push_back(pending[k]);
                }
            }
            pending = std::move(again);
        }
        return outcomes;
    }

    test::LevelFolders m_folders;
};

TEST_F(RaceTest, WritersThatAllCreateTheMissingDocumentLoseNoEdit) {
    constexpr int iRounds = 8;
    constexpr int iWriters = 8;
    for (int iRound = 0; iRound < iRounds; ++iRound) {
        const std::string sId = "c" + std::to_string(iRound);
        m_folders.vWrite(iSys, Node(item(sId)));
        std::vector<std::vector<std::string>> commands;
        for (int iWriter = 0; iWriter < iWriters; ++iWriter) {
            commands.push_back({"set", sId, "w" + std::to_string(iWriter), "--level", "user"});
        }
        const std::vector<test::Outcome> outcomes = runTogether(commands);
        Admin fresh;
        for (int iWriter = 0; iWriter < iWriters; ++iWriter) {
            const std::string sItem = "w" + std::to_string(iWriter);
            EXPECT_EQ(outcomes[iWriter].iStatus, 0) << outcomes[iWriter].sErr;
            EXPECT_EQ(outcomes[iWriter].sErr, "");
            EXPECT_NE(fresh.pItemGet(sId, sItem), nullptr)
                << "round " << iRound << ": " << sItem << " was reported saved but is lost";
        }
    }
}

TEST_F(RaceTest, OfCreationsAtOnceExactlyOneCreates) {
    constexpr int iRounds = 8;
    constexpr int iCreators = 6;
    for (int iRound = 0; iRound < iRounds; ++iRound) {
        const std::string sId = "new" + std::to_string(iRound);
        std::vector<std::vector<std::string>> commands;
        for (int iCreator = 0; iCreator < iCreators; ++iCreator) {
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

// The writer publishes both levels under their commit locks, which readers hold while they
// read: a reader sees the item at one level or the other, never at neither or both.
TEST_F(RaceTest, AReaderNeverSeesAMoveBetweenLevelsHalfDone) {
    Node user(item("c"));
    user.nodeAdd(item("x"));
    m_folders.vWrite(iSys, Node(item("c")));
    m_folders.vWrite(iUser, user);
    m_folders.vWrite(iProject, Node(item("c")));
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

}  // namespace
}  // namespace qel::definition
