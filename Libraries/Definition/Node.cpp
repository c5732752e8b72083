#include "Libraries/Definition/Node.h"

#include <utility>

namespace qel::definition {

Node& Node::operator=(const Node& other) {
    m_item = other.m_item;
    if (this != &other) {
        // Copy before replacing, so that assigning from one's own descendant is safe.
        Children children(other.m_children);
        m_children = std::move(children);
    }
    return *this;
}

bool Node::boHasChildren() const {
    return !m_children.empty();
}

Node* Node::pNodeFindRecursiveNonConst(std::string_view sNodeId) {
    return const_cast<Node*>(pNodeFindRecursive(sNodeId));
}

Node::Detached Node::childDetach(std::string_view sNodeId) noexcept {
    // Found by view and taken out by position: extracting by key would make a key string.
    const auto it = m_children.find(sNodeId);
    return it == m_children.end() ? Detached() : m_children.extract(it);
}

void Node::vChildAttach(Detached&& child) noexcept {
    m_children.insert(std::move(child));
}

void Node::vItemSwap(Item& item) noexcept {
    std::swap(m_item, item);
}

}  // namespace qel::definition
