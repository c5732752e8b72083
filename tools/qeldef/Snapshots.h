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
    // The one level that the command is about, whose document alone must be readable; without
    // it the command is about the merged view.
    std::optional<Level> level;
};

// The definition copied under the administrator's mutex, loaded first when needed, as far as
// `scope` asks; empty when no level has a document of it.
std::optional<Snapshot> snapshotLoad(definition::Admin& admin, const std::string& sDefinition,
                                     const SnapshotScope& scope = {});

// The levels whose document exists but gave no tree, and still gives none when read again now,
// with the reader's fault, into `snapshot.unreadable`. A document that another writer created
// after the definition was loaded is readable, and not a fault.
void vUnreadableFind(const definition::Admin& admin, Snapshot& snapshot);

// Why the document of `level` cannot be read: the reader's fault with its place, or, for a
// document that still holds a merge's conflict markers, the line of the first.
Failure unreadableFailure(const definition::Admin& admin, const Snapshot& snapshot, Level level);

// For a command about the merged view, after its output: fails naming each level that was left
// out because its document cannot be read, so that the answer from the others is not taken for
// the whole one.
void vLeftOutCheck(const definition::Admin& admin, const Snapshot& snapshot);

Failure unknownFailure(const std::string& sDefinition);

// The definition with every level document read; fails for an unknown definition, for the
// document of the scope's level when it cannot be read, and when no level's can. A command about
// one level names the other levels left out with vLeftOutNote; one about the merged view calls
// vLeftOutCheck once it has answered from the readable levels.
Snapshot snapshotGet(definition::Admin& admin, const std::string& sDefinition,
                     const SnapshotScope& scope = {});

// A note on standard error for each level left out because its document cannot be read, with
// why that leaves the answer sound: sOneLevelWhy for a command about one level.
void vLeftOutNote(const definition::Admin& admin, const Snapshot& snapshot, std::string_view sWhy,
                  const Format& format);
std::string sOneLevelWhy(Level level);

// The items below the root of `tree`.
std::size_t iItemCount(const definition::Node& tree);

}  // namespace qel::qeldef
