#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Interfaces/XmlDocument.h"
#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tools/qeldef/Failure.h"
#include "tools/qeldef/Output.h"

// What the commands share: copies of a definition as the administrator holds it, the names of
// its documents, and the failures that reading them gives.
namespace qel::qeldef {

// "the user document of colours"
std::string sDocumentName(Level level, const std::string& sDefinition);

// Why `level` has no folder, as the directory service lays the folders out.
std::string sWhyNoFolder(const definition::Admin& admin, Level level);

// The folder of a level that a command writes or shows alone; fails for a level without one,
// before anything is touched.
void vFolderRequire(const definition::Admin& admin, Level level);

bool boExists(const std::filesystem::path& path);

// "PATH:LINE:COLUMN: REASON", or "PATH: REASON" for a fault without a place.
std::string sFaultAt(const std::filesystem::path& path,
                     const definition::XmlDocument::Fault& fault);

// What of a definition a command needs: its trees and whole merged view, or only how many items
// each level holds and the merged items of the ids given.
struct SnapshotScope {
    bool boTrees = true;
    const std::vector<std::string>* pItemIds = nullptr;
};

// The definition copied under the administrator's mutex, loaded first when needed, as far as
// `scope` asks; empty when no level has a document of it.
std::optional<Snapshot> snapshotLoad(definition::Admin& admin, const std::string& sDefinition,
                                     const SnapshotScope& scope = {});

// A level whose document exists but gave no tree, and still gives none when read again now,
// with the reader's fault. A document that another writer created after the definition was
// loaded is readable, and not a fault.
struct Unreadable {
    Level level{};
    definition::XmlDocument::Fault fault;
};
std::optional<Unreadable> unreadableLevel(const definition::Admin& admin, const Snapshot& snapshot);

Failure unreadableFailure(const Snapshot& snapshot, const Unreadable& unreadable);
Failure unknownFailure(const std::string& sDefinition);

// The definition with every level document read; fails for an unknown definition and for a
// document that could not be read.
Snapshot snapshotGet(definition::Admin& admin, const std::string& sDefinition,
                     const SnapshotScope& scope = {});

// The items below the root of `tree`.
std::size_t iItemCount(const definition::Node& tree);

}  // namespace qel::qeldef
