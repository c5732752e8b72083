#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/Support/ChildProcess.h"
#include "tests/Support/FileText.h"
#include "tests/Tools/MergeModel.h"

// The figures of the README (scripts/merge-figures.sh): random pairs of edit sequences of
// different items, merged by the driver (qeldef merge as a process) and by git's own line merge
// (git merge-file, what git merge does to a file without a driver). Not a test: the driver's
// properties are those of merge_tests, and this program only counts what each merge does.
namespace qel::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kszQeldef = QEL_QELDEF;

TEST(GitMergeFigures, RandomPairsBesideGitsLineMerge) {
    const fs::path root =
        fs::temp_directory_path() / ("qel-git-figures-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "home");
    // git with a home of its own, so that no configuration of this machine's user counts.
    const ProcessOptions options{
        {"HOME=" + (root / "home").string(), "GIT_CONFIG_NOSYSTEM=1"}, -1, root.string()};
    std::mt19937 random(1225);
    const fs::path base = root / "base.xml";
    const fs::path ours = root / "ours.xml";
    const fs::path theirs = root / "theirs.xml";
    for (const int iEdits : {1, 3, 8}) {
        int iDriverConflicts = 0;
        int iDriverWrong = 0;
        int iGitConflicts = 0;
        int iGitWrong = 0;
        const int iPairs = 1000;
        for (int iPair = 0; iPair < iPairs; ++iPair) {
            const RandomPair pair = pairRandom(iEdits, random);
            const std::string sExpected = sDocumentOf(pair.expected);
            vFileWrite(base, sDocumentOf(pair.base));
            vFileWrite(theirs, sDocumentOf(pair.theirs));
            vFileWrite(ours, sDocumentOf(pair.ours));
            const Outcome line = run(
                "/usr/bin/env",
                {"git", "merge-file", "-p", "-q", ours.string(), base.string(), theirs.string()},
                options);
            iGitConflicts += line.iStatus != 0 ? 1 : 0;
            iGitWrong += line.iStatus == 0 && line.sOut != sExpected ? 1 : 0;
            const Outcome driver =
                run(kszQeldef, {"merge", base.string(), ours.string(), theirs.string()});
            iDriverConflicts += driver.iStatus != 0 ? 1 : 0;
            iDriverWrong += driver.iStatus == 0 && sFileRead(ours) != sExpected ? 1 : 0;
        }
        std::cout << "figures: " << iEdits << (iEdits == 1 ? " edit" : " edits") << " per side, "
                  << iPairs << " pairs: qeldef merge " << iDriverConflicts << " conflicts, "
                  << iDriverWrong << " wrong; git merge-file " << iGitConflicts << " conflicts, "
                  << iGitWrong << " wrong\n";
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace qel::test
