/*
 * Pins down how the merged index picks one item when several definition trees hold the same id.
 * Whole trees go in through vBuildCache and single items through vItemAdd; pItemGet and pEntryGet
 * then show which item and level won. Between levels the expected order is project, user, system.
 * Within one level a build keeps the item met first in the pre-order walk, while a single added
 * item replaces one of its own level.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "Source/Core/Utilities/Cache/CacheLevel.h"
#include "Source/Resource/Definition/DefinitionCacheMerged.h"
#include "tests/Support/Trees.h"

namespace qel::definition {
namespace {

using cache::iProject;
using cache::iSys;
using cache::iUser;
using cache::Level;
using test::item;
using test::node;
using Merged = CacheMerged<Level>;

TEST(CacheMerged, EmptyLevelsGiveAnEmptyIndex) {
    Merged merged;
    merged.vBuildCache({});
    EXPECT_EQ(merged.pItemGet("x"), nullptr);
    merged.vBuildCache({{iSys, node("def")}, {iUser, node("def")}});
    // Both trees consist of a root alone, and a root is not indexed, so its id finds nothing.
    EXPECT_EQ(merged.pItemGet("def"), nullptr);
}

TEST(CacheMerged, HighestLevelThenPreOrderFirstWins) {
    Node sys = node("def", {"a", "s"});
    // Depth first: a deep node under the first child comes before a later top-level one.
    sys.nodeAdd(Item("t", "top t", ""));
    sys.pNodeFindRecursiveNonConst("a")->nodeAdd(item("a1"));
    // The walk of sys now runs def, a, a1, deep t, s, top t. The top-level t was added first, yet
    // the deep one is met first and wins.
    sys.pNodeFindRecursiveNonConst("a1")->nodeAdd(Item("t", "deep t", ""));
    Node project(item("def"));
    // This a has no children, but deep t below the system's a stays findable: levels merge id by
    // id, not by swapping whole subtrees.
    project.nodeAdd(Item("a", "project a", ""));
    Node user = node("def", {"p", "q"});
    user.pNodeFindRecursiveNonConst("p")->nodeAdd(Item("dup", "under p", ""));
    user.pNodeFindRecursiveNonConst("q")->nodeAdd(Item("dup", "under q", ""));
    user.pNodeFindRecursiveNonConst("p")->nodeAdd(Item("def", "item named like the root", ""));

    Merged merged;
    merged.vBuildCache({{iSys, sys}, {iUser, user}, {iProject, project}});
    EXPECT_EQ(merged.pItemGet("a")->sNameGet(), "project a");
    EXPECT_EQ(merged.pItemGet("s")->sNameGet(), "name of s");
    EXPECT_EQ(merged.pItemGet("t")->sNameGet(), "deep t");
    EXPECT_EQ(merged.pItemGet("dup")->sNameGet(), "under p");
    EXPECT_EQ(merged.pItemGet("def")->sNameGet(), "item named like the root");
    EXPECT_EQ(merged.pItemGet("missing"), nullptr);
}

TEST(CacheMerged, ItemAddRespectsLevels) {
    struct Case {
        Level existing;
        Level added;
        bool boReplaced;
    };
    // An equal level replaces: user then user ends as "new", while project then user keeps "old".
    for (const Case& c : {Case{iProject, iUser, false}, Case{iUser, iProject, true},
                          Case{iUser, iUser, true}, Case{iSys, iSys, true}}) {
        Merged merged;
        merged.vItemAdd(Item("a", "old", ""), c.existing);
        const Item* pBefore = merged.pItemGet("a");
        merged.vItemAdd(Item("a", "new", ""), c.added);
        // A replacement happens inside the existing entry, so a pointer handed out earlier stays
        // the one that lookups return.
        EXPECT_EQ(merged.pItemGet("a"), pBefore);
        EXPECT_EQ(merged.pItemGet("a")->sNameGet(), c.boReplaced ? "new" : "old")
            << c.existing << " then " << c.added;
    }
}

TEST(CacheMerged, EntriesKeepTheirAddressAndCaseMatters) {
    Merged merged;
    merged.vItemAdd(Item("abc", "lower", ""), iSys);
    const Item* pFirst = merged.pItemGet("abc");
    // A thousand further entries make the index grow while pFirst is held; the entry must not
    // move.
    for (int i = 0; i < 1000; ++i) {
        merged.vItemAdd(item("id" + std::to_string(i)), iUser);
    }
    merged.vItemAdd(Item("Abc", "upper", ""), iSys);
    EXPECT_EQ(merged.pItemGet("abc"), pFirst);
    EXPECT_EQ(merged.pItemGet("abc")->sNameGet(), "lower");
    EXPECT_EQ(merged.pItemGet("Abc")->sNameGet(), "upper");
}

TEST(CacheMerged, PreOrderFirstWinsAcrossALongWalk) {
    // Two nodes of one id far apart in one level's walk, and one id at two levels.
    Node sys(item("def"));
    for (int i = 0; i < 100; ++i) {
        char acId[8];
        // Zero padding gives c000 to c099, four characters and the terminator, which fit the 8
        // bytes.
        std::snprintf(acId, sizeof acId, "c%03d", i);
        Node& child = sys.nodeAdd(item(acId));
        if (i == 10 || i == 90) {
            child.nodeAdd(Item("dup", i == 10 ? "first" : "second", ""));
        }
    }
    Node user(item("def"));
    user.nodeAdd(Item("c050", "user c050", ""));
    Merged merged;
    merged.vBuildCache({{iSys, sys}, {iUser, user}});
    EXPECT_EQ(merged.pItemGet("dup")->sNameGet(), "first");
    EXPECT_EQ(merged.pItemGet("c050")->sNameGet(), "user c050");
    EXPECT_EQ(merged.pEntryGet("c099")->level(), iSys);
}

TEST(CacheMerged, RebuildsThatShrinkAndGrowFindEveryItem) {
    // Sizes that drop entries, empty the index and grow it again past many blocks, those that
    // double in size and those of the largest size.
    constexpr std::size_t kaiSizes[] = {1000, 10, 0, 20000, 17, 9000, 20000};
    // Equal to the largest size, so the round of 10 also asks for i10 to i19999 and would find
    // leftovers of the 1000 built before.
    constexpr std::size_t kiIds = 20000;
    Merged merged;
    for (std::size_t iSize : kaiSizes) {
        Node sys(item("def"));
        Node project(item("def"));
        for (std::size_t i = 0; i < iSize; ++i) {
            const std::string sId = "i" + std::to_string(i);
            // The description carries the round's size, which tells a stale entry apart even when
            // its id and name match.
            sys.nodeAdd(Item(sId, "sys " + sId, std::to_string(iSize)));
            // In the round of 10, i0 and i7 come from the project and the other eight from the
            // system.
            if (i % 7 == 0) {
                project.nodeAdd(Item(sId, "project " + sId, std::to_string(iSize)));
            }
        }
        merged.vBuildCache({{iSys, sys}, {iProject, project}});
        for (std::size_t i = 0; i < kiIds; ++i) {
            const std::string sId = "i" + std::to_string(i);
            const auto* pEntry = merged.pEntryGet(sId);
            ASSERT_EQ(pEntry != nullptr, i < iSize) << sId << " of " << iSize;
            if (pEntry != nullptr) {
                const Level expected = i % 7 == 0 ? iProject : iSys;
                EXPECT_EQ(pEntry->level(), expected) << sId;
                EXPECT_EQ(pEntry->item().sNameGet(),
                          (expected == iProject ? "project " : "sys ") + sId);
                EXPECT_EQ(pEntry->item().sDescriptionGet(), std::to_string(iSize));
            }
        }
    }
}

}  // namespace
}  // namespace qel::definition
