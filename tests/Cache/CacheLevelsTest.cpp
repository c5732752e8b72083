/*
 * Checks a store that keeps one definition tree per level and answers id lookups from an index
 * merged over those trees. Storing a tree replaces that level's content at once, while the index
 * follows only when the flag passed to vCacheSet is true or a later call rebuilds it, so many
 * cases store with false first and let a later step bring everything into view. Single edits go
 * into the tree of the named level, and the lookup is then checked to see which level shows
 * through. Refused edits are observed through captured assertion reports together with an
 * unchanged tree. A smaller case covers the file stamps kept per level.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Source/Core/Utilities/Cache/CacheFilesWithLevels.h"
#include "Source/Core/Utilities/Cache/CacheLevel.h"
#include "Source/Resource/Definition/DefinitionCacheLevels.h"
#include "tests/Support/AssertCapture.h"
#include "tests/Support/Trees.h"

namespace qel::definition {
namespace {

using cache::iProject;
using cache::iSys;
using cache::iUser;
using cache::Level;
using test::item;
using test::node;

// Compared as whole strings with the function text in each captured report, so renaming the
// namespace, class, enum or method means changing these too. The word "enum" inside the template
// argument is part of the expected spelling.
const char* const sSetFunction = "qel::definition::CacheLevels<enum qel::cache::Level>::vItemSet";
const char* const sRemoveFunction =
    "qel::definition::CacheLevels<enum qel::cache::Level>::vItemRemove";

std::string nameOf(const CacheLevels<Level>& cache, std::string_view sId) {
    const Item* pItem = cache.pItemGet(sId);
    return pItem == nullptr ? "<none>" : pItem->sNameGet();
}

TEST(CacheLevels, EachLevelHasItsTextAndIsFoundByIt) {
    const struct {
        Level level;
        std::string_view sText;
    } cases[] = {{iSys, "system"}, {iUser, "user"}, {iProject, "project"}};
    for (const auto& c : cases) {
        EXPECT_EQ(cache::sLevelText(c.level), c.sText);
        EXPECT_EQ(cache::levelOfText(c.sText), c.level);
    }
    // A second accepted spelling that works in one direction only: "sys" is read as iSys, but iSys
    // is written as "system".
    EXPECT_EQ(cache::levelOfText("sys"), iSys);
    // Matching is case-sensitive and needs the whole text: "System" fails on its capital and
    // "users" fails although it starts with "user".
    for (const std::string_view sOther : {"", "System", "team", "users"}) {
        EXPECT_EQ(cache::levelOfText(sOther), std::nullopt) << sOther;
    }
    static_assert(cache::sLevelText(iUser) == "user", "usable at compile time");
}

TEST(CacheLevels, StartsEmpty) {
    CacheLevels<Level> cache;
    EXPECT_TRUE(cache.cachesGet().empty());
    EXPECT_EQ(cache.sIdGet(), "");
    EXPECT_EQ(cache.pGet(iSys), nullptr);
    EXPECT_EQ(cache.pItemGet("a"), nullptr);
}

TEST(CacheLevels, EditsWithoutATreeOrParentAreReportedAndChangeNothing) {
    test::AssertCapture capture;
    CacheLevels<Level> cache;
    // No tree is stored at iUser yet, and an edit must not create one. The later pair of edits has
    // a tree at iSys but names an id that is not in it; both situations give the same message.
    cache.vItemSet("def", item("a"), iUser);
    cache.vItemRemove("a", iUser);
    cache.vCacheSet(iSys, node("def", {"a"}), true);
    cache.vItemSet("missing", item("b"), iSys);
    cache.vItemRemove("missing", iSys);

    using Report = test::AssertCapture::Report;
    EXPECT_EQ(capture.reports(),
              std::vector<Report>({{"Parent node wasn't found", sSetFunction},
                                   {"Parent node wasn't found", sRemoveFunction},
                                   {"Parent node wasn't found", sSetFunction},
                                   {"Parent node wasn't found", sRemoveFunction}}));
    EXPECT_EQ(*cache.pGet(iSys), node("def", {"a"}));
    EXPECT_EQ(cache.pGet(iUser), nullptr);
    EXPECT_EQ(cache.pItemGet("b"), nullptr);
}

TEST(CacheLevels, NoReportWhileReportingIsDisabled) {
    test::AssertCapture capture;
    assert::Assert::vEnabledSet(false);
    CacheLevels<Level> cache;
    cache.vItemSet("def", item("a"), iUser);
    cache.vItemRemove("a", iUser);
    EXPECT_TRUE(capture.reports().empty());
}

TEST(CacheLevels, HigherLevelWinsAndRemovalUncoversLowerLevel) {
    CacheLevels<Level> cache;
    // Stored without a rebuild; the next call passes true and indexes both levels together, which
    // is why "s" is found although only the system tree holds it.
    cache.vCacheSet(iSys, node("def", {"a", "s"}), false);
    cache.vCacheSet(iUser, node("def"), true);
    cache.vItemSet("def", Item("a", "user a", ""), iUser);
    EXPECT_EQ(nameOf(cache, "a"), "user a");
    EXPECT_EQ(nameOf(cache, "s"), "name of s");

    // Only the user tree loses "a". The system tree still has its own, so the lookup falls back
    // from "user a" to "name of a".
    cache.vItemRemove("a", iUser);
    EXPECT_EQ(nameOf(cache, "a"), "name of a");

    cache.vItemSet("def", Item("a", "user a", ""), iUser);
    cache.vCacheRemove(iUser);
    EXPECT_EQ(nameOf(cache, "a"), "name of a");
    EXPECT_EQ(cache.pGet(iUser), nullptr);
}

TEST(CacheLevels, SetAtALowerLevelDoesNotHideAHigherOne) {
    CacheLevels<Level> cache;
    cache.vCacheSet(iUser, node("def"), false);
    cache.vCacheSet(iProject, node("def"), true);
    cache.vItemSet("def", Item("a", "project a", ""), iProject);
    // Written after the project item, yet the lookup keeps returning "project a": the level
    // decides, not the order of the edits. The user item is still stored in its own tree, ready to
    // show if the project one goes.
    cache.vItemSet("def", Item("a", "user a", ""), iUser);
    EXPECT_EQ(nameOf(cache, "a"), "project a");
    EXPECT_NE(cache.pGet(iUser)->pNodeFindRecursive("a"), nullptr);

    cache.vItemSet("def", Item("a", "project again", ""), iProject);
    EXPECT_EQ(nameOf(cache, "a"), "project again");
}

// The level's tree: def { cool { teal }, warm }.
Node coolTealTree() {
    Node tree = node("def", {"cool", "warm"});
    tree.pNodeFindRecursiveNonConst("cool")->nodeAdd(item("teal"));
    return tree;
}

TEST(CacheLevels, AnIdHeldBelowAnotherParentIsRefusedWithOrWithoutReporting) {
    for (const bool boReporting : {true, false}) {
        test::AssertCapture capture;
        // Set on each pass, because the refusal itself must not depend on reporting: with false
        // the tree must stay the same and the report list must be empty.
        assert::Assert::vEnabledSet(boReporting);
        CacheLevels<Level> cache;
        cache.vCacheSet(iUser, coolTealTree(), true);
        // Below the root, below a sibling, and below the item itself.
        for (const char* szParent : {"def", "warm", "teal"}) {
            cache.vItemSet(szParent, Item("teal", "second teal", ""), iUser);
            EXPECT_EQ(*cache.pGet(iUser), coolTealTree()) << szParent << boReporting;
            EXPECT_EQ(nameOf(cache, "teal"), "name of teal") << szParent << boReporting;
        }
        using Report = test::AssertCapture::Report;
        const Report refused{"Item id already exists below another parent", sSetFunction};
        EXPECT_EQ(capture.reports(),
                  boReporting ? std::vector<Report>(3, refused) : std::vector<Report>())
            << boReporting;
    }
}

TEST(CacheLevels, TheSameParentReplacesAndOtherLevelsDoNotCount) {
    test::AssertCapture capture;
    CacheLevels<Level> cache;
    cache.vCacheSet(iSys, coolTealTree(), false);
    cache.vCacheSet(iUser, coolTealTree(), true);
    // "teal" already sits below "cool" in this tree, so naming the same parent replaces it rather
    // than being refused as a duplicate.
    cache.vItemSet("cool", Item("teal", "Petrol", ""), iUser);
    EXPECT_EQ(nameOf(cache, "teal"), "Petrol");
    EXPECT_EQ(cache.pGet(iUser)->pNodeOwnerFind("teal")->itemGet().sIdGet(), "cool");

    // The system level's teal below cool does not keep the project level from its own place.
    cache.vCacheSet(iProject, node("def"), true);
    cache.vItemSet("def", Item("teal", "project teal", ""), iProject);
    EXPECT_EQ(nameOf(cache, "teal"), "project teal");
    EXPECT_TRUE(capture.reports().empty());
}

TEST(CacheLevels, ATreeHoldingAnIdTwiceIsStoredAsItIs) {
    test::AssertCapture capture;
    Node twice = coolTealTree();
    // Adding to the node directly bypasses the duplicate check in vItemSet, which gives a tree
    // with "teal" below both "cool" and "warm".
    twice.pNodeFindRecursiveNonConst("warm")->nodeAdd(Item("teal", "warm teal", ""));
    CacheLevels<Level> cache;
    cache.vCacheSet(iUser, twice, true);
    EXPECT_EQ(*cache.pGet(iUser), twice);
    EXPECT_EQ(nameOf(cache, "teal"), "name of teal");
    // Either of its parents may still replace its own child.
    cache.vItemSet("warm", Item("teal", "warmer teal", ""), iUser);
    // Goes through the children of "warm" because a search by id alone could return the "teal"
    // below "cool".
    EXPECT_EQ(cache.pGet(iUser)->pNodeFindRecursive("warm")->childrenGet().at("teal").itemGet(),
              Item("teal", "warmer teal", ""));
    EXPECT_TRUE(capture.reports().empty());
}

TEST(CacheLevels, StoreWithoutUpdateKeepsTheOldIndexUntilUpdate) {
    CacheLevels<Level> cache;
    cache.vCacheSet(iSys, node("def", {"a"}), true);
    Node* pTree = cache.pGet(iSys);
    cache.vCacheSet(iSys, node("def2", {"b"}), false);
    // The level's node is overwritten in place, so a pointer taken earlier stays valid and sees
    // the new tree. sIdGet also follows at once; only the item index lags until vUpdate.
    EXPECT_EQ(cache.pGet(iSys), pTree);
    EXPECT_EQ(*pTree, node("def2", {"b"}));
    EXPECT_EQ(cache.sIdGet(), "def2");
    EXPECT_NE(cache.pItemGet("a"), nullptr);
    EXPECT_EQ(cache.pItemGet("b"), nullptr);
    cache.vUpdate();
    EXPECT_EQ(cache.pItemGet("a"), nullptr);
    EXPECT_NE(cache.pItemGet("b"), nullptr);
}

TEST(CacheLevels, StoreCopiesAndStoringTheStoredTreeChangesNothing) {
    CacheLevels<Level> cache;
    Node tree = node("def", {"a"});
    cache.vCacheSet(iUser, tree, true);
    tree.nodeAdd(item("later"));
    EXPECT_EQ(cache.pGet(iUser)->pNodeFindRecursive("later"), nullptr);

    // The argument refers to the very tree being replaced, so the store must not clear its target
    // before reading from it.
    cache.vCacheSet(iUser, *cache.pGet(iUser), true);
    EXPECT_EQ(*cache.pGet(iUser), node("def", {"a"}));
}

TEST(CacheLevels, SecondStoreReplacesTheWholeTreeAtTheSameAddress) {
    for (const bool boMove : {false, true}) {
        CacheLevels<Level> cache;
        cache.vCacheSet(iUser, node("old", {"a", "b"}), true);
        const Node* pTree = cache.pGet(iUser);
        Node second = node("new", {"c"});
        if (boMove) {
            // The temporary selects the path for movable trees, and being a copy it leaves second
            // intact for the comparison below.
            cache.vCacheSet(iUser, Node(second), true);
        } else {
            cache.vCacheSet(iUser, second, true);
        }
        EXPECT_EQ(cache.pGet(iUser), pTree) << boMove;
        EXPECT_EQ(*cache.pGet(iUser), second) << boMove;
        EXPECT_EQ(cache.sIdGet(), "new") << boMove;
        EXPECT_EQ(cache.pItemGet("a"), nullptr) << boMove;
        EXPECT_NE(cache.pItemGet("c"), nullptr) << boMove;
    }
}

TEST(FileStampLevels, MissingStampIsCreatedEmptyAndAnUnreadableTimeIsTheSmallest) {
    utilities::FileStampLevels<Level> stamps;
    EXPECT_EQ(stamps.filePath(iUser), std::filesystem::path());
    EXPECT_EQ(stamps.stampGet(iUser).lastWriteTimeGet(), utilities::FileStamp::kiTimeNone);

    // The project stamp points to a file expected not to exist, while the system stamp never gets
    // a path. Both must end at kiTimeUnreadable, which is distinct from the kiTimeNone of a stamp
    // that was never updated.
    stamps.stampGet(iProject).vPathSet(std::filesystem::temp_directory_path() / "qel-missing" /
                                       "none.xml");
    for (const Level level : {iProject, iSys}) {
        EXPECT_TRUE(stamps.vTimeUpdate(level, utilities::fileSystemDefault())) << level;
        EXPECT_EQ(stamps.stampGet(level).lastWriteTimeGet(), utilities::FileStamp::kiTimeUnreadable)
            << level;
    }
}

TEST(CacheLevels, RemoveOfAMissingLevelStillRebuilds) {
    CacheLevels<Level> cache;
    // Stored without a rebuild, so "a" stays hidden until the removal below refreshes the index,
    // even though that removal finds no project tree to drop.
    cache.vCacheSet(iSys, node("def", {"a"}), false);
    EXPECT_EQ(cache.pItemGet("a"), nullptr);
    cache.vCacheRemove(iProject);
    EXPECT_NE(cache.pItemGet("a"), nullptr);
    EXPECT_EQ(cache.pGet(iProject), nullptr);
}

TEST(CacheLevels, RemovalTakesTheSubtreeOutOfTheView) {
    CacheLevels<Level> cache;
    Node tree = node("def", {"a", "b"});
    tree.pNodeFindRecursiveNonConst("a")->nodeAdd(item("a1"));
    cache.vCacheSet(iUser, tree, true);
    cache.vItemRemove("a", iUser);
    EXPECT_EQ(cache.pItemGet("a"), nullptr);
    EXPECT_EQ(cache.pItemGet("a1"), nullptr);
    EXPECT_NE(cache.pItemGet("b"), nullptr);
    // The root's own id is not indexed as an item, so "def" is not found even though its tree is
    // still stored.
    EXPECT_EQ(cache.pItemGet("def"), nullptr);
}

}  // namespace
}  // namespace qel::definition
