/*
 * Yields a string held in memory as a read buffer, and builds on it the fallback way of opening a
 * file. The whole content is the get area from the start, so reading needs no refill and seeking
 * just moves the read pointer. openExamined fills the string through readExamined and hands it to
 * such a buffer.
 */
#include "Suite/FileSystem/StringReadBuffer.h"

#include <utility>

namespace qel::utilities {

StringReadBuffer::StringReadBuffer(std::string sContent) : m_sContent(std::move(sContent)) {
    // Set after the move, since the pointers must lead into the member's own storage.
    setg(m_sContent.data(), m_sContent.data(), m_sContent.data() + m_sContent.size());
}

StringReadBuffer::pos_type StringReadBuffer::seekoff(off_type iOffset, std::ios::seekdir direction,
                                                     std::ios::openmode which) {
    const off_type iBase = direction == std::ios::beg   ? 0
                           : direction == std::ios::cur ? gptr() - eback()
                                                        : egptr() - eback();
    return seekpos(pos_type(iBase + iOffset), which);
}

StringReadBuffer::pos_type StringReadBuffer::seekpos(pos_type position, std::ios::openmode which) {
    const auto iPosition = static_cast<off_type>(position);
    // The position just behind the last byte is allowed: for 10 bytes, 10 is accepted and 11
    // refused.
    if ((which & std::ios::in) == 0 || iPosition < 0 || iPosition > egptr() - eback()) {
        return pos_type(off_type(-1));
    }
    setg(eback(), eback() + iPosition, egptr());
    return position;
}

// Read whole, for the file systems that read no other way.
std::unique_ptr<FileReadBuffer> FileSystem::openExamined(const std::filesystem::path& path,
                                                         const FileVersion& examined,
                                                         std::uint64_t iSizeMax, Read& result,
                                                         FileVersion& version,
                                                         bool& boNetwork) const {
    std::string sContent;
    result = readExamined(path, examined, iSizeMax, sContent, version, boNetwork);
    // A null return goes with a result that tells the reason.
    if (result != Read::iDone) {
        return nullptr;
    }
    return std::make_unique<StringReadBuffer>(std::move(sContent));
}

}  // namespace qel::utilities
