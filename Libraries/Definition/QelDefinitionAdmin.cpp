#include "Libraries/Definition/QelDefinitionAdmin.h"

#include "Interfaces/XmlDocument.h"

namespace qel::definition {

Admin::Admin() { vFoldersLayOut(); }

Admin::~Admin() = default;

const CacheLevels<cache::Level>* Admin::pCacheLoaded(std::string_view sDefinitionId) {
    auto it = m_cachesById.find(sDefinitionId);
    if (it == m_cachesById.end()) {
        vRefresh(sDefinitionId);
        it = m_cachesById.find(sDefinitionId);
    }
    return it == m_cachesById.end() ? nullptr : &it->second;
}

bool Admin::boHasDefinition(std::string_view sDefinitionId) {
    {
        std::lock_guard lock(m_mutex);
        if (!boRegistered(sDefinitionId)) {
            vRefresh(sDefinitionId);
        }
    }
    std::lock_guard lock(m_mutex);
    return boRegistered(sDefinitionId);
}

const Item* Admin::pItemGet(std::string_view sDefinitionId, std::string_view sItemId) {
    std::lock_guard lock(m_mutex);
    const CacheLevels<Level>* pCache = pCacheLoaded(sDefinitionId);
    return pCache == nullptr ? nullptr : pCache->pItemGet(sItemId);
}

std::vector<Item> Admin::GetItems(std::string_view sDefinitionId,
                                  const std::vector<std::string>& itemIds) {
    std::vector<Item> items;
    std::lock_guard lock(m_mutex);
    const CacheLevels<Level>* pCache = pCacheLoaded(sDefinitionId);
    if (pCache == nullptr) {
        return items;
    }
    items.reserve(itemIds.size());
    for (const std::string& sItemId : itemIds) {
        if (const Item* pItem = pCache->pItemGet(sItemId)) {
            items.push_back(*pItem);
        }
    }
    return items;
}

std::filesystem::path Admin::extensionGet() const { return "xml"; }

std::string Admin::sSubfolderGet() const { return "Definitions"; }

bool Admin::boCacheRead(std::istream& stream, const Level& level, CacheLevels<Level>& cache) {
    Node node;
    if (!XmlDocument(node).boRead(stream)) {
        return false;
    }
    cache.vCacheSet(level, std::move(node), false);
    return true;
}

AdminHandle instanceGet() {
    static const std::shared_ptr<Admin> pInstance = std::make_shared<Admin>();
    return AdminHandle(pInstance);
}

}  // namespace qel::definition
