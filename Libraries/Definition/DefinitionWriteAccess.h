#pragma once

#include <string>

#include "Libraries/CacheAdmin/CacheWriteAccess.h"
#include "Libraries/Definition/Item.h"
#include "Libraries/Definition/Node.h"
#include "Source/Core/Utilities/Cache/CacheLevel.h"
#include "Source/Resource/Definition/DefinitionCacheLevels.h"

namespace qel::definition {

// Write access to one definition. Lock the levels to change, edit their trees (the
// administrator's readers see each edit at once), and on destruction every locked level is
// written back to its document before its lock is released.
class WriteAccess : public cache::CacheWriteAccess<CacheLevels<cache::Level>> {
public:
    using Level = cache::Level;

    WriteAccess(CacheLevels<Level>& cacheLevels, Stamps& fileStamps, std::mutex& mutex)
        : CacheWriteAccess(cacheLevels, fileStamps, mutex) {}
    WriteAccess(WriteAccess&& src) noexcept = default;
    ~WriteAccess() override;

    // The item as the merged view shows it, or null; valid until the view is next rebuilt.
    const Item* pItemGet(const std::string& sItemId) const;
    // A copy of the merged item, taken under the administrator's mutex.
    bool boItemCopy(const std::string& sItemId, Item& item) const;
    // Sets `item` below the node `sParentId` at `level`, which should be locked.
    void vItemSet(const std::string& sParentId, const Item& item, const Level& level);
    // Removes the node `sItemId` and its subtree at `level`, which should be locked.
    void vItemRemove(const std::string& sItemId, const Level& level);
    // Replaces the tree of `level` by `node` and writes the level's document at once.
    void vCreateDefinition(const Node& node, const Level& level);

protected:
    void vCreateFileIfNotAtLevel(const Level& level) override;
    bool isBinary() const override;
    void vLockedLevelRefresh(const Level& level) override;

private:
    void vCreateDefinitionLocked(const Node& node, const Level& level);
    void vReportUnlocked(const Level& level, std::string_view sFunction) const;
};

}  // namespace qel::definition
