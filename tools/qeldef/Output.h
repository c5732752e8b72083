#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Libraries/Definition/Item.h"
#include "Libraries/Definition/Node.h"
#include "tools/qeldef/Qeldef.h"

// What the reading commands print, as text for a person or as one JSON document.
namespace qel::qeldef {

// A merged item and the level it comes from.
struct Origin {
    definition::Item item;
    Level level{};
};

// A copy of one definition as the administrator holds it.
struct Snapshot {
    std::string sId;
    // The tree of each level that has a readable document.
    std::map<Level, definition::Node> trees;
    // The document path of every level.
    std::map<Level, std::filesystem::path> documents;
    // The merged view: per item id, the item of the highest level carrying it.
    std::map<std::string, Origin, std::less<>> merged;
};

struct FolderState {
    Level level{};
    // Empty when the level has no folder; `sWhyNone` then says why.
    std::filesystem::path folder;
    bool boExists = false;
    std::string sWhyNone;
};

struct DocumentState {
    Level level{};
    // Empty when the level has no folder; `sWhyNone` then says why.
    std::filesystem::path document;
    std::string sWhyNone;
    bool boExists = false;
    bool boReadable = false;
    // Seconds since 1970-01-01 UTC; empty when the document is missing.
    std::optional<std::int64_t> lastWrite;
    std::size_t iItems = 0;
};

void vFoldersWrite(std::ostream& out, const std::vector<FolderState>& folders, bool boJson);

// The found items among `itemIds`, in request order.
void vItemsWrite(std::ostream& out, const Snapshot& snapshot,
                 const std::vector<std::string>& itemIds, bool boJson);

// The tree of all levels together, or of `level` alone, which must have a tree. `boColour` adds
// terminal colours to the text.
void vTreeWrite(std::ostream& out, const Snapshot& snapshot, std::optional<Level> level,
                bool boColour, bool boJson);

void vDocumentsWrite(std::ostream& out, const std::string& sDefinition,
                     const std::vector<DocumentState>& documents, bool boJson);

}  // namespace qel::qeldef
