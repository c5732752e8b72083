/*
 * Moves a node tree to and from an XML file. Writing has two stages: the tree goes into an
 * `AtomicWrite` for the path, which is then published either by replacing the document or by
 * creating it only if absent. Reading loads the whole file first, within the size limit, and only
 * then parses it, so file errors and parse errors reach the caller through the same `Fault` type.
 * Overloads without a cause or fault forward to the fuller ones and drop the detail.
 */
#include "Libraries/Definition/DefinitionDocument.h"

#include <string>
#include <vector>

#include "Interfaces/XmlDocument.h"

namespace qel::definition {
namespace {

// The new version of `path` with `tree` written into it; null, with the system's error in
// `cause` where there is one, when it could not be written.
std::unique_ptr<utilities::AtomicWrite> writtenGet(utilities::FileSystem& fileSystem,
                                                   const Node& tree,
                                                   const std::filesystem::path& path,
                                                   std::error_code& cause) {
    // When no write can be begun, the null pointer skips the next block and is returned as it is,
    // with `cause` as the file system set it.
    std::unique_ptr<utilities::AtomicWrite> pWrite = fileSystem.writeBeginWithCause(path, cause);
    // XmlDocument writes only; the node is not changed.
    if (pWrite != nullptr && !XmlDocument(const_cast<Node&>(tree)).boWrite(*pWrite)) {
        // Taken before returning, because the write object that knows the error is destroyed on
        // the way out.
        cause = pWrite->causeGet();
        return nullptr;
    }
    return pWrite;
}

// Reads the file at `path` whole into `sContent`. False when it was not read, with `fault`
// telling why, without place.
bool boContentRead(const utilities::FileSystem& fileSystem, const std::filesystem::path& path,
                   std::string& sContent, utilities::FileVersion& version,
                   XmlDocument::Fault& fault) {
    // There is no default case: `iFailed` leaves the switch and shares the general fault below it,
    // while every other listed outcome returns from its own case. The zeros in each fault stand
    // for no place, since nothing has been parsed yet.
    switch (fileSystem.read(path, XmlDocument::kiSizeMax, sContent, version)) {
        case utilities::FileSystem::Read::iDone:
            return true;
        case utilities::FileSystem::Read::iMissing:
            fault = {"no such file", 0, 0};
            return false;
        case utilities::FileSystem::Read::iNotRegular:
            fault = {"not a regular file (a directory, a FIFO or a device)", 0, 0};
            return false;
        case utilities::FileSystem::Read::iNamedOtherwise:
            fault = {
                "the name finds another document, whose name differs in case: the folder "
                "ignores case, and this id cannot have a document of its own there",
                0, 0};
            return false;
        case utilities::FileSystem::Read::iTooLarge:
            // Integer division rounds down to whole MiB: a limit of 1.5 MiB would be reported as
            // 1.
            fault = {"larger than the limit of " +
                         std::to_string(XmlDocument::kiSizeMax / (1024ULL * 1024)) + " MiB",
                     0, 0};
            return false;
        case utilities::FileSystem::Read::iFailed:
            break;
    }
    fault = {"the file cannot be read", 0, 0};
    return false;
}

}  // namespace

bool boDocumentReplace(utilities::FileSystem& fileSystem, const Node& tree,
                       const std::filesystem::path& path) {
    std::error_code cause;
    return boDocumentReplace(fileSystem, tree, path, cause);
}

bool boDocumentReplace(utilities::FileSystem& fileSystem, const Node& tree,
                       const std::filesystem::path& path, std::error_code& cause) {
    std::unique_ptr<utilities::AtomicWrite> pWrite = writtenGet(fileSystem, tree, path, cause);
    if (pWrite == nullptr) {
        return false;
    }
    const bool boReplaced = pWrite->boReplace();
    // Assigned on success too, so an error that the caller's variable held from an earlier call
    // does not survive a good one.
    cause = boReplaced ? std::error_code() : pWrite->causeGet();
    return boReplaced;
}

utilities::AtomicWrite::Published documentCreate(utilities::FileSystem& fileSystem,
                                                 const Node& tree,
                                                 const std::filesystem::path& path) {
    std::error_code cause;
    return documentCreate(fileSystem, tree, path, cause);
}

utilities::AtomicWrite::Published documentCreate(utilities::FileSystem& fileSystem,
                                                 const Node& tree,
                                                 const std::filesystem::path& path,
                                                 std::error_code& cause) {
    std::unique_ptr<utilities::AtomicWrite> pWrite = writtenGet(fileSystem, tree, path, cause);
    if (pWrite == nullptr) {
        return utilities::AtomicWrite::Published::iFailed;
    }
    const utilities::AtomicWrite::Published published = pWrite->createIfAbsent();
    // Only `iFailed` carries a cause. Any other outcome that is not `iDone` also leaves it empty,
    // so callers must look at the returned value and not at `cause` to learn whether the document
    // was created.
    cause = published == utilities::AtomicWrite::Published::iFailed ? pWrite->causeGet()
                                                                    : std::error_code();
    return published;
}

utilities::AtomicWrite::Published documentCreate(utilities::FileSystem& fileSystem,
                                                 const Node& tree,
                                                 const std::filesystem::path& path,
                                                 std::error_code& cause,
                                                 std::optional<utilities::FileVersion>& created) {
    // Cleared first, so that each early return below leaves no version from an earlier call.
    created.reset();
    std::unique_ptr<utilities::AtomicWrite> pWrite = writtenGet(fileSystem, tree, path, cause);
    if (pWrite == nullptr) {
        return utilities::AtomicWrite::Published::iFailed;
    }
    // Prepares the new version under its temporary path before publishing, which gives a file
    // whose version can be read while the document's own name is not yet involved.
    const std::optional<std::filesystem::path> temporary = pWrite->durablePrepare();
    if (!temporary) {
        cause = pWrite->causeGet();
        return utilities::AtomicWrite::Published::iFailed;
    }
    // Read from the temporary file and not from `path` after publishing: by then another writer
    // could have replaced the document, and its version would be taken for this one's.
    const std::optional<utilities::FileVersion> version = fileSystem.versionGet(*temporary);
    const utilities::AtomicWrite::Published published = pWrite->createIfAbsent();
    cause = published == utilities::AtomicWrite::Published::iFailed ? pWrite->causeGet()
                                                                    : std::error_code();
    if (published == utilities::AtomicWrite::Published::iDone) {
        // Set only when this call published the document. It can still be empty after `iDone`,
        // when the version of the temporary file could not be had, so callers must check it
        // separately.
        created = version;
    }
    return published;
}

bool boDocumentRead(const utilities::FileSystem& fileSystem, const std::filesystem::path& path,
                    Node& tree, utilities::FileVersion& version) {
    XmlDocument::Fault fault;
    return boDocumentRead(fileSystem, path, tree, version, fault);
}

bool boDocumentRead(const utilities::FileSystem& fileSystem, const std::filesystem::path& path,
                    Node& tree, utilities::FileVersion& version, XmlDocument::Fault& fault) {
    std::string sContent;
    // `version` is handed to the read before any parsing, so a false answer from this function
    // does not mean that it was left untouched.
    if (!boContentRead(fileSystem, path, sContent, version, fault)) {
        return false;
    }
    // The content is moved into the stream, which avoids a second copy of a possibly large file;
    // `sContent` must not be used after this.
    DocumentStream stream(std::move(sContent));
    XmlDocument document(tree);
    const bool boRead = document.boRead(stream);
    // Copied whether or not parsing succeeded, so `fault` describes this call; the returned value
    // is what tells success.
    fault = document.faultGet();
    return boRead;
}

bool boDocumentCheck(const utilities::FileSystem& fileSystem, const std::filesystem::path& path,
                     Node& tree, std::vector<XmlDocument::Fault>& faults) {
    std::string sContent;
    utilities::FileVersion version;
    XmlDocument::Fault fault;
    if (!boContentRead(fileSystem, path, sContent, version, fault)) {
        // Replaces whatever the list held with the single read fault: a list of three old entries
        // ends up with one.
        faults.assign(1, fault);
        return false;
    }
    DocumentStream stream(std::move(sContent));
    // The version read above is dropped, as a check answers only with the tree, the faults and the
    // result.
    return XmlDocument(tree).boCheck(stream, faults);
}

}  // namespace qel::definition
