#pragma once

#include <charconv>
#include <optional>
#include <string>

#include "Libraries/Definition/Node.h"

namespace qel::test {

// The large definition that the crash harness has rewritten again and again: every item
// carries the version, so a document that mixes two versions matches neither.
constexpr int kiCrashItems = 2000;
inline const std::string ksCrashId = "big";

inline definition::Item crashItemGet(int iItem, int iVersion) {
    const std::string sVersion = std::to_string(iVersion);
    return definition::Item("item" + std::to_string(iItem), "v" + sVersion,
                            "version " + sVersion + " of item " + std::to_string(iItem) + ", " +
                                std::string(80, static_cast<char>('a' + iVersion % 26)));
}

inline definition::Node crashTreeGet(int iVersion) {
    definition::Node tree(definition::Item(ksCrashId, "Big", "rewritten until killed"));
    for (int iItem = 0; iItem < kiCrashItems; ++iItem) {
        tree.nodeAdd(crashItemGet(iItem, iVersion));
    }
    return tree;
}

// The version that `tree` is exactly, or nothing.
inline std::optional<int> iCrashVersionFind(const definition::Node& tree) {
    const auto& children = tree.childrenGet();
    if (children.empty()) {
        return std::nullopt;
    }
    const std::string& sName = children.begin()->second.itemGet().sNameGet();
    int iVersion = -1;
    if (sName.size() < 2 ||
        std::from_chars(sName.data() + 1, sName.data() + sName.size(), iVersion).ec !=
            std::errc() ||
        iVersion < 0 || !(crashTreeGet(iVersion) == tree)) {
        return std::nullopt;
    }
    return iVersion;
}

}  // namespace qel::test
