#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "Source/Core/Utilities/Cache/CacheLevel.h"

namespace qel::test {

// An administrator whose members that need the mutex held are reachable from a test: each
// call takes the mutex around the member, as the administrator's own operations do.
class AdminPeer : public definition::Admin {
public:
    using Admin::Admin;

    void vRefresh(std::string_view sDefinitionId) {
        std::lock_guard lock(m_mutex);
        Admin::vRefresh(sDefinitionId);
    }
    void vFilePathEnsure(std::string_view sDefinitionId, const Level& level) {
        std::lock_guard lock(m_mutex);
        Admin::vFilePathEnsure(sDefinitionId, level);
    }
    // A copy of the id's stamp at `level`, which must have been recorded.
    utilities::FileStamp stamp(const std::string& sDefinitionId, const Level& level) {
        std::lock_guard lock(m_mutex);
        return m_stampsById.at(sDefinitionId).stampGet(level);
    }
    std::filesystem::path folder(const Level& level) const { return path(level); }
};

}  // namespace qel::test
