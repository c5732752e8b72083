/*
 * Tells C callers about changed definitions in two ways: through a callback run straight from the
 * administrator's notification, or through a queue that a subscription fills and `qelChangesWait`
 * empties. The queue, its closed flag and the text last taken are shared under the mutex in
 * `QelChanges`, and a condition variable wakes the waiter. Closing ends the subscription and
 * releases waiters; freeing must come after they have returned.
 */
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Bridge/Definition/InterfaceErrors.h"
#include "Bridge/Definition/QelDefinitionC.h"
#include "Bridge/Definition/QelDefinitionHandles.h"
#include "Interfaces/Utf.h"

// Watching, and the change queue that hands changes to a thread of the caller's.
namespace {

using qel::bridge::definition::AdminWrapper;
using qel::bridge::definition::BadArgument;
using qel::bridge::definition::handleOut;
using qel::bridge::definition::iGuarded;
using qel::bridge::definition::required;

}  // namespace

extern "C" {

int32_t qelAdminWatchStart(const QelAdmin* pAdmin) {
    return iGuarded([&] { required(pAdmin).admin.boWatchStart(); });
}

int32_t qelAdminSubscribe(const QelAdmin* pAdmin, QelChangeCallback callback, void* pContext,
                          uint64_t* piToken) {
    return iGuarded([&] {
        uint64_t& iToken = required(piToken);
        // A failing call leaves 0 as the token.
        iToken = 0;
        const AdminWrapper& admin = required(pAdmin).admin;
        if (callback == nullptr) {
            throw BadArgument("Null callback given");
        }
        // `pContext` is stored and passed back untouched, so it must stay valid as long as the
        // subscription can call.
        iToken = admin.subscribe(
            [callback, pContext](const std::string& sDefinitionId,
                                 const qel::definition::Admin::ChangedLevels& levels) {
                std::u16string sId;
                std::vector<int32_t> levelValues;
                try {
                    sId = qel::str::to_utfWide(sDefinitionId);
                    for (const qel::cache::Level level : levels) {
                        levelValues.push_back(static_cast<int32_t>(level));
                    }
                } catch (...) {
                    // Out of memory: this change is not told, later ones are.
                    return;
                }
                // The id and levels are locals of this lambda, so the receiver must copy what it
                // wants to keep beyond the call.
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
        auto pNew = std::make_unique<QelChanges>(required(pAdmin).admin);
        // The lambda gets a plain pointer because the object must not own itself through its
        // subscription. The address stays the same after `release` below, and if `subscribe`
        // throws, `pNew` frees the object.
        QelChanges* pQueue = pNew.get();
        pNew->subscription =
            pNew->admin.subscribe([pQueue](const std::string& sDefinitionId,
                                           const qel::definition::Admin::ChangedLevels& levels) {
                std::int32_t iLevels = 0;
                for (const qel::cache::Level level : levels) {
                    iLevels |= 1 << static_cast<int>(level);
                }
                std::lock_guard lock(pQueue->mutex);
                try {
                    std::u16string sId = qel::str::to_utfWide(sDefinitionId);
                    // A definition that is already waiting keeps its place and gains the new
                    // levels: level 0 and then level 2 before a wait give one entry with 1 | 4 =
                    // 5. The queue thus never holds an id twice, however slow the waiter is.
                    auto it = pQueue->queue.begin();
                    while (it != pQueue->queue.end() && it->first != sId) {
                        ++it;
                    }
                    if (it == pQueue->queue.end()) {
                        pQueue->queue.emplace_back(std::move(sId), iLevels);
                    } else {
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
        QelChanges& changes = required(pChanges);
        const char16_t*& pDefinitionId = required(ppDefinitionId);
        int64_t& iLength = required(piDefinitionIdLength);
        int32_t& iLevels = required(piLevels);
        int32_t& boClosed = required(pboClosed);
        std::lock_guard lock(changes.mutex);
        // Checked in a loop because a wait can end without a change, or after another waiter took
        // it. `wait` gives up the mutex while sleeping and holds it again on return, as the guard
        // expects.
        while (!changes.boClosed && changes.queue.empty()) {
            changes.changed.wait(changes.mutex);
        }
        // The loop ends with an empty queue only after closing, so emptiness alone means closed
        // here.
        boClosed = changes.queue.empty() ? 1 : 0;
        if (changes.queue.empty()) {
            pDefinitionId = u"";
            iLength = 0;
            iLevels = 0;
            return;
        }
        // Moved out of the queue so that the text survives `pop_front`. The pointer handed out
        // holds only until the next change is taken from this queue, so two threads should not
        // wait on it at once.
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
        // The mutex is taken only after unsubscribing, because a callback still running needs it
        // to finish.
        std::lock_guard lock(pChanges->mutex);
        pChanges->boClosed = true;
        // Changes not yet taken are dropped, so the next wait reports closed at once.
        pChanges->queue.clear();
    }
    pChanges->changed.notify_all();
}

void qelChangesFree(QelChanges* pChanges) {
    // The subscription's callback points into this object, so it has to end before the delete.
    // Null passes through both steps without effect.
    qelChangesClose(pChanges);
    delete pChanges;
}

}  // extern "C"
