/*
 * Puts the C++ definition library behind plain C functions. Each function that returns a status
 * runs its body inside iGuarded, where pointers are checked by required or handleOut and text is
 * converted by sUtf8 before the call goes on to the object inside the handle. Item queries answer
 * through ItemsOut, whose buffer the caller later gives to qelItemsFree. Two things are shared
 * between calls: the last error message of a thread, and the process-wide LevelFolders, which is
 * why qelLevelFoldersSet must come before the first qelAdminInstanceGet. Changes can also be
 * queued in a QelChanges, filled by a subscription callback and emptied by qelChangesWait until
 * qelChangesClose.
 */
#include "Bridge/Definition/QelDefinitionC.h"

#include <array>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Bridge/Definition/DefinitionLevel.h"
#include "Bridge/Definition/QelDefinitionHandles.h"
#include "Interfaces/Directories.h"
#include "Interfaces/ThreadSafety.h"
#include "Interfaces/Utf.h"
#include "QelVersion.h"

namespace {

using qel::bridge::definition::AdminWrapper;
using qel::bridge::definition::levelConvert;
using qel::definition::Item;
using qel::definition::Node;

// A caller's mistake at the interface, as opposed to a failure inside the library.
class BadArgument : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The version of the build as UTF-16 text, with its terminating zero; it is plain ASCII.
constexpr std::array<char16_t, std::size(qel::kVersion)> kVersionText = [] {
    std::array<char16_t, std::size(qel::kVersion)> text{};
    // The bound is the full array size, so the terminating zero is copied too. qelVersionGet
    // subtracts it again: "1.2.0" fills six elements and is reported with length 5.
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(qel::kVersion[i]);
    }
    return text;
}();

// The message of the calling thread's last failure.
thread_local std::u16string sLastError;

// Runs inside the catch handlers of the noexcept iGuarded, so an exception leaving it would end
// the process. If the message cannot be converted or stored, it is cleared, so that the text of an
// earlier failure is not taken for this one.
void vErrorSet(std::string_view sMessage) noexcept {
    try {
        sLastError = qel::str::to_utfWide(sMessage);
    } catch (...) {
        sLastError.clear();
    }
}

// Runs `f`, turning every exception into a status with its message.
template <class F>
std::int32_t iGuarded(F&& f) noexcept {
    // BadArgument derives from std::exception through std::runtime_error, so its handler must stay
    // first; otherwise a caller's mistake would be returned as iQelErrorNative. Success leaves
    // sLastError alone, so the message means something only after a failing status.
    try {
        std::forward<F>(f)();
        return iQelOk;
    } catch (const BadArgument& error) {
        vErrorSet(error.what());
        return iQelErrorArgument;
    } catch (const std::exception& error) {
        vErrorSet(error.what());
        return iQelErrorNative;
    } catch (...) {
        vErrorSet("Unknown native exception");
        return iQelErrorNative;
    }
}

// Turns a pointer from the caller into a reference, or throws before anything is read through it.
// T may be const or itself a pointer, so the same check serves input handles and out pointers.
template <class T>
T& required(T* p) {
    if (p == nullptr) {
        throw BadArgument("Null handle or out pointer given");
    }
    return *p;
}

// The UTF-8 form of the `iLength` code units at `pText`, embedded zeros included.
std::string sUtf8(const char16_t* pText, std::int32_t iLength) {
    // The sign is tested before the cast below, which would turn -1 into the largest std::size_t.
    // A null pointer with length 0 passes and gives an empty string, since a string view may be
    // null when it is empty.
    if (iLength < 0 || (pText == nullptr && iLength > 0)) {
        throw BadArgument("Text without characters or with a negative length given");
    }
    return qel::str::to_utf8(std::u16string_view(pText, static_cast<std::size_t>(iLength)));
}

// Clears a handle output first, so that a failing call leaves a null handle behind.
template <class T>
T*& handleOut(T** ppHandle) {
    // The reference is to the caller's own variable, so a later assignment to the result is what
    // hands the handle out.
    T*& pHandle = required(ppHandle);
    pHandle = nullptr;
    return pHandle;
}

