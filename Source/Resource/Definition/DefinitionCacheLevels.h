#pragma once

#include <string>
#include <string_view>

#include "Interfaces/Assert.h"
#include "Libraries/Definition/EditResult.h"
#include "Libraries/Definition/Node.h"
#include "Source/Core/Utilities/Cache/CacheLevels.h"
#include "Source/Core/Utilities/ReportSites.h"
#include "Source/Resource/Definition/DefinitionCacheMerged.h"

namespace qel::definition {

// A definition's tree per level, with the merged view across levels kept in step.
template <class Level>
class CacheLevels : public utilities::CacheLevels<Level, Node> {
public:
    CacheLevels() = default;
    ~CacheLevels() override = default;

    void vUpdate() override { m_merged.vBuildCache(this->m_caches); }

    const Item* pItemGet(std::string_view sItemId) const { return m_merged.pItemGet(sItemId); }
    const typename CacheMerged<Level>::CacheEntry* pEntryGet(std::string_view sItemId) const {
        return m_merged.pEntryGet(sItemId);
    }

    // Sets `item` below the node `sParentId` of the tree of `level`. A child of that id is
    // replaced; an id that the level holds below another parent is refused, tree and index
    // unchanged, so that a level never gains a second node of one id.
    void vItemSet(std::string_view sParentId, const Item& item, const Level& level) {
        const EditResult result = itemSet(sParentId, item, level);
        if (result != EditResult::iDone && assert::Assert::isEnabled()) {
            assert::vReport(sEditResultText(result), utilities::ksSiteItemSet);
        }
    }

    // The same, answering instead of reporting: `iParentNotFound` or `iBelowOtherParent`, with
    // tree and index unchanged, or `iDone`.
    [[nodiscard]] EditResult itemSet(std::string_view sParentId, const Item& item,
                                     const Level& level) {
        Node* pParent = pNodeGet(sParentId, level);
        if (pParent == nullptr) {
            return EditResult::iParentNotFound;
        }
        const std::string& sItemId = item.sIdGet();
        if (!pParent->childrenGet().contains(sItemId) &&
            pParentNodeGet(sItemId, level) != nullptr) {
            return EditResult::iBelowOtherParent;
        }
        pParent->nodeAdd(item);
        m_merged.vItemAdd(item, level);
        return EditResult::iDone;
    }

    // Removes the node `sItemId` with its subtree from the tree of `level`.
    void vItemRemove(std::string_view sItemId, const Level& level) {
        if (itemRemove(sItemId, level) != EditResult::iDone && assert::Assert::isEnabled()) {
            assert::vReport("Parent node wasn't found", utilities::ksSiteItemRemove);
        }
    }

    // The same, answering instead of reporting: `iItemNotFound` when the level's tree holds no
    // node `sItemId` below its root, else `iDone`.
    [[nodiscard]] EditResult itemRemove(std::string_view sItemId, const Level& level) {
        Node* pOwner = pParentNodeGet(sItemId, level);
        if (pOwner == nullptr) {
            return EditResult::iItemNotFound;
        }
        pOwner->vNodeRemove(sItemId);
        vUpdate();
        return EditResult::iDone;
    }

    // Moves the node `sItemId` with its whole subtree below the node `sParentId` of the tree
    // of `level`, its item replaced by `item`, whose id may differ (a rename). Answers
    // `iItemNotFound` when the level holds no node `sItemId` below its root,
    // `iParentNotFound` when it holds no node `sParentId` outside the moved subtree (the item
    // itself and its descendants cannot take it), `iBelowOtherParent` when `item` has a new id
    // that the level holds already; tree and index are then unchanged. Else `iDone`.
    //
    // One pass over the trees to find the nodes and one rebuild of the index, whatever the size
    // of the subtree, which is moved and not copied. Everything that allocates (the new item,
    // its key, the index built aside) comes before the tree changes or can undo it, so a
    // failure (std::bad_alloc) leaves tree and index as they were.
    EditResult itemMove(std::string_view sItemId, std::string_view sParentId, const Item& item,
                        const Level& level) {
        Node* pRoot = this->pGet(level);
        Node* pOwner = pRoot == nullptr ? nullptr : pRoot->pNodeOwnerFind(sItemId);
        if (pOwner == nullptr) {
            return EditResult::iItemNotFound;
        }
        Node* pParent = pRoot->pNodeFindRecursiveNonConst(sParentId);
        if (pParent == nullptr ||
            pOwner->childrenGet().find(sItemId)->second.pNodeFindRecursive(sParentId) != nullptr) {
            return EditResult::iParentNotFound;
        }
        const std::string& sNewId = item.sIdGet();
        if (sNewId != sItemId && pRoot->pNodeOwnerFind(sNewId) != nullptr) {
            return EditResult::iBelowOtherParent;
        }
        Item placed(item);
        std::string sKey(sNewId);
        Node::Detached moved = pOwner->childDetach(sItemId);
        std::swap(moved.key(), sKey);
        moved.mapped().vItemSwap(placed);
        pParent->vChildAttach(std::move(moved));
        CacheMerged<Level> merged;
        try {
            merged.vBuildCache(this->m_caches);
        } catch (...) {
            // Back as it was, which allocates nothing: the new key and item return to the
            // strings they came from.
            Node::Detached back = pParent->childDetach(sNewId);
            std::swap(back.key(), sKey);
            back.mapped().vItemSwap(placed);
            pOwner->vChildAttach(std::move(back));
            throw;
        }
        m_merged.vSwap(merged);
        return EditResult::iDone;
    }

private:
    Node* pNodeGet(std::string_view sNodeId, const Level& level) {
        Node* pRoot = this->pGet(level);
        return pRoot == nullptr ? nullptr : pRoot->pNodeFindRecursiveNonConst(sNodeId);
    }

    Node* pParentNodeGet(std::string_view sNodeId, const Level& level) {
        Node* pRoot = this->pGet(level);
        return pRoot == nullptr ? nullptr : pRoot->pNodeOwnerFind(sNodeId);
    }

    CacheMerged<Level> m_merged;
};

}  // namespace qel::definition
