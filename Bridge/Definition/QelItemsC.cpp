/*
 * Builds the items and nodes that callers hand to edits and creations, frees query results,
 * converts levels and gives the fixed texts of edit results and save outcomes. Text comes in as
 * UTF-16, becomes UTF-8 and ends up in an Item; nodes take copies of items and of other nodes, so
 * no handle made here depends on another. None of this involves an administrator, which is why the
 * bodies run under iGuarded and not under iGuardedOn with its report route.
 */
#include <string>
#include <utility>

#include "Bridge/Definition/DefinitionLevel.h"
#include "Bridge/Definition/InterfaceErrors.h"
#include "Bridge/Definition/InterfaceText.h"
#include "Bridge/Definition/QelDefinitionC.h"
#include "Bridge/Definition/QelDefinitionHandles.h"
#include "Libraries/Definition/EditResult.h"
#include "Libraries/Definition/SaveOutcome.h"

// Items, nodes, query results and levels.
namespace {

using qel::bridge::definition::AdminWrapper;
using qel::bridge::definition::handleOut;
using qel::bridge::definition::iGuarded;
using qel::bridge::definition::ItemsOut;
using qel::bridge::definition::levelConvert;
using qel::bridge::definition::required;
using qel::bridge::definition::sUtf8;
using qel::definition::Item;
using qel::definition::Node;

}  // namespace

// The values cross to managed code as they are: they must never move.
using qel::definition::EditResult;
// The last condition ties the list to kEditResultLast, the bound that qelEditResultText uses: once
// that constant moves on to a new value, the build stops until the value is added here and in
// QelEditResult.
static_assert(static_cast<int32_t>(EditResult::iDone) == iQelEditDone &&
              static_cast<int32_t>(EditResult::iNotLocked) == iQelEditNotLocked &&
              static_cast<int32_t>(EditResult::iParentNotFound) == iQelEditParentNotFound &&
              static_cast<int32_t>(EditResult::iBelowOtherParent) == iQelEditBelowOtherParent &&
              static_cast<int32_t>(EditResult::iIllegalDefinitionId) ==
                  iQelEditIllegalDefinitionId &&
              static_cast<int32_t>(EditResult::iIllegalItemId) == iQelEditIllegalItemId &&
              static_cast<int32_t>(EditResult::iSystemLevel) == iQelEditSystemLevel &&
              static_cast<int32_t>(EditResult::iNoFolder) == iQelEditNoFolder &&
              static_cast<int32_t>(EditResult::iWriteFailed) == iQelEditWriteFailed &&
              static_cast<int32_t>(EditResult::iItemNotFound) == iQelEditItemNotFound &&
              qel::definition::kEditResultLast == EditResult::iItemNotFound);

using qel::definition::SaveOutcome;
// iQelSaveNotLocked (-1) has no SaveOutcome behind it; qelWriteAccessRelease writes it itself. No
// constant for the last value is checked here, so a new outcome has to be added by hand, also as
// the bound in qelSaveOutcomeText.
static_assert(static_cast<int32_t>(SaveOutcome::iSaved) == iQelSaveSaved &&
              static_cast<int32_t>(SaveOutcome::iNothingToSave) == iQelSaveNothingToSave &&
              static_cast<int32_t>(SaveOutcome::iTooLarge) == iQelSaveTooLarge &&
              static_cast<int32_t>(SaveOutcome::iWriteFailed) == iQelSaveWriteFailed &&
              static_cast<int32_t>(SaveOutcome::iHeldOpen) == iQelSaveHeldOpen);

extern "C" {

int32_t qelSaveOutcomeText(int32_t iOutcome, const char16_t** ppText, int64_t* piLength) {
    return iGuarded([&] {
        qel::bridge::definition::vFixedTextHand(
            iOutcome, SaveOutcome::iHeldOpen, qel::definition::sSaveOutcomeText, ppText, piLength);
    });
}

int32_t qelEditResultText(int32_t iResult, const char16_t** ppText, int64_t* piLength) {
    return iGuarded([&] {
        qel::bridge::definition::vFixedTextHand(iResult, qel::definition::kEditResultLast,
                                                qel::definition::sEditResultText, ppText, piLength);
    });
}

int32_t qelLevelConvert(int32_t iLevel, int32_t* piLevel) {
    // The right side is evaluated first, so an illegal level is reported even if piLevel then
    // proves null. A value of 7 gives 2, the project level.
    return iGuarded([&] { required(piLevel) = levelConvert(iLevel); });
}

// The text and lengths held in the result go with it, so pointers into them must not be read
// afterwards.
void qelItemsFree(QelItems* pItems) {
    delete pItems;
}

int32_t qelItemCreate(const char16_t* pId, int32_t iIdLength, const char16_t* pName,
                      int32_t iNameLength, const char16_t* pDescription, int32_t iDescriptionLength,
                      QelItem** ppItem) {
    return iGuarded([&] {
        // Comes before the conversions, which can throw, so that a failure leaves the caller's
        // handle null; the handle is assigned only in the last statement.
        QelItem*& pItem = handleOut(ppItem);
        // Separate statements fix the order: as arguments of Item they could be converted in any
        // order, and which of two unusable texts gives the message would be open.
        std::string sId = sUtf8(pId, iIdLength);
        std::string sName = sUtf8(pName, iNameLength);
        std::string sDescription = sUtf8(pDescription, iDescriptionLength);
        pItem = new QelItem{Item(std::move(sId), std::move(sName), std::move(sDescription))};
    });
}

void qelItemFree(QelItem* pItem) {
    delete pItem;
}

int32_t qelNodeCreate(const QelItem* pItem, QelNode** ppNode) {
    return iGuarded([&] {
        QelNode*& pNode = handleOut(ppNode);
        pNode = new QelNode{Node(required(pItem).item)};
    });
}

int32_t qelNodeItemAdd(QelNode* pNode, const QelItem* pItem) {
    // The overload for an Item keeps the subtree of a child with the same id, the one for a Node
    // replaces it. With a child "a" that has a child "b", adding the item "a" keeps "b", while
    // adding a childless node "a" drops it.
    return iGuarded([&] { required(pNode).node.nodeAdd(required(pItem).item); });
}

int32_t qelNodeNodeAdd(QelNode* pNode, const QelNode* pChild) {
    return iGuarded([&] {
        Node& node = required(pNode).node;
        // The copy is complete before nodeAdd changes anything, so the same handle may be given
        // twice: the node then gets its own former state as a child.
        node.nodeAdd(Node(required(pChild).node));
    });
}

void qelNodeFree(QelNode* pNode) {
    delete pNode;
}

}  // extern "C"
