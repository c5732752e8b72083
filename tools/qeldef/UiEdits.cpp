/*
 * Turns a JSON list of edits into StagedEdit values and applies them in order to the item table of
 * one level. The table is flat: an item names its parent by id, and no parent means the top, so
 * moving or renaming comes down to changing those links. Malformed JSON throws
 * std::invalid_argument before anything is applied, while an edit that does not fit the table is
 * refused with a reason, an empty string meaning success. Items that the level lacks on the way to
 * an edit's place are filled in from the merged view by placeReady.
 */
#include "tools/qeldef/UiEdits.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace qel::qeldef {
namespace {

using definition::Item;
using nlohmann::json;

// A missing key and null both read as an empty string, so whether a field is needed is decided
// later: an empty op is refused by kindOf, an empty id by sIdRefusal.
std::string sText(const json& edit, const char* szKey) {
    const auto it = edit.find(szKey);
    if (it == edit.end() || it->is_null()) {
        return {};
    }
    if (!it->is_string()) {
        throw std::invalid_argument(std::string("the edit's '") + szKey + "' is not a string");
    }
    return it->get<std::string>();
}

StagedEdit::Kind kindOf(const std::string& sOp) {
    constexpr std::pair<const char*, StagedEdit::Kind> kKinds[] = {
        {"set", StagedEdit::Kind::iSet},       {"add", StagedEdit::Kind::iAdd},
        {"move", StagedEdit::Kind::iMove},     {"rename", StagedEdit::Kind::iRename},
        {"remove", StagedEdit::Kind::iRemove},
    };
    for (const auto& [szName, kind] : kKinds) {
        if (sOp == szName) {
            return kind;
        }
    }
    throw std::invalid_argument("unknown edit '" + sOp + "'");
}

// The items below `sId` at any depth.
std::vector<std::string> descendantsOf(const ItemTable& table, const std::string& sId) {
    // Items link upwards to their parents, so the links are turned round first. The walk then ends
    // only if they form no cycle, which the check in the move case upholds. `sId` itself is not in
    // the result.
    const ChildMap children = childMapOf(table);
    std::vector<std::string> found;
    std::vector<std::string> pending{sId};
    while (!pending.empty()) {
        const std::string sNext = std::move(pending.back());
        pending.pop_back();
        if (const auto it = children.find(sNext); it != children.end()) {
            for (const std::string& sChild : it->second) {
                found.push_back(sChild);
                pending.push_back(sChild);
            }
        }
    }
    return found;
}

// Makes the level hold the chain of items `path`, each below the one before, taking the fields
// of those it lacks from the merged view. The parent of the last, or none for the top.
std::optional<std::string> placeReady(ItemTable& table, const std::vector<std::string>& path,
                                      const ItemLookup& lookup, std::string& sWhy) {
    // No value is returned both for the top and for a failure, so callers must test `sWhy` and not
    // the result. With the path {x, y} and a level that holds just x at the top, y is added below
    // x and y is returned.
    std::optional<std::string> parent;
    for (const std::string& sId : path) {
        const auto it = table.items.find(sId);
        if (it == table.items.end()) {
            const std::optional<Item> merged = lookup(sId);
            if (!merged) {
                sWhy = "no level has the item " + sId;
                return std::nullopt;
            }
            // Items added before a later step fails stay in the table.
            table.items.emplace(sId, PlacedItem{*merged, parent});
        } else if (it->second.parent != parent) {
            // An item held elsewhere is refused and not moved, since moving it would shift its
            // whole subtree as a side effect of another edit.
            sWhy = "the level holds " + sId + " below " +
                   it->second.parent.value_or(table.root.sIdGet()) + ", not at the place shown";
            return std::nullopt;
        }
        parent = sId;
    }
    return parent;
}

std::string sIdRefusal(const ItemTable& table, const std::string& sId) {
    if (sId.empty()) {
        return "an item id must not be empty";
    }
    // The root is kept apart from `items`, so an item with its id would not be caught by the
    // lookups there.
    if (sId == table.root.sIdGet()) {
        return "an item cannot have the id " + sId + ": it names the definition itself";
    }
    return {};
}

std::string sEditApply(ItemTable& table, const StagedEdit& edit, const ItemLookup& lookup) {
    if (std::string sWhy = sIdRefusal(table, edit.sId); !sWhy.empty()) {
        return sWhy;
    }
    const auto it = table.items.find(edit.sId);
    const bool boHeld = it != table.items.end();
    std::string sWhy;
    switch (edit.kind) {
        case StagedEdit::Kind::iSet: {
            // An item the level holds keeps its parent, and the edit's path is not looked at. One
            // it lacks is created as an override below the last item of the path, or at the top
            // for an empty path.
            if (boHeld) {
                it->second.item = Item(edit.sId, edit.sName, edit.sDescription);
                return {};
            }
            const std::optional<std::string> parent = placeReady(table, edit.path, lookup, sWhy);
            if (sWhy.empty()) {
                table.items.emplace(
                    edit.sId, PlacedItem{Item(edit.sId, edit.sName, edit.sDescription), parent});
            }
            return sWhy;
        }
        case StagedEdit::Kind::iAdd: {
            // Just this level's table is asked, so an id that another level holds can be added
            // here.
            if (boHeld) {
                return "the level has an item " + edit.sId + " already";
            }
            const std::optional<std::string> parent = placeReady(table, edit.path, lookup, sWhy);
            if (sWhy.empty()) {
                table.items.emplace(
                    edit.sId, PlacedItem{Item(edit.sId, edit.sName, edit.sDescription), parent});
            }
            return sWhy;
        }
        // The remaining kinds work on an item that the level must hold already, which is checked
        // once for them below.
        default:
            break;
    }
    if (!boHeld) {
        return "the level has no item " + edit.sId;
    }
    const std::vector<std::string> below = descendantsOf(table, edit.sId);
    switch (edit.kind) {
        case StagedEdit::Kind::iMove: {
            // Checked before placeReady, and for every step, since the last alone would not do:
            // moving x along {x, z}, with z not yet in the level, would add z below x and then
            // hang x below z, a cycle.
            for (const std::string& sStep : edit.path) {
                if (sStep == edit.sId ||
                    std::find(below.begin(), below.end(), sStep) != below.end()) {
                    return "cannot move " + edit.sId + " below " + edit.path.back() + ": " +
                           edit.path.back() + " is " +
                           (edit.path.back() == edit.sId ? "the item itself" : "below it");
                }
            }
            const std::optional<std::string> parent = placeReady(table, edit.path, lookup, sWhy);
            if (sWhy.empty()) {
                // Children name their parent by id, so this one link carries the whole subtree
                // along. The item is looked up again because placeReady may have inserted into the
                // table since `it` was found.
                table.items.at(edit.sId).parent = parent;
            }
            return sWhy;
        }
        case StagedEdit::Kind::iRename: {
            if (std::string sRefusal = sIdRefusal(table, edit.sTo); !sRefusal.empty()) {
                return sRefusal;
            }
            // Renaming an item to its own id is refused here as well.
            if (table.items.contains(edit.sTo)) {
                return "the level has an item " + edit.sTo + " already";
            }
            // Copied before the erase destroys the original; the copy carries the parent over,
            // while the item is rebuilt under its new id.
            PlacedItem renamed = it->second;
            renamed.item = Item(edit.sTo, renamed.item.sNameGet(), renamed.item.sDescriptionGet());
            table.items.erase(it);
            table.items.emplace(edit.sTo, std::move(renamed));
            // Direct children alone name the old id, so deeper items need no change.
            for (auto& [sChild, placed] : table.items) {
                if (placed.parent == edit.sId) {
                    placed.parent = edit.sTo;
                }
            }
            return {};
        }
        default:
            // The items below go too, or they would name a parent that no longer exists. A new
            // kind needs a case of its own in one of the switches, since this branch takes
            // whatever is left.
            for (const std::string& sBelow : below) {
                table.items.erase(sBelow);
            }
            table.items.erase(edit.sId);
            return {};
    }
}

}  // namespace

