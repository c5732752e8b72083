/*
 * Marks each line feed of a text as a bit, then answers positions from the bits alone. The
 * constructor sets the bits first and sums them up per block in a second pass; a lookup starts
 * from its block's sums and scans only words of that block. Both get line starts from iAfterLast.
 */
#include "Suite/DefinitionXml/LineBreaks.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace qel::definition::xml {

// The extra word gives the end of the text a bit of its own: 64 bytes take two words, and offset
// 64 is bit 0 of the second.
LineBreaks::LineBreaks(const char* pText, std::size_t iSize) : m_aiBits(iSize / kiWordBits + 1) {
    const char* const pEnd = pText + iSize;
    const auto pNext = [pEnd](const char* p) {
        return static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(pEnd - p)));
    };
    for (const char* p = pNext(pText); p != nullptr; p = pNext(p + 1)) {
        const auto iOffset = static_cast<std::size_t>(p - pText);
        m_aiBits[iOffset / kiWordBits] |= std::uint64_t{1} << (iOffset % kiWordBits);
    }
    m_blocks.resize((m_aiBits.size() + kiBlockWords - 1) / kiBlockWords);
    Block before;
    for (std::size_t iBlock = 0; iBlock < m_blocks.size(); ++iBlock) {
        // Stored before the block's own words are counted, so the sums cover earlier blocks only.
        m_blocks[iBlock] = before;
        const std::size_t iEnd = std::min(m_aiBits.size(), (iBlock + 1) * kiBlockWords);
        for (std::size_t i = iBlock * kiBlockWords; i < iEnd; ++i) {
            if (m_aiBits[i] != 0) {
                before.iLinesBefore += static_cast<std::size_t>(std::popcount(m_aiBits[i]));
                before.iLineStart = iAfterLast(i, m_aiBits[i]);
            }
        }
    }
}

std::size_t LineBreaks::iAfterLast(std::size_t iWord, std::uint64_t iBits) {
    // A line feed at offset 70 is bit 6 of word 1, with 57 zeros above it: 128 - 57 = 71.
    return (iWord + 1) * kiWordBits - static_cast<std::size_t>(std::countl_zero(iBits));
}

TextPosition LineBreaks::positionOf(std::size_t iOffset) const {
    // Keeps the word index inside m_aiBits for an offset past the noted range.
    iOffset = std::min(iOffset, m_aiBits.size() * kiWordBits - 1);
    const std::size_t iWord = iOffset / kiWordBits;
    // The line feeds before the byte, in its own word and in the words before it.
    const std::uint64_t iBefore =
        m_aiBits[iWord] & ((std::uint64_t{1} << (iOffset % kiWordBits)) - 1);
    const Block& block = m_blocks[iWord / kiBlockWords];
    const std::size_t iBlockStart = iWord / kiBlockWords * kiBlockWords;
    std::size_t iLine = 1 + block.iLinesBefore + static_cast<std::size_t>(std::popcount(iBefore));
    for (std::size_t i = iBlockStart; i < iWord; ++i) {
        iLine += static_cast<std::size_t>(std::popcount(m_aiBits[i]));
    }
    // The column counts from the last line feed before the byte, or from the start.
    std::size_t iLineStart = block.iLineStart;
    if (iBefore != 0) {
        iLineStart = iAfterLast(iWord, iBefore);
    } else {
        // Runs backwards, so the first word with a bit holds the nearest line feed; if none has
        // one, the block's iLineStart stands.
        for (std::size_t i = iWord; i-- > iBlockStart;) {
            if (m_aiBits[i] != 0) {
                iLineStart = iAfterLast(i, m_aiBits[i]);
                break;
            }
        }
    }
    return {iLine, iOffset - iLineStart + 1};
}

}  // namespace qel::definition::xml
