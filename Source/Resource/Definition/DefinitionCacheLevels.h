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
    EditResult itemSet(std::string_view sParentId, const Item& item, const Level& level) {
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
    EditResult itemRemove(std::string_view sItemId, const Level& level) {
        Node* pOwner = pParentNodeGet(sItemId, level);
        if (pOwner == nullptr) {
            return EditResult::iItemNotFound;
        }
        pOwner->vNodeRemove(sItemId);
        vUpdate();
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
