#include "Source/Core/Utilities/Cache/PublicationRecord.h"

#include <charconv>
#include <memory>
#include <random>
#include <string_view>

namespace qel::utilities {
namespace {

// "qel-publication 2 <id> <process> <machine>\n", then "<level> <name> <folder tag>\n" for each
// part, numbers in decimal.
// Text, so that a person who finds the file can read it; replaced whole, so that no reader ever
// sees half of one.
constexpr std::string_view ksFormat = "qel-publication 2";
constexpr std::uint64_t kiRecordSizeMax = std::uint64_t{16} * 1024;

// A next version's name as writers make them: one hidden file name in the document's folder,
// ".<...>.tmp". Anything else in a record (a path, a name of another kind) is refused, so that
// a record can never make a reader read a file elsewhere.
bool boNextNameValid(std::string_view sName) {
    return sName.size() > 5 && sName.size() <= 255 && sName.starts_with('.') &&
           sName.ends_with(".tmp") &&
           sName.find_first_of(std::string_view("/\\ \t\r\n\0:", 8)) == std::string_view::npos;
}

bool boNumberTake(std::string_view& sText, std::uint64_t& iValue) {
    const auto [pEnd, error] = std::from_chars(sText.data(), sText.data() + sText.size(), iValue);
    if (error != std::errc() || pEnd == sText.data()) {
        return false;
    }
    sText.remove_prefix(static_cast<std::size_t>(pEnd - sText.data()));
    return true;
}

std::string_view lineTake(std::string_view& sText) {
    const std::size_t iEnd = sText.find('\n');
    const std::string_view sLine = sText.substr(0, iEnd);
    sText.remove_prefix(iEnd == std::string_view::npos ? sText.size() : iEnd + 1);
    return sLine;
}

std::optional<PublicationRecord> recordParse(std::string_view sText) {
    if (!sText.ends_with('\n')) {
        return std::nullopt;
    }
    std::string_view sHeader = lineTake(sText);
    if (!sHeader.starts_with(ksFormat)) {
        return std::nullopt;
    }
    sHeader.remove_prefix(ksFormat.size());
    PublicationRecord record;
    for (std::uint64_t* pValue : {&record.iId, &record.writer.iProcess, &record.writer.iMachine}) {
        if (!sHeader.starts_with(' ')) {
            return std::nullopt;
        }
        sHeader.remove_prefix(1);
        if (!boNumberTake(sHeader, *pValue)) {
            return std::nullopt;
        }
    }
    if (!sHeader.empty()) {
        return std::nullopt;
    }
    while (!sText.empty() && record.parts.size() < kiPublicationPartsMax) {
        std::string_view sLine = lineTake(sText);
        std::uint64_t iLevel = 0;
        PublicationPart part;
        if (!boNumberTake(sLine, iLevel) || iLevel > 1000 || !sLine.starts_with(' ')) {
            return std::nullopt;
        }
        sLine.remove_prefix(1);
        const std::size_t iSpace = sLine.find(' ');
        if (iSpace == std::string_view::npos || !boNextNameValid(sLine.substr(0, iSpace))) {
            return std::nullopt;
        }
        part.iLevel = static_cast<std::int32_t>(iLevel);
        part.sNextName = std::string(sLine.substr(0, iSpace));
        sLine.remove_prefix(iSpace + 1);
        if (!boNumberTake(sLine, part.iFolder) || !sLine.empty()) {
            return std::nullopt;
        }
        record.parts.push_back(std::move(part));
    }
    return sText.empty() ? std::optional(std::move(record)) : std::nullopt;
}

std::string sRecordText(const PublicationRecord& record) {
    std::string sText(ksFormat);
    sText += ' ' + std::to_string(record.iId) + ' ' + std::to_string(record.writer.iProcess) + ' ' +
             std::to_string(record.writer.iMachine) + '\n';
    for (const PublicationPart& part : record.parts) {
        sText += std::to_string(part.iLevel) + ' ' + part.sNextName + ' ' +
                 std::to_string(part.iFolder) + '\n';
    }
    return sText;
}

}  // namespace

std::filesystem::path publicationRecordPathOf(const std::filesystem::path& document) {
    std::filesystem::path record = document;
    record += kPublicationRecordSuffix;
    return record;
}

// FNV-1a of the folder's path as UTF-8: a tag, not a secret.
std::uint64_t iFolderTagOf(const std::filesystem::path& document) {
    std::uint64_t iHash = 0xcbf29ce484222325ULL;
    for (const char c : utf8Of(document.parent_path())) {
        iHash = (iHash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    }
    return iHash;
}

std::uint64_t iPublicationIdMake() {
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::uint64_t iId = 0;
    while (iId == 0) {
        iId = random();
    }
    return iId;
}

std::filesystem::path nextVersionPathOf(const std::filesystem::path& document,
                                        const PublicationPart& part) {
    return document.parent_path() / pathOf(part.sNextName);
}

std::optional<PublicationRecord> publicationRecordRead(const FileSystem& fileSystem,
                                                       const std::filesystem::path& document) {
    std::string sText;
    FileVersion version;
    switch (fileSystem.read(publicationRecordPathOf(document), kiRecordSizeMax, sText, version)) {
        case FileSystem::Read::iDone:
            return recordParse(sText).value_or(PublicationRecord{});
        case FileSystem::Read::iMissing:
        case FileSystem::Read::iNotRegular:
        case FileSystem::Read::iNamedOtherwise:
        case FileSystem::Read::iTooLarge:
            return PublicationRecord{};
        case FileSystem::Read::iFailed:
            break;
    }
    return std::nullopt;
}

bool boPublicationRecordWrite(FileSystem& fileSystem, const std::filesystem::path& document,
                              const PublicationRecord& record) {
    const std::filesystem::path path = publicationRecordPathOf(document);
    const std::unique_ptr<AtomicWrite> pWrite = fileSystem.writeBeginLike(path, document);
    if (pWrite == nullptr) {
        return false;
    }
    pWrite->stream() << sRecordText(record);
    return pWrite->boReplace();
}

}  // namespace qel::utilities
