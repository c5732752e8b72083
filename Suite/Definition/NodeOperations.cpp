// The tree operations on definition nodes that the host suite's definition library provides.

#include "Libraries/Definition/Node.h"

#include <utility>

namespace qel::definition {

const Node* Node::pNodeFindRecursive(std::string_view sNodeId) const {
    if (m_item.sIdGet() == sNodeId) {
        return this;
    }
    for (const auto& [sId, child] : m_children) {
        if (const Node* pFound = child.pNodeFindRecursive(sNodeId)) {
            return pFound;
        }
    }
    return nullptr;
}

const Node* Node::pNodeOwnerFind(std::string_view sNodeId) const {
    if (m_children.find(sNodeId) != m_children.end()) {
        return this;
    }
    for (const auto& [sId, child] : m_children) {
        if (const Node* pOwner = child.pNodeOwnerFind(sNodeId)) {
            return pOwner;
        }
    }
    return nullptr;
}

Node* Node::pNodeOwnerFind(std::string_view sNodeId) {
    return const_cast<Node*>(std::as_const(*this).pNodeOwnerFind(sNodeId));
}

Node& Node::nodeAdd(const Item& item) {
    const std::string& sId = item.sIdGet();
    if (m_children.empty() || m_children.rbegin()->first < sId) {
        return m_children.emplace_hint(m_children.end(), sId, Node(item))->second;
    }
    auto [it, boInserted] = m_children.try_emplace(sId, item);
    if (!boInserted) {
        it->second.m_item = item;
    }
    return it->second;
}

Node& Node::nodeAdd(Node&& child) {
    // The key is copied before the child moves. With the end for a hint, a child that sorts
    // after all others is appended after one comparison with the last; a child whose id is
    // present leaves the map as it was (the key and the child are not taken) and replaces the
    // present one below.
    std::string sKey = child.m_item.sIdGet();
    const std::size_t iBefore = m_children.size();
    const auto it = m_children.try_emplace(m_children.end(), std::move(sKey), std::move(child));
    if (m_children.size() == iBefore) {
        it->second = std::move(child);
    }
    return it->second;
}

void Node::vNodeRemove(std::string_view sNodeId) {
    if (auto it = m_children.find(sNodeId); it != m_children.end()) {
        m_children.erase(it);
    }
}

}  // namespace qel::definition
