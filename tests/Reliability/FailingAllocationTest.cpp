// A rename and a move of an item with 2,000 children, with each allocation that they make
// failing in turn: the failure leaves the level's tree and the merged view as they were, and
// the release that follows writes the document as it was read, never part of the edit.

#include <gtest/gtest.h>

#include <map>
#include <new>
#include <string>
#include <vector>

#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tests/Support/AssertCapture.h"
#include "tests/Support/FailingAllocation.h"
#include "tests/Support/MemoryLevels.h"
#include "tests/Support/Trees.h"

namespace qel::definition {
namespace {

using cache::iSys;
using cache::iUser;
using test::item;

constexpr int kiChildren = 2000;

std::string sChildId(int i) {
    return "c" + std::to_string(10000 + i);
}

// def -> big (2,000 children, every tenth with a description too long to live inside its
// string, and one with a child of its own), t.
Node userTree() {
    Node tree(item("def"));
    Node& big = tree.nodeAdd(Node(item("big")));
    for (int i = 0; i < kiChildren; ++i) {
        const std::string sId = sChildId(i);
        Node& child = big.nodeAdd(
            i % 10 == 0 ? Item(sId, "n", "a description longer than a string holds in place")
                        : item(sId));
        if (i == 7) {
            child.nodeAdd(item("grandchild"));
        }
    }
    tree.nodeAdd(Node(item("t")));
    return tree;
}

std::map<cache::Level, Node> treesHeld(Admin& admin) {
    std::map<cache::Level, Node> trees;
    admin.boDefinitionVisit("def", [&trees](const CacheLevels<cache::Level>& cache,
                                            const Admin::Stamps&) { trees = cache.cachesGet(); });
    return trees;
}

// Every id that `trees` or the edit names, as the merged view of `trees` shows it.
std::map<std::string, Item> viewOf(const std::map<cache::Level, Node>& trees) {
    CacheLevels<cache::Level> cache;
    for (const auto& [level, tree] : trees) {
        cache.vCacheSet(level, tree, false);
    }
    cache.vUpdate();
    std::map<std::string, Item> view;
    for (const auto& [level, tree] : trees) {
        for (const std::string& sId : test::walk(tree)) {
            view[sId] = *cache.pItemGet(sId);
        }
    }
    return view;
}

struct Edit {
    const char* szName;
    std::string sParent;
    Item item;
};

void PrintTo(const Edit& edit, std::ostream* pStream) {
    *pStream << edit.szName;
}

class FailingAllocationTest : public testing::TestWithParam<Edit> {};

TEST_P(FailingAllocationTest, EachFailedAllocationChangesNothing) {
    test::AssertCapture capture;
    test::MemoryLevels levels;
    // The system level holds one id of the subtree, which the user level's item overrides.
    levels.vWrite(iSys, test::node("def", {"a", sChildId(3)}));
    levels.vWrite(iUser, userTree());
    Admin admin(levels.fileSystem());
    const Edit& edit = GetParam();
    const std::optional<Node> original = levels.treeRead(iUser, "def");
    ASSERT_TRUE(original);
    std::size_t iFailures = 0;
    for (std::size_t iFailAt = 0;; ++iFailAt) {
        bool boThrew = false;
        std::map<cache::Level, Node> before;
        {
            WriteAccess access = admin.writeAccessGet("def");
            ASSERT_TRUE(access.boLock(iUser));
            before = treesHeld(admin);
            EditResult result = EditResult::iNotLocked;
            try {
                const test::FailingAllocation failing(iFailAt);
                result = access.itemMove("big", edit.sParent, edit.item, iUser);
            } catch (const std::bad_alloc&) {
                boThrew = true;
            }
            if (!boThrew) {
                EXPECT_EQ(result, EditResult::iDone);
                break;
            }
            ++iFailures;
            ASSERT_EQ(treesHeld(admin), before) << "allocation " << iFailAt;
            std::map<std::string, Item> view = viewOf(before);
            view[edit.item.sIdGet()];
            for (const auto& [sId, expected] : view) {
                const Item* pItem = access.pItemGet(sId);
                ASSERT_EQ(pItem == nullptr ? Item() : *pItem, expected)
                    << sId << ", allocation " << iFailAt;
            }
        }
        // The release wrote what was there before the edit.
        ASSERT_EQ(levels.treeRead(iUser, "def"), original) << "allocation " << iFailAt;
        ASSERT_EQ(levels.temporariesGet(), std::vector<std::string>());
    }
    // Every entry of the rebuilt view allocates at least once for the long descriptions.
    EXPECT_GT(iFailures, std::size_t{kiChildren / 10});
    const std::optional<Node> saved = levels.treeRead(iUser, "def");
    ASSERT_TRUE(saved);
    const Node* pParent = saved->pNodeFindRecursive(edit.sParent);
    ASSERT_NE(pParent, nullptr);
    const auto it = pParent->childrenGet().find(edit.item.sIdGet());
    ASSERT_NE(it, pParent->childrenGet().end());
    EXPECT_EQ(it->second.itemGet(), edit.item);
    EXPECT_EQ(it->second.childrenGet(), original->childrenGet().find("big")->second.childrenGet());
    EXPECT_EQ(capture.messages(), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Edits, FailingAllocationTest,
                         testing::Values(Edit{"Rename", "def", item("big2")},
                                         Edit{"Move", "t", item("big", "moved")}),
                         [](const testing::TestParamInfo<Edit>& info) {
                             return std::string(info.param.szName);
                         });

}  // namespace
}  // namespace qel::definition
