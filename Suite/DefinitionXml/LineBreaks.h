#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qel::definition::xml {

// The line and column of a byte in a text. Lines count from 1 and end at a line feed; columns
// count bytes from 1.
struct TextPosition {
    std::size_t iLine;
    std::size_t iColumn;
};

// Where the line feeds of a text lie, kept apart from the text: one bit a byte, noted while the
// text is checked. A parser that works in place overwrites some of them, yet a fault it finds
// afterwards can still be placed.
class LineBreaks {
public:
    // No line feed noted yet in a text of `iSize` bytes.
    explicit LineBreaks(std::size_t iSize) : m_aiBits(iSize / kiWordBits + 1) {}

    // Notes the line feed at `iOffset`.
    void vNote(std::size_t iOffset) {
        m_aiBits[iOffset / kiWordBits] |= std::uint64_t{1} << (iOffset % kiWordBits);
    }

    // The position of the byte at `iOffset`, which may be the end of the text, counting the
    // line feeds noted before it.
    TextPosition positionOf(std::size_t iOffset) const;

private:
    static constexpr std::size_t kiWordBits = 64;

    // The offset after the last line feed among the bits `iBits` of word `iWord`, which has one.
    static std::size_t iAfterLast(std::size_t iWord, std::uint64_t iBits);

    std::vector<std::uint64_t> m_aiBits;
};

}  // namespace qel::definition::xml
