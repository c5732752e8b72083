#pragma once

// What the handles of the C interface hold. Seen only by the native library and its tests.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Bridge/Definition/AdminWrapper.h"
#include "Bridge/Definition/InterfaceErrors.h"
#include "Bridge/Definition/QelDefinitionC.h"
#include "Bridge/Definition/ReportRoute.h"
#include "Interfaces/ThreadSafety.h"
#include "Libraries/Definition/DefinitionWriteAccess.h"
#include "Libraries/Definition/Item.h"
#include "Libraries/Definition/Node.h"

struct QelAdmin {
    qel::bridge::definition::AdminWrapper admin;
    // Where the reports of calls on this handle go; null: to the process's handler.
    std::shared_ptr<const qel::bridge::definition::ReportRoute> pRoute;
};

struct QelWriteAccess {
    // Declared first, so that it outlives the access, which refers into the administrator.
    qel::bridge::definition::AdminWrapper admin;
    qel::definition::WriteAccess access;
    // The route of the administrator handle it was got from.
    std::shared_ptr<const qel::bridge::definition::ReportRoute> pRoute;
};

struct QelItem {
    qel::definition::Item item;
};

struct QelNode {
    qel::definition::Node node;
};

struct QelItems {
    std::u16string sText;
    std::vector<std::int64_t> lengths;
    // Per entry, for results that give more than texts: a level (or levels as bits), and the
    // index of the parent entry (-1 for none).
    std::vector<std::int32_t> levels;
    std::vector<std::int32_t> parents;
    // Further numbers of results that give several per entry, a fixed count each.
    std::vector<std::int64_t> values;
};

// The changes of watched definitions, queued by the watcher for a thread of the caller's.
struct QelChanges {
    explicit QelChanges(qel::bridge::definition::AdminWrapper wrapper)
        : admin(std::move(wrapper)) {}

    qel::bridge::definition::AdminWrapper admin;
    qel::definition::Admin::Subscription subscription = 0;
    std::mutex mutex;
    // Waited on with `mutex` itself (see Interfaces/ThreadSafety.h).
    std::condition_variable_any changed;
    // Per definition one entry, its changed levels as bits 1 << level.
    std::deque<std::pair<std::u16string, std::int32_t>> queue QEL_GUARDED_BY(mutex);
    bool boClosed QEL_GUARDED_BY(mutex) = false;
    // The id handed out by the last wait: the waiting thread's own, read by it after the wait.
    std::u16string sTaken;
};

namespace qel::bridge::definition {

// Runs `f` as `iGuarded` does, with the reports made meanwhile on this thread going where the
// handle's route says.
template <class Handle, class F>
std::int32_t iGuardedOn(const Handle* pHandle, F&& f) noexcept {
    const ReportScope scope(pHandle == nullptr ? nullptr : pHandle->pRoute);
    return iGuarded(std::forward<F>(f));
}

}  // namespace qel::bridge::definition
