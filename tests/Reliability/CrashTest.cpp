#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "Source/Core/Utilities/Cache/PublicationRecord.h"
#include "tests/Reliability/CrashWorkload.h"
#include "tests/Reliability/MoverAftermath.h"
#include "tests/Support/AssertCapture.h"
#include "tests/Support/ChildProcess.h"
#include "tests/Support/LevelFolders.h"
#include "tests/Support/Trees.h"

// Kills a writer with SIGKILL at random moments while it rewrites a large document through
// write accesses, many times over. After each kill the document must read back as the version
// before the one being written or that one, whole, and the next writer must lock at once. And
// kills a writer that moves an item between the user and the project level in one write access
// after another: after each kill, readers and the next writer find the item at exactly one
// level. QEL_CRASH_TRIALS sets the number of trials of each (default 300).
namespace qel::definition {
namespace {

using cache::iProject;
using cache::iSys;
using cache::iUser;
namespace fs = std::filesystem;

int iTrialsGet() {
    const char* szTrials = std::getenv("QEL_CRASH_TRIALS");
    return szTrials != nullptr ? std::atoi(szTrials) : 300;
}

TEST(CrashTest, KilledWritersLeaveWholeDocumentsAndNoLock) {
    test::AssertCapture capture;
    test::LevelFolders folders;
    folders.vWrite(iUser, test::crashTreeGet(0));
    const fs::path document = folders.document(iUser, test::ksCrashId);

    const int iTrials = iTrialsGet();
    std::mt19937 random(std::random_device{}());
    // Long enough for a few versions, so that kills land in every phase of a rewrite.
    std::uniform_int_distribution<int> delay(0, 150'000);
    int iVersion = 0;
    int iFailures = 0, iOld = 0, iNew = 0, iTemporaries = 0;
    for (int iTrial = 0; iTrial < iTrials; ++iTrial) {
        std::string sProblem;
        test::ChildProcess writer(QEL_CRASH_WRITER, {std::to_string(iVersion)},
                                  {.environment = folders.environment(), .boErrorShared = true});
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        writer.vKill();
        const test::Outcome outcome = writer.outcomeWait();
        std::istringstream output(outcome.sOut);
        int iDone = iVersion;
        for (std::string sLine; std::getline(output, sLine);) {
            if (sLine == "busy") {
                sProblem += "the writer could not lock at once; ";
            } else {
                iDone = std::stoi(sLine);
            }
        }
        if (outcome.iStatus != 128 + SIGKILL) {
            sProblem += "the writer ended by itself; ";
        }

        std::ifstream stream(document, std::ios::binary);
        Node tree;
        const bool boRead = XmlDocument(tree).boRead(stream);
        const std::optional<int> found = test::iCrashVersionFind(tree);
        if (!boRead || !found || (*found != iDone && *found != iDone + 1)) {
            sProblem += "the document is not version " + std::to_string(iDone) + " or the next; ";
        } else {
            (*found == iDone ? iOld : iNew) += 1;
            iVersion = *found;
        }
        if (!utilities::FileLock::tryLock(document, false, utilities::FileLock::iWrite)) {
            sProblem += "the next writer cannot lock at once; ";
        }
        // A writer killed while it wrote leaves its temporary file behind, but the next writer
        // of the document removes it: no more than the last one is ever there.
        int iLeft = 0;
        for (const auto& entry : fs::directory_iterator(document.parent_path())) {
            if (entry.path().filename().string().starts_with(".")) {
                ++iLeft;
            }
        }
        iTemporaries += iLeft;
        if (iLeft > 1) {
            sProblem += std::to_string(iLeft) + " temporary files pile up; ";
        }
        if (!sProblem.empty()) {
            ++iFailures;
            ADD_FAILURE() << "trial " << iTrial << ": " << sProblem;
        }
    }
    std::cout << "crash harness: " << iTrials << " trials, " << iFailures << " failures (" << iOld
              << " kept the previous version, " << iNew << " the new one; " << iVersion
              << " versions written; " << iTemporaries
              << " temporary files seen after kills, never more than one)" << std::endl;
    EXPECT_EQ(iFailures, 0);
    EXPECT_GT(iVersion, 0) << "no rewrite ever completed: the kills tested nothing";
    EXPECT_TRUE(capture.reports().empty());
}

TEST(CrashTest, KilledMoversLeaveTheItemAtOneLevel) {
    test::AssertCapture capture;
    test::LevelFolders folders;
    // Documents of some size, so that kills land between the steps of a publication as well.
    Node user(test::item("c"));
    Node project(test::item("c"));
    for (int i = 0; i < 2000; ++i) {
        user.nodeAdd(test::item("u" + std::to_string(i)));
        project.nodeAdd(test::item("p" + std::to_string(i)));
    }
    user.nodeAdd(test::item("x"));
    folders.vWrite(iSys, Node(test::item("c")));
    folders.vWrite(iUser, user);
    folders.vWrite(iProject, project);
    const fs::path record = utilities::publicationRecordPathOf(folders.document(iProject, "c"));

    const int iTrials = iTrialsGet();
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay(0, 60'000);
    int iFailures = 0;
    int iCompleted = 0;
    for (int iTrial = 0; iTrial < iTrials; ++iTrial) {
        test::ChildProcess mover(QEL_MOVER, {"1000000"},
                                 {.environment = folders.environment(), .boErrorShared = true});
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        mover.vKill();
        static_cast<void>(mover.outcomeWait());
        std::string sProblem = test::sMovedReaderProblems();
        const std::optional<utilities::PublicationRecord> left = utilities::publicationRecordRead(
            utilities::fileSystemDefault(), folders.document(iProject, "c"));
        if (left && !left->parts.empty()) {
            ++iCompleted;
        }
        sProblem += test::sMovedNextWriterProblems(
            [&folders](cache::Level level) { return folders.document(level, "c"); });
        if (!sProblem.empty()) {
            ++iFailures;
            ADD_FAILURE() << "trial " << iTrial << ": " << sProblem;
        }
    }
    std::cout << "two-level crash harness: " << iTrials << " kills of a mover, " << iFailures
              << " failures; " << iCompleted
              << " left a publication on record that the next writer completed" << std::endl;
    EXPECT_EQ(iFailures, 0);
    EXPECT_TRUE(fs::exists(record)) << "no publication was ever put on record";
    EXPECT_TRUE(capture.reports().empty());
}

}  // namespace
}  // namespace qel::definition
