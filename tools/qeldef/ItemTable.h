#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Libraries/Definition/Item.h"
#include "Libraries/Definition/Node.h"

// A definition document as a table keyed by item id: the form in which two or three documents
// are compared and merged item by item, whatever the order and nesting of their lines.
namespace qel::qeldef {

// One item and where it stands: below the item `parent`, or below the root when none.
struct PlacedItem {
    definition::Item item;
    std::optional<std::string> parent;

    friend bool operator==(const PlacedItem&, const PlacedItem&) = default;
};

struct ItemTable {
    // The definition itself: the root's id, name and description.
    definition::Item root;
    std::map<std::string, PlacedItem, std::less<>> items;

    friend bool operator==(const ItemTable&, const ItemTable&) = default;
};

// The table of `tree`. None when an item id occurs twice in the tree (at different places: the
// reader refuses twins among siblings), since items are then no longer known by their ids;
// `sTwin` names that id.
std::optional<ItemTable> tableOf(const definition::Node& tree, std::string& sTwin);

// The tree of `table`. Items whose chain of parents does not reach the root (a parent that is
// missing, or a loop) are left out with everything below them.
definition::Node treeOf(const ItemTable& table);

// The ids of the items of `table` whose chain of parents reaches the root.
std::set<std::string, std::less<>> rootedIds(const ItemTable& table);

// The ids of the direct children of every item that has some (none: the root).
using ChildMap = std::map<std::optional<std::string>, std::set<std::string, std::less<>>>;
ChildMap childMapOf(const ItemTable& table);

}  // namespace qel::qeldef
