#include <gtest/gtest.h>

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
    EXPECT_EQ(merged.pItemGet("def"), nullptr);
}

TEST(CacheMerged, HighestLevelThenPreOrderFirstWins) {
    Node sys = node("def", {"a", "s"});
    // Depth first: a deep node under the first child comes before a later top-level one.
    sys.nodeAdd(Item("t", "top t", ""));
    sys.pNodeFindRecursiveNonConst("a")->nodeAdd(item("a1"));
    sys.pNodeFindRecursiveNonConst("a1")->nodeAdd(Item("t", "deep t", ""));
    Node project(item("def"));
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
    for (const Case& c : {Case{iProject, iUser, false}, Case{iUser, iProject, true},
                          Case{iUser, iUser, true}, Case{iSys, iSys, true}}) {
        Merged merged;
        merged.vItemAdd(Item("a", "old", ""), c.existing);
        const Item* pBefore = merged.pItemGet("a");
        merged.vItemAdd(Item("a", "new", ""), c.added);
        EXPECT_EQ(merged.pItemGet("a"), pBefore);
        EXPECT_EQ(merged.pItemGet("a")->sNameGet(), c.boReplaced ? "new" : "old")
            << c.existing << " then " << c.added;
    }
}

TEST(CacheMerged, EntriesKeepTheirAddressAndCaseMatters) {
    Merged merged;
    merged.vItemAdd(Item("abc", "lower", ""), iSys);
    const Item* pFirst = merged.pItemGet("abc");
    for (int i = 0; i < 1000; ++i) {
        merged.vItemAdd(item("id" + std::to_string(i)), iUser);
    }
    merged.vItemAdd(Item("Abc", "upper", ""), iSys);
    EXPECT_EQ(merged.pItemGet("abc"), pFirst);
    EXPECT_EQ(merged.pItemGet("abc")->sNameGet(), "lower");
    EXPECT_EQ(merged.pItemGet("Abc")->sNameGet(), "upper");
}

}  // namespace
}  // namespace qel::definition
