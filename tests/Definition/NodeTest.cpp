/*
 * Checks a tree of items as a value: copying and assigning, walking, searching, adding and
 * removing. Trees are built from a root id and a flat list of child ids, deeper nodes are added
 * through a search, and `walk` turns a tree back into a list of ids to compare. The expected lists
 * follow the order of the ids and not the order of adding.
 */
#include <gtest/gtest.h>

#include "Libraries/Definition/Node.h"
#include "tests/Support/Trees.h"

namespace qel::definition {
namespace {

using test::item;
using test::node;
using test::walk;
using Ids = std::vector<std::string>;

TEST(Node, DefaultIsEmptyUntilAChildIsAdded) {
    Node root;
    EXPECT_EQ(root.itemGet(), Item());
    EXPECT_FALSE(root.boHasChildren());
    root.nodeAdd(item("a"));
    EXPECT_TRUE(root.boHasChildren());
}

TEST(Node, CopyIsDeepAndIndependent) {
    auto pSource = std::make_unique<Node>(node("root", {"a"}));
    Node copy(*pSource);
    copy.nodeAdd(item("b"));
    EXPECT_EQ(walk(*pSource), Ids({"a"}));
    // With the source destroyed, a copy that still pointed into it could not give its ids.
    pSource.reset();
    EXPECT_EQ(walk(copy), Ids({"a", "b"}));

    // Starts with children of its own, which the assignment must drop and not merge.
    Node assigned = node("other", {"x", "y"});
    Node leaf = node("leaf");
    assigned = leaf;
    EXPECT_EQ(assigned.itemGet().sIdGet(), "leaf");
    EXPECT_FALSE(assigned.boHasChildren());
}

TEST(Node, SelfAndDescendantAssignmentAreSafe) {
    Node root = node("root", {"a", "b"});
    root.pNodeFindRecursiveNonConst("a")->nodeAdd(item("a1"));
    const Node before = root;
    Node& self = root;
    root = self;
    EXPECT_EQ(root, before);

    // The source is a part of the target, so its content must be secured before the target lets go
    // of its old children.
    root = root.childrenGet().at("a");
    EXPECT_EQ(root.itemGet().sIdGet(), "a");
    EXPECT_EQ(walk(root), Ids({"a1"}));

    // A descendant with more nodes below it than the target holds: a target that reused its
    // own nodes while copying would free the source under the copy.
    Node big = node("root", {"a", "b"});
    // Valid only until the assignment below replaces the tree that holds this node.
    Node& a = *big.pNodeFindRecursiveNonConst("a");
    Ids expected;
    for (int i = 0; i < 16; ++i) {
        // Numbers from 10 to 25 all have two digits, so byte order equals the order of adding;
        // from 0 on, "10" would sort before "2".
        const std::string sChild = "a child with a long id " + std::to_string(10 + i);
        a.nodeAdd(item(sChild)).nodeAdd(item(sChild + " below"));
        expected.insert(expected.end(), {sChild, sChild + " below"});
    }
    big = big.childrenGet().at("a");
    EXPECT_EQ(big.itemGet().sIdGet(), "a");
    EXPECT_EQ(walk(big), expected);
}

TEST(Node, WalkIsPreOrderInByteOrderAndSkipsTheStart) {
    Node root = node("R", {"b", "a"});
    root.pNodeFindRecursiveNonConst("b")->nodeAdd(item("b1"));
    EXPECT_EQ(walk(root), Ids({"a", "b", "b1"}));
    EXPECT_EQ(walk(node("alone")), Ids());
    // Byte order puts upper case first, `B` (0x42) before `a` (0x61), and a prefix before the
    // longer id.
    EXPECT_EQ(walk(node("R", {"a", "B", "ab"})), Ids({"B", "a", "ab"}));
}

TEST(Node, WalkHandsEachStepItsOwnCopyOfTheCallable) {
    Node root = node("R", {"a", "b"});
    root.pNodeFindRecursiveNonConst("a")->nodeAdd(item("a1"));
    int iShared = 0;
    struct Counter {
        int* pShared;
        int iOwn = 0;
        void operator()(const Node&) {
            ++iOwn;
            *pShared = std::max(*pShared, iOwn);
        }
    };
    // A single callable shared by the whole walk would count a, a1 and b and reach 3. Callers that
    // gather results must therefore do so through a pointer or reference, as `pShared` does.
    root.vChildrenTraverseRecursive(Counter{&iShared});
    // The top-level copy sees a and b; the copy handed down for a's children sees only a1.
    EXPECT_EQ(iShared, 2);
}

TEST(Node, FindMatchesItselfAndPreOrderFirst) {
    Node root = node("root", {"a", "b"});
    // The tree accepts the same id below two parents; the search settles it by order, and `a` is
    // walked before `b`.
    root.pNodeFindRecursiveNonConst("a")->nodeAdd(Item("x", "under a", ""));
    root.pNodeFindRecursiveNonConst("b")->nodeAdd(Item("x", "under b", ""));

    EXPECT_EQ(root.pNodeFindRecursive("root"), &root);
    EXPECT_EQ(root.pNodeFindRecursive("x")->itemGet().sNameGet(), "under a");
    EXPECT_EQ(root.pNodeFindRecursive("missing"), nullptr);
    EXPECT_EQ(root.pNodeFindRecursiveNonConst("missing"), nullptr);
    EXPECT_EQ(root.pNodeFindRecursiveNonConst("b"), root.pNodeFindRecursive("b"));
    EXPECT_EQ(root.pNodeOwnerFind("x"), root.pNodeFindRecursive("a"));
    EXPECT_EQ(root.pNodeOwnerFind("a"), &root);
    // The root matches a search for itself but has no owner within the tree.
    EXPECT_EQ(root.pNodeOwnerFind("root"), nullptr);
}

TEST(Node, AddReplacesItemKeepsSubtreeAndRemoveDropsSubtree) {
    Node root = node("root", {"c", "a"});
    root.pNodeFindRecursiveNonConst("a")->nodeAdd(item("a1"));
    // Adding an `Item` under an existing id changes that node in place, so `a1` survives, and the
    // returned reference is the node in the tree.
    Node& added = root.nodeAdd(Item("a", "new name", "new text"));
    EXPECT_EQ(&added, root.pNodeFindRecursive("a"));
    EXPECT_EQ(added.itemGet(), Item("a", "new name", "new text"));
    EXPECT_EQ(walk(root), Ids({"a", "a1", "c"}));

    root.nodeAdd(item("b"));
    EXPECT_EQ(walk(root), Ids({"a", "a1", "b", "c"}));

    root.vNodeRemove("a");
    // Removing an unknown id does nothing.
    root.vNodeRemove("missing");
    EXPECT_EQ(walk(root), Ids({"b", "c"}));
}

TEST(Node, AddSubtreeReplacesAWholeChild) {
    Node root = node("root", {"a", "c"});
    root.nodeAdd(node("b", {"b1"}));
    // Unlike adding an `Item`, adding a `Node` replaces the child with all below it: `a` now holds
    // just `a2`.
    root.nodeAdd(node("a", {"a2"}));
    EXPECT_EQ(walk(root), Ids({"a", "a2", "b", "b1", "c"}));
    root.nodeAdd(node("d"));
    EXPECT_EQ(walk(root).back(), "d");
}

}  // namespace
}  // namespace qel::definition
