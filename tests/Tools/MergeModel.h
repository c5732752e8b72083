#pragma once

#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Interfaces/XmlDocument.h"
#include "Libraries/Definition/Item.h"
#include "Libraries/Definition/Node.h"

// Definitions as the merge tests think of them: items by id with their parents, built into trees
// and documents by the tests themselves, apart from the merge under test.
namespace qel::test {

using definition::Item;
using definition::Node;

struct ModelItem {
    std::optional<std::string> parent;
    std::string sName;
    std::string sDescription;

    friend bool operator==(const ModelItem&, const ModelItem&) = default;
};

struct Model {
    Item root{"lib", "Library", ""};
    std::map<std::string, ModelItem> items;

    bool boHasChildren(const std::string& sId) const {
        for (const auto& [sOther, item] : items) {
            if (item.parent == sId) {
                return true;
            }
        }
        return false;
    }
};

// "p=P; p/c=C|desc; #=Lib": items `id=name`, below `parent/`, with `|description`; `#` is the
// definition's own name.
inline Model modelParse(const std::string& sSpec) {
    Model model;
    std::istringstream entries(sSpec);
    std::string sEntry;
    while (std::getline(entries, sEntry, ';')) {
        const std::size_t iStart = sEntry.find_first_not_of(' ');
        if (iStart == std::string::npos) {
            continue;
        }
        sEntry.erase(0, iStart);
        const std::size_t iEquals = sEntry.find('=');
        std::string sPath = sEntry.substr(0, iEquals);
        std::string sFields = sEntry.substr(iEquals + 1);
        const std::size_t iBar = sFields.find('|');
        const std::string sName = sFields.substr(0, iBar);
        const std::string sDescription = iBar == std::string::npos ? "" : sFields.substr(iBar + 1);
        if (sPath == "#") {
            model.root = Item("lib", sName, sDescription);
            continue;
        }
        ModelItem item{std::nullopt, sName, sDescription};
        if (const std::size_t iSlash = sPath.find('/'); iSlash != std::string::npos) {
            item.parent = sPath.substr(0, iSlash);
            sPath.erase(0, iSlash + 1);
        }
        model.items[sPath] = item;
    }
    return model;
}

inline void vChildrenBuild(Node& node, const std::optional<std::string>& parent,
                           const Model& model) {
    for (const auto& [sId, item] : model.items) {
        if (item.parent == parent) {
            Node child(Item(sId, item.sName, item.sDescription));
            vChildrenBuild(child, sId, model);
            node.nodeAdd(std::move(child));
        }
    }
}

inline Node treeBuild(const Model& model) {
    Node tree(model.root);
    vChildrenBuild(tree, std::nullopt, model);
    return tree;
}

inline std::string sDocumentOf(const Node& tree) {
    std::ostringstream text;
    EXPECT_TRUE(definition::XmlDocument(const_cast<Node&>(tree)).boWrite(text));
    return text.str();
}

inline std::string sDocumentOf(const Model& model) {
    return sDocumentOf(treeBuild(model));
}

// The tree of a document text; none when the reader refuses it.
inline std::optional<Node> treeRead(const std::string& sText) {
    Node tree;
    definition::DocumentStream stream{std::string(sText)};
    if (!definition::XmlDocument(tree).boRead(stream)) {
        return std::nullopt;
    }
    return tree;
}

// What `qeldef rename` does: the item `sOld` is `sNew` now, and the items below it are below
// `sNew`.
inline void vRename(Model& model, const std::string& sOld, const std::string& sNew) {
    model.items[sNew] = model.items.at(sOld);
    model.items.erase(sOld);
    for (auto& [sId, item] : model.items) {
        if (item.parent == sOld) {
            item.parent = sNew;
        }
    }
}

// The text with each place of conflict decided for one side: that side's lines kept, the other
// side's and the markers dropped.
inline std::string sResolved(const std::string& sText, bool boOurs) {
    std::istringstream lines(sText);
    std::string sLine;
    std::string sResult;
    enum { kOutside, kOurs, kTheirs } state = kOutside;
    while (std::getline(lines, sLine)) {
        if (sLine.starts_with("<<<<<<<")) {
            state = kOurs;
        } else if (sLine.starts_with("=======") && state == kOurs) {
            state = kTheirs;
        } else if (sLine.starts_with(">>>>>>>") && state == kTheirs) {
            state = kOutside;
        } else if (state == kOutside || (state == kOurs) == boOurs) {
            sResult += sLine + '\n';
        }
    }
    return sResult;
}

// Random edits of one side, each of an item of its own: the base's items are shared out between
// the two sides, and every item a side adds is its own. A side adds and moves items only below
// its own, and removes only its own leaves, so no edit of one side touches an item of the other.
// It renames only items of the base that it has not changed, nor moved any item below them
// away, and changes a renamed item, and where the items below it stand, no further: a rename
// together with other changes of the item is an item removed and another added, as a reader of the
// two versions sees it.
class EditSide {
public:
    EditSide(Model& model, std::set<std::string>& own, std::set<std::string>& usedIds,
             std::mt19937& random)
        : m_base(model), m_model(model), m_own(own), m_usedIds(usedIds), m_random(random) {}

