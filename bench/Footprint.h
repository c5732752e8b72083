#pragma once

#include <cstddef>

namespace qel::bench {

// The bytes that a loaded definition asks the heap for, by structure, for the workload of
// `iItems` items: what its level trees and its merged view hold once the three documents are
// read. Allocator overhead is what the process holds beyond these.
struct Footprint {
    std::size_t iItems = 0;
    // The `Node` objects: item and child-map header.
    double dTreeNodes = 0;
    // Per child, the map's own node: its colour and links and the key string's object.
    double dMapNodes = 0;
    // Heap bytes of the long strings (those that do not fit in the string object) of the trees:
    // the child-map keys and the items' three fields.
    double dTreeStrings = 0;
    // The merged view's entries, and the heap bytes of their items' long strings.
    double dEntries = 0;
    double dEntryStrings = 0;
    // The merged view's table of slots.
    double dTable = 0;
    // The least that the data model needs: every object above at its own size, long strings at
    // their length and one terminator, and an index of one 8-byte slot per merged item.
    double dLeast = 0;
    // The same least, with every long string at the size of the chunk that glibc's allocator
    // gives for it (its length and terminator, an 8-byte header, rounded up to 16 bytes, at
    // least 32): the strings are `std::string`s, which take their memory from the global
    // operator new, and so from the host's heap.
    double dLeastOnHeap = 0;

    double dTotal() const {
        return dTreeNodes + dMapNodes + dTreeStrings + dEntries + dEntryStrings + dTable;
    }
};

// Loads the workload of `iItems` items as the administrator does and counts its structures.
Footprint footprintMeasure(std::size_t iItems);

}  // namespace qel::bench
