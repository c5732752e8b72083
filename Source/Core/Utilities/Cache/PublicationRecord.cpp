#include "Source/Core/Utilities/Cache/PublicationRecord.h"

#include <charconv>
#include <memory>
#include <string>
#include <string_view>

namespace qel::utilities {
namespace {

// "qel-publication 1 <sequence> <process> <boot> <machine>\n", in decimal. Text, so that a
// person who finds the file can read it; replaced whole on every mark, so that no reader ever
// sees half of one.
constexpr std::string_view ksFormat = "qel-publication 1";
constexpr std::uint64_t kiRecordSizeMax = 128;

std::string sMarkText(const PublicationMark& mark) {
    std::string sText(ksFormat);
    for (const std::uint64_t iValue :
         {mark.iSequence, mark.writer.iProcess, mark.writer.iBoot, mark.writer.iMachine}) {
        sText += ' ';
        sText += std::to_string(iValue);
    }
    sText += '\n';
    return sText;
}

std::optional<PublicationMark> markParse(std::string_view sText) {
    if (!sText.starts_with(ksFormat) || !sText.ends_with('\n')) {
        return std::nullopt;
    }
    sText.remove_prefix(ksFormat.size());
    sText.remove_suffix(1);
    PublicationMark mark;
    for (std::uint64_t* pValue :
         {&mark.iSequence, &mark.writer.iProcess, &mark.writer.iBoot, &mark.writer.iMachine}) {
        if (!sText.starts_with(' ')) {
            return std::nullopt;
        }
        sText.remove_prefix(1);
        const auto [pEnd, error] =
            std::from_chars(sText.data(), sText.data() + sText.size(), *pValue);
        if (error != std::errc() || pEnd == sText.data()) {
            return std::nullopt;
        }
        sText.remove_prefix(static_cast<std::size_t>(pEnd - sText.data()));
    }
    return sText.empty() ? std::optional(mark) : std::nullopt;
}

bool boMarkWrite(FileSystem& fileSystem, const std::filesystem::path& document,
                 std::uint64_t iSequence) {
    const std::unique_ptr<AtomicWrite> pWrite =
        fileSystem.writeBegin(publicationRecordPathOf(document));
    if (pWrite == nullptr) {
        return false;
    }
    pWrite->stream() << sMarkText(PublicationMark{iSequence, fileSystem.processOwnGet()});
    return pWrite->boReplace();
}

}  // namespace

std::filesystem::path publicationRecordPathOf(const std::filesystem::path& document) {
    std::filesystem::path record = document;
    record += ".commit";
    return record;
}

std::optional<PublicationMark> publicationMarkRead(const FileSystem& fileSystem,
                                                   const std::filesystem::path& document) {
    std::string sText;
    FileVersion version;
    switch (fileSystem.read(publicationRecordPathOf(document), kiRecordSizeMax, sText, version)) {
        case FileSystem::Read::iMissing:
            return PublicationMark{};
        case FileSystem::Read::iDone:
            return sText.empty() ? std::optional(PublicationMark{}) : markParse(sText);
        case FileSystem::Read::iNotRegular:
        case FileSystem::Read::iTooLarge:
        case FileSystem::Read::iFailed:
            break;
    }
    return std::nullopt;
}

bool boPublicationPending(const FileSystem& fileSystem,
                          const std::optional<PublicationMark>& mark) {
    return mark && mark->boUnderWay() && !fileSystem.boProcessGone(mark->writer);
}

PublicationMarks::PublicationMarks(FileSystem& fileSystem,
                                   const std::vector<std::filesystem::path>& documents)
    : m_fileSystem(fileSystem) {
    for (const std::filesystem::path& document : documents) {
        const std::optional<PublicationMark> mark = publicationMarkRead(fileSystem, document);
        // A start differs from every mark before it, an abandoned start included.
        const std::uint64_t iPrevious = mark ? mark->iSequence : 0;
        const std::uint64_t iStart = iPrevious + (iPrevious % 2 == 0 ? 1 : 2);
        if (boMarkWrite(fileSystem, document, iStart)) {
            m_started.emplace_back(document, iStart);
        }
    }
}

PublicationMarks::~PublicationMarks() {
    for (const auto& [document, iStart] : m_started) {
        static_cast<void>(boMarkWrite(m_fileSystem, document, iStart + 1));
    }
}

void vPublicationAbandonedEnd(FileSystem& fileSystem, const std::filesystem::path& document) {
    const std::optional<PublicationMark> mark = publicationMarkRead(fileSystem, document);
    if (mark && mark->boUnderWay()) {
        static_cast<void>(boMarkWrite(fileSystem, document, mark->iSequence + 1));
    }
}

}  // namespace qel::utilities
