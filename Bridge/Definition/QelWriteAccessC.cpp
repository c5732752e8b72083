/*
 * Carries calls on a write access handle over to the WriteAccess it holds: locking, editing,
 * reading, asking for causes, and releasing or discarding. A call checks its pointers, converts
 * levels and text, lets the access do the work and writes the answer through the out pointers.
 * Reports made meanwhile follow the route of the administrator handle that the access came from. A
 * caller locks a level, edits it and then releases or discards; the failure and cause functions
 * tell about the last attempt to lock or release. Refusals are answers, not errors, so a status of
 * iQelOk alone does not mean that a lock, edit or save succeeded.
 */
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "Bridge/Definition/DefinitionLevel.h"
#include "Bridge/Definition/InterfaceErrors.h"
#include "Bridge/Definition/InterfaceText.h"
#include "Bridge/Definition/QelDefinitionC.h"
#include "Bridge/Definition/QelDefinitionHandles.h"
#include "Libraries/Definition/EditResult.h"

// Write accesses: locks, edits, reads and release.
namespace {

using qel::bridge::definition::AdminWrapper;
using qel::bridge::definition::handleOut;
using qel::bridge::definition::iGuarded;
using qel::bridge::definition::iGuardedOn;
using qel::bridge::definition::ItemsOut;
using qel::bridge::definition::levelConvert;
using qel::bridge::definition::required;
using qel::bridge::definition::sUtf8;
using qel::bridge::definition::vCauseHand;
using qel::definition::Item;
using qel::definition::Node;

}  // namespace

