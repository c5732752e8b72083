#include "Libraries/Definition/Node.h"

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

}  // namespace qel::definition
