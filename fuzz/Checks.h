#pragma once

#include <cstdint>
#include <span>
#include <string>

// The properties that the fuzz targets check for one input. Each answers an empty string when
// the input shows no fault, else what went wrong. The libFuzzer entry points abort on a fault;
// the ordinary tests replay the kept inputs through the same functions.
namespace qel::fuzz {

using Bytes = std::span<const std::uint8_t>;

// Reads the bytes as a level document. A refused document must say why and leave the tree
// empty; an accepted one must write, read back to an equal tree, and write again to the same
// bytes. A check of the bytes, which goes on past faults, must answer as the read does and list
// the read's fault among faults in the order of the text.
std::string sDocumentCheck(Bytes input);

// Converts the bytes as UTF-8 to UTF-16 and, taken two at a time, as UTF-16 to UTF-8, and
// compares both with a plain reference conversion that replaces each maximal invalid subpart
// by U+FFFD; valid text must come back unchanged.
std::string sUtfCheck(Bytes input);

// Runs the bytes as a short program of administrator operations (raw and generated documents,
// queries, creation, write accesses with locks, edits and releases, ids hostile or not) over a
// small level folder tree. Afterwards nothing may exist outside the level folders, every
// document the library wrote must read back, and each released level must be on disk as it
// was in memory.
std::string sAdminCheck(Bytes input);

// Reads the bytes, apart at NUL bytes, as three documents (base, ours, theirs) and merges them by
// item id as qeldef's merge driver does. A clean merge must read back; with conflicts, each
// side's lines alone must be a document; a side merged with itself must give that side.
std::string sMergeCheck(Bytes input);

}  // namespace qel::fuzz
