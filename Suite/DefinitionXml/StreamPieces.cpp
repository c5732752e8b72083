#include "Suite/DefinitionXml/StreamPieces.h"

#include <algorithm>
#include <cstring>

#include "Suite/DefinitionXml/XmlChars.h"

namespace qel::definition::xml {
namespace {

// The number of bytes at the end of [pBegin, pEnd) that begin a UTF-8 sequence the range cuts
// short: up to 3, which wait for the next piece before they are checked.
std::size_t iSequenceCut(const unsigned char* pBegin, const unsigned char* pEnd) {
    for (std::size_t i = 1; i <= 3 && i <= static_cast<std::size_t>(pEnd - pBegin); ++i) {
        const unsigned c = pEnd[-static_cast<std::ptrdiff_t>(i)];
        if (c < 0x80) {
            return 0;
        }
        if (c >= 0xC0) {
            const std::size_t iLength = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            return iLength > i ? i : 0;
        }
    }
    return 0;
}

}  // namespace

StreamPieces::StreamPieces(std::streambuf& buffer, std::uint64_t iSizeMax, std::size_t iPieceSize)
    : m_buffer(buffer),
      m_iSizeMax(iSizeMax),
      m_iPieceSize(std::max<std::size_t>(iPieceSize, 1)),
      m_iCapacity(m_iPieceSize),
      m_pWindow(std::make_unique_for_overwrite<char[]>(m_iCapacity)) {}

bool StreamPieces::boMore(const char* pKeep, const char*& pBegin, const char*& pEnd) {
    std::size_t iKeep =
        pKeep == nullptr ? m_iChecked : static_cast<std::size_t>(pKeep - m_pWindow.get());
    const std::size_t iGiven = m_iChecked - iKeep;
    while (m_iChecked - iKeep == iGiven) {
        if (m_boFault || !boRead(iKeep)) {
            return false;
        }
    }
    pBegin = m_pWindow.get() + iKeep;
    pEnd = m_pWindow.get() + m_iChecked;
    return true;
}

// Reads the next piece behind the bytes from `iKeep` on, and checks what it completes. False
// when nothing more comes.
bool StreamPieces::boRead(std::size_t& iKeep) {
    if (m_iFilled == m_iCapacity) {
        vRoomMake(iKeep);
    }
    const std::size_t iWanted = std::min(m_iPieceSize, m_iCapacity - m_iFilled);
    const std::streamsize iRead =
        m_buffer.sgetn(m_pWindow.get() + m_iFilled, static_cast<std::streamsize>(iWanted));
    const auto iGot = static_cast<std::size_t>(std::max<std::streamsize>(iRead, 0));
    m_iTotal += iGot;
    if (m_iTotal > m_iSizeMax) {
        m_boFault = m_boTooLarge = true;
        return false;
    }
    m_iFilled += iGot;
    m_boEnded = iGot == 0;
    const auto* pWindow = reinterpret_cast<const unsigned char*>(m_pWindow.get());
    const std::size_t iCheckEnd =
        m_iFilled - (m_boEnded ? 0 : iSequenceCut(pWindow + m_iChecked, pWindow + m_iFilled));
    if (pXmlCharsFault(pWindow + m_iChecked, pWindow + iCheckEnd) != nullptr) {
        m_boFault = true;
        return false;
    }
    m_iChecked = iCheckEnd;
    return !m_boEnded;
}

// Room behind the bytes from `iKeep` on: they move to the start of the window, or to one twice
// as large when they fill it.
void StreamPieces::vRoomMake(std::size_t& iKeep) {
    const std::size_t iLength = m_iFilled - iKeep;
    if (iKeep == 0) {
        m_iCapacity *= 2;
        auto pGrown = std::make_unique_for_overwrite<char[]>(m_iCapacity);
        std::memcpy(pGrown.get(), m_pWindow.get(), iLength);
        m_pWindow = std::move(pGrown);
    } else {
        std::memmove(m_pWindow.get(), m_pWindow.get() + iKeep, iLength);
    }
    m_iChecked -= iKeep;
    m_iFilled -= iKeep;
    iKeep = 0;
}

}  // namespace qel::definition::xml
