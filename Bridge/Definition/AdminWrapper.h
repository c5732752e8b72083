#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "Libraries/Definition/DefinitionWriteAccess.h"
#include "Libraries/Definition/EditResult.h"
#include "Libraries/Definition/Item.h"
#include "Libraries/Definition/Node.h"
#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "Source/Core/Utilities/Cache/CacheLevel.h"

namespace qel::bridge::definition {

// What one level holds of a definition, as a host that must tell a missing document from one
// it cannot read needs to know.
struct LevelState {
    cache::Level level{};
    // The level's document; empty when the level has no folder.
    std::filesystem::path document;
    bool boExists = false;
    // The document exists and gave no tree: `sReason` says why, at `iLine`:`iColumn` when the
    // reader named a place (else both 0).
    bool boUnreadable = false;
    std::int32_t iLine = 0;
    std::int32_t iColumn = 0;
    std::string sReason;
    // The last refresh kept the previous view of the definition, because another process was
    // publishing this level together with others.
    bool boHeldUp = false;
};

// The administrator as the managed facade sees it. Holds one shared reference to the
// administrator, set at construction and never changed; the administrator lives at least as
// long as the wrapper and each of its copies. Identifiers are UTF-8.
class AdminWrapper {
public:
    explicit AdminWrapper(qel::definition::AdminHandle admin) : m_admin(std::move(admin)) {}

    // Creates the definition `node` at `level` and writes its document.
    void vCreateDefinition(const qel::definition::Node& node, const cache::Level& level) const;
    // The same, answering instead of reporting: see `Admin::createDefinition`.
    qel::definition::EditResult createDefinition(const qel::definition::Node& node,
                                                 const cache::Level& level) const;
    // The same, giving the system's cause of a document that could not be written.
    qel::definition::EditResult createDefinition(const qel::definition::Node& node,
                                                 const cache::Level& level,
                                                 std::error_code& cause) const;
    // Beyond the facade: the definitions the level folders hold (`Admin::definitionIdsGet`),
    // and a visit of a definition's level trees under the administrator's mutex.
    std::map<std::string, std::vector<cache::Level>, std::less<>> definitionIdsGet() const;
    bool boDefinitionVisit(
        const std::string& sDefinitionId,
        const std::function<void(const qel::definition::CacheLevels<cache::Level>&,
                                 const qel::definition::Admin::Stamps&)>& visit) const;
    // A copy of the merged item, taken under the administrator's mutex so that no concurrent
    // edit or reload can change or free it mid-copy; null when there is no such item.
    std::unique_ptr<const qel::definition::Item> pItemGet(const std::string& sDefinitionId,
                                                          const std::string& sItemId) const;
    // Copies of the items found, in the order of `itemIds`, served in one locked pass.
    std::vector<qel::definition::Item> GetItems(const std::string& sDefinitionId,
                                                const std::vector<std::string>& itemIds) const;
    // A write access to the definition, holding no lock. It refers into the administrator, so
    // whoever keeps it must keep a copy of this wrapper with it.
    qel::definition::WriteAccess writeAccessGet(const std::string& sDefinitionId) const;

    bool boHasDefinition(const std::string& sDefinitionId) const;
    // The state of each level of the definition (system, user, project), loading it if needed.
    std::vector<LevelState> levelStatesGet(const std::string& sDefinitionId) const;
    // Reads again every level document of the definition that changed since it was read
    // (loading it if needed), creating nothing: see `Admin::vDefinitionRefresh`.
    void vRefresh(const std::string& sDefinitionId) const;
    // Watching, beyond the administrator's standard behaviour: see `Admin::boWatchStart`.
    bool boWatchStart() const;
    qel::definition::Admin::Subscription subscribe(
        qel::definition::Admin::ChangeCallback callback) const;
    void vUnsubscribe(qel::definition::Admin::Subscription subscription) const;
    std::string sSubfolderGet() const;
    // The document extension as UTF-8 text, without the dot.
    std::string extensionGet() const;

private:
    const qel::definition::AdminHandle m_admin;
};

}  // namespace qel::bridge::definition
