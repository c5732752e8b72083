/*
 * Locks two levels through one write access, edits one of them, and releases twice: the first
 * release meets the disk fault, the second does not. The administrator works on the faulty file
 * system, while the checks read the documents through plain streams and so see the disk, not the
 * administrator's memory. The fault has to be gone before the second release, which goes through
 * the same access as the first.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "Libraries/Definition/SaveOutcome.h"
#include "tests/Support/AssertCapture.h"
#include "tests/Support/FaultyFileSystem.h"
#include "tests/Support/LevelFolders.h"
#include "tests/Support/ReadOnlyFolder.h"
#include "tests/Support/Trees.h"

// The explicit release tells the caller of a save that failed, on a real disk: a folder that
// refuses new files (immutable for root, read-only for others) and a full disk. The document
// stays whole, and the next release saves the edits kept in memory.
namespace qel::definition {
namespace {

using cache::iProject;
using cache::iUser;
using test::node;

enum class Fault { iReadOnlyFolder, iFullDisk };

void PrintTo(Fault fault, std::ostream* pStream) {
    *pStream << (fault == Fault::iFullDisk ? "a full disk" : "a folder that refuses new files");
}

class ReleaseTest : public testing::TestWithParam<Fault> {
protected:
    // Parses the document straight from disk, so an edit held only in memory does not show. A
    // failed read fails the test but still returns the tree.
    Node documentRead(cache::Level level) const {
        std::ifstream stream(m_folders.document(level, "def"), std::ios::binary);
        Node tree;
        EXPECT_TRUE(XmlDocument(tree).boRead(stream));
        return tree;
    }

    test::AssertCapture m_capture;
    test::LevelFolders m_folders;
    // Only the administrator is given this file system; the fixture's own writes and reads do not
    // pass through it.
    test::FaultyFileSystem m_faulty{utilities::fileSystemDefault()};
};

TEST_P(ReleaseTest, AFailedSaveIsToldPerLevelAndTheDocumentStaysWhole) {
    m_folders.vWrite(iUser, node("def", {"b"}));
    std::filesystem::create_directories(m_folders.folder(iProject));
    m_folders.vWrite(iProject, node("def", {"p"}));
    Admin admin(m_faulty);
    WriteAccess access = admin.writeAccessGet("def");
    ASSERT_TRUE(access.boLock(iUser));
    ASSERT_TRUE(access.boLock(iProject));
    ASSERT_EQ(access.itemSet("def", test::item("n"), iUser), EditResult::iDone);
    SaveOutcomes outcomes;
    {
        // Stays empty for the full disk. Otherwise it lives to the end of this block, so it is
        // gone before the second release.
        std::optional<test::ReadOnlyFolder> readOnly;
        if (GetParam() == Fault::iFullDisk) {
            m_faulty.vSpaceSet(10);
        } else {
            readOnly.emplace(m_folders.folder(iUser));
        }
        outcomes = access.release();
        m_faulty.vClear();
    }
    // Nothing of a save of several levels is published alone.
    EXPECT_EQ(outcomes, (SaveOutcomes{{iUser, SaveOutcome::iWriteFailed},
                                      {iProject, SaveOutcome::iWriteFailed}}));
    EXPECT_FALSE(boAllSaved(outcomes));
    EXPECT_EQ(documentRead(iUser), node("def", {"b"}));
    ASSERT_NE(admin.pItemGet("def", "n"), nullptr) << "the edit is kept while the access lives";
    EXPECT_TRUE(access.boIsLocked(iUser));

    // The project level was locked without an edit and still has an outcome of its own.
    EXPECT_EQ(access.release(),
              (SaveOutcomes{{iUser, SaveOutcome::iSaved}, {iProject, SaveOutcome::iSaved}}))
        << "a release that failed is tried again";
    EXPECT_EQ(test::walk(documentRead(iUser)), (std::vector<std::string>{"b", "n"}));
    EXPECT_EQ(test::walk(documentRead(iProject)), std::vector<std::string>{"p"});
}

INSTANTIATE_TEST_SUITE_P(Faults, ReleaseTest,
                         testing::Values(Fault::iReadOnlyFolder, Fault::iFullDisk),
                         [](const testing::TestParamInfo<Fault>& info) {
                             // GoogleTest takes only letters, digits and underscores here, so the
                             // phrases of PrintTo, with their spaces, cannot serve.
                             return std::string(info.param == Fault::iFullDisk ? "FullDisk"
                                                                               : "ReadOnlyFolder");
                         });

}  // namespace
}  // namespace qel::definition
