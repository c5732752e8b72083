// The administrator and its write accesses over level folders that hold what a document should
// not be, ids at the edge of what a file name holds, and ids that name no document at all.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tests/Support/AssertCapture.h"
#include "tests/Support/LevelFolders.h"
#include "tests/Support/Trees.h"

namespace qel::definition {
namespace {

using cache::iProject;
using cache::iSys;
using cache::iUser;
using test::item;
using test::node;
namespace fs = std::filesystem;

class HostileFolderTest : public testing::Test {
protected:
    test::LevelFolders m_folders;
    test::AssertCapture m_capture;
};

// A FIFO, a device or a folder named like a document is an unreadable document, found at once;
// queries of other definitions, on other threads, carry on meanwhile.
TEST_F(HostileFolderTest, ADocumentThatIsNoRegularFileIsUnreadableAndBlocksNobody) {
    m_folders.vWrite(iSys, node("healthy", {"a"}));
    fs::create_directories(m_folders.folder(iProject));
    ASSERT_EQ(::mkfifo(m_folders.document(iProject, "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", m_folders.document(iProject, "zero"));
    fs::create_directory(m_folders.document(iProject, "folder"));
    m_folders.vWrite(iSys, node("fifo", {"a"}));
    Admin admin;
    auto other = std::async(std::launch::async, [&admin] {
        for (int i = 0; i < 100; ++i) {
            if (admin.pItemGet("healthy", "a") == nullptr) {
                return false;
            }
        }
        return true;
    });
    for (const char* szId : {"fifo", "zero", "folder"}) {
        EXPECT_EQ(admin.pItemGet(szId, "b"), nullptr) << szId;
    }
    // The system document still gives its items: only the project level is unreadable.
    EXPECT_NE(admin.pItemGet("fifo", "a"), nullptr);
    EXPECT_TRUE(other.get());
}

TEST_F(HostileFolderTest, TheLongestLegalIdCanBeCreatedLockedAndSavedAndOneMoreIsIllegal) {
    const std::string sLongest(Admin::kiIdSizeMax, 'l');
    {
        Admin admin;
        admin.vCreateDefinition(node(sLongest, {"a"}), iUser);
        WriteAccess access = admin.writeAccessGet(sLongest);
        ASSERT_TRUE(access.boLock(iProject));
        access.vItemSet(sLongest, item("b"), iProject);
    }
    Admin fresh;
    EXPECT_NE(fresh.pItemGet(sLongest, "a"), nullptr);
    EXPECT_NE(fresh.pItemGet(sLongest, "b"), nullptr);
    EXPECT_TRUE(m_capture.reports().empty());

    const std::string sTooLong(Admin::kiIdSizeMax + 1, 'l');
    EXPECT_FALSE(Admin::boIdLegal(sTooLong));
    fresh.vCreateDefinition(node(sTooLong, {"a"}), iUser);
    EXPECT_EQ(m_capture.messages(), std::vector<std::string>{"Illegal definition id"});
    EXPECT_FALSE(fs::exists(m_folders.document(iUser, sTooLong)));
}

TEST_F(HostileFolderTest, EveryRefusedWriteAccessHasACacheOfItsOwn) {
    Admin admin;
    WriteAccess dots = admin.writeAccessGet("..");
    WriteAccess slash = admin.writeAccessGet("a/b");
    dots.vCreateDefinition(node("..", {"x"}), iUser);
    EXPECT_NE(dots.pItemGet("x"), nullptr);
    EXPECT_EQ(slash.pItemGet("x"), nullptr);
    WriteAccess again = admin.writeAccessGet("..");
    EXPECT_EQ(again.pItemGet("x"), nullptr);
    EXPECT_FALSE(admin.boHasDefinition(".."));
    // None of it reaches a folder.
    EXPECT_FALSE(fs::exists(m_folders.folder(iUser) / "..xml"));
    EXPECT_FALSE(dots.boLock(iUser));
}

TEST_F(HostileFolderTest, ALockFileLinkedElsewhereIsRefusedAndSaysWhy) {
    m_folders.vWrite(iUser, node("def", {"a"}));
    const fs::path planted = m_folders.root() / "planted";
    fs::create_symlink(planted, m_folders.document(iUser, "def").string() + ".lock");
    Admin admin;
    WriteAccess access = admin.writeAccessGet("def");
    EXPECT_FALSE(access.boLock(iUser));
    EXPECT_EQ(access.lockFailureGet(iUser), utilities::LockFailure::iNotRegular);
    EXPECT_FALSE(fs::exists(planted));
    EXPECT_EQ(access.lockFailureGet(iProject), utilities::LockFailure::iNone);
}

}  // namespace
}  // namespace qel::definition
