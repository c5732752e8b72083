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

// Where the line feeds of a text lie, kept apart from the text: one bit a byte, noted from the
// text before a parser that works in place overwrites some of them, so that a fault it finds
// afterwards can still be placed. Noted only for a text that may need a fault placed: a document
// that reads without one needs none of it. Beside the bits, per block of kiBlockWords words, the
// line feeds before the block and where the line that runs into it starts, so that placing a
// fault costs the same wherever it lies: a text with a million faults places each at once.
class LineBreaks {
public:
    // The line feeds of the `iSize` bytes at `pText`.
    LineBreaks(const char* pText, std::size_t iSize);

    // The position of the byte at `iOffset`, which may be the end of the text, counting the
    // line feeds noted before it.
    TextPosition positionOf(std::size_t iOffset) const;

private:
    static constexpr std::size_t kiWordBits = 64;
    static constexpr std::size_t kiBlockWords = 8;

    // What the text holds before the first byte of a block.
    struct Block {
        std::size_t iLinesBefore = 0;
        // The offset after the last line feed before the block, or 0.
        std::size_t iLineStart = 0;
    };

    // The offset after the last line feed among the bits `iBits` of word `iWord`, which has one.
    static std::size_t iAfterLast(std::size_t iWord, std::uint64_t iBits);

    std::vector<std::uint64_t> m_aiBits;
    std::vector<Block> m_blocks;
};

}  // namespace qel::definition::xml
