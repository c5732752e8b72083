#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "Interfaces/FileSystem.h"

namespace qel::utilities {

// Where a writer that publishes several documents at once marks the start and the end of the
// publication: one small record beside each document, "<document>.commit". Readers take no
// lock: they read the records, then the documents, then the records again, and keep what they
// read only when no publication was under way and none started or ended meanwhile. Nothing a
// reader does can hold a writer up.
struct PublicationMark {
    // Even while no publication is under way, odd while one is; each start and end counts one.
    std::uint64_t iSequence = 0;
    // The process that made the mark, to tell a publication under way from one whose writer
    // died before it could end it.
    ProcessMark writer;

    bool boUnderWay() const { return iSequence % 2 == 1; }
    friend bool operator==(const PublicationMark&, const PublicationMark&) = default;
};

// The record of the document at `document`.
std::filesystem::path publicationRecordPathOf(const std::filesystem::path& document);

// The mark in the record of `document`: sequence 0 when there is no record or an empty one (as
// older writers left them); none when it is not a regular file or holds no mark that can be
// read, which tells a reader nothing.
std::optional<PublicationMark> publicationMarkRead(const FileSystem& fileSystem,
                                                   const std::filesystem::path& document);

// Whether a reader must wait for `mark`: a publication is under way, and its writer is not
// known to be gone.
bool boPublicationPending(const FileSystem& fileSystem, const std::optional<PublicationMark>& mark);

// The marks of one publication of several documents: made when constructed, before the first
// document is published, and ended when destroyed, after the last. The writer must hold the
// lock of every document, so that it alone marks their records. A record that cannot be
// written is left as it is; the documents are still published, each one whole.
class PublicationMarks {
public:
    PublicationMarks(FileSystem& fileSystem, const std::vector<std::filesystem::path>& documents);
    PublicationMarks(const PublicationMarks&) = delete;
    PublicationMarks& operator=(const PublicationMarks&) = delete;
    ~PublicationMarks();

private:
    FileSystem& m_fileSystem;
    // Each document whose record was marked, with the sequence of its start.
    std::vector<std::pair<std::filesystem::path, std::uint64_t>> m_started;
};

// Ends the publication that a writer of `document` left under way when it died. The caller
// holds the document's lock, so no other writer can be publishing it now.
void vPublicationAbandonedEnd(FileSystem& fileSystem, const std::filesystem::path& document);

}  // namespace qel::utilities