std::vector<StagedEdit> stagedEditsOf(const json& document) {
    if (!document.is_array()) {
        throw std::invalid_argument("the edits are not a list");
    }
    std::vector<StagedEdit> edits;
    for (const json& entry : document) {
        if (!entry.is_object()) {
            throw std::invalid_argument("an edit is not an object");
        }
        StagedEdit edit;
        // Fields are not checked against the kind: a rename without "to" is read with an empty sTo
        // and refused when it is applied.
        edit.kind = kindOf(sText(entry, "op"));
        edit.sId = sText(entry, "id");
        edit.sName = sText(entry, "name");
        edit.sDescription = sText(entry, "description");
        edit.sTo = sText(entry, "to");
        // A missing or null path stays empty, which means the top of the definition.
        if (const auto it = entry.find("path"); it != entry.end() && !it->is_null()) {
            if (!it->is_array()) {
                throw std::invalid_argument("the edit's 'path' is not a list");
            }
            for (const json& step : *it) {
                if (!step.is_string()) {
                    throw std::invalid_argument("the edit's 'path' holds a value that is no id");
                }
                edit.path.push_back(step.get<std::string>());
            }
        }
        edits.push_back(std::move(edit));
    }
    return edits;
}

std::string sEditsApply(ItemTable& table, const std::vector<StagedEdit>& edits,
                        const ItemLookup& lookup) {
    // A later edit sees what the earlier ones did, so a rename from x to y can be followed by a
    // set of y. The first refusal ends the run and the table keeps the edits before it, so after a
    // reason is returned it holds a partial result.
    for (const StagedEdit& edit : edits) {
        if (std::string sWhy = sEditApply(table, edit, lookup); !sWhy.empty()) {
            return sWhy;
        }
    }
    return {};
}

}  // namespace qel::qeldef
