/*
 * Tests the bridge's wrapper around the definition administrator, and the conversion of raw level
 * numbers, on level folders on disk. The fixture holds the administrator beside its wrapper, so a
 * test can ask both and compare. Queries through the wrapper must hand out copies that later
 * edits, even on another thread, leave alone, and each copy of the wrapper must share ownership of
 * the administrator. Assertion reports are captured, so a test can demand a certain report or
 * none.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Bridge/Definition/AdminWrapper.h"
#include "Bridge/Definition/DefinitionLevel.h"
#include "tests/Support/AssertCapture.h"
#include "tests/Support/LevelFolders.h"
#include "tests/Support/Trees.h"

namespace qel::bridge::definition {
namespace {

using cache::iProject;
using cache::iSys;
using cache::iUser;
using cache::Level;
using qel::definition::Admin;
using qel::definition::AdminHandle;
using qel::definition::Item;
using qel::definition::Node;
using test::item;
using test::node;
using Reports = std::vector<test::AssertCapture::Report>;

// Message and function name of the one report that an illegal level must cause.
const Reports kIllegalLevel = {{"Illegal level given", "qel::bridge::definition::levelConvert"}};

TEST(LevelConvertTest, LegalValuesMapToTheSameLevel) {
    test::AssertCapture capture;
    EXPECT_EQ(levelConvert(0), iSys);
    EXPECT_EQ(levelConvert(1), iUser);
    EXPECT_EQ(levelConvert(2), iProject);
    EXPECT_TRUE(capture.reports().empty());
}

TEST(LevelConvertTest, IllegalValuesAreReportedAndGiveTheProjectLevel) {
    for (std::int32_t iLevel : {3, -1, INT32_MAX, INT32_MIN}) {
        // A capture per value, so that each value has to cause exactly one report of its own.
        test::AssertCapture capture;
        EXPECT_EQ(levelConvert(iLevel), iProject) << iLevel;
        EXPECT_EQ(capture.reports(), kIllegalLevel) << iLevel;
    }
}

TEST(LevelConvertTest, IllegalValueGivesTheProjectLevelWithReportsOff) {
    test::AssertCapture capture;
    // The fallback must not hang on the report: with reports off, 3 still gives the project level.
    assert::Assert::vEnabledSet(false);
    EXPECT_EQ(levelConvert(3), iProject);
    EXPECT_TRUE(capture.reports().empty());
}

class AdminWrapperTest : public testing::Test {
protected:
    test::AssertCapture m_capture;
    test::LevelFolders m_folders;
    // A member for the sake of its initializer: members are built in order of declaration, so the
    // project folder exists before the administrator does.
    bool m_boProjectFolder = std::filesystem::create_directories(m_folders.folder(iProject));
    std::shared_ptr<Admin> m_pAdmin = std::make_shared<Admin>();
    AdminWrapper m_wrapper{AdminHandle(m_pAdmin)};
};

TEST_F(AdminWrapperTest, ForwardsQueriesAndCreation) {
    m_wrapper.vCreateDefinition(node("def", {"a", "b"}), iProject);
    EXPECT_TRUE(std::filesystem::exists(m_folders.document(iProject, "def")));
    EXPECT_TRUE(m_wrapper.boHasDefinition("def"));
    EXPECT_FALSE(m_wrapper.boHasDefinition("other"));

    // The answer follows the request: the unknown x is skipped and the repeated b is given twice,
    // so b, x, a, b becomes b, a, b.
    const std::vector<Item> items = m_wrapper.GetItems("def", {"b", "x", "a", "b"});
    EXPECT_EQ(items, (std::vector<Item>{item("b"), item("a"), item("b")}));
    EXPECT_TRUE(m_wrapper.GetItems("other", {"a"}).empty());

    EXPECT_EQ(m_wrapper.sSubfolderGet(), "Definitions");
    EXPECT_EQ(m_wrapper.extensionGet(), "xml");
    EXPECT_TRUE(m_capture.reports().empty());
}

TEST_F(AdminWrapperTest, ItemGetIsACopyOrNull) {
    m_folders.vWrite(iSys, node("def", {"a"}));
    const std::unique_ptr<const Item> pItem = m_wrapper.pItemGet("def", "a");
    ASSERT_NE(pItem, nullptr);
    EXPECT_EQ(*pItem, item("a"));
    // Another address than the administrator's own item, so the caller owns a copy.
    EXPECT_NE(pItem.get(), m_pAdmin->pItemGet("def", "a"));
    EXPECT_EQ(m_wrapper.pItemGet("def", "x"), nullptr);
    EXPECT_EQ(m_wrapper.pItemGet("other", "a"), nullptr);

    {
        // The block ends the write access, and with it the lock, before the item is read again.
        // `pItem` was taken before the edit and must keep the old name.
        qel::definition::WriteAccess access = m_wrapper.writeAccessGet("def");
        for (Level level : {iSys, iUser, iProject}) {
            EXPECT_FALSE(access.boIsLocked(level));
        }
        ASSERT_TRUE(access.boLock(iUser));
        access.vItemSet("def", Item("a", "edited", ""), iUser);
    }
    EXPECT_EQ(*pItem, item("a"));
    EXPECT_EQ(m_wrapper.pItemGet("def", "a")->sNameGet(), "edited");
}

TEST(AdminWrapperLifetimeTest, EveryCopyKeepsTheAdministratorAlive) {
    test::LevelFolders folders;
    auto pAdmin = std::make_shared<Admin>();
    // Watches the administrator without owning it. The pointer itself is moved into the wrapper,
    // so only wrappers keep the administrator alive from then on.
    const std::weak_ptr<Admin> pWeak = pAdmin;
    auto pWrapper = std::make_unique<AdminWrapper>(AdminHandle(std::move(pAdmin)));
    auto pCopy = std::make_unique<AdminWrapper>(*pWrapper);
    pWrapper.reset();
    EXPECT_FALSE(pWeak.expired());
    EXPECT_EQ(pCopy->sSubfolderGet(), "Definitions");
    pCopy.reset();
    EXPECT_TRUE(pWeak.expired());
}

// An edit replaces the merged item while another thread copies it: every copy must be whole.
TEST_F(AdminWrapperTest, ItemCopyIsNeverTornByConcurrentEdits) {
    m_folders.vWrite(iSys, node("def", {"a"}));
    // Too long for the buffer inside a string object, so each name lies on the heap, and a copy
    // taken halfway through an edit would show mixed or freed characters.
    const std::string sLongX(1000, 'x');
    const std::string sLongY(1000, 'y');
    qel::definition::WriteAccess access = m_wrapper.writeAccessGet("def");
    ASSERT_TRUE(access.boLock(iUser));
    std::thread editor([&] {
        for (int i = 0; i < 500; ++i) {
            // Even rounds set the x name and odd ones the y name, so the item keeps changing while
            // it is read.
            access.vItemSet("def", Item("a", i % 2 == 0 ? sLongX : sLongY, ""), iUser);
        }
    });
    for (int i = 0; i < 500; ++i) {
        const std::unique_ptr<const Item> pItem = m_wrapper.pItemGet("def", "a");
        ASSERT_NE(pItem, nullptr);
        const std::string& sName = pItem->sNameGet();
        // The original name is allowed too, since reads may come before the first edit.
        EXPECT_TRUE(sName == "name of a" || sName == sLongX || sName == sLongY);
    }
    editor.join();
}

}  // namespace
}  // namespace qel::bridge::definition
