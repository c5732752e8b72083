#include "tools/qeldef/ItemTable.h"

#include <utility>
#include <vector>

namespace qel::qeldef {
namespace {

using Children = std::map<std::optional<std::string>, std::vector<std::string>>;

bool boFlatten(const definition::Node& node, const std::optional<std::string>& parent,
               ItemTable& table, std::string& sTwin) {
    for (const auto& [sId, child] : node.childrenGet()) {
        if (!table.items.emplace(sId, PlacedItem{child.itemGet(), parent}).second) {
            sTwin = sId;
            return false;
        }
        if (!boFlatten(child, sId, table, sTwin)) {
            return false;
        }
    }
    return true;
}

// Children are listed in ascending id order, the order of the table, so that the tree's
// children arrive in the order in which they are appended at once.
Children childrenOf(const ItemTable& table) {
    Children children;
    for (const auto& [sId, placed] : table.items) {
        children[placed.parent].push_back(sId);
    }
    return children;
}

// Depth is bounded by the table's size, and a loop never reaches the root: only the items
// reached from the root are visited, each once.
void vChildrenAdd(definition::Node& node, const std::optional<std::string>& parent,
                  const ItemTable& table, const Children& children) {
    const auto it = children.find(parent);
    if (it == children.end()) {
        return;
    }
    for (const std::string& sId : it->second) {
        definition::Node child(table.items.find(sId)->second.item);
        vChildrenAdd(child, sId, table, children);
        node.nodeAdd(std::move(child));
    }
}

void vRootedAdd(const std::optional<std::string>& parent, const Children& children,
                std::set<std::string, std::less<>>& rooted) {
    const auto it = children.find(parent);
    if (it == children.end()) {
        return;
    }
    for (const std::string& sId : it->second) {
        rooted.insert(sId);
        vRootedAdd(sId, children, rooted);
    }
}

}  // namespace

std::optional<ItemTable> tableOf(const definition::Node& tree, std::string& sTwin) {
    ItemTable table;
    table.root = tree.itemGet();
    if (!boFlatten(tree, std::nullopt, table, sTwin)) {
        return std::nullopt;
    }
    return table;
}

definition::Node treeOf(const ItemTable& table) {
    definition::Node tree(table.root);
    vChildrenAdd(tree, std::nullopt, table, childrenOf(table));
    return tree;
}

std::set<std::string, std::less<>> rootedIds(const ItemTable& table) {
    std::set<std::string, std::less<>> rooted;
    vRootedAdd(std::nullopt, childrenOf(table), rooted);
    return rooted;
}

ChildMap childMapOf(const ItemTable& table) {
    ChildMap children;
    for (const auto& [sId, placed] : table.items) {
        children[placed.parent].insert(sId);
    }
    return children;
}

}  // namespace qel::qeldef
