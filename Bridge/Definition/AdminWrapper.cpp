/*
 * Gives the bridge one object through which to reach the shared administrator: most calls go
 * straight through `m_admin` with their arguments and results unchanged. `pItemGet`,
 * `levelStatesGet` and `extensionGet` add work of their own, namely an owned copy, a picture of
 * the three levels put together from several calls, and a conversion of text. The wrapper keeps no
 * state besides `m_admin`, so what one call changes is seen by the next through the administrator,
 * from whichever copy of the wrapper it comes.
 */
#include "Bridge/Definition/AdminWrapper.h"

#include <set>

#include "Interfaces/XmlDocument.h"
#include "Libraries/Definition/DefinitionDocument.h"

namespace qel::bridge::definition {

void AdminWrapper::vCreateDefinition(const qel::definition::Node& node,
                                     const cache::Level& level) const {
    m_admin->vCreateDefinition(node, level);
}

qel::definition::EditResult AdminWrapper::createDefinition(const qel::definition::Node& node,
                                                           const cache::Level& level) const {
    return m_admin->createDefinition(node, level);
}

qel::definition::EditResult AdminWrapper::createDefinition(const qel::definition::Node& node,
                                                           const cache::Level& level,
                                                           std::error_code& cause) const {
    return m_admin->createDefinition(node, level, cause);
}

std::map<std::string, std::vector<cache::Level>, std::less<>> AdminWrapper::definitionIdsGet()
    const {
    return m_admin->definitionIdsGet();
}

bool AdminWrapper::boDefinitionVisit(
    const std::string& sDefinitionId,
    const std::function<void(const qel::definition::CacheLevels<cache::Level>&,
                             const qel::definition::Admin::Stamps&)>& visit) const {
    return m_admin->boDefinitionVisit(sDefinitionId, visit);
}

std::unique_ptr<const qel::definition::Item> AdminWrapper::pItemGet(
    const std::string& sDefinitionId, const std::string& sItemId) const {
    // The item is allocated before the call because `boItemCopy` fills an object that the caller
    // owns. When it answers false, the allocated item is dropped and the caller gets null.
    auto pItem = std::make_unique<qel::definition::Item>();
    if (!m_admin->boItemCopy(sDefinitionId, sItemId, *pItem)) {
        return nullptr;
    }
    return pItem;
}

std::vector<qel::definition::Item> AdminWrapper::GetItems(
    const std::string& sDefinitionId, const std::vector<std::string>& itemIds) const {
    return m_admin->GetItems(sDefinitionId, itemIds);
}

qel::definition::WriteAccess AdminWrapper::writeAccessGet(const std::string& sDefinitionId) const {
    return m_admin->writeAccessGet(sDefinitionId);
}

bool AdminWrapper::boHasDefinition(const std::string& sDefinitionId) const {
    return m_admin->boHasDefinition(sDefinitionId);
}

std::vector<LevelState> AdminWrapper::levelStatesGet(const std::string& sDefinitionId) const {
    // One entry per level, where the index is the numeric value of the level: entry 2 is level 2.
    // The cast in the visit and the index taken from the hold at the end both rely on this, so a
    // further level value would need a longer vector.
    std::vector<LevelState> states(3);
    std::set<cache::Level> withTree;
    // The visit copies only paths and level values, so nothing refers into the cache once it
    // returns and the documents are examined after it. If the visitor is not run, each path stays
    // empty and the loop below skips all three entries.
    m_admin->boDefinitionVisit(sDefinitionId,
                               [&](const qel::definition::CacheLevels<cache::Level>& cache,
                                   const qel::definition::Admin::Stamps& stamps) {
                                   for (std::size_t i = 0; i < states.size(); ++i) {
                                       states[i].level = static_cast<cache::Level>(i);
                                       states[i].document = stamps.filePath(states[i].level);
                                   }
                                   for (const auto& entry : cache.cachesGet()) {
                                       withTree.insert(entry.first);
                                   }
                               });
    utilities::FileSystem& fileSystem = m_admin->fileSystemGet();
    for (LevelState& state : states) {
        // Without a path there is nothing to look up, so the entry keeps its defaults: not
        // existing, not unreadable.
        if (state.document.empty()) {
            continue;
        }
        state.boExists = fileSystem.versionGet(state.document).has_value();
        // A document read after the definition was loaded (another writer created it) reads,
        // and is no fault.
        qel::definition::Node tree;
        utilities::FileVersion read;
        qel::definition::XmlDocument::Fault fault;
        // The order of the tests saves work: a document is parsed only when it exists and its
        // level gave no tree in the visit. The parsed tree is thrown away, since only the failure
        // and its place matter here.
        if (state.boExists && !withTree.contains(state.level) &&
            !qel::definition::boDocumentRead(fileSystem, state.document, tree, read, fault)) {
            state.boUnreadable = true;
            state.iLine = static_cast<std::int32_t>(fault.iLine);
            state.iColumn = static_cast<std::int32_t>(fault.iColumn);
            state.sReason = fault.sReason;
        }
    }
    // The hold names one level, so at most one entry is marked; a hold on level 1 marks
    // `states[1]`.
    if (const auto hold = m_admin->publicationHoldGet(sDefinitionId)) {
        states[static_cast<std::size_t>(hold->level)].boHeldUp = true;
    }
    return states;
}

void AdminWrapper::vRefresh(const std::string& sDefinitionId) const {
    m_admin->vDefinitionRefresh(sDefinitionId);
}

bool AdminWrapper::boWatchStart() const {
    return m_admin->boWatchStart();
}

qel::definition::Admin::Subscription AdminWrapper::subscribe(
    qel::definition::Admin::ChangeCallback callback) const {
    return m_admin->subscribe(std::move(callback));
}

void AdminWrapper::vUnsubscribe(qel::definition::Admin::Subscription subscription) const {
    m_admin->vUnsubscribe(subscription);
}

std::string AdminWrapper::sSubfolderGet() const {
    return m_admin->sSubfolderGet();
}

std::string AdminWrapper::extensionGet() const {
    // `u8string` gives UTF-8 whatever the platform's narrow encoding is; its bytes are then copied
    // one by one, because `std::string` does not take `char8_t` text directly.
    const std::u8string sExtension = m_admin->extensionGet().u8string();
    return std::string(sExtension.begin(), sExtension.end());
}

}  // namespace qel::bridge::definition