    void vRandomEdit() {
        for (int iTry = 0; iTry < 100; ++iTry) {
            switch (iPick(6)) {
                case 0:
                    vAdd();
                    return;
                case 1:
                    if (const auto id = ownPick(false)) {
                        m_model.items[*id].sName += "*";
                        return;
                    }
                    break;
                case 2:
                    if (const auto id = ownPick(false)) {
                        m_model.items[*id].sDescription += "+";
                        return;
                    }
                    break;
                case 3:
                    if (const auto id = ownPick(true)) {
                        m_model.items.erase(*id);
                        return;
                    }
                    break;
                case 4:
                    if (const auto id = renamablePick()) {
                        vRenameOwn(*id);
                        return;
                    }
                    break;
                default:
                    if (vMove()) {
                        return;
                    }
            }
        }
        vAdd();
    }

    // The side's renames, from each base id to the id the item has now.
    const std::map<std::string, std::string>& renamesGet() const { return m_renames; }

    std::string sNewId() {
        while (true) {
            std::string sId = "i" + std::to_string(100 + iPick(900));
            if (m_usedIds.insert(sId).second) {
                return sId;
            }
        }
    }

private:
    int iPick(int iCount) { return std::uniform_int_distribution<int>(0, iCount - 1)(m_random); }

    std::optional<std::string> candidatePick(const std::vector<std::string>& candidates) {
        if (candidates.empty()) {
            return std::nullopt;
        }
        return candidates[static_cast<std::size_t>(iPick(static_cast<int>(candidates.size())))];
    }

    std::optional<std::string> ownPick(bool boLeaf) {
        std::vector<std::string> candidates;
        for (const std::string& sId : m_own) {
            if (m_model.items.contains(sId) && !m_renamed.contains(sId) &&
                (!boLeaf || !m_model.boHasChildren(sId))) {
                candidates.push_back(sId);
            }
        }
        return candidatePick(candidates);
    }

    // An item of the base that this side has as it was, with the base's items below it either
    // still there or removed.
    std::optional<std::string> renamablePick() {
        std::vector<std::string> candidates;
        for (const std::string& sId : m_own) {
            const auto itBase = m_base.items.find(sId);
            const auto it = m_model.items.find(sId);
            if (itBase == m_base.items.end() || it == m_model.items.end() ||
                !(it->second == itBase->second)) {
                continue;
            }
            bool boChildrenInPlace = true;
            for (const auto& [sChild, child] : m_base.items) {
                const auto itChild = m_model.items.find(sChild);
                boChildrenInPlace =
                    boChildrenInPlace && (child.parent != sId || itChild == m_model.items.end() ||
                                          itChild->second.parent == sId);
            }
            if (boChildrenInPlace) {
                candidates.push_back(sId);
            }
        }
        return candidatePick(candidates);
    }

    std::optional<std::string> parentPick() {
        const std::optional<std::string> parent = ownPick(false);
        return iPick(4) == 0 ? std::nullopt : parent;
    }

