// Placing a byte of a text by line and column, against a plain count of the line feeds before
// it, for texts whose line feeds fall at the edges of the words and blocks of the index.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Suite/DefinitionXml/LineBreaks.h"

namespace qel::definition::xml {
namespace {

TextPosition positionCounted(const std::string& sText, std::size_t iOffset) {
    TextPosition position{1, 1};
    for (std::size_t i = 0; i < iOffset && i < sText.size(); ++i) {
        if (sText[i] == '\n') {
            ++position.iLine;
            position.iColumn = 1;
        } else {
            ++position.iColumn;
        }
    }
    return position;
}

std::string textOf(std::size_t iSize, const std::vector<std::size_t>& lineFeeds) {
    std::string sText(iSize, 'x');
    for (std::size_t iOffset : lineFeeds) {
        sText[iOffset] = '\n';
    }
    return sText;
}

TEST(LineBreaks, PlacesEveryByteAsACountWould) {
    const std::vector<std::string> texts = {
        "",
        "\n",
        "abc",
        textOf(5000, {}),
        textOf(5000, {0, 63, 64, 511, 512, 513, 1023, 4999}),
        textOf(5000, {2000}),
        textOf(2048, {511, 1535}),
        textOf(700, {5, 6, 7, 600}),
    };
    for (const std::string& sText : texts) {
        const LineBreaks lineBreaks(sText.data(), sText.size());
        for (std::size_t iOffset = 0; iOffset <= sText.size(); ++iOffset) {
            const TextPosition expected = positionCounted(sText, iOffset);
            const TextPosition found = lineBreaks.positionOf(iOffset);
            ASSERT_EQ(found.iLine, expected.iLine) << sText.size() << " at " << iOffset;
            ASSERT_EQ(found.iColumn, expected.iColumn) << sText.size() << " at " << iOffset;
        }
    }
}

}  // namespace
}  // namespace qel::definition::xml
