#include "bench/Footprint.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "Interfaces/FileSystem.h"
#include "Interfaces/XmlDocument.h"
#include "Source/Resource/Definition/DefinitionCacheLevels.h"
#include "bench/Workload.h"

namespace qel::bench {
namespace {

using definition::Item;
using definition::Node;

// A string's own object holds up to this many bytes; longer ones live on the heap.
const std::size_t kiInlineCapacity = std::string().capacity();

// The heap bytes a string holds, and the least it needs: its bytes and the terminator.
double dHeapBytes(const std::string& s) {
    return s.capacity() > kiInlineCapacity ? static_cast<double>(s.capacity() + 1) : 0;
}
double dLeastBytes(const std::string& s) {
    return s.size() > kiInlineCapacity ? static_cast<double>(s.size() + 1) : 0;
}
// The chunk that glibc's allocator takes for the heap bytes of a long string.
double dChunkBytes(const std::string& s) {
    if (s.size() <= kiInlineCapacity) {
        return 0;
    }
    const std::size_t iChunk = (s.size() + 1 + 8 + 15) & ~std::size_t{15};
    return static_cast<double>(std::max<std::size_t>(iChunk, 32));
}
double dItemChunkBytes(const Item& item) {
    return dChunkBytes(item.sIdGet()) + dChunkBytes(item.sNameGet()) +
           dChunkBytes(item.sDescriptionGet());
}
double dItemHeapBytes(const Item& item) {
    return dHeapBytes(item.sIdGet()) + dHeapBytes(item.sNameGet()) +
           dHeapBytes(item.sDescriptionGet());
}
double dItemLeastBytes(const Item& item) {
    return dLeastBytes(item.sIdGet()) + dLeastBytes(item.sNameGet()) +
           dLeastBytes(item.sDescriptionGet());
}

// A red-black tree node's colour and three links.
constexpr double kdLinkBytes = 4 * sizeof(void*);

}  // namespace

Footprint footprintMeasure(std::size_t iItems) {
    Workload& workload = Workload::get(iItems);
    definition::CacheLevels<cache::Level> levels;
    for (cache::Level level : {cache::iProject, cache::iUser, cache::iSys}) {
        std::string sText;
        utilities::FileVersion version;
        utilities::fileSystemDefault().read(workload.documentPath(level),
                                            definition::XmlDocument::kiSizeMax, sText, version);
        definition::DocumentStream stream(std::move(sText));
        Node tree;
        if (definition::XmlDocument(tree).boRead(stream)) {
            levels.vCacheSet(level, std::move(tree), false);
        }
    }
    levels.vUpdate();

    Footprint footprint;
    footprint.iItems = iItems;
    std::unordered_set<std::string_view> ids;
    double dLeastStrings = 0;
    double dChunks = 0;
    for (const auto& [level, root] : levels.cachesGet()) {
        footprint.dTreeNodes += sizeof(Node);
        footprint.dTreeStrings += dItemHeapBytes(root.itemGet());
        dLeastStrings += dItemLeastBytes(root.itemGet());
        dChunks += dItemChunkBytes(root.itemGet());
        root.vChildrenTraverseRecursive([&](const Node& node) {
            const Item& item = node.itemGet();
            footprint.dTreeNodes += sizeof(Node);
            footprint.dMapNodes += kdLinkBytes + sizeof(std::string);
            // The child-map key is a copy of the id.
            footprint.dTreeStrings += dItemHeapBytes(item) + dHeapBytes(item.sIdGet());
            dLeastStrings += dItemLeastBytes(item) + dLeastBytes(item.sIdGet());
            dChunks += dItemChunkBytes(item) + dChunkBytes(item.sIdGet());
            ids.insert(item.sIdGet());
        });
    }
    using Entry = definition::CacheMerged<cache::Level>::CacheEntry;
    for (std::string_view sId : ids) {
        const Item* pItem = levels.pItemGet(sId);
        footprint.dEntries += sizeof(Entry);
        footprint.dEntryStrings += dItemHeapBytes(*pItem);
        dLeastStrings += dItemLeastBytes(*pItem);
        dChunks += dItemChunkBytes(*pItem);
    }
    // The table grows by doubling from 16 slots and stays at most half full.
    std::size_t iSlots = 16;
    while (iSlots < 2 * ids.size()) {
        iSlots *= 2;
    }
    footprint.dTable = static_cast<double>(iSlots * 8);
    footprint.dLeast = footprint.dTreeNodes + footprint.dMapNodes + footprint.dEntries +
                       dLeastStrings + 8.0 * static_cast<double>(ids.size());
    footprint.dLeastOnHeap = footprint.dLeast - dLeastStrings + dChunks;
    return footprint;
}

}  // namespace qel::bench
