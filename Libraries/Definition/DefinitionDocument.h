#pragma once

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "Interfaces/FileSystem.h"
#include "Interfaces/XmlDocument.h"
#include "Libraries/Definition/Node.h"

namespace qel::definition {

// Level documents as whole files, through the file system that the administrator was given.

// Writes `tree` as the document at `path`, replacing any document there as a whole. False when
// it could not be written; the previous document then stays as it was.
[[nodiscard]] bool boDocumentReplace(utilities::FileSystem& fileSystem, const Node& tree,
                                     const std::filesystem::path& path);
// The same, and when it could not be written `cause` gets the system's error of the step that
// failed, where the file system tells it.
[[nodiscard]] bool boDocumentReplace(utilities::FileSystem& fileSystem, const Node& tree,
                                     const std::filesystem::path& path, std::error_code& cause);

// Writes `tree` as the document at `path` only when no file has that name: never replaces.
[[nodiscard]] utilities::AtomicWrite::Published documentCreate(utilities::FileSystem& fileSystem,
                                                               const Node& tree,
                                                               const std::filesystem::path& path);
// The same, and on `iFailed` `cause` gets the system's error of the step that failed, where
// the file system tells it.
[[nodiscard]] utilities::AtomicWrite::Published documentCreate(utilities::FileSystem& fileSystem,
                                                               const Node& tree,
                                                               const std::filesystem::path& path,
                                                               std::error_code& cause);
// The same, giving besides in `created` the version of the file that it published (none when
// it published nothing), examined before the file had its name: publishing renames or links
// it, which changes its status time only. A document at `path` of another identity later is
// another writer's.
[[nodiscard]] utilities::AtomicWrite::Published documentCreate(
    utilities::FileSystem& fileSystem, const Node& tree, const std::filesystem::path& path,
    std::error_code& cause, std::optional<utilities::FileVersion>& created);

// Reads the document at `path` into `tree`, which must start empty, and gives the version of the
// file that was read. False when it is missing, not a regular file, too large or not a
// definition document; `tree` then stays empty.
[[nodiscard]] bool boDocumentRead(const utilities::FileSystem& fileSystem,
                                  const std::filesystem::path& path, Node& tree,
                                  utilities::FileVersion& version);
// The same, and on false `fault` says why: the reader's reason and place for a document it
// refused, or a reason without place ("not a regular file", "larger than ...") for a file that
// was not read.
[[nodiscard]] bool boDocumentRead(const utilities::FileSystem& fileSystem,
                                  const std::filesystem::path& path, Node& tree,
                                  utilities::FileVersion& version, XmlDocument::Fault& fault);
// Reads the document at `path` as XmlDocument::boCheck does, for a checker: true when it reads
// (`tree` then holds it), else `faults` lists every fault found in the order of the text, or
// the one reason without place for a file that was not read.
[[nodiscard]] bool boDocumentCheck(const utilities::FileSystem& fileSystem,
                                   const std::filesystem::path& path, Node& tree,
                                   std::vector<XmlDocument::Fault>& faults);

}  // namespace qel::definition