    void vAdd() {
        const std::string sId = sNewId();
        m_model.items[sId] = ModelItem{parentPick(), "New " + sId, "added"};
        m_own.insert(sId);
    }

    void vRenameOwn(const std::string& sOld) {
        const std::string sNew = sNewId();
        vRename(m_model, sOld, sNew);
        m_own.insert(sNew);
        m_renamed.insert(sNew);
        m_renames[sOld] = sNew;
    }

    bool vMove() {
        const std::optional<std::string> leaf = ownPick(true);
        // The items below a renamed one stay there, as the rename took them.
        if (!leaf ||
            (m_model.items[*leaf].parent && m_renamed.contains(*m_model.items[*leaf].parent))) {
            return false;
        }
        const std::optional<std::string> parent = parentPick();
        if (parent == leaf || parent == m_model.items[*leaf].parent) {
            return false;
        }
        m_model.items[*leaf].parent = parent;
        return true;
    }

    const Model m_base;
    Model& m_model;
    std::set<std::string>& m_own;
    std::set<std::string>& m_usedIds;
    std::mt19937& m_random;
    std::map<std::string, std::string> m_renames;
    std::set<std::string> m_renamed;
};

// A base of `iItems` items in a random tree, its ids in `usedIds`.
inline Model baseRandom(std::size_t iItems, std::set<std::string>& usedIds, std::mt19937& random) {
    Model model;
    std::vector<std::string> ids;
    while (ids.size() < iItems) {
        std::string sId =
            "i" + std::to_string(std::uniform_int_distribution<int>(100, 999)(random));
        if (!usedIds.insert(sId).second) {
            continue;
        }
        std::optional<std::string> parent;
        if (!ids.empty() && std::uniform_int_distribution<int>(0, 2)(random) != 0) {
            parent = ids[std::uniform_int_distribution<std::size_t>(0, ids.size() - 1)(random)];
        }
        model.items[sId] = ModelItem{parent, "Item " + sId, "about " + sId};
        ids.push_back(sId);
    }
    return model;
}

// What two sequences of edits of different items mean together: both applied, one after the
// other, to the base model.
struct RandomPair {
    Model base;
    Model ours;
    Model theirs;
    Model expected;
    // The renames of both sides, each from the base id to the new one.
    std::map<std::string, std::string> renames;
};

inline RandomPair pairRandom(int iEdits, std::mt19937& random) {
    std::set<std::string> usedIds;
    RandomPair pair;
    pair.base = baseRandom(64, usedIds, random);
    std::set<std::string> oursOwn;
    std::set<std::string> theirsOwn;
    for (const auto& [sId, item] : pair.base.items) {
        (std::uniform_int_distribution<int>(0, 1)(random) == 0 ? oursOwn : theirsOwn).insert(sId);
    }
    pair.ours = pair.base;
    pair.theirs = pair.base;
    EditSide oursSide(pair.ours, oursOwn, usedIds, random);
    EditSide theirsSide(pair.theirs, theirsOwn, usedIds, random);
    for (int i = 0; i < iEdits; ++i) {
        oursSide.vRandomEdit();
        theirsSide.vRandomEdit();
    }
    // Each side changed only its own items: the expected result takes every item as the side
    // that owns it left it, or leaves it out when that side removed it. An item below one that
    // the other side renamed is below the new id.
    pair.expected.root = pair.base.root;
    std::map<std::string, std::string>& renames = pair.renames;
    renames = oursSide.renamesGet();
    renames.insert(theirsSide.renamesGet().begin(), theirsSide.renamesGet().end());
    for (const Model* pSide : {&pair.ours, &pair.theirs}) {
        const std::set<std::string>& own = pSide == &pair.ours ? oursOwn : theirsOwn;
        for (const std::string& sId : own) {
            if (const auto it = pSide->items.find(sId); it != pSide->items.end()) {
                ModelItem item = it->second;
                if (const auto itRenamed = item.parent ? renames.find(*item.parent) : renames.end();
                    itRenamed != renames.end()) {
                    item.parent = itRenamed->second;
                }
                pair.expected.items[sId] = item;
            }
        }
    }
    return pair;
}

}  // namespace qel::test
