#pragma once

#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Libraries/Definition/QelDefinitionAdmin.h"

namespace qel::test {

// The definitions that the stress test edits, each shipped at the system level.
inline const std::vector<std::string> stressIdsGet() {
    return {"d0", "d1", "d2"};
}

// One edit whose write access was released: an item of its own added to, or removed from, the
// document of a definition at a level.
struct StressEdit {
    std::string sDefinitionId;
    cache::Level level;
    std::string sItemId;
    bool boAdded;
};

// Makes `iEdits` edits on the stress definitions at the user and project levels, each in a
// write access of its own, and hands each to `done` once the access is released. A level held
// elsewhere is tried again later. Items are named after `sTag`; removals take only items that
// this caller added.
inline void vStressEditsRun(definition::Admin& admin, const std::string& sTag, int iEdits,
                            unsigned iSeed, const std::function<void(const StressEdit&)>& done) {
    std::mt19937 random(iSeed);
    const std::vector<std::string> ids = stressIdsGet();
    std::vector<StressEdit> added;
    for (int iEdit = 0; iEdit < iEdits;) {
        StressEdit edit;
        const bool boRemove = !added.empty() && random() % 4 == 0;
        std::size_t iRemoved = 0;
        if (boRemove) {
            iRemoved = random() % added.size();
            edit = added[iRemoved];
            edit.boAdded = false;
        } else {
            edit = {ids[random() % ids.size()], random() % 2 == 0 ? cache::iUser : cache::iProject,
                    sTag + "-" + std::to_string(iEdit), true};
        }
        {
            definition::WriteAccess access = admin.writeAccessGet(edit.sDefinitionId);
            if (!access.boLock(edit.level)) {
                std::this_thread::yield();
                continue;
            }
            if (edit.boAdded) {
                access.vItemSet(edit.sDefinitionId,
                                definition::Item(edit.sItemId, sTag, "edit " + edit.sItemId),
                                edit.level);
            } else {
                access.vItemRemove(edit.sItemId, edit.level);
            }
        }
        if (edit.boAdded) {
            added.push_back(edit);
        } else {
            added.erase(added.begin() + static_cast<std::ptrdiff_t>(iRemoved));
        }
        done(edit);
        ++iEdit;
    }
}

}  // namespace qel::test
