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
#include "tests/Reliability/CrashWorkload.h"
#include "tests/Support/AssertCapture.h"
#include "tests/Support/ChildProcess.h"
#include "tests/Support/LevelFolders.h"

// Kills a writer with SIGKILL at random moments while it rewrites a large document through
// write accesses, many times over. After each kill the document must read back as the version
// before the one being written or that one, whole, and the next writer must lock at once.
// QEL_CRASH_TRIALS sets the number of trials (default 300).
namespace qel::definition {
namespace {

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
    const fs::path document = folders.document(iUser, test::sCrashId);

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

}  // namespace
}  // namespace qel::definition
