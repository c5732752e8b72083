/*
 * Tests the C interface to definitions as a foreign caller would use it: opaque handles, UTF-16
 * text given by length, status codes, and results through out pointers. The fixture sets up level
 * folders and an administrator, reachable both through its C handle and directly, so that a test
 * can act on one side and check on the other. Documents are also read straight from disk, which
 * separates edits held in memory from those saved. Most tests write documents, take a write
 * access, lock a level, edit, and then release, discard or free the access. Later tests cover
 * change notices, failing file systems and routed reports.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "Bridge/Definition/QelDefinitionC.h"
#include "Bridge/Definition/QelDefinitionHandles.h"
#include "Interfaces/Utf.h"
#include "Interfaces/XmlDocument.h"
#include "Source/Core/Utilities/ReportSites.h"
#include "tests/Support/AssertCapture.h"
#include "tests/Support/FaultyFileSystem.h"
#include "tests/Support/LevelFolders.h"
#include "tests/Support/ReadOnlyFolder.h"
#include "tests/Support/Trees.h"

namespace qel::bridge::definition {
namespace {

using namespace std::string_literals;
using cache::iProject;
using cache::iSys;
using cache::iUser;
using qel::definition::Admin;
using qel::definition::AdminHandle;
using qel::definition::Node;
using test::node;

// Id, name and description of one item as the C interface answers them.
using Texts = std::array<std::u16string, 3>;

// One deleter with an overload for each handle type that Owned is used with. A handle type without
// an overload, such as QelChanges, has to be freed by hand.
struct Free {
    void operator()(QelAdmin* p) const { qelAdminFree(p); }
    void operator()(QelWriteAccess* p) const { qelWriteAccessFree(p); }
    void operator()(QelItem* p) const { qelItemFree(p); }
    void operator()(QelNode* p) const { qelNodeFree(p); }
    void operator()(QelItems* p) const { qelItemsFree(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

// Counts UTF-16 units, not characters: U+1F600 counts as 2, and an embedded null counts like any
// other unit.
int32_t iLength(std::u16string_view sText) {
    return static_cast<int32_t>(sText.size());
}

// Copies the message at once, so that a later failing call cannot change what a test compares.
std::u16string sErrorGet() {
    const char16_t* pText = nullptr;
    int64_t iSize = -1;
    qelErrorGet(&pText, &iSize);
    return std::u16string(pText, static_cast<std::size_t>(iSize));
}

// Callers often pass the .get() of the returned temporary straight into another call. The handle
// is then freed at the end of that statement, so the callee can use the pointer only during the
// call.
Owned<QelItem> itemMake(std::u16string_view sId, std::u16string_view sName,
                        std::u16string_view sDescription) {
    QelItem* pItem = nullptr;
    EXPECT_EQ(qelItemCreate(sId.data(), iLength(sId), sName.data(), iLength(sName),
                            sDescription.data(), iLength(sDescription), &pItem),
              iQelOk);
    return Owned<QelItem>(pItem);
}

// The items of a query result, freeing it.
std::vector<Texts> textsRead(int32_t iStatus, QelItems* pItems, const char16_t* pText,
                             const int64_t* pLengths, int32_t iCount) {
    // Taken over before the checks, so that the result is freed on each way out, while the texts
    // are copied out before that.
    const Owned<QelItems> owned(pItems);
    EXPECT_EQ(iStatus, iQelOk);
    std::vector<Texts> items;
    for (int32_t i = 0; i < iCount; ++i) {
        Texts texts;
        // An item is three lengths, and the texts lie end to end without separators. For a, "name
        // of a" and "about a" the lengths are 1, 9 and 7, so the next item's text starts 17 units
        // on.
        for (std::u16string& sText : texts) {
            sText.assign(pText, static_cast<std::size_t>(*pLengths));
            pText += *pLengths++;
        }
        items.push_back(texts);
    }
    return items;
}

// Gives each test its own administrator and level folders. The helpers that return a value check
// with EXPECT, because gtest's ASSERT macros can return only from void functions.
class QelDefinitionCTest : public testing::Test {
protected:
    // Gives one entry for an item that is found and an empty vector for an unknown definition or
    // item; the status is iQelOk in both cases, so the count alone tells them apart.
    std::vector<Texts> itemGet(std::u16string_view sDefinitionId, std::u16string_view sItemId) {
        QelItems* pItems = nullptr;
        const char16_t* pText = nullptr;
        const int64_t* pLengths = nullptr;
        int32_t iCount = -1;
        const int32_t iStatus =
            qelAdminItemGet(m_pAdmin.get(), sDefinitionId.data(), iLength(sDefinitionId),
                            sItemId.data(), iLength(sItemId), &pItems, &pText, &pLengths, &iCount);
        return textsRead(iStatus, pItems, pText, pLengths, iCount);
    }

    Owned<QelWriteAccess> writeAccessGet(std::u16string_view sDefinitionId) {
        QelWriteAccess* pWriteAccess = nullptr;
        EXPECT_EQ(qelAdminWriteAccessGet(m_pAdmin.get(), sDefinitionId.data(),
                                         iLength(sDefinitionId), &pWriteAccess),
                  iQelOk);
        return Owned<QelWriteAccess>(pWriteAccess);
    }

    // The start value -1 is no answer that the tests expect, so an output left unwritten does not
    // pass for 0.
    static int32_t iLockFailureGet(const QelWriteAccess* pWriteAccess, int32_t iLevel) {
        int32_t iFailure = -1;
        EXPECT_EQ(qelWriteAccessLockFailureGet(pWriteAccess, iLevel, &iFailure), iQelOk);
        return iFailure;
    }

    // The status tells whether the call worked, the output whether the lock was had: a refused
    // lock still answers iQelOk, with 0 in boLocked.
    static bool boLock(QelWriteAccess* pWriteAccess, int32_t iLevel) {
        int32_t boLocked = -1;
        EXPECT_EQ(qelWriteAccessLock(pWriteAccess, iLevel, &boLocked), iQelOk);
        return boLocked == 1;
    }

    // Parses the file on disk without going through an administrator, so edits that are only held
    // in memory do not show.
    Node documentRead(cache::Level level, const std::string& sId) const {
        std::ifstream stream(m_folders.document(level, sId), std::ios::binary);
        Node tree;
        EXPECT_TRUE(qel::definition::XmlDocument(tree).boRead(stream));
        return tree;
    }

    // Members are destroyed in reverse order: the administrator goes first, which may still write
    // on its way out, and then the folders and the capture of reports.
    test::AssertCapture m_capture;
    test::LevelFolders m_folders;
    // Here for the effect of its initializer, which makes the project folder before the
    // administrator below is built.
    bool m_boProjectFolder = std::filesystem::create_directories(m_folders.folder(iProject));
    // The same administrator that m_pAdmin wraps, kept so that tests can look at it without the C
    // interface. It stays alive until both references are gone, and any handle that holds it too.
    std::shared_ptr<Admin> m_pAdminShared = std::make_shared<Admin>();
    Owned<QelAdmin> m_pAdmin{new QelAdmin{AdminWrapper(AdminHandle(m_pAdminShared)), nullptr}};
};

TEST_F(QelDefinitionCTest, TextGoesInAndComesBackByLength) {
    // Each case strains one way of measuring or converting text: embedded nulls, empty texts, a
    // surrogate pair, and surrogates without a partner.
    const std::vector<Texts> cases = {
        {u"euro", u"\u20AC", u"a\0b"s},
        {u"empty", u"", u""},
        {u"\u20AC", u"\U0001F600", u"\0"s},
        {u"bad", u"x\xD800y", u"\xDC00"},
    };
    const Owned<QelItem> pRoot = itemMake(u"def", u"", u"");
    QelNode* pNodeRaw = nullptr;
    ASSERT_EQ(qelNodeCreate(pRoot.get(), &pNodeRaw), iQelOk);
    const Owned<QelNode> pNode(pNodeRaw);
    for (const Texts& texts : cases) {
        ASSERT_EQ(qelNodeItemAdd(pNode.get(), itemMake(texts[0], texts[1], texts[2]).get()),
                  iQelOk);
    }
    ASSERT_EQ(qelAdminDefinitionCreate(m_pAdmin.get(), pNode.get(), iProject), iQelOk);

    // Read through the C++ side, the one unit U+20AC is three bytes of UTF-8, and the null inside
    // the description did not end it.
    EXPECT_EQ(m_pAdminShared->pItemGet("def", "euro")->sNameGet(), "\xE2\x82\xAC");
    EXPECT_EQ(m_pAdminShared->pItemGet("def", "euro")->sDescriptionGet(), "a\0b"s);
    EXPECT_EQ(itemGet(u"def", u"euro"), (std::vector<Texts>{cases[0]}));
    EXPECT_EQ(itemGet(u"def", u"empty"), (std::vector<Texts>{cases[1]}));
    EXPECT_EQ(itemGet(u"def", u"\u20AC"), (std::vector<Texts>{cases[2]}));
    // Lone surrogates have no UTF-8 form. They were replaced on the way in, so this item alone
    // comes back different from what was given.
    EXPECT_EQ(itemGet(u"def", u"bad"), (std::vector<Texts>{{u"bad", u"x\uFFFDy", u"\uFFFD"}}));
    EXPECT_TRUE(itemGet(u"def", u"x").empty());
    EXPECT_TRUE(itemGet(u"other", u"euro").empty());
    EXPECT_TRUE(m_capture.reports().empty());
}

TEST_F(QelDefinitionCTest, HasDefinitionLoadsAndAnswers) {
    m_folders.vWrite(iUser, node("def", {"a"}));
    // The id ".." could name a folder instead of a document; it is answered with 0, like an
    // unknown id, and is no error.
    for (const auto& [sId, boExpected] :
         std::vector<std::pair<std::u16string, int32_t>>{{u"def", 1}, {u"other", 0}, {u"..", 0}}) {
        int32_t boHas = -1;
        EXPECT_EQ(qelAdminHasDefinition(m_pAdmin.get(), sId.data(), iLength(sId), &boHas), iQelOk);
        EXPECT_EQ(boHas, boExpected);
    }
    EXPECT_EQ(qelAdminHasDefinition(m_pAdmin.get(), u"def", 3, nullptr), iQelErrorArgument);
}

TEST_F(QelDefinitionCTest, ItemsComeInRequestOrderFromOneBufferOfIds) {
    m_folders.vWrite(iSys, node("def", {"a", "b"}));
    // The ids stand end to end, and the lengths cut the text into a, x, b and a. The unknown x is
    // left out without a gap, and the repeated a is answered twice, so four requests give three
    // items.
    const std::u16string sIds = u"axba";
    const int32_t aLengths[] = {1, 1, 1, 1};
    QelItems* pItems = nullptr;
    const char16_t* pText = nullptr;
    const int64_t* pLengths = nullptr;
    int32_t iCount = -1;
    const int32_t iStatus = qelAdminItemsGet(m_pAdmin.get(), u"def", 3, sIds.data(), aLengths, 4,
                                             &pItems, &pText, &pLengths, &iCount);
    const std::vector<Texts> items = textsRead(iStatus, pItems, pText, pLengths, iCount);
    EXPECT_EQ(items, (std::vector<Texts>{{u"a", u"name of a", u"about a"},
                                         {u"b", u"name of b", u"about b"},
                                         {u"a", u"name of a", u"about a"}}));

    // With a count of 0 the ids and the lengths may both be null.
    const int32_t iEmpty = qelAdminItemsGet(m_pAdmin.get(), u"def", 3, nullptr, nullptr, 0, &pItems,
                                            &pText, &pLengths, &iCount);
    EXPECT_TRUE(textsRead(iEmpty, pItems, pText, pLengths, iCount).empty());
}

TEST_F(QelDefinitionCTest, WriteAccessEditsAndWritesOnRelease) {
    m_folders.vWrite(iSys, node("def", {"a"}));
    Owned<QelWriteAccess> pAccess = writeAccessGet(u"def");
    ASSERT_TRUE(boLock(pAccess.get(), iUser));
    // A level that this access has locked already is not locked a second time, so the answer is
    // false although the lock is held.
    EXPECT_FALSE(boLock(pAccess.get(), iUser));
    ASSERT_EQ(qelWriteAccessItemSet(pAccess.get(), u"def", 3, itemMake(u"u", u"\u20AC", u"").get(),
                                    iUser),
              iQelOk);
    // Set and removed again before the release, so v must not appear in the saved document.
    ASSERT_EQ(
        qelWriteAccessItemSet(pAccess.get(), u"def", 3, itemMake(u"v", u"", u"").get(), iUser),
        iQelOk);
    ASSERT_EQ(qelWriteAccessItemRemove(pAccess.get(), u"v", 1, iUser), iQelOk);

    QelItems* pItems = nullptr;
    const char16_t* pText = nullptr;
    const int64_t* pLengths = nullptr;
    int32_t iCount = -1;
    // The access answers with its own edits before they are saved.
    const int32_t iStatus =
        qelWriteAccessItemGet(pAccess.get(), u"u", 1, &pItems, &pText, &pLengths, &iCount);
    EXPECT_EQ(textsRead(iStatus, pItems, pText, pLengths, iCount),
              (std::vector<Texts>{{u"u", u"\u20AC", u""}}));
    // The user level had no document before. Locking it made one with the bare root, and the edits
    // above have not reached it yet.
    EXPECT_EQ(documentRead(iUser, "def"), node("def"));

    // Freeing the handle saves the edits and gives up the lock, so the document can be compared
    // only after this.
    pAccess.reset();
    Node expected = node("def");
    expected.nodeAdd(qel::definition::Item("u", "\xE2\x82\xAC", ""));
    EXPECT_EQ(documentRead(iUser, "def"), expected);
    EXPECT_TRUE(m_capture.reports().empty());
}

TEST_F(QelDefinitionCTest, MoveTakesOverTheLocks) {
    m_folders.vWrite(iSys, node("def", {"a"}));
    Owned<QelWriteAccess> pSource = writeAccessGet(u"def");
    ASSERT_TRUE(boLock(pSource.get(), iUser));
    // The lock and whatever is edited afterwards belong to the new handle. The old one remains a
    // handle that must be freed, but it no longer holds anything to save or unlock.
    QelWriteAccess* pMovedRaw = nullptr;
    ASSERT_EQ(qelWriteAccessMove(pSource.get(), &pMovedRaw), iQelOk);
    Owned<QelWriteAccess> pMoved(pMovedRaw);
    ASSERT_EQ(qelWriteAccessItemSet(pMoved.get(), u"def", 3,
                                    itemMake(u"m", u"name of m", u"about m").get(), iUser),
              iQelOk);

    // Freeing the emptied source must neither save nor unlock. The refused lock and the document
    // still holding the bare root show both.
    pSource.reset();
    const Owned<QelWriteAccess> pOther = writeAccessGet(u"def");
    EXPECT_FALSE(boLock(pOther.get(), iUser));
    EXPECT_EQ(iLockFailureGet(pOther.get(), iUser), 1);
    EXPECT_EQ(documentRead(iUser, "def"), node("def"));
    // Only this release saves m and frees the level, after which the waiting access gets its lock
    // and its earlier failure is reset to 0.
    pMoved.reset();
    EXPECT_EQ(documentRead(iUser, "def"), node("def", {"m"}));
    EXPECT_TRUE(boLock(pOther.get(), iUser));
    EXPECT_EQ(iLockFailureGet(pOther.get(), iUser), 0);
}

// The write access outlives every other reference to the administrator and is released on
// another thread, as a managed finalizer does. Under AddressSanitizer a write access that did
// not keep the administrator alive would touch freed memory here.
TEST_F(QelDefinitionCTest, WriteAccessKeepsTheAdministratorAliveUntilReleased) {
    m_folders.vWrite(iSys, node("def", {"a"}));
    Owned<QelWriteAccess> pAccess = writeAccessGet(u"def");
    ASSERT_TRUE(boLock(pAccess.get(), iUser));
    ASSERT_EQ(qelWriteAccessItemSet(pAccess.get(), u"def", 3,
                                    itemMake(u"late", u"name of late", u"about late").get(), iUser),
              iQelOk);
    // Watches the administrator's lifetime without prolonging it.
    const std::weak_ptr<Admin> pWeak = m_pAdminShared;
    // Both of the fixture's references have to go. After that only the write access can be keeping
    // the administrator alive.
    m_pAdmin.reset();
    m_pAdminShared.reset();
    EXPECT_FALSE(pWeak.expired());

    // The raw pointer leaves the smart pointer, so that the thread alone frees it. The join
    // ensures that the save and the destruction are over before they are checked.
    std::thread([pRaw = pAccess.release()] { qelWriteAccessFree(pRaw); }).join();
    EXPECT_TRUE(pWeak.expired());
    EXPECT_EQ(documentRead(iUser, "def"), node("def", {"late"}));
}

TEST_F(QelDefinitionCTest, CallerMistakesAreArgumentErrorsWithAMessage) {
    const char16_t* pText = nullptr;
    const int64_t* pLengths = nullptr;
    int32_t iCount = 0;
    int32_t iLevel = 0;
    QelItems* pItems = nullptr;
    QelWriteAccess* pWriteAccess = nullptr;
    const std::u16string sNullHandle = u"Null handle or out pointer given";
    const std::u16string sBadText = u"Text without characters or with a negative length given";
    // The calls run while the list is being built, and a braced list is evaluated from left to
    // right. The last failure is therefore the null handle given to qelNodeCreate, which the check
    // of the message below relies on.
    const std::vector<std::pair<int32_t, std::u16string>> calls = {
        {qelLevelConvert(1, nullptr), sNullHandle},
        {qelAdminItemGet(nullptr, u"d", 1, u"a", 1, &pItems, &pText, &pLengths, &iCount),
         sNullHandle},
        {qelAdminItemGet(m_pAdmin.get(), nullptr, 2, u"a", 1, &pItems, &pText, &pLengths, &iCount),
         sBadText},
        {qelAdminItemGet(m_pAdmin.get(), u"d", -1, u"a", 1, &pItems, &pText, &pLengths, &iCount),
         sBadText},
        {qelAdminItemsGet(m_pAdmin.get(), u"d", 1, u"a", nullptr, 1, &pItems, &pText, &pLengths,
                          &iCount),
         u"Id lengths without values or with a negative count given"},
        {qelAdminWriteAccessGet(m_pAdmin.get(), u"d", 1, nullptr), sNullHandle},
        {qelWriteAccessMove(nullptr, &pWriteAccess), sNullHandle},
        {qelWriteAccessLock(nullptr, iUser, &iLevel), sNullHandle},
        {qelWriteAccessLockFailureGet(nullptr, iUser, &iLevel), sNullHandle},
        {qelWriteAccessItemSet(nullptr, u"d", 1, nullptr, iUser), sNullHandle},
        {qelNodeCreate(nullptr, nullptr), sNullHandle},
    };
    for (const auto& [iStatus, sMessage] : calls) {
        EXPECT_EQ(iStatus, iQelErrorArgument);
    }
    // The message is the last failure's.
    EXPECT_EQ(sErrorGet(), sNullHandle);
    // Another failing call replaces the message with its own.
    qelAdminItemGet(m_pAdmin.get(), u"d", -1, u"a", 1, &pItems, &pText, &pLengths, &iCount);
    EXPECT_EQ(sErrorGet(), sBadText);
    // None of the refused calls handed out a handle, so there is nothing to free.
    EXPECT_EQ(pItems, nullptr);
    EXPECT_EQ(pWriteAccess, nullptr);
    // The message is kept per thread. A thread without a failed call reads an empty text, and the
    // start value shows that it was really read.
    std::u16string sOtherThread = u"unset";
    std::thread([&] { sOtherThread = sErrorGet(); }).join();
    EXPECT_EQ(sOtherThread, u"");
}

TEST_F(QelDefinitionCTest, ExceptionsInsideBecomeNativeErrorsWithTheirText) {
    // Turns a failed assertion into an exception, so that the calls below fail by throwing inside
    // the library. No exception may cross the C boundary; it has to arrive as a status and a text.
    assert::Assert::handlerExchange([](const assert::AssertInfo& info) {
        throw std::runtime_error(std::string(info.message()));
    });
    int32_t iLevel = -1;
    EXPECT_EQ(qelLevelConvert(7, &iLevel), iQelErrorNative);
    EXPECT_EQ(sErrorGet(), u"Illegal level given");
    // A failed call leaves the output as it was.
    EXPECT_EQ(iLevel, -1);

    QelWriteAccess* pWriteAccess = nullptr;
    EXPECT_EQ(qelAdminWriteAccessGet(m_pAdmin.get(), u"", 0, &pWriteAccess), iQelErrorNative);
    EXPECT_EQ(sErrorGet(), u"Illegal definition id");
    EXPECT_EQ(pWriteAccess, nullptr);

    // An int carries no message and is not a std::exception, so the interface answers with a fixed
    // text.
    assert::Assert::handlerExchange([](const assert::AssertInfo&) { throw 42; });
    EXPECT_EQ(qelLevelConvert(7, &iLevel), iQelErrorNative);
    EXPECT_EQ(sErrorGet(), u"Unknown native exception");
}

// The process-wide administrator takes the folders given before it exists; ctest runs each test
// in a process of its own, so this one creates it here.
TEST(QelLevelFoldersTest, GivenBeforeTheAdministratorExistsAndRefusedAfter) {
    // The process id keeps runs that go on at the same time apart; what an earlier process with
    // the same id left behind is removed next.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("qel-folders-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    // Only the project's folder exists beforehand. Its name holds a letter outside ASCII, so the
    // path has to survive the conversion from UTF-16.
    std::filesystem::create_directories(root / u8"projéct" / "Definitions");
    const std::u16string sSystem = (root / "sys").u16string();
    const std::u16string sUser = (root / "user").u16string();
    const std::u16string sProject = (root / u8"projéct").u16string();
    const std::u16string sOther = (root / "other").u16string();
    // Setting the folders is allowed repeatedly until the administrator exists, and the last call
    // counts. These first folders must therefore never be used, which the check for "other" near
    // the end confirms.
    ASSERT_EQ(qelLevelFoldersSet(sOther.data(), iLength(sOther), sOther.data(), iLength(sOther),
                                 sOther.data(), iLength(sOther)),
              iQelOk);
    ASSERT_EQ(qelLevelFoldersSet(sSystem.data(), iLength(sSystem), sUser.data(), iLength(sUser),
                                 sProject.data(), iLength(sProject)),
              iQelOk);

    // From here on the process-wide administrator exists and the folders are fixed.
    QelAdmin* pAdminRaw = nullptr;
    ASSERT_EQ(qelAdminInstanceGet(&pAdminRaw), iQelOk);
    const Owned<QelAdmin> pAdmin(pAdminRaw);
    const Owned<QelItem> pRoot = itemMake(u"def", u"", u"");
    QelNode* pNodeRaw = nullptr;
    ASSERT_EQ(qelNodeCreate(pRoot.get(), &pNodeRaw), iQelOk);
    const Owned<QelNode> pNode(pNodeRaw);
    ASSERT_EQ(qelAdminDefinitionCreate(pAdmin.get(), pNode.get(), iProject), iQelOk);
    EXPECT_TRUE(std::filesystem::exists(root / u8"projéct" / "Definitions" / "def.xml"));
    QelWriteAccess* pWriteAccessRaw = nullptr;
    ASSERT_EQ(qelAdminWriteAccessGet(pAdmin.get(), u"def", 3, &pWriteAccessRaw), iQelOk);
    {
        // Ends with the block, so that the access is released before the folders are checked and
        // removed.
        const Owned<QelWriteAccess> pWriteAccess(pWriteAccessRaw);
        int32_t boLocked = 0;
        ASSERT_EQ(qelWriteAccessLock(pWriteAccess.get(), iUser, &boLocked), iQelOk);
        EXPECT_EQ(boLocked, 1);
    }
    // Nothing was edited at the user level: the lock alone made the folder and the document.
    EXPECT_TRUE(std::filesystem::exists(root / "user" / "Definitions" / "def.xml"));

    // The same call that succeeded above is refused now, and its folders are still not created.
    EXPECT_EQ(qelLevelFoldersSet(sOther.data(), iLength(sOther), sOther.data(), iLength(sOther),
                                 sOther.data(), iLength(sOther)),
              iQelErrorArgument);
    EXPECT_EQ(sErrorGet(), u"The level folders cannot change once the administrator exists");
    EXPECT_FALSE(std::filesystem::exists(root / "other"));
    EXPECT_EQ(qelLevelFoldersSet(nullptr, 1, sUser.data(), iLength(sUser), sProject.data(),
                                 iLength(sProject)),
              iQelErrorArgument);
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace qel::bridge::definition

namespace qel::bridge::definition {
namespace {

// What the C callback of a subscription received.
struct Heard {
    // Guards calls, which the callback fills while the test may be waiting on another thread.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::u16string, std::vector<int32_t>>> calls;
};

void vHear(void* pContext, const char16_t* pDefinitionId, int32_t iDefinitionIdLength,
           const int32_t* pLevels, int32_t iLevelCount) {
    Heard& heard = *static_cast<Heard*>(pContext);
    {
        std::lock_guard lock(heard.mutex);
        // Copies the id by its length and the levels by their count, so that nothing recorded
        // points into memory of the caller's.
        heard.calls.emplace_back(
            std::u16string(pDefinitionId, static_cast<std::size_t>(iDefinitionIdLength)),
            std::vector<int32_t>(pLevels, pLevels + iLevelCount));
    }
    // Notified after the lock is given up, so that the woken thread can take the mutex at once.
    heard.changed.notify_all();
}

// A save by another writer reaches the C callback, and the next query answers with it.
TEST_F(QelDefinitionCTest, SubscribersHearOfSavesOnceWatching) {
    // Declared before the guard that unsubscribes, and so destroyed after it: no callback can
    // reach a Heard that is gone.
    Heard heard;
    m_pAdminShared->vCreateDefinition(node("watched", {"a"}), iUser);
    uint64_t iToken = 0;
    ASSERT_EQ(qelAdminSubscribe(m_pAdmin.get(), vHear, &heard, &iToken), iQelOk);
    EXPECT_NE(iToken, 0U);
    // The callback's state goes before the administrator: the subscription goes first.
    const std::unique_ptr<void, std::function<void(void*)>> unsubscribe(
        &heard, [this, iToken](void*) { qelAdminUnsubscribe(m_pAdmin.get(), iToken); });
    ASSERT_EQ(qelAdminWatchStart(m_pAdmin.get()), iQelOk);
    // Reads the old name first, so that the new one seen later proves that the document was read
    // again.
    EXPECT_EQ(itemGet(u"watched", u"a").at(0)[1], u"name of a");
    {
        // A second administrator plays the other writer. Its access saves when the block ends, and
        // only then is there a change to hear of.
        Admin other;
        qel::definition::WriteAccess access = other.writeAccessGet("watched");
        ASSERT_TRUE(access.boLock(iUser));
        access.vItemSet("watched", test::item("a", "saved elsewhere"), iUser);
    }
    {
        std::unique_lock lock(heard.mutex);
        // The predicate covers a callback that came before the wait began. ASSERT ends the test on
        // a timeout, because front() below needs at least one call.
        ASSERT_TRUE(heard.changed.wait_for(lock, std::chrono::seconds(60),
                                           [&] { return !heard.calls.empty(); }));
        EXPECT_EQ(heard.calls.front().first, u"watched");
        EXPECT_EQ(heard.calls.front().second, (std::vector<int32_t>{iUser}));
    }
    EXPECT_EQ(itemGet(u"watched", u"a").at(0)[1], u"saved elsewhere");
    // The guard unsubscribes the same token once more at the end and ignores the status.
    EXPECT_EQ(qelAdminUnsubscribe(m_pAdmin.get(), iToken), iQelOk);
    // Starts at 1, so that the expected 0 shows that a refused subscription clears the token.
    uint64_t iRefused = 1;
    EXPECT_EQ(qelAdminSubscribe(m_pAdmin.get(), nullptr, nullptr, &iRefused), iQelErrorArgument);
    EXPECT_EQ(iRefused, 0U);
    EXPECT_EQ(qelAdminSubscribe(nullptr, vHear, &heard, &iRefused), iQelErrorArgument);
    EXPECT_EQ(qelAdminWatchStart(nullptr), iQelErrorArgument);
}

// A queue of changes gives each changed definition once with its levels, for a thread of the
// caller's; closing it wakes the waiter.
TEST_F(QelDefinitionCTest, QueuedChangesWaitForTheCallersThread) {
    m_pAdminShared->vCreateDefinition(node("queued", {"a"}), iUser);
    // Owned has no deleter for this type, so the queue is closed and freed by hand below.
    QelChanges* pChanges = nullptr;
    ASSERT_EQ(qelAdminChangesSubscribe(m_pAdmin.get(), &pChanges), iQelOk);
    ASSERT_EQ(qelAdminWatchStart(m_pAdmin.get()), iQelOk);
    EXPECT_FALSE(itemGet(u"queued", u"a").empty());
    {
        // As above, the edit is saved when the block ends and the access is destroyed.
        Admin other;
        qel::definition::WriteAccess access = other.writeAccessGet("queued");
        ASSERT_TRUE(access.boLock(iUser));
        access.vItemSet("queued", test::item("a", "queued elsewhere"), iUser);
    }
    const char16_t* pId = nullptr;
    // Hides the helper function iLength for the rest of this test.
    int64_t iLength = -1;
    int32_t iLevels = -1;
    int32_t boClosed = -1;
    // Blocks until a change is queued or the queue is closed; boClosed tells which of the two it
    // was.
    ASSERT_EQ(qelChangesWait(pChanges, &pId, &iLength, &iLevels, &boClosed), iQelOk);
    EXPECT_EQ(boClosed, 0);
    EXPECT_EQ(std::u16string(pId, static_cast<std::size_t>(iLength)), u"queued");
    // The levels come as a bit mask here, not as a list as in the callback: iUser is 1, so the
    // mask is 2.
    EXPECT_EQ(iLevels, 1 << iUser);
    EXPECT_EQ(itemGet(u"queued", u"a").at(0)[1], u"queued elsewhere");
    std::thread closer([pChanges] { qelChangesClose(pChanges); });
    // Changes that are still queued may be answered before the closing, so the loop goes on until
    // boClosed is 1.
    for (;;) {
        ASSERT_EQ(qelChangesWait(pChanges, &pId, &iLength, &iLevels, &boClosed), iQelOk);
        if (boClosed == 1) {
            break;
        }
    }
    // The closing thread uses the queue, so it must have ended before the queue is freed.
    closer.join();
    EXPECT_EQ(iLength, 0);
    qelChangesFree(pChanges);
    EXPECT_EQ(qelAdminChangesSubscribe(nullptr, &pChanges), iQelErrorArgument);
    // The pointer still held the freed queue; the refused call sets it to null.
    EXPECT_EQ(pChanges, nullptr);
}

// The number can be any result code of an edit; the call itself must succeed, so codes without a
// text are tested directly instead.
std::u16string sEditTextGet(int32_t iResult) {
    const char16_t* pText = nullptr;
    int64_t iSize = -1;
    EXPECT_EQ(qelEditResultText(iResult, &pText, &iSize), iQelOk);
    return std::u16string(pText, static_cast<std::size_t>(iSize));
}

// Builds a flat tree: the children stand directly below the root, in the given order, with empty
// names and descriptions.
Owned<QelNode> nodeMake(std::u16string_view sId, const std::vector<std::u16string>& children) {
    QelNode* pNode = nullptr;
    EXPECT_EQ(qelNodeCreate(itemMake(sId, u"", u"").get(), &pNode), iQelOk);
    for (const std::u16string& sChild : children) {
        EXPECT_EQ(qelNodeItemAdd(pNode, itemMake(sChild, u"", u"").get()), iQelOk);
    }
    return Owned<QelNode>(pNode);
}

// Each answering edit through the C interface, with the result it gives and that result's
// text; nothing but a done edit changes the user document's tree.
TEST_F(QelDefinitionCTest, AnsweringEditsGiveTheirResult) {
    m_folders.vWrite(iSys, node("def", {"a"}));
    m_folders.vWrite(iUser, node("def", {"b"}));
    struct Case {
        // Each edit is wrapped in a function, so that one loop can run them all on the same access
        // and check the status, result and text alike.
        std::function<int32_t(QelWriteAccess*, int32_t*)> edit;
        int32_t iExpected;
        std::u16string sText;
    };
    // Only the user level is locked. The one edit that succeeds comes last, so the refused ones
    // run on an unchanged tree.
    const std::vector<Case> cases = {
        {[](QelWriteAccess* p, int32_t* piResult) {
             // No node zz exists to take the new item.
             return qelWriteAccessItemSetResult(p, u"zz", 2, itemMake(u"n", u"", u"").get(), iUser,
                                                piResult);
         },
         iQelEditParentNotFound, u"Parent node wasn't found"},
        {[](QelWriteAccess* p, int32_t* piResult) {
             // The parent exists, but the project level was not locked.
             return qelWriteAccessItemSetResult(p, u"def", 3, itemMake(u"n", u"", u"").get(),
                                                iProject, piResult);
         },
         iQelEditNotLocked, u"Not locked at desired level"},
        {[](QelWriteAccess* p, int32_t* piResult) {
             // The level is locked, but it holds no item zz.
             return qelWriteAccessItemRemoveResult(p, u"zz", 2, iUser, piResult);
         },
         iQelEditItemNotFound, u"Item wasn't found at given level"},
        {[](QelWriteAccess* p, int32_t* piResult) {
             // The item a does exist at the system level. The answer concerns the level, which
             // takes no edits.
             return qelWriteAccessItemRemoveResult(p, u"a", 1, iSys, piResult);
         },
         iQelEditSystemLevel, u"You are not supposed to do changes at sys level."},
        {[](QelWriteAccess* p, int32_t* piResult) {
             // The access was taken for def, so a tree whose root is called other does not belong
             // to it.
             return qelWriteAccessDefinitionCreateResult(p, nodeMake(u"other", {}).get(), iUser,
                                                         piResult);
         },
         iQelEditIllegalDefinitionId, u"Illegal definition id"},
        {[](QelWriteAccess* p, int32_t* piResult) {
             return qelWriteAccessItemSetResult(p, u"def", 3, itemMake(u"n", u"", u"").get(), iUser,
                                                piResult);
         },
         iQelEditDone, u"Done"},
    };
    Owned<QelWriteAccess> pAccess = writeAccessGet(u"def");
    ASSERT_TRUE(boLock(pAccess.get(), iUser));
    for (const Case& item : cases) {
        int32_t iResult = -1;
        EXPECT_EQ(item.edit(pAccess.get(), &iResult), iQelOk);
        EXPECT_EQ(iResult, item.iExpected) << std::string(item.sText.begin(), item.sText.end());
        EXPECT_EQ(sEditTextGet(iResult), item.sText);
    }
    // The administrator already answers with the edit, although the access has not been released.
    EXPECT_EQ(itemGet(u"def", u"n").size(), 1U);
    // A refused edit is told by its result alone and makes no report.
    EXPECT_TRUE(m_capture.reports().empty());

    const char16_t* pText = nullptr;
    int64_t iSize = -1;
    // 10 and -1 lie outside the result codes, so they are argument errors and get no text.
    EXPECT_EQ(qelEditResultText(10, &pText, &iSize), iQelErrorArgument);
    EXPECT_EQ(qelEditResultText(-1, &pText, &iSize), iQelErrorArgument);
    int32_t iResult = -1;
    // Without a place for the result the edit must not happen at all; the last check finds b still
    // there.
    EXPECT_EQ(qelWriteAccessItemRemoveResult(pAccess.get(), u"b", 1, iUser, nullptr),
              iQelErrorArgument);
    EXPECT_EQ(qelWriteAccessItemRemoveResult(nullptr, u"b", 1, iUser, &iResult), iQelErrorArgument);
    EXPECT_EQ(itemGet(u"def", u"b").size(), 1U);
}

TEST_F(QelDefinitionCTest, DiscardKeepsTheDocumentAndUnlocks) {
    m_folders.vWrite(iUser, node("def", {"b"}));
    Owned<QelWriteAccess> pAccess = writeAccessGet(u"def");
    ASSERT_TRUE(boLock(pAccess.get(), iUser));
    int32_t iResult = -1;
    ASSERT_EQ(qelWriteAccessItemSetResult(pAccess.get(), u"def", 3, itemMake(u"n", u"", u"").get(),
                                          iUser, &iResult),
              iQelOk);
    ASSERT_EQ(qelWriteAccessItemRemoveResult(pAccess.get(), u"b", 1, iUser, &iResult), iQelOk);
    // The administrator shows the edits before the discard, so their absence afterwards is the
    // discard's doing.
    ASSERT_EQ(itemGet(u"def", u"n").size(), 1U);

    ASSERT_EQ(qelWriteAccessDiscard(pAccess.get()), iQelOk);
    EXPECT_EQ(itemGet(u"def", u"n").size(), 0U);
    EXPECT_EQ(itemGet(u"def", u"b").size(), 1U);
    // The first handle still exists here. That the level can be locked shows that the discard
    // itself gave up the lock, not the freeing.
    Owned<QelWriteAccess> pNext = writeAccessGet(u"def");
    EXPECT_TRUE(boLock(pNext.get(), iUser));
    // Freeing a handle after a discard must not save the edits that were given up.
    pAccess.reset();
    EXPECT_EQ(documentRead(iUser, "def"), node("def", {"b"}));
    EXPECT_EQ(qelWriteAccessDiscard(nullptr), iQelErrorArgument);
}

// A save that fails is told: a full disk, through a fault-injecting file system.
TEST_F(QelDefinitionCTest, AFailedCreationIsToldAndTheDocumentStaysWhole) {
    m_folders.vWrite(iUser, node("def", {"b"}));
    // Declared before the administrator that is built on it, so that it is destroyed after it.
    test::FaultyFileSystem faulty(utilities::fileSystemDefault());
    const Owned<QelAdmin> pAdmin{
        new QelAdmin{AdminWrapper(AdminHandle(std::make_shared<Admin>(faulty))), nullptr}};
    // Leaves too little space for the new document, so the save fails partway and not at the
    // start.
    faulty.vSpaceSet(10);
    int32_t iResult = -1;
    ASSERT_EQ(qelAdminDefinitionCreateResult(pAdmin.get(), nodeMake(u"def", {u"c", u"d"}).get(),
                                             iUser, &iResult),
              iQelOk);
    // The call itself worked, hence iQelOk above; the failed save is told by the result.
    EXPECT_EQ(iResult, iQelEditWriteFailed);
    EXPECT_EQ(sEditTextGet(iResult), u"Could not write the definition document");
    EXPECT_EQ(documentRead(iUser, "def"), node("def", {"b"}));
    // An answering call leaves the telling to its result, so the failed save makes no report.
    EXPECT_TRUE(m_capture.reports().empty());

    // With space again the same administrator can save: the failure left nothing behind that
    // blocks it.
    faulty.vClear();
    ASSERT_EQ(qelAdminDefinitionCreateResult(pAdmin.get(), nodeMake(u"def", {u"c"}).get(), iUser,
                                             &iResult),
              iQelOk);
    EXPECT_EQ(iResult, iQelEditDone);
    // Creating a definition replaces the whole document, so b is gone and only c is left.
    EXPECT_EQ(test::walk(documentRead(iUser, "def")), std::vector<std::string>{"c"});
}

// Administrators of their own: folders given per administrator, the definitions they hold
// listed, and a definition's trees with levels and parents.
TEST_F(QelDefinitionCTest, OwnAdministratorsListAndGiveTrees) {
    m_folders.vWrite(iSys, node("def", {"a"}));
    // The user tree is one level deeper than the system tree, so that the parents in the answer
    // are more than the root.
    Node user = node("def");
    user.nodeAdd(node("b", {"b1"}));
    m_folders.vWrite(iUser, user);
    m_folders.vWrite(iProject, node("other"));
    const std::u16string sRoot = m_folders.root().u16string();
    const std::u16string sSystem = sRoot + u"/sys";
    // The user documents of the fixture lie under this name, as the entries at level 1 below show.
    const std::u16string sUser = sRoot + u"/user2";
    const std::u16string sProject = sRoot + u"/project";
    QelAdmin* pOwn = nullptr;
    ASSERT_EQ(qelAdminCreate(sSystem.data(), iLength(sSystem), sUser.data(), iLength(sUser),
                             sProject.data(), iLength(sProject), &pOwn),
              iQelOk);
    const Owned<QelAdmin> pAdmin(pOwn);

    QelItems* pIds = nullptr;
    const char16_t* pText = nullptr;
    const int64_t* pLengths = nullptr;
    const int32_t* pLevels = nullptr;
    const int32_t* pParents = nullptr;
    int32_t iCount = -1;
    ASSERT_EQ(qelAdminDefinitionIdsGet(pAdmin.get(), &pIds, &pText, &pLengths, &pLevels, &iCount),
              iQelOk);
    // Holds the ids while the pointers into them are read. The pointers are used again for the
    // trees later, which have an owner of their own.
    const Owned<QelItems> ids(pIds);
    ASSERT_EQ(iCount, 2);
    EXPECT_EQ(std::u16string(pText, static_cast<std::size_t>(pLengths[0])), u"def");
    // One bit per level: def is at the system and user levels, 1 + 2 = 3, and other only at the
    // project level, 4.
    EXPECT_EQ(pLevels[0], 0b011);
    EXPECT_EQ(pLevels[1], 0b100);

    QelItems* pTrees = nullptr;
    ASSERT_EQ(qelAdminTreesGet(pAdmin.get(), u"def", 3, &pTrees, &pText, &pLengths, &pLevels,
                               &pParents, &iCount),
              iQelOk);
    const Owned<QelItems> trees(pTrees);
    std::vector<std::u16string> entries;
    for (int32_t i = 0; i < iCount; ++i) {
        // Only the id is kept. An entry has three lengths, but one level and one parent, so the
        // lengths advance by three while the other two arrays are indexed by i.
        entries.emplace_back(pText, static_cast<std::size_t>(pLengths[0]));
        pText += pLengths[0] + pLengths[1] + pLengths[2];
        pLengths += 3;
        // Written as id@level<parent. A root has the parent -1, which becomes 0, and the others
        // show their parent's index plus one. The index runs through all trees: b1 has b at index
        // 3 as its parent, which gives b1@1<4.
        entries.back() += u"@" + std::u16string(1, static_cast<char16_t>(u'0' + pLevels[i])) +
                          u"<" + std::u16string(1, static_cast<char16_t>(u'1' + pParents[i]));
    }
    EXPECT_EQ(entries,
              (std::vector<std::u16string>{u"def@0<0", u"a@0<1", u"def@1<0", u"b@1<3", u"b1@1<4"}));
    // An unknown definition is no error. It gives a count of 0, and a handle that is freed like
    // any other.
    ASSERT_EQ(qelAdminTreesGet(pAdmin.get(), u"none", 4, &pTrees, &pText, &pLengths, &pLevels,
                               &pParents, &iCount),
              iQelOk);
    qelItemsFree(pTrees);
    EXPECT_EQ(iCount, 0);
    // Folders are text like any other.
    EXPECT_EQ(qelAdminCreate(nullptr, 1, sUser.data(), iLength(sUser), sProject.data(),
                             iLength(sProject), &pOwn),
              iQelErrorArgument);
    // The refused call cleared pOwn. The first administrator is not lost by that, since pAdmin
    // owns it.
    EXPECT_EQ(pOwn, nullptr);
}

// A lock that created the level's document says so while the document is the file it made;
// not when the document was there, nor when another writer saved into the new document before
// the lock was had, nor after the access's own commit.
TEST_F(QelDefinitionCTest, ALockTellsWhetherItCreatedTheDocument) {
    m_folders.vWrite(iUser, node("def", {"b"}));
    test::FaultyFileSystem faulty(utilities::fileSystemDefault());
    const Owned<QelAdmin> pAdmin{
        new QelAdmin{AdminWrapper(AdminHandle(std::make_shared<Admin>(faulty))), nullptr}};
    // Another writer has an administrator of its own, as another process does.
    const Owned<QelAdmin> pOtherAdmin{
        new QelAdmin{AdminWrapper(AdminHandle(std::make_shared<Admin>())), nullptr}};
    // Takes an access on a given administrator, since the test needs accesses from two of them.
    const auto access = [](QelAdmin* pOn) {
        QelWriteAccess* pRaw = nullptr;
        EXPECT_EQ(qelAdminWriteAccessGet(pOn, u"def", 3, &pRaw), iQelOk);
        return Owned<QelWriteAccess>(pRaw);
    };
    // Asks for one level. The answer is 0, not an error, for a level that is not locked.
    const auto created = [](const QelWriteAccess* pAccess, int32_t iLevel) {
        int32_t boCreated = -1;
        EXPECT_EQ(qelWriteAccessLockCreated(pAccess, iLevel, &boCreated), iQelOk);
        return boCreated;
    };

    const Owned<QelWriteAccess> pCreator = access(pAdmin.get());
    EXPECT_EQ(created(pCreator.get(), iProject), 0);
    // The project level has no document, so this lock has to create one; the user level's exists
    // already.
    ASSERT_TRUE(boLock(pCreator.get(), iProject));
    ASSERT_TRUE(boLock(pCreator.get(), iUser));
    EXPECT_EQ(created(pCreator.get(), iProject), 1);
    EXPECT_EQ(created(pCreator.get(), iUser), 0);
    std::array<int32_t, 3> outcomes{};
    ASSERT_EQ(qelWriteAccessRelease(pCreator.get(), outcomes.data(), 3), iQelOk);
    // The answer holds only while the lock does: after the release it is 0 again, although the
    // document was created by this access.
    EXPECT_EQ(created(pCreator.get(), iProject), 0);
    // Takes the document away, so that the next lock has to create it once more.
    std::filesystem::remove(m_folders.document(iProject, "def"));

    // Between the creation and the lock, another writer saves the definition's root alone.
    const Owned<QelWriteAccess> pRaced = access(pAdmin.get());
    // Runs the function just before the first attempt at the lock, when the document has been
    // created already. The other administrator uses the default file system, so its own lock does
    // not come back here.
    faulty.vBefore(test::FaultyFileSystem::Call::iLockTry, 1, [&] {
        const Owned<QelWriteAccess> pOther = access(pOtherAdmin.get());
        ASSERT_TRUE(boLock(pOther.get(), iProject));
        int32_t iResult = -1;
        // A lambda called on the spot, so that the raw pointer goes straight into its owner.
        const Owned<QelNode> pRoot([&] {
            QelNode* pNode = nullptr;
            EXPECT_EQ(qelNodeCreate(itemMake(u"def", u"", u"").get(), &pNode), iQelOk);
            return pNode;
        }());
        ASSERT_EQ(
            qelWriteAccessDefinitionCreateResult(pOther.get(), pRoot.get(), iProject, &iResult),
            iQelOk);
        // When the function ends, pOther is freed, which saves and unlocks. Otherwise the lock
        // that is being attempted could not be had.
        ASSERT_EQ(iResult, iQelEditDone);
    });
    ASSERT_TRUE(boLock(pRaced.get(), iProject));
    // What the other writer saved is a bare root, just like a fresh document. The content cannot
    // tell the two apart, so the answer has to rest on the file being another one.
    EXPECT_EQ(created(pRaced.get(), iProject), 0);
}

// A refresh reads a document that changed, and creates nothing: no user or project folder.
TEST_F(QelDefinitionCTest, ARefreshReadsAgainAndCreatesNoFolder) {
    m_folders.vWrite(iSys, node("def", {"a"}));
    // The fixture made these folders, so they are removed first to see whether a refresh brings
    // them back.
    std::filesystem::remove_all(m_folders.folder(iUser));
    std::filesystem::remove_all(m_folders.folder(iProject));
    // Loads the document, so that the refresh has an older state to replace.
    ASSERT_EQ(itemGet(u"def", u"a").size(), 1U);
    Node changed = node("def");
    changed.nodeAdd(Node(qel::definition::Item("a", "renamed", "")));
    m_folders.vWrite(iSys, changed);
    const std::filesystem::path document = m_folders.document(iSys, "def");
    // Both writes can fall within one step of the file system's clock. Moving the time five
    // seconds on makes the change visible by the time stamp in any case.
    std::filesystem::last_write_time(
        document, std::filesystem::last_write_time(document) + std::chrono::seconds(5));

    EXPECT_EQ(qelAdminRefresh(m_pAdmin.get(), u"def", 3), iQelOk);
    // The new name comes from the changed document, with the description emptied as it was
    // written.
    EXPECT_EQ(itemGet(u"def", u"a"), (std::vector<Texts>{{u"a", u"renamed", u""}}));
    EXPECT_FALSE(std::filesystem::exists(m_folders.folder(iUser)));
    EXPECT_FALSE(std::filesystem::exists(m_folders.folder(iProject)));
}

// Reports made during calls on an administrator made with a report callback reach that callback
// alone, once the call is done (the callback may call the interface again); a null callback
// drops them; every other handle's reports still reach the process's handler.
TEST_F(QelDefinitionCTest, ReportsOfAReportingAdministratorGoToItsCallbackAlone) {
    m_folders.vWrite(iUser, node("def", {"b"}));
    // Hides the Heard used for change notices within this test.
    struct Heard {
        QelAdmin* pAdmin = nullptr;
        std::vector<std::u16string> reports;
        int32_t boHasDefinition = -1;
    };
    // A lambda without captures converts to the C function pointer, so its state has to come
    // through pContext.
    const QelReportCallback callback = [](void* pContext, const char16_t* pMessage,
                                          int32_t iMessageLength, const char16_t* pFunction,
                                          int32_t iFunctionLength) {
        auto& heard = *static_cast<Heard*>(pContext);
        heard.reports.push_back(
            std::u16string(pMessage, static_cast<std::size_t>(iMessageLength)) + u" [" +
            std::u16string(pFunction, static_cast<std::size_t>(iFunctionLength)) + u"]");
        // Calls the interface from inside the callback. Were the report delivered in the middle of
        // the call that caused it, this could run into that call's own locks or state.
        EXPECT_EQ(qelAdminHasDefinition(heard.pAdmin, u"def", 3, &heard.boHasDefinition), iQelOk);
    };
    const std::u16string sRoot = m_folders.root().u16string();
    const std::u16string sSystem = sRoot + u"/sys";
    const std::u16string sUser = sRoot + u"/user2";
    // Null with length 0 gives the project level no folder. This is allowed, unlike null with a
    // length above 0, and it makes a lock there fail with a report.
    const auto reporting = [&](QelReportCallback routeTo, Heard* pHeard) {
        QelAdmin* pOwn = nullptr;
        EXPECT_EQ(qelAdminCreateReporting(sSystem.data(), iLength(sSystem), sUser.data(),
                                          iLength(sUser), nullptr, 0, routeTo, pHeard, &pOwn),
                  iQelOk);
        return Owned<QelAdmin>(pOwn);
    };
    // Tries a lock that must fail, for the sake of its report, and frees the access again.
    const auto lockTried = [](QelAdmin* pAdmin, int32_t iLevel) {
        QelWriteAccess* pWriteAccess = nullptr;
        EXPECT_EQ(qelAdminWriteAccessGet(pAdmin, u"def", 3, &pWriteAccess), iQelOk);
        const Owned<QelWriteAccess> access(pWriteAccess);
        EXPECT_FALSE(boLock(access.get(), iLevel));
    };

    Heard heard;
    const Owned<QelAdmin> pReporting = reporting(callback, &heard);
    // Set after the creation, since the handle does not exist earlier, and before the first call
    // that can report, since the callback uses it.
    heard.pAdmin = pReporting.get();
    lockTried(pReporting.get(), 2);  // No project folder.
    // The message comes with the place that reported it, here the lock's.
    EXPECT_EQ(heard.reports,
              std::vector<std::u16string>{u"No path found at given level [" +
                                          str::to_utfWide(utilities::ksSiteLock) + u"]"});
    EXPECT_EQ(heard.boHasDefinition, 1);
    const Owned<QelAdmin> pQuiet = reporting(nullptr, nullptr);
    lockTried(pQuiet.get(), 2);
    // Checked before the fixture's own administrator reports below. Neither the routed report nor
    // the dropped one reached the process's handler.
    EXPECT_TRUE(m_capture.reports().empty());

    lockTried(m_pAdmin.get(), 0);
    ASSERT_FALSE(m_capture.messages().empty());
    EXPECT_EQ(m_capture.messages().front(), "Not allowed to edit on sys");
    // Still the one report from before: the callback heard nothing of the other administrator.
    EXPECT_EQ(heard.reports.size(), 1U);
}

// A release that cannot save says so per level, through the C interface, and the document
// stays whole: a folder that refuses new files, and a full disk.
TEST_F(QelDefinitionCTest, AReleaseThatCannotSaveTellsWhichLevel) {
    m_folders.vWrite(iUser, node("def", {"b"}));
    test::FaultyFileSystem faulty(utilities::fileSystemDefault());
    const Owned<QelAdmin> pAdmin{
        new QelAdmin{AdminWrapper(AdminHandle(std::make_shared<Admin>(faulty))), nullptr}};
    // The first round uses a folder that refuses new files, the second a full disk. Both run on
    // one administrator, so the second also shows that the first failure left it usable.
    for (const bool boFullDisk : {false, true}) {
        QelWriteAccess* pRaw = nullptr;
        ASSERT_EQ(qelAdminWriteAccessGet(pAdmin.get(), u"def", 3, &pRaw), iQelOk);
        const Owned<QelWriteAccess> pAccess(pRaw);
        ASSERT_TRUE(boLock(pAccess.get(), iUser));
        ASSERT_EQ(
            qelWriteAccessItemSet(pAccess.get(), u"def", 3, itemMake(u"n", u"", u"").get(), iUser),
            iQelOk);
        // One entry more than the three that the calls are told of. The -2 left in the last one
        // shows that they write no further than the given count.
        std::array<int32_t, 4> outcomes{-2, -2, -2, -2};
        {
            // Optional, because only the first round needs it. The folder takes files again when
            // the block ends.
            std::optional<test::ReadOnlyFolder> readOnly;
            if (boFullDisk) {
                faulty.vSpaceSet(10);
            } else {
                // Made read-only after the lock was taken: the lock needs a file in this folder
                // too and would fail first.
                readOnly.emplace(m_folders.folder(iUser));
            }
            // The status is iQelOk although nothing was saved; the outcomes tell how each level
            // fared.
            ASSERT_EQ(qelWriteAccessRelease(pAccess.get(), outcomes.data(), 3), iQelOk);
            faulty.vClear();
        }
        EXPECT_EQ(outcomes, (std::array<int32_t, 4>{iQelSaveNotLocked, iQelSaveWriteFailed,
                                                    iQelSaveNotLocked, -2}));
        const char16_t* pText = nullptr;
        int64_t iSize = -1;
        ASSERT_EQ(qelSaveOutcomeText(outcomes[1], &pText, &iSize), iQelOk);
        EXPECT_EQ(std::u16string(pText, static_cast<std::size_t>(iSize)),
                  u"the document could not be written; it keeps its previous content");
        // The system's cause: no space, or the folder's refusal (root's immutable folder
        // refuses as EPERM, a folder without write permission as EACCES).
        const int iErrno = boFullDisk ? ENOSPC : ::geteuid() == 0 ? EPERM : EACCES;
        int32_t iCode = -1;
        // The cause can still be asked for after the release, since the handle keeps it.
        ASSERT_EQ(qelWriteAccessSaveCauseGet(pAccess.get(), iUser, &iCode, &pText, &iSize), iQelOk);
        EXPECT_EQ(iCode, iErrno);
        EXPECT_EQ(std::u16string(pText, static_cast<std::size_t>(iSize)),
                  str::to_utfWide(std::error_code(iErrno, std::system_category()).message()));
        ASSERT_EQ(qelWriteAccessSaveCauseGet(pAccess.get(), iProject, &iCode, &pText, &iSize),
                  iQelOk);
        EXPECT_EQ(std::pair(iCode, iSize), std::pair(0, int64_t{0})) << "not locked, no cause";
        // Neither failure may leave a document that is cut short or empty.
        EXPECT_EQ(documentRead(iUser, "def"), node("def", {"b"}));
        // Not released: the edits are given up, and the handle holds no lock afterwards.
        ASSERT_EQ(qelWriteAccessDiscard(pAccess.get()), iQelOk);
        // After the discard no level is locked, so another release has nothing to save and says
        // so.
        ASSERT_EQ(qelWriteAccessRelease(pAccess.get(), outcomes.data(), 3), iQelOk);
        EXPECT_EQ(outcomes[1], iQelSaveNotLocked);
    }
    // One report from each round. The releases and discards that followed added none.
    EXPECT_EQ(m_capture.messages(),
              std::vector<std::string>(2, "Could not write the definition document"));

    QelWriteAccess* pRaw = nullptr;
    ASSERT_EQ(qelAdminWriteAccessGet(pAdmin.get(), u"def", 3, &pRaw), iQelOk);
    const Owned<QelWriteAccess> pAccess(pRaw);
    ASSERT_TRUE(boLock(pAccess.get(), iUser));
    ASSERT_EQ(
        qelWriteAccessItemSet(pAccess.get(), u"def", 3, itemMake(u"n", u"", u"").get(), iUser),
        iQelOk);
    // Without a fault the same steps save, and n joins b in the document.
    std::array<int32_t, 3> outcomes{};
    ASSERT_EQ(qelWriteAccessRelease(pAccess.get(), outcomes.data(), 3), iQelOk);
    EXPECT_EQ(outcomes[1], iQelSaveSaved);
    EXPECT_EQ(test::walk(documentRead(iUser, "def")), (std::vector<std::string>{"b", "n"}));
    // A count of 1 without an array is refused, as null text with a length is.
    EXPECT_EQ(qelWriteAccessRelease(pAccess.get(), nullptr, 1), iQelErrorArgument);
    EXPECT_EQ(qelSaveOutcomeText(iQelSaveNotLocked, nullptr, nullptr), iQelErrorArgument);
    const char16_t* pText = nullptr;
    int64_t iSize = -1;
    ASSERT_EQ(qelSaveOutcomeText(iQelSaveHeldOpen, &pText, &iSize), iQelOk);
    EXPECT_EQ(std::u16string(pText, static_cast<std::size_t>(iSize)),
              u"another program has the document open; try again");
    // iQelSaveHeldOpen is the highest outcome with a text, so one more is an argument error.
    EXPECT_EQ(qelSaveOutcomeText(iQelSaveHeldOpen + 1, &pText, &iSize), iQelErrorArgument);
    int32_t iCode = -1;
    EXPECT_EQ(qelWriteAccessSaveCauseGet(pAccess.get(), iUser, nullptr, &pText, &iSize),
              iQelErrorArgument);
    EXPECT_EQ(qelWriteAccessLockCauseGet(nullptr, iUser, &iCode, &pText, &iSize),
              iQelErrorArgument);
}

// A lock that the system refuses tells its reason and the system's cause: a folder that
// refuses the lock file, as a read-only file system or a missing permission does.
TEST_F(QelDefinitionCTest, ALockThatTheSystemRefusesTellsTheCause) {
    m_folders.vWrite(iUser, node("def", {"b"}));
    QelWriteAccess* pRaw = nullptr;
    ASSERT_EQ(qelAdminWriteAccessGet(m_pAdmin.get(), u"def", 3, &pRaw), iQelOk);
    const Owned<QelWriteAccess> pAccess(pRaw);
    const int iErrno = ::geteuid() == 0 ? EPERM : EACCES;
    {
        // Refuses new files only within this block, so that the same access can try again
        // afterwards.
        const test::ReadOnlyFolder readOnly(m_folders.folder(iUser));
        EXPECT_FALSE(boLock(pAccess.get(), iUser));
    }
    int32_t iFailure = -1;
    ASSERT_EQ(qelWriteAccessLockFailureGet(pAccess.get(), iUser, &iFailure), iQelOk);
    // The reason is the library's own code, while the cause asked for next is the system's error
    // number and its text.
    EXPECT_EQ(iFailure, static_cast<int32_t>(utilities::LockFailure::iDenied));
    int32_t iCode = -1;
    const char16_t* pText = nullptr;
    int64_t iSize = -1;
    ASSERT_EQ(qelWriteAccessLockCauseGet(pAccess.get(), iUser, &iCode, &pText, &iSize), iQelOk);
    EXPECT_EQ(iCode, iErrno);
    EXPECT_EQ(std::u16string(pText, static_cast<std::size_t>(iSize)),
              str::to_utfWide(std::error_code(iErrno, std::system_category()).message()));
    // The folder takes files again and the lock succeeds, which also clears the cause of the
    // earlier failure to 0 and an empty text.
    EXPECT_TRUE(boLock(pAccess.get(), iUser));
    ASSERT_EQ(qelWriteAccessLockCauseGet(pAccess.get(), iUser, &iCode, &pText, &iSize), iQelOk);
    EXPECT_EQ(std::pair(iCode, iSize), std::pair(0, int64_t{0}));
}

}  // namespace
}  // namespace qel::bridge::definition
