#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "Libraries/Definition/ChildPool.h"
#include "Libraries/Definition/Item.h"

namespace qel::definition {

// An item with its children, ordered by id in plain byte order; a whole tree or subtree.
// Copies are deep. Lookups by id take a string view and do not allocate.
//
// Built whole in one library, QelSuite: the tree operations (`pNodeFindRecursive`,
// `pNodeOwnerFind`, `nodeAdd`, `vNodeRemove`) in Suite/Definition/NodeOperations.cpp, since
// the host suite's definition library provides them, and the rest in
// Libraries/Definition/Node.cpp. The suite's document reader builds trees with `nodeAdd`, and
// QelSuite is the lowest library (QelDefinition links it, never the other way), so that is
// where all of `Node` lives.
class Node {
public:
    // The map's nodes come from ChildPool, which packs them into slabs of their own; the
    // strings inside them use the standard allocator.
    using Children = std::map<std::string, Node, std::less<>,
                              ChildAllocator<std::pair<const std::string, Node>>>;

    Node() = default;
    explicit Node(const Item& item) : m_item(item) {}
    // Takes over the strings of an item the caller no longer needs, as a reader does for every
    // node it builds, instead of copying them.
    explicit Node(Item&& item) : m_item(std::move(item)) {}
    Node(const Node& other) = default;
    Node(Node&& other) noexcept = default;
    Node& operator=(const Node& other);
    Node& operator=(Node&& other) noexcept = default;
    ~Node() = default;

    const Item& itemGet() const { return m_item; }
    const Children& childrenGet() const { return m_children; }
    bool boHasChildren() const;

    // Walks all descendants depth first in pre-order, children in ascending id order; the node
    // itself is not visited. `f` is passed on by value, so lasting state belongs behind
    // references that `f` holds.
    template <class F>
    void vChildrenTraverseRecursive(F f) const {
        for (const auto& [sId, child] : m_children) {
            f(child);
            child.vChildrenTraverseRecursive(f);
        }
    }

    // This node or the first descendant in pre-order with id `sNodeId`, or null.
    const Node* pNodeFindRecursive(std::string_view sNodeId) const;
    Node* pNodeFindRecursiveNonConst(std::string_view sNodeId);
    // The first node in pre-order (this one included) with a direct child `sNodeId`, or null.
    Node* pNodeOwnerFind(std::string_view sNodeId);
    const Node* pNodeOwnerFind(std::string_view sNodeId) const;
    // Adds a child for `item`. When a child with that id exists, its item is replaced and its
    // subtree kept. Returns the child.
    Node& nodeAdd(const Item& item);
    // Adds a whole subtree as a child, replacing any child with the same id. Children that
    // arrive in ascending id order are appended in constant time.
    Node& nodeAdd(Node&& child);
    // Removes the direct child `sNodeId` with its subtree; does nothing when there is none.
    void vNodeRemove(std::string_view sNodeId);

    // A child taken out of its tree with its whole subtree, held as one piece until it is put
    // back: taking it out, moving it, changing its id and item and putting it back allocate
    // nothing and cannot fail, so an edit can prepare everything that may fail first.
    using Detached = Children::node_type;
    // Takes out the direct child `sNodeId` with its subtree; empty when there is none.
    Detached childDetach(std::string_view sNodeId) noexcept;
    // Puts `child` back below this node, which must have no child of its id (the key).
    void vChildAttach(Detached&& child) noexcept;
    // Exchanges this node's item with `item`; the children stay.
    void vItemSwap(Item& item) noexcept;

    friend bool operator==(const Node&, const Node&) = default;

private:
    Item m_item;
    Children m_children;
};

}  // namespace qel::definition