// The outputs of a query, cleared at once. `vHand` gives the caller the items as one UTF-16
// buffer with one length per text; ownership passes only once everything is converted.
class ItemsOut {
public:
    // Built first in the query functions, before the administrator or the ids are checked, so that
    // a later failure leaves null pointers and a count of 0. The body runs only when all four out
    // pointers are present.
    ItemsOut(QelItems** ppItems, const char16_t** ppText, const std::int64_t** ppLengths,
             std::int32_t* piCount)
        : m_pItems(handleOut(ppItems)),
          m_pText(required(ppText)),
          m_pLengths(required(ppLengths)),
          m_iCount(required(piCount)) {
        m_pText = nullptr;
        m_pLengths = nullptr;
        m_iCount = 0;
    }

    // Joins the texts without separators; the lengths alone tell them apart. An item with id "a",
    // name "Bc" and an empty description gives the text "aBc", the lengths 1, 2, 0 and a count of
    // 1. The count is of items, so there are three lengths per count. An empty list still yields a
    // QelItems that the caller has to release.
    void vHand(const std::vector<Item>& items) {
        auto pItems = std::make_unique<QelItems>();
        pItems->lengths.reserve(items.size() * 3);
        for (const Item& item : items) {
            // The order id, name, description is part of the interface, as callers find a text by
            // its position.
            for (const std::string* pField :
                 {&item.sIdGet(), &item.sNameGet(), &item.sDescriptionGet()}) {
                const std::u16string sField = qel::str::to_utfWide(*pField);
                pItems->sText += sField;
                // The length is taken after conversion, in UTF-16 code units: "ä" is two bytes in
                // UTF-8 but counts as 1 here.
                pItems->lengths.push_back(static_cast<std::int64_t>(sField.size()));
            }
        }
        // Nothing from here on can throw, so the caller sees either the whole answer or the
        // cleared outputs. The pointers are read before release() empties pItems, and they stay
        // good because the QelItems itself does not move.
        m_pText = pItems->sText.data();
        m_pLengths = pItems->lengths.data();
        m_iCount = static_cast<std::int32_t>(items.size());
        m_pItems = pItems.release();
    }

private:
    // Must stay the first member: members are initialised in order of declaration, so the handle
    // is already cleared when one of the later out pointers turns out to be null.
    QelItems*& m_pItems;
    const char16_t*& m_pText;
    const std::int64_t*& m_pLengths;
    std::int32_t& m_iCount;
};

// The administrator takes its folders once, when it is created: the folders given through
// qelLevelFoldersSet stay installed for the life of the process, and none can be given once
// the administrator exists.
class LevelFolders {
public:
    static LevelFolders& instance() {
        static LevelFolders folders;
        return folders;
    }

    void vSet(std::filesystem::path system, std::filesystem::path user,
              std::filesystem::path project) QEL_EXCLUDES(m_mutex) {
        // Held over the test and the installation, so that no administrator can be created between
        // the two.
        const std::lock_guard lock(m_mutex);
        if (m_boAdminMade) {
            throw BadArgument("The level folders cannot change once the administrator exists");
        }
        auto pDirectories = std::make_unique<qel::DirectoriesFixed>(
            std::move(system), std::vector<std::filesystem::path>{std::move(user)},
            std::move(project));
        // The new folders are installed before the assignment below destroys any earlier ones. In
        // the other order the installed pointer would for a moment refer to a deleted object.
        qel::Directories::vInstanceSet(pDirectories.get());
        m_pDirectories = std::move(pDirectories);
    }

    qel::definition::AdminHandle adminGet() QEL_EXCLUDES(m_mutex) {
        const std::lock_guard lock(m_mutex);
        // Set before the administrator is fetched and under the same lock as vSet. Even if
        // instanceGet throws, the folders count as fixed from here on. Code in this interface must
        // get the administrator through this method, or the flag would miss its creation.
        m_boAdminMade = true;
        return qel::definition::instanceGet();
    }

private:
    std::mutex m_mutex;
    bool m_boAdminMade QEL_GUARDED_BY(m_mutex) = false;
    // Owns the object that qel::Directories was given as a bare pointer, so it may be replaced
    // only after a new one is installed.
    std::unique_ptr<qel::DirectoriesFixed> m_pDirectories QEL_GUARDED_BY(m_mutex);
};

// The step through std::u8string marks the bytes as UTF-8; from a plain std::string the path would
// read them in the platform's narrow encoding.
std::filesystem::path pathOf(const char16_t* pText, std::int32_t iLength) {
    const std::string sPath = sUtf8(pText, iLength);
    return std::filesystem::path(std::u8string(sPath.begin(), sPath.end()));
}

