#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Interfaces/ThreadSafety.h"
#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tools/qeldef/ItemTable.h"
#include "tools/qeldef/Qeldef.h"

// What the editor page asks of the definitions, answered as JSON: the definitions there are,
// the children of one place of a tree (a page of them at a time), a search, the diff of staged
// edits and their save. Independent of HTTP, so that any transport serves the same answers.
namespace qel::qeldef {

// A request that cannot be answered: the HTTP status that says why, and the message.
class UiRefusal : public std::runtime_error {
public:
    UiRefusal(int iStatus, const std::string& sMessage)
        : std::runtime_error(sMessage), m_iStatus(iStatus) {}
    int iStatusGet() const { return m_iStatus; }

private:
    int m_iStatus;
};

struct UiPermissions {
    bool boReadOnly = false;
    bool boAllowSystem = false;
};

class UiModel {
public:
    UiModel(definition::Admin& admin, UiPermissions permissions);

    // {"definitions": [{"id", "levels"}], "unreadable": [{"definition", "level", "path", "line",
    // "column", "reason"}], "readOnly", "allowSystem"}
    nlohmann::json definitionsGet();
    // The places below the one that `path` (ids from the top) leads to in the tree of all
    // levels, or of `level` alone: {"definition", "root", "documents", "total", "offset",
    // "children": [{"id", "name", "description", "level", "overrides", "overriddenBy",
    // "versions", "children"}]}, at most `iLimit` from `iOffset` on.
    nlohmann::json childrenGet(const std::string& sDefinition, const std::vector<std::string>& path,
                               std::optional<Level> level, std::size_t iOffset, std::size_t iLimit);
    // The places whose id, name or description holds `sText` (ignoring ASCII case), with their
    // ancestors: {"matches", "truncated", "tree": [place with "match" and "children"]}.
    nlohmann::json searchGet(const std::string& sDefinition, const std::string& sText,
                             std::optional<Level> level);
    // Keeps the level's document as it is now as the base of edits staged on the page: {"base"}.
    nlohmann::json baseTake(const std::string& sDefinition, Level level);
    // The changes that `edits` make to the base, as `diff --json` shows them: {"changes"}.
    nlohmann::json previewGet(const nlohmann::json& request);
    // Saves the staged edits of each level in one write access: {"levels": {LEVEL: {"status":
    // "saved" | "unchanged" | "conflict" | "locked" | "refused" | "failed", "message",
    // "merged", "conflicts"}}}. A document that changed since its base was taken is merged item
    // by item; real conflicts come back to decide ("decisions": {ID or "": "ours"|"theirs"}).
    nlohmann::json save(const nlohmann::json& request);

private:
    struct Base {
        std::string sDefinition;
        Level level{};
        ItemTable table;
    };
    Base baseGet(const nlohmann::json& request) const;
    nlohmann::json levelSave(definition::WriteAccess& access, const std::string& sDefinition,
                             Level level, const nlohmann::json& entry, bool& boChanged);

    definition::Admin& m_admin;
    const UiPermissions m_permissions;
    mutable std::mutex m_mutex;
    std::uint64_t m_iNextBase QEL_GUARDED_BY(m_mutex) = 1;
    std::map<std::uint64_t, Base> m_bases QEL_GUARDED_BY(m_mutex);
};

}  // namespace qel::qeldef
