/*
 * Implements the C functions that query an administrator and create definitions. Each runs its
 * work in a guard, turns UTF-16 arguments into UTF-8, calls the `AdminWrapper` in the handle and
 * converts the answer. List results are collected in a `QelItems` that the caller comes to own
 * through `ItemsOut`; its parallel arrays for levels, parents or values belong to the same object,
 * so their pointers live as long as that handle. Outputs are handed over after the conversions
 * that can fail, so a failing list query leaves no half-filled result.
 */
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "Bridge/Definition/DefinitionLevel.h"
#include "Bridge/Definition/InterfaceErrors.h"
#include "Bridge/Definition/InterfaceText.h"
#include "Bridge/Definition/QelDefinitionC.h"
#include "Bridge/Definition/QelDefinitionHandles.h"
#include "Libraries/Definition/EditResult.h"
#include "Libraries/Definition/QelDefinitionAdmin.h"

// The administrator's queries and creations.
namespace {

using qel::bridge::definition::AdminWrapper;
using qel::bridge::definition::BadArgument;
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

namespace {

// Appends `tree` in pre-order, children in ascending id order, each entry with `iLevel` and the
// index of its parent entry.
void vTreeAppend(QelItems& items, const Node& tree, std::int32_t iLevel, std::int32_t iParent) {
    // Taken before the entry is pushed, so it is the position this entry will have, and the
    // children receive it as their parent. A root with children a and b, where a has a child c,
    // gives the entries root, a, c, b with the parents -1, 0, 1, 0. A tree appended after it
    // continues at index 4, so parent indexes hold across all trees in `items`.
    const auto iIndex = static_cast<std::int32_t>(items.levels.size());
    const Item& item = tree.itemGet();
    qel::bridge::definition::vTextAppend(items, item.sIdGet());
    qel::bridge::definition::vTextAppend(items, item.sNameGet());
    qel::bridge::definition::vTextAppend(items, item.sDescriptionGet());
    items.levels.push_back(iLevel);
    items.parents.push_back(iParent);
    for (const auto& [sId, child] : tree.childrenGet()) {
        vTreeAppend(items, child, iLevel, iIndex);
    }
}

// Turns a null item into an empty list, so an item that does not exist reaches the caller as a
// count of 0 and not as an error.
std::vector<Item> itemsOf(std::unique_ptr<const Item> pItem) {
    std::vector<Item> items;
    if (pItem != nullptr) {
        items.push_back(*pItem);
    }
    return items;
}

}  // namespace

extern "C" {

// A null handle is allowed, as `delete` ignores it. Write accesses taken from this handle hold
// their own copies of the wrapper and the route, so they remain usable afterwards.
void qelAdminFree(QelAdmin* pAdmin) {
    delete pAdmin;
}

int32_t qelAdminItemGet(const QelAdmin* pAdmin, const char16_t* pDefinitionId,
                        int32_t iDefinitionIdLength, const char16_t* pItemId, int32_t iItemIdLength,
                        QelItems** ppItems, const char16_t** ppText, const int64_t** ppLengths,
                        int32_t* piCount) {
    return iGuardedOn(pAdmin, [&] {
        // Made first, so that a null handle or malformed text found below leaves the outputs null
        // and the count 0.
        ItemsOut out(ppItems, ppText, ppLengths, piCount);
        const AdminWrapper& admin = required(pAdmin).admin;
        const std::string sItemId = sUtf8(pItemId, iItemIdLength);
        const std::string sDefinitionId = sUtf8(pDefinitionId, iDefinitionIdLength);
        out.vHand(itemsOf(admin.pItemGet(sDefinitionId, sItemId)));
    });
}

int32_t qelAdminItemsGet(const QelAdmin* pAdmin, const char16_t* pDefinitionId,
                         int32_t iDefinitionIdLength, const char16_t* pItemIds,
                         const int32_t* pItemIdLengths, int32_t iItemIdCount, QelItems** ppItems,
                         const char16_t** ppText, const int64_t** ppLengths, int32_t* piCount) {
    return iGuardedOn(pAdmin, [&] {
        ItemsOut out(ppItems, ppText, ppLengths, piCount);
        const AdminWrapper& admin = required(pAdmin).admin;
        // A count of 0 needs no lengths, so a null pointer passes then. The single lengths are
        // checked by `sUtf8` in the loop.
        if (iItemIdCount < 0 || (pItemIdLengths == nullptr && iItemIdCount > 0)) {
            throw BadArgument("Id lengths without values or with a negative count given");
        }
        std::vector<std::string> itemIds;
        itemIds.reserve(static_cast<std::size_t>(iItemIdCount));
        // The ids lie back to back in one buffer without separators: lengths 2 and 3 mean that the
        // first id starts at unit 0 and the second at unit 2. A negative length throws in `sUtf8`
        // before the pointer is moved by it.
        const char16_t* pNext = pItemIds;
        for (std::int32_t i = 0; i < iItemIdCount; ++i) {
            itemIds.push_back(sUtf8(pNext, pItemIdLengths[i]));
            pNext += pItemIdLengths[i];
        }
        const std::string sDefinitionId = sUtf8(pDefinitionId, iDefinitionIdLength);
        // Only items that were found are handed out, so the count can be smaller than
        // `iItemIdCount`; the caller must match results by their id and not by position.
        out.vHand(admin.GetItems(sDefinitionId, itemIds));
    });
}

int32_t qelAdminHasDefinition(const QelAdmin* pAdmin, const char16_t* pDefinitionId,
                              int32_t iDefinitionIdLength, int32_t* pboHas) {
    return iGuardedOn(pAdmin, [&] {
        const AdminWrapper& admin = required(pAdmin).admin;
        int32_t& boHas = required(pboHas);
        boHas = admin.boHasDefinition(sUtf8(pDefinitionId, iDefinitionIdLength)) ? 1 : 0;
    });
}

int32_t qelAdminDefinitionCreate(const QelAdmin* pAdmin, const QelNode* pNode, int32_t iLevel) {
    return iGuardedOn(pAdmin, [&] {
        const AdminWrapper& admin = required(pAdmin).admin;
        const Node& node = required(pNode).node;
        // Hands out no result of the creation; a caller that needs one uses the variants with
        // `piResult`.
        admin.vCreateDefinition(node, levelConvert(iLevel));
    });
}

int32_t qelAdminWriteAccessGet(const QelAdmin* pAdmin, const char16_t* pDefinitionId,
                               int32_t iDefinitionIdLength, QelWriteAccess** ppWriteAccess) {
    return iGuardedOn(pAdmin, [&] {
        QelWriteAccess*& pWriteAccess = handleOut(ppWriteAccess);
        const QelAdmin& handle = required(pAdmin);
        const std::string sDefinitionId = sUtf8(pDefinitionId, iDefinitionIdLength);
        // The write access refers into the administrator, so the new handle carries a copy of the
        // wrapper to keep it alive, and shares the report route of the handle it came from.
        pWriteAccess = new QelWriteAccess{handle.admin, handle.admin.writeAccessGet(sDefinitionId),
                                          handle.pRoute};
    });
}

int32_t qelDefinitionIdLegal(const char16_t* pDefinitionId, int32_t iDefinitionIdLength,
                             int32_t* pboLegal) {
    // The check is a static function of `Admin`, so it needs no handle.
    return iGuarded([&] {
        int32_t& boLegal = required(pboLegal);
        // Cleared first, so that text which cannot be converted leaves the answer at 0.
        boLegal = 0;
        boLegal =
            qel::definition::Admin::boIdLegal(sUtf8(pDefinitionId, iDefinitionIdLength)) ? 1 : 0;
    });
}

int32_t qelAdminDefinitionCreateResult(const QelAdmin* pAdmin, const QelNode* pNode, int32_t iLevel,
                                       int32_t* piResult) {
    return iGuardedOn(pAdmin, [&] {
        int32_t& iResult = required(piResult);
        // A call that fails with an exception leaves this value behind, so the result means
        // something only together with the status `iQelOk`.
        iResult = iQelEditDone;
        const AdminWrapper& admin = required(pAdmin).admin;
        const Node& node = required(pNode).node;
        iResult = static_cast<int32_t>(admin.createDefinition(node, levelConvert(iLevel)));
    });
}

int32_t qelAdminDefinitionCreateCause(const QelAdmin* pAdmin, const QelNode* pNode, int32_t iLevel,
                                      int32_t* piResult, int32_t* piCode, const char16_t** ppText,
                                      int64_t* piLength) {
    return iGuardedOn(pAdmin, [&] {
        int32_t& iResult = required(piResult);
        iResult = iQelEditDone;
        // Clears the cause to code 0 with empty text and also checks the three pointers before
        // anything is created. Otherwise a null pointer would be noticed only after the document
        // had been written.
        vCauseHand({}, piCode, ppText, piLength);
        const AdminWrapper& admin = required(pAdmin).admin;
        const Node& node = required(pNode).node;
        std::error_code cause;
        iResult = static_cast<int32_t>(admin.createDefinition(node, levelConvert(iLevel), cause));
        // Replaces the thread's cause text set above, so the pointer must be handed out again and
        // not kept from the first call.
        vCauseHand(cause, piCode, ppText, piLength);
    });
}

int32_t qelAdminDefinitionIdsGet(const QelAdmin* pAdmin, QelItems** ppIds, const char16_t** ppText,
                                 const int64_t** ppLengths, const int32_t** ppLevels,
                                 int32_t* piCount) {
    return iGuardedOn(pAdmin, [&] {
        const int32_t*& pLevels = required(ppLevels);
        pLevels = nullptr;
        ItemsOut out(ppIds, ppText, ppLengths, piCount);
        const AdminWrapper& admin = required(pAdmin).admin;
        auto pIds = std::make_unique<QelItems>();
        for (const auto& [sId, levels] : admin.definitionIdsGet()) {
            // One text per entry here, unlike the item queries with their three, so text i belongs
            // to level mask i. The ids come in ascending order, as the map sorts them.
            qel::bridge::definition::vTextAppend(*pIds, sId);
            std::int32_t iLevels = 0;
            for (const qel::cache::Level level : levels) {
                // One bit per level: a definition held at the system level 0 and the project level
                // 2 gives 1 | 4 = 5.
                iLevels |= 1 << static_cast<int>(level);
            }
            pIds->levels.push_back(iLevels);
        }
        const auto iCount = static_cast<int32_t>(pIds->levels.size());
        // Read before the move, which leaves `pIds` null; the array itself stays in place because
        // only the ownership passes on.
        const int32_t* pHanded = pIds->levels.data();
        out.vHand(std::move(pIds), iCount);
        pLevels = pHanded;
    });
}

int32_t qelAdminTreesGet(const QelAdmin* pAdmin, const char16_t* pDefinitionId,
                         int32_t iDefinitionIdLength, QelItems** ppItems, const char16_t** ppText,
                         const int64_t** ppLengths, const int32_t** ppLevels,
                         const int32_t** ppParents, int32_t* piCount) {
    return iGuardedOn(pAdmin, [&] {
        const int32_t*& pLevels = required(ppLevels);
        const int32_t*& pParents = required(ppParents);
        pLevels = nullptr;
        pParents = nullptr;
        ItemsOut out(ppItems, ppText, ppLengths, piCount);
        const AdminWrapper& admin = required(pAdmin).admin;
        const std::string sDefinitionId = sUtf8(pDefinitionId, iDefinitionIdLength);
        auto pItems = std::make_unique<QelItems>();
        // Everything is copied during the visit, so the result does not refer to the
        // administrator's trees. If the visitor is not run, the query still succeeds and gives 0
        // entries.
        admin.boDefinitionVisit(
            sDefinitionId, [&pItems](const qel::definition::CacheLevels<qel::cache::Level>& cache,
                                     const qel::definition::Admin::Stamps&) {
                for (const auto& [level, tree] : cache.cachesGet()) {
                    // The parent -1 marks the root of a level's tree, so a caller can find where
                    // each tree starts. An item present at two levels appears once for each of
                    // them.
                    vTreeAppend(*pItems, tree, static_cast<std::int32_t>(level), -1);
                }
            });
        // Counts entries and not texts: 4 entries come with 12 lengths.
        const auto iCount = static_cast<int32_t>(pItems->levels.size());
        const int32_t* pHandedLevels = pItems->levels.data();
        const int32_t* pHandedParents = pItems->parents.data();
        out.vHand(std::move(pItems), iCount);
        pLevels = pHandedLevels;
        pParents = pHandedParents;
    });
}

int32_t qelAdminLevelsGet(const QelAdmin* pAdmin, const char16_t* pDefinitionId,
                          int32_t iDefinitionIdLength, QelItems** ppItems, const char16_t** ppText,
                          const int64_t** ppLengths, const int64_t** ppValues, int32_t* piCount) {
    return iGuardedOn(pAdmin, [&] {
        const int64_t*& pValues = required(ppValues);
        pValues = nullptr;
        ItemsOut out(ppItems, ppText, ppLengths, piCount);
        const AdminWrapper& admin = required(pAdmin).admin;
        const std::string sDefinitionId = sUtf8(pDefinitionId, iDefinitionIdLength);
        auto pItems = std::make_unique<QelItems>();
        // Gives two texts and three values per level, in the order of `levelStatesGet`. The level
        // itself is not handed out, as its position tells it: for the user level 1 the path is
        // text 2 and the reason text 3, while flags, line and column are values 3, 4 and 5.
        for (const qel::bridge::definition::LevelState& state :
             admin.levelStatesGet(sDefinitionId)) {
            const std::u8string sPath = state.document.u8string();
            qel::bridge::definition::vTextAppend(*pItems, std::string(sPath.begin(), sPath.end()));
            qel::bridge::definition::vTextAppend(*pItems, state.sReason);
            // The flags are combined, so one level can, for example, exist and be unreadable at
            // once.
            pItems->values.push_back((state.boExists ? iQelLevelExists : 0) |
                                     (state.boUnreadable ? iQelLevelUnreadable : 0) |
                                     (state.boHeldUp ? iQelLevelHeldUp : 0));
            pItems->values.push_back(state.iLine);
            pItems->values.push_back(state.iColumn);
        }
        // Three values make one entry, so the 9 values of the three levels give a count of 3.
        const auto iCount = static_cast<int32_t>(pItems->values.size() / 3);
        const int64_t* pHanded = pItems->values.data();
        out.vHand(std::move(pItems), iCount);
        pValues = pHanded;
    });
}

int32_t qelAdminRefresh(const QelAdmin* pAdmin, const char16_t* pDefinitionId,
                        int32_t iDefinitionIdLength) {
    return iGuardedOn(pAdmin, [&] {
        const AdminWrapper& admin = required(pAdmin).admin;
        // Hands nothing back about the documents; whether a level was held up shows afterwards in
        // the flags of `qelAdminLevelsGet`.
        admin.vRefresh(sUtf8(pDefinitionId, iDefinitionIdLength));
    });
}

}  // extern "C"
