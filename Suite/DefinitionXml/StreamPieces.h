#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <streambuf>

#include "Suite/DefinitionXml/XmlPlainReader.h"

namespace qel::definition::xml {

// A stream read in pieces of `iPieceSize` bytes into one window that is reused, each piece
// checked for its characters as it comes: a UTF-8 sequence that a piece cuts waits for the next
// one. The window grows only for a tag that fills it, so that a large document takes no fresh
// memory for its whole text.
class StreamPieces : public PlainPieces {
public:
    StreamPieces(std::streambuf& buffer, std::uint64_t iSizeMax, std::size_t iPieceSize);

    bool boMore(const char* pKeep, const char*& pBegin, const char*& pEnd) override;

    // Whether the pieces ended at the end of the stream, every byte checked good.
    bool boEnded() const { return m_boEnded && !m_boFault && m_iChecked == m_iFilled; }
    // Whether the stream holds more than `iSizeMax` bytes.
    bool boTooLarge() const { return m_boTooLarge; }

private:
    bool boRead(std::size_t& iKeep);
    void vRoomMake(std::size_t& iKeep);

    std::streambuf& m_buffer;
    std::uint64_t m_iSizeMax;
    std::size_t m_iPieceSize;
    std::size_t m_iCapacity;
    std::unique_ptr<char[]> m_pWindow;
    // The window: [0, m_iChecked) is checked, [m_iChecked, m_iFilled) is the start of a
    // character that the next piece completes.
    std::size_t m_iChecked = 0;
    std::size_t m_iFilled = 0;
    // The bytes read from the stream.
    std::uint64_t m_iTotal = 0;
    bool m_boEnded = false;
    // A bad character, or more than the limit: the plain way ends there.
    bool m_boFault = false;
    bool m_boTooLarge = false;
};

}  // namespace qel::definition::xml
