#pragma once

#include <string>
#include <vector>

#include "Libraries/Definition/Node.h"

namespace qel::test {

inline definition::Item item(const std::string& sId, const std::string& sName = "") {
    return definition::Item(sId, sName.empty() ? "name of " + sId : sName, "about " + sId);
}

// A node for `sId` with leaf children named by `children`.
inline definition::Node node(const std::string& sId,
                             const std::vector<std::string>& children = {}) {
    definition::Node result(item(sId));
    for (const std::string& sChild : children) {
        result.nodeAdd(item(sChild));
    }
    return result;
}

// The ids that a pre-order walk of `root` visits.
inline std::vector<std::string> walk(const definition::Node& root) {
    std::vector<std::string> ids;
    root.vChildrenTraverseRecursive(
        [&ids](const definition::Node& child) { ids.push_back(child.itemGet().sIdGet()); });
    return ids;
}

}  // namespace qel::test
