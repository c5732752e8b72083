#pragma once

#include <string>
#include <string_view>

namespace qel::test {

// A document of `iDepth` nested items below the root, written by hand; `sBreak` follows every
// tag.
inline std::string sChainDocument(int iDepth, std::string_view sBreak = "") {
    std::string s = "<definition id=\"root\">" + std::string(sBreak);
    for (int i = 0; i < iDepth; ++i) {
        s.append("<item id=\"c\">").append(sBreak);
    }
    for (int i = 0; i < iDepth; ++i) {
        s.append("</item>").append(sBreak);
    }
    return s.append("</definition>").append(sBreak);
}

}  // namespace qel::test