// Turns the "not found" null into an empty list, so that a missing item is answered with iQelOk
// and a count of 0.
std::vector<Item> itemsOf(std::unique_ptr<const Item> pItem) {
    std::vector<Item> items;
    if (pItem != nullptr) {
        items.push_back(*pItem);
    }
    return items;
}

}  // namespace

extern "C" {

void qelVersionGet(const char16_t** ppText, int64_t* piLength) {
    if (ppText != nullptr) {
        *ppText = kVersionText.data();
    }
    if (piLength != nullptr) {
        *piLength = static_cast<std::int64_t>(kVersionText.size() - 1);
    }
}

// The pointer leads into the calling thread's own string, so a message must be fetched on the
// thread whose call failed.
void qelErrorGet(const char16_t** ppText, int64_t* piLength) {
    if (ppText != nullptr) {
        *ppText = sLastError.data();
    }
    if (piLength != nullptr) {
        *piLength = static_cast<std::int64_t>(sLastError.size());
    }
}

int32_t qelLevelConvert(int32_t iLevel, int32_t* piLevel) {
    // The right side of an assignment is evaluated first, so `*piLevel` is written only after the
    // conversion succeeded.
    return iGuarded([&] { required(piLevel) = levelConvert(iLevel); });
}

int32_t qelLevelFoldersSet(const char16_t* pSystem, int32_t iSystemLength, const char16_t* pUser,
                           int32_t iUserLength, const char16_t* pProject, int32_t iProjectLength) {
    return iGuarded([&] {
        // The three paths are converted before vSet takes its lock, so malformed text fails
        // without touching the installed folders.
        LevelFolders::instance().vSet(pathOf(pSystem, iSystemLength), pathOf(pUser, iUserLength),
                                      pathOf(pProject, iProjectLength));
    });
}

int32_t qelAdminInstanceGet(QelAdmin** ppAdmin) {
    return iGuarded([&] {
        QelAdmin*& pAdmin = handleOut(ppAdmin);
        // Every call allocates a handle of its own around the shared administrator, so each one
        // needs its own qelAdminFree.
        pAdmin = new QelAdmin{AdminWrapper(LevelFolders::instance().adminGet())};
    });
}

void qelAdminFree(QelAdmin* pAdmin) {
    delete pAdmin;
}

int32_t qelAdminItemGet(const QelAdmin* pAdmin, const char16_t* pDefinitionId,
                        int32_t iDefinitionIdLength, const char16_t* pItemId, int32_t iItemIdLength,
                        QelItems** ppItems, const char16_t** ppText, const int64_t** ppLengths,
                        int32_t* piCount) {
    return iGuarded([&] {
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
    return iGuarded([&] {
        ItemsOut out(ppItems, ppText, ppLengths, piCount);
        const AdminWrapper& admin = required(pAdmin).admin;
        // With a count of 0 the lengths may be null, as the loop never reads them. Refusing a
        // negative count here also keeps the cast for reserve within range.
        if (iItemIdCount < 0 || (pItemIdLengths == nullptr && iItemIdCount > 0)) {
            throw BadArgument("Id lengths without values or with a negative count given");
        }
        std::vector<std::string> itemIds;
        itemIds.reserve(static_cast<std::size_t>(iItemIdCount));
        const char16_t* pNext = pItemIds;
        for (std::int32_t i = 0; i < iItemIdCount; ++i) {
            // Cuts the next id out of the joined buffer: "abc" with the lengths 2 and 1 gives "ab"
            // and then "c". sUtf8 refuses a negative length before pNext is moved by it, so the
            // cursor cannot run backwards. The sum of the lengths must not exceed the caller's
            // buffer, whose size is not passed.
            itemIds.push_back(sUtf8(pNext, pItemIdLengths[i]));
            pNext += pItemIdLengths[i];
        }
        const std::string sDefinitionId = sUtf8(pDefinitionId, iDefinitionIdLength);
        out.vHand(admin.GetItems(sDefinitionId, itemIds));
    });
}

int32_t qelAdminHasDefinition(const QelAdmin* pAdmin, const char16_t* pDefinitionId,
                              int32_t iDefinitionIdLength, int32_t* pboHas) {
    return iGuarded([&] {
        const AdminWrapper& admin = required(pAdmin).admin;
        // Checked before the query, so a call without an output does not cause a definition to be
        // loaded.
        int32_t& boHas = required(pboHas);
        boHas = admin.boHasDefinition(sUtf8(pDefinitionId, iDefinitionIdLength)) ? 1 : 0;
    });
}

int32_t qelAdminDefinitionCreate(const QelAdmin* pAdmin, const QelNode* pNode, int32_t iLevel) {
    return iGuarded([&] {
        const AdminWrapper& admin = required(pAdmin).admin;
        const Node& node = required(pNode).node;
        admin.vCreateDefinition(node, levelConvert(iLevel));
    });
}

int32_t qelAdminWriteAccessGet(const QelAdmin* pAdmin, const char16_t* pDefinitionId,
                               int32_t iDefinitionIdLength, QelWriteAccess** ppWriteAccess) {
    return iGuarded([&] {
        QelWriteAccess*& pWriteAccess = handleOut(ppWriteAccess);
        const AdminWrapper& admin = required(pAdmin).admin;
        const std::string sDefinitionId = sUtf8(pDefinitionId, iDefinitionIdLength);
        // The handle stores the administrator next to the access, so the access does not depend on
        // the caller keeping `pAdmin`.
        pWriteAccess = new QelWriteAccess{admin, admin.writeAccessGet(sDefinitionId)};
    });
}

void qelItemsFree(QelItems* pItems) {
    delete pItems;
}

int32_t qelAdminWatchStart(const QelAdmin* pAdmin) {
    return iGuarded([&] { required(pAdmin).admin.boWatchStart(); });
}

int32_t qelAdminSubscribe(const QelAdmin* pAdmin, QelChangeCallback callback, void* pContext,
                          uint64_t* piToken) {
    return iGuarded([&] {
        uint64_t& iToken = required(piToken);
        // A failing call leaves token 0 instead of whatever the caller's variable held.
        iToken = 0;
        const AdminWrapper& admin = required(pAdmin).admin;
        // Tested now because the lambda below calls it unchecked, on another thread and long after
        // this status was returned.
        if (callback == nullptr) {
            throw BadArgument("Null callback given");
        }
        iToken = admin.subscribe(
            [callback, pContext](const std::string& sDefinitionId,
                                 const qel::definition::Admin::ChangedLevels& levels) {
                std::u16string sId;
                std::vector<int32_t> levelValues;
                // iGuarded has returned by the time this runs, so it cannot catch anything here.
                // Both conversions finish before the callback is called, so it never gets an id
                // with only part of its levels.
                try {
                    sId = qel::str::to_utfWide(sDefinitionId);
                    for (const qel::cache::Level level : levels) {
                        levelValues.push_back(static_cast<int32_t>(level));
                    }
                } catch (...) {
                    // Out of memory: this change is not told, later ones are.
                    return;
                }
                callback(pContext, sId.data(), static_cast<int32_t>(sId.size()), levelValues.data(),
                         static_cast<int32_t>(levelValues.size()));
            });
    });
}

int32_t qelAdminUnsubscribe(const QelAdmin* pAdmin, uint64_t iToken) {
    return iGuarded([&] { required(pAdmin).admin.vUnsubscribe(iToken); });
}

int32_t qelAdminChangesSubscribe(const QelAdmin* pAdmin, QelChanges** ppChanges) {
    return iGuarded([&] {
        QelChanges*& pChanges = handleOut(ppChanges);
        // Owned by the unique_ptr until the end, so a throwing subscribe frees the queue and
        // leaves the caller's handle null.
        auto pNew = std::make_unique<QelChanges>(required(pAdmin).admin);
        // The lambda keeps this bare pointer. It stays right after release(), which passes on
        // ownership without moving the object, and it must not be used once the subscription has
        // ended.
        QelChanges* pQueue = pNew.get();
        // A change may arrive before the token is stored here; that does no harm, as the lambda
        // uses only the mutex, the queue and the condition.
        pNew->subscription =
            pNew->admin.subscribe([pQueue](const std::string& sDefinitionId,
                                           const qel::definition::Admin::ChangedLevels& levels) {
                std::int32_t iLevels = 0;
                for (const qel::cache::Level level : levels) {
                    // One bit per level: a change of levels 0 and 2 gives 1 | 4 = 5.
                    iLevels |= 1 << static_cast<int>(level);
                }
                std::lock_guard lock(pQueue->mutex);
                try {
                    std::u16string sId = qel::str::to_utfWide(sDefinitionId);
                    // Looks for an entry of the same definition still waiting, so the queue grows
                    // with the number of changed definitions and not with the number of saves.
                    auto it = pQueue->queue.begin();
                    while (it != pQueue->queue.end() && it->first != sId) {
                        ++it;
                    }
                    if (it == pQueue->queue.end()) {
                        pQueue->queue.emplace_back(std::move(sId), iLevels);
                    } else {
                        // Adds the new levels to the waiting entry, which keeps its place: 5
                        // waiting and 2 arriving make 7.
                        it->second |= iLevels;
                    }
                } catch (...) {
                    // Out of memory: this change is not told, later ones are.
                    return;
                }
                pQueue->changed.notify_all();
            });
        pChanges = pNew.release();
    });
}

int32_t qelChangesWait(QelChanges* pChanges, const char16_t** ppDefinitionId,
                       int64_t* piDefinitionIdLength, int32_t* piLevels, int32_t* pboClosed) {
    return iGuarded([&] {
        // All pointers are checked before the queue is touched, so a call with a bad argument does
        // not lose a change.
        QelChanges& changes = required(pChanges);
        const char16_t*& pDefinitionId = required(ppDefinitionId);
        int64_t& iLength = required(piDefinitionIdLength);
        int32_t& iLevels = required(piLevels);
        int32_t& boClosed = required(pboClosed);
        std::lock_guard lock(changes.mutex);
        // Tested again after each wake-up, since a wait may end without cause or another thread
        // may have taken the entry. The wait gives the mutex up while it sleeps; otherwise no
        // callback could add a change.
        while (!changes.boClosed && changes.queue.empty()) {
            changes.changed.wait(changes.mutex);
        }
        // The loop ends only with an entry present or the queue closed, so an empty queue here
        // means closed.
        boClosed = changes.queue.empty() ? 1 : 0;
        if (changes.queue.empty()) {
            pDefinitionId = u"";
            iLength = 0;
            iLevels = 0;
            return;
        }
        // Moved into the handle because the entry is about to be removed while the caller goes on
        // reading the id. The next successful take overwrites it, so two threads must not wait on
        // one handle and both use their ids.
        changes.sTaken = std::move(changes.queue.front().first);
        iLevels = changes.queue.front().second;
        changes.queue.pop_front();
        pDefinitionId = changes.sTaken.data();
        iLength = static_cast<int64_t>(changes.sTaken.size());
    });
}

void qelChangesClose(QelChanges* pChanges) {
    if (pChanges == nullptr) {
        return;
    }
    // After this no callback runs, so the queue is the waiter's alone.
    pChanges->admin.vUnsubscribe(pChanges->subscription);
    {
        // Taken only after vUnsubscribe has returned. That call waits for a running callback,
        // which itself needs this mutex, so holding it earlier could block both for good.
        std::lock_guard lock(pChanges->mutex);
        pChanges->boClosed = true;
        // Changes not yet taken are dropped, so the waiter is told of the closing at once.
        pChanges->queue.clear();
    }
    pChanges->changed.notify_all();
}

// Goes through the close even if the caller closed before, so vUnsubscribe then gets the same
// token again. Null is accepted: the close returns at once and deleting null does nothing.
void qelChangesFree(QelChanges* pChanges) {
    qelChangesClose(pChanges);
    delete pChanges;
}

int32_t qelWriteAccessMove(QelWriteAccess* pSource, QelWriteAccess** ppWriteAccess) {
    return iGuarded([&] {
        QelWriteAccess*& pWriteAccess = handleOut(ppWriteAccess);
        QelWriteAccess& source = required(pSource);
        // Memory is allocated before the access is moved, so running out of it leaves the locks
        // with the source. The administrator is copied and not moved, which keeps the source a
        // usable handle.
        pWriteAccess = new QelWriteAccess{source.admin, std::move(source.access)};
    });
}

// Saving and unlocking happen in the destruction of the access, and no status comes back from
// here.
void qelWriteAccessFree(QelWriteAccess* pWriteAccess) {
    delete pWriteAccess;
}

int32_t qelWriteAccessLock(QelWriteAccess* pWriteAccess, int32_t iLevel, int32_t* pboLocked) {
    return iGuarded([&] {
        qel::definition::WriteAccess& access = required(pWriteAccess).access;
        int32_t& boLocked = required(pboLocked);
        // A lock that was not obtained is an answer and not a failure: the status is iQelOk with 0
        // in `*pboLocked`, and qelWriteAccessLockFailureGet tells the reason.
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
              static_cast<int32_t>(qel::utilities::LockFailure::iLocalOnly) == 6);

int32_t qelWriteAccessLockFailureGet(const QelWriteAccess* pWriteAccess, int32_t iLevel,
                                     int32_t* piFailure) {
    return iGuarded([&] {
        const qel::definition::WriteAccess& access = required(pWriteAccess).access;
        required(piFailure) = static_cast<int32_t>(access.lockFailureGet(levelConvert(iLevel)));
    });
}

int32_t qelWriteAccessDefinitionCreate(QelWriteAccess* pWriteAccess, const QelNode* pNode,
                                       int32_t iLevel) {
    return iGuarded([&] {
        qel::definition::WriteAccess& access = required(pWriteAccess).access;
        const Node& node = required(pNode).node;
        access.vCreateDefinition(node, levelConvert(iLevel));
    });
}

int32_t qelWriteAccessItemGet(const QelWriteAccess* pWriteAccess, const char16_t* pItemId,
                              int32_t iItemIdLength, QelItems** ppItems, const char16_t** ppText,
                              const int64_t** ppLengths, int32_t* piCount) {
    return iGuarded([&] {
        ItemsOut out(ppItems, ppText, ppLengths, piCount);
        const qel::definition::WriteAccess& access = required(pWriteAccess).access;
        const std::string sItemId = sUtf8(pItemId, iItemIdLength);
        // Starts with one blank item for boItemCopy to fill; when the id is unknown it is removed
        // again, so the blank one is not handed out as a result.
        std::vector<Item> items(1);
        if (!access.boItemCopy(sItemId, items.front())) {
            items.clear();
        }
        out.vHand(items);
    });
}

int32_t qelWriteAccessItemSet(QelWriteAccess* pWriteAccess, const char16_t* pParentId,
                              int32_t iParentIdLength, const QelItem* pItem, int32_t iLevel) {
    return iGuarded([&] {
        qel::definition::WriteAccess& access = required(pWriteAccess).access;
        const qel::cache::Level level = levelConvert(iLevel);
        const Item& item = required(pItem).item;
        // vItemSet returns nothing, so iQelOk says only that no exception was raised, not that the
        // item was stored.
        access.vItemSet(sUtf8(pParentId, iParentIdLength), item, level);
    });
}

int32_t qelWriteAccessItemRemove(QelWriteAccess* pWriteAccess, const char16_t* pItemId,
                                 int32_t iItemIdLength, int32_t iLevel) {
    return iGuarded([&] {
        qel::definition::WriteAccess& access = required(pWriteAccess).access;
        const qel::cache::Level level = levelConvert(iLevel);
        // As with qelWriteAccessItemSet, the status does not tell whether an item was in fact
        // removed.
        access.vItemRemove(sUtf8(pItemId, iItemIdLength), level);
    });
}

int32_t qelItemCreate(const char16_t* pId, int32_t iIdLength, const char16_t* pName,
                      int32_t iNameLength, const char16_t* pDescription, int32_t iDescriptionLength,
                      QelItem** ppItem) {
    return iGuarded([&] {
        QelItem*& pItem = handleOut(ppItem);
        // The three texts are converted before anything is allocated for the handle. Null with
        // length 0 is accepted for each of them and gives an empty text.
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
        // If `pItem` is null, required throws during the initialisation; the language then frees
        // the new memory and the assignment does not happen, so the output stays null.
        pNode = new QelNode{Node(required(pItem).item)};
    });
}

int32_t qelNodeItemAdd(QelNode* pNode, const QelItem* pItem) {
    return iGuarded([&] { required(pNode).node.nodeAdd(required(pItem).item); });
}

int32_t qelNodeNodeAdd(QelNode* pNode, const QelNode* pChild) {
    return iGuarded([&] {
        Node& node = required(pNode).node;
        // The explicit copy leaves the child with its caller, who still has to free it. It is
        // complete before the parent changes, so a node may even be added to itself.
        node.nodeAdd(Node(required(pChild).node));
    });
}

void qelNodeFree(QelNode* pNode) {
    delete pNode;
}

}  // extern "C"
