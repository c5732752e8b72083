/*
 * Builds a definition tree of generated groups and items in memory and writes it out as big.xml,
 * looks up a single item through an administrator created for that call, and picks the median of a
 * list of numbers.
 */
#include "bench/BigDefinition.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <string>

#include "Interfaces/XmlDocument.h"
#include "Libraries/Definition/QelDefinitionAdmin.h"

namespace qel::bench {

void vBigDocumentWrite(const std::filesystem::path& system) {
    definition::Node root(definition::Item("big", "Big", "a definition of 100,000 items"));
    for (int iGroup = 0; iGroup < kiBigGroups; ++iGroup) {
        const std::string sGroup = "g" + std::to_string(iGroup);
        definition::Node group(definition::Item(sGroup, "Group " + sGroup, "a group"));
        for (int i = 0; i < kiBigItemsPerGroup; ++i) {
            // The group prefix keeps ids distinct across groups: item 7 of group 3 is g3_7, which
            // also differs from the group's own id g3.
            const std::string sId = sGroup + "_" + std::to_string(i);
            group.nodeAdd(definition::Item(sId, "Item " + sId, "about item " + sId));
        }
        root.nodeAdd(std::move(group));
    }
    const std::filesystem::path folder = system / "Resources" / "Definitions";
    std::filesystem::create_directories(folder);
    if (!definition::XmlDocument(root).boWrite((folder / "big.xml").string())) {
        throw std::runtime_error("cannot write the benchmark's document");
    }
}

int iBareGet(const char* szDefinition, const char* szItem) {
    definition::Admin admin;
    definition::Item item;
    if (!admin.boItemCopy(szDefinition, szItem, item)) {
        return 1;
    }
    std::cout << item.sIdGet() << '\t' << item.sNameGet() << '\t' << item.sDescriptionGet() << '\n';
    return 0;
}

double dMedian(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // Four values give index 2, three give index 1; at least one value is required.
    return values[values.size() / 2];
}

}  // namespace qel::bench