extern "C" {

int32_t qelWriteAccessMove(QelWriteAccess* pSource, QelWriteAccess** ppWriteAccess) {
    return iGuardedOn(pSource, [&] {
        QelWriteAccess*& pWriteAccess = handleOut(ppWriteAccess);
        QelWriteAccess& source = required(pSource);
        // The allocation and the copy of the administrator come before the move, so if either
        // throws, the source still has its locks and edits. The source keeps its own administrator
        // reference, which its emptied access may still need. The order of the values must follow
        // the members of QelWriteAccess.
        pWriteAccess = new QelWriteAccess{source.admin, std::move(source.access), source.pRoute};
    });
}

// Returns no status, so a caller that must know whether its edits reached the disk calls
// qelWriteAccessRelease first.
void qelWriteAccessFree(QelWriteAccess* pWriteAccess) {
    // Freeing saves what is still locked, which may report.
    const qel::bridge::definition::ReportScope scope(
        pWriteAccess == nullptr ? nullptr : pWriteAccess->pRoute);
    // Members go in reverse order of declaration: the route reference first, then the access,
    // which saves while the administrator is still alive, and the administrator reference last.
    delete pWriteAccess;
}

int32_t qelWriteAccessLock(QelWriteAccess* pWriteAccess, int32_t iLevel, int32_t* pboLocked) {
    return iGuardedOn(pWriteAccess, [&] {
        qel::definition::WriteAccess& access = required(pWriteAccess).access;
        // Checked before locking, so that a null pointer cannot leave a lock taken that the caller
        // never hears of. A lock that is not obtained gives 0 with status iQelOk;
        // qelWriteAccessLockFailureGet tells why.
        int32_t& boLocked = required(pboLocked);
        boLocked = access.boLock(levelConvert(iLevel)) ? 1 : 0;
    });
}

// The values cross to managed code as they are: they must never move.
static_assert(static_cast<int32_t>(qel::utilities::LockFailure::iNone) == 0 &&
              static_cast<int32_t>(qel::utilities::LockFailure::iHeld) == 1 &&
              static_cast<int32_t>(qel::utilities::LockFailure::iNoDocument) == 2 &&
              static_cast<int32_t>(qel::utilities::LockFailure::iNotRegular) == 3 &&
              static_cast<int32_t>(qel::utilities::LockFailure::iUnopenable) == 4 &&
              static_cast<int32_t>(qel::utilities::LockFailure::iNoFolder) == 5 &&
              static_cast<int32_t>(qel::utilities::LockFailure::iLocalOnly) == 6 &&
              static_cast<int32_t>(qel::utilities::LockFailure::iUnreadable) == 8 &&
              static_cast<int32_t>(qel::utilities::LockFailure::iReadOnly) == 9 &&
              static_cast<int32_t>(qel::utilities::LockFailure::iDenied) == 10);

int32_t qelWriteAccessLockCreated(const QelWriteAccess* pWriteAccess, int32_t iLevel,
                                  int32_t* pboCreated) {
    return iGuardedOn(pWriteAccess, [&] {
        const qel::definition::WriteAccess& access = required(pWriteAccess).access;
        int32_t& boCreated = required(pboCreated);
        // A failure further on must not leave a 1 from an earlier call here, since a host may
        // remove the document on that answer.
        boCreated = 0;
        boCreated = access.boLockCreated(levelConvert(iLevel)) ? 1 : 0;
    });
}

int32_t qelWriteAccessLockFailureGet(const QelWriteAccess* pWriteAccess, int32_t iLevel,
                                     int32_t* piFailure) {
    return iGuardedOn(pWriteAccess, [&] {
        const qel::definition::WriteAccess& access = required(pWriteAccess).access;
        // The plain cast is enough because the assertion above pins the numbers. If the query
        // throws, nothing is assigned and *piFailure keeps the caller's value.
        required(piFailure) = static_cast<int32_t>(access.lockFailureGet(levelConvert(iLevel)));
    });
}

int32_t qelWriteAccessLockCauseGet(const QelWriteAccess* pWriteAccess, int32_t iLevel,
                                   int32_t* piCode, const char16_t** ppText, int64_t* piLength) {
    return iGuardedOn(pWriteAccess, [&] {
        const qel::definition::WriteAccess& access = required(pWriteAccess).access;
        vCauseHand(access.lockCauseGet(levelConvert(iLevel)), piCode, ppText, piLength);
    });
}

int32_t qelWriteAccessSaveCauseGet(const QelWriteAccess* pWriteAccess, int32_t iLevel,
                                   int32_t* piCode, const char16_t** ppText, int64_t* piLength) {
    return iGuardedOn(pWriteAccess, [&] {
        const qel::definition::WriteAccess& access = required(pWriteAccess).access;
        // Each level has its own cause, so after a failed release the caller has to ask for every
        // level it held: if the project level found no space and the user level was held back for
        // it, level 2 gives the error number and level 1 gives 0.
        vCauseHand(access.saveCauseGet(levelConvert(iLevel)), piCode, ppText, piLength);
    });
}

int32_t qelWriteAccessDefinitionCreate(QelWriteAccess* pWriteAccess, const QelNode* pNode,
                                       int32_t iLevel) {
    return iGuardedOn(pWriteAccess, [&] {
        qel::definition::WriteAccess& access = required(pWriteAccess).access;
        const Node& node = required(pNode).node;
        // A refusal is reported and does not show in the status; callers that need the answer use
        // qelWriteAccessDefinitionCreateResult.
        access.vCreateDefinition(node, levelConvert(iLevel));
    });
}

int32_t qelWriteAccessItemGet(const QelWriteAccess* pWriteAccess, const char16_t* pItemId,
                              int32_t iItemIdLength, QelItems** ppItems, const char16_t** ppText,
                              const int64_t** ppLengths, int32_t* piCount) {
    return iGuardedOn(pWriteAccess, [&] {
        // Set up before the handle and the id are checked, so that *ppItems is null after those
        // failures too.
        ItemsOut out(ppItems, ppText, ppLengths, piCount);
        const qel::definition::WriteAccess& access = required(pWriteAccess).access;
        const std::string sItemId = sUtf8(pItemId, iItemIdLength);
        // One empty item serves as the target of the copy, so no reference into the
        // administrator's trees outlives its mutex. If the item is unknown the list is emptied,
        // and the caller gets a count of 0 with status iQelOk.
        std::vector<Item> items(1);
        if (!access.boItemCopy(sItemId, items.front())) {
            items.clear();
        }
        out.vHand(items);
    });
}

int32_t qelWriteAccessItemSet(QelWriteAccess* pWriteAccess, const char16_t* pParentId,
                              int32_t iParentIdLength, const QelItem* pItem, int32_t iLevel) {
    return iGuardedOn(pWriteAccess, [&] {
        qel::definition::WriteAccess& access = required(pWriteAccess).access;
        // Converted in a statement of its own, so that an illegal level is reported before a null
        // item or an unusable parent id ends the call.
        const qel::cache::Level level = levelConvert(iLevel);
        const Item& item = required(pItem).item;
        access.vItemSet(sUtf8(pParentId, iParentIdLength), item, level);
    });
}

int32_t qelWriteAccessItemRemove(QelWriteAccess* pWriteAccess, const char16_t* pItemId,
                                 int32_t iItemIdLength, int32_t iLevel) {
    return iGuardedOn(pWriteAccess, [&] {
        qel::definition::WriteAccess& access = required(pWriteAccess).access;
        const qel::cache::Level level = levelConvert(iLevel);
        // As with qelWriteAccessItemSet, a refused removal is only reported; the variant with a
        // result returns it.
        access.vItemRemove(sUtf8(pItemId, iItemIdLength), level);
    });
}

int32_t qelWriteAccessItemSetResult(QelWriteAccess* pWriteAccess, const char16_t* pParentId,
                                    int32_t iParentIdLength, const QelItem* pItem, int32_t iLevel,
                                    int32_t* piResult) {
    return iGuardedOn(pWriteAccess, [&] {
        int32_t& iResult = required(piResult);
        // Gives *piResult a defined value before anything else can throw. It counts only together
        // with status iQelOk: after an error status it still reads iQelEditDone, though no edit
        // was answered, so callers look at the status first.
        iResult = iQelEditDone;
        qel::definition::WriteAccess& access = required(pWriteAccess).access;
        const qel::cache::Level level = levelConvert(iLevel);
        const Item& item = required(pItem).item;
        iResult =
            static_cast<int32_t>(access.itemSet(sUtf8(pParentId, iParentIdLength), item, level));
    });
}

int32_t qelWriteAccessItemRemoveResult(QelWriteAccess* pWriteAccess, const char16_t* pItemId,
                                       int32_t iItemIdLength, int32_t iLevel, int32_t* piResult) {
    return iGuardedOn(pWriteAccess, [&] {
        int32_t& iResult = required(piResult);
        iResult = iQelEditDone;
        qel::definition::WriteAccess& access = required(pWriteAccess).access;
        const qel::cache::Level level = levelConvert(iLevel);
        // The enum values match QelEditResult, as the assertion in QelItemsC.cpp ensures, so the
        // cast needs no table.
        iResult = static_cast<int32_t>(access.itemRemove(sUtf8(pItemId, iItemIdLength), level));
    });
}

int32_t qelWriteAccessDefinitionCreateResult(QelWriteAccess* pWriteAccess, const QelNode* pNode,
                                             int32_t iLevel, int32_t* piResult) {
    return iGuardedOn(pWriteAccess, [&] {
        int32_t& iResult = required(piResult);
        iResult = iQelEditDone;
        qel::definition::WriteAccess& access = required(pWriteAccess).access;
        const Node& node = required(pNode).node;
        // Unlike an item edit, a creation is on disk when this returns, so a later
        // qelWriteAccessDiscard does not take it back.
        iResult = static_cast<int32_t>(access.createDefinition(node, levelConvert(iLevel)));
    });
}

int32_t qelWriteAccessRelease(QelWriteAccess* pWriteAccess, int32_t* pOutcomes,
                              int32_t iOutcomeCount) {
    return iGuardedOn(pWriteAccess, [&] {
        qel::definition::WriteAccess& access = required(pWriteAccess).access;
        // Must stay ahead of the release: thrown afterwards, the error would hide a save that had
        // already happened. A null pointer with a count of 0 is accepted, for callers that do not
        // want the outcomes.
        if (iOutcomeCount < 0 || (pOutcomes == nullptr && iOutcomeCount > 0)) {
            throw qel::bridge::definition::BadArgument(
                "Outcomes without room or with a negative count given");
        }
        const qel::definition::SaveOutcomes outcomes = access.release();
        // The count limits what is told, not what is saved. With only the user level locked and
        // saved, a count of 3 gives -1, 0, -1; a count of 1 gives just -1, although the user
        // document was written.
        for (int32_t iLevel = 0; iLevel < iOutcomeCount; ++iLevel) {
            const auto it = outcomes.find(static_cast<qel::cache::Level>(iLevel));
            pOutcomes[iLevel] =
                it == outcomes.end() ? iQelSaveNotLocked : static_cast<int32_t>(it->second);
        }
    });
}

int32_t qelWriteAccessDiscard(QelWriteAccess* pWriteAccess) {
    // The handle stays usable and can lock again. Ask qelWriteAccessLockCreated before this call
    // if the document may have to be removed, since it answers only for a lock held at that
    // moment.
    return iGuardedOn(pWriteAccess, [&] { required(pWriteAccess).access.vDiscard(); });
}

}  // extern "C"
