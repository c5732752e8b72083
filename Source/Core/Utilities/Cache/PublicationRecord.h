#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Interfaces/FileSystem.h"

namespace qel::utilities {

// How a writer publishes several documents of one definition as one act. It first writes each
// document's next version to a file beside it and makes it durable; then it writes one commit
// record, "<document>.commit" beside the document of the highest level it publishes, naming
// each level's next version under a new random id. From the moment that record is on disk the
// publication counts as done. The writer then renames each next version over its document and
// rewrites the record without its parts, keeping the id: a reader that finds the same id
// before and after its reads knows that no publication was put on record in between.
//
// A writer that dies or fails after the record leaves it behind, and whoever comes next
// completes it: a writer that locks a level renames that level's next version into place
// before it reads the level; a reader, who may have no right to write, reads a level's named
// next version instead of its document for as long as it is there. Before the record nothing
// is visible, and a writer that cannot write the record publishes nothing.

// One level's part of a publication: the next version of the level's document, in the
// document's folder under `sNextName`. `iFolder` tags that folder (`iFolderTagOf`): a level's
// folder can differ from user to user, and only a writer with the same folder can tell that a
// part is no longer there.
struct PublicationPart {
    std::int32_t iLevel = 0;
    std::string sNextName;
    std::uint64_t iFolder = 0;
    friend bool operator==(const PublicationPart&, const PublicationPart&) = default;
};

// The tag of the folder of the document at `document`.
std::uint64_t iFolderTagOf(const std::filesystem::path& document);

// A new publication id: random, so that ids never repeat, even after records were deleted.
std::uint64_t iPublicationIdMake();

// What a commit record holds: the id of the last publication put on record, the parts not yet
// known to be published, newest first, and the process that wrote it, for messages. No record
// at all has the id 0.
struct PublicationRecord {
    std::uint64_t iId = 0;
    std::vector<PublicationPart> parts;
    ProcessMark writer;
    friend bool operator==(const PublicationRecord&, const PublicationRecord&) = default;
};

// The most parts a record keeps: parts of other users' levels, which a writer cannot see, are
// carried over into the next record, the oldest dropped beyond this.
inline constexpr std::size_t kiPublicationPartsMax = 32;

// What the name of a document's record adds to the document's name.
inline constexpr std::string_view kPublicationRecordSuffix = ".commit";

// The record beside the document at `document`.
std::filesystem::path publicationRecordPathOf(const std::filesystem::path& document);

// The file that `part` names as the next version of the document at `document`.
std::filesystem::path nextVersionPathOf(const std::filesystem::path& document,
                                        const PublicationPart& part);

// The record beside `document`. No parts when there is none, or when the file there is not a
// record this system writes (an older version's marks, something planted: not a regular file,
// too large, not in the format). None when it exists but cannot be read: then nobody can tell
// whether a publication is under way.
std::optional<PublicationRecord> publicationRecordRead(const FileSystem& fileSystem,
                                                       const std::filesystem::path& document);

// Replaces the record beside `document` by `record`, durably, with the document's read
// permissions. False when that failed.
bool boPublicationRecordWrite(FileSystem& fileSystem, const std::filesystem::path& document,
                              const PublicationRecord& record);

}  // namespace qel::utilities
