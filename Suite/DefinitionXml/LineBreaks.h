#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qel::definition::xml {

// The line and column of a byte in a text. Lines count from 1 and end at a line feed; columns
// count bytes from 1.
struct TextPosition {
    std::size_t iLine;
    std::size_t iColumn;
};

// Where the line feeds of a text lie, kept apart from the text: one bit a byte. A parser that
// works in place overwrites some of them, yet a fault it finds afterwards can still be placed.
class LineBreaks {
public:
    explicit LineBreaks(std::string_view sText);

    // The position of the byte at `iOffset`, which may be the end of the text.
    TextPosition positionOf(std::size_t iOffset) const;

private:
    std::vector<std::uint64_t> m_aiBits;
};

}  // namespace qel::definition::xml
