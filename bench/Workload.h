#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Interfaces/Directories.h"
#include "Libraries/Definition/Item.h"
#include "Libraries/Definition/Node.h"
#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "Source/Core/Utilities/Cache/CacheLevel.h"

namespace qel::bench {

// The id of every generated definition.
inline constexpr std::string_view ksDefinitionId = "bench";

// The id of the item of index `iIndex`: the index, zero-padded so that ids sort like indexes,
// then letters up to 10 to 60 bytes.
std::string sIdOf(std::uint64_t iIndex);

// The item of index `iIndex` as the document of `level` holds it: names and descriptions of 10
// to 60 bytes. The same index and level always give the same item.
definition::Item itemOf(std::uint64_t iIndex, cache::Level level);

// The tree below `root` of `iCount` items of indexes `indexOf(0)`, `indexOf(1)`, ... at
// `level`, nested in three levels, in pre-order; siblings come in ascending id order when the
// indexes ascend.
template <class IndexOf>
definition::Node nestedTreeMake(definition::Item root, std::size_t iCount, IndexOf indexOf,
                                cache::Level level) {
    std::size_t f = 1;  // The fan-out that three levels need.
    while (f + f * f + f * f * f < iCount) {
        ++f;
    }
    definition::Node tree(std::move(root));
    std::size_t k = 0;
    for (std::size_t a = 0; a < f && k < iCount; ++a) {
        definition::Node& first = tree.nodeAdd(itemOf(indexOf(k++), level));
        for (std::size_t b = 0; b < f && k < iCount; ++b) {
            definition::Node& second = first.nodeAdd(itemOf(indexOf(k++), level));
            for (std::size_t c = 0; c < f && k < iCount; ++c) {
                second.nodeAdd(itemOf(indexOf(k++), level));
            }
        }
    }
    return tree;
}

// The folder of the level documents of `level` below `root`, as the benchmarks lay them out.
std::filesystem::path levelFolder(const std::filesystem::path& root, cache::Level level);

// Writes `tree` as a level document at `path`, making its folders; throws when it cannot.
void vDocumentWrite(const definition::Node& tree, const std::filesystem::path& path);

// A hash map keyed by the items' ids that is looked up with string views, as the merged view is.
// Like the standard hash of strings, the hash is not declared noexcept, which makes the standard
// library keep each hash code in its node instead of hashing the keys again on every probe.
struct ViewHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using ItemMap = std::unordered_map<std::string, definition::Item, ViewHash, std::equal_to<>>;

// One generated definition of `iItems` items and its level documents in a folder of its own:
// the system document holds every item in three levels of nesting, the user document overrides
// every tenth item and the project document every hundredth. Folders and files go when the
// workload does.
class Workload {
public:
    explicit Workload(std::size_t iItems);
    Workload(const Workload&) = delete;
    Workload& operator=(const Workload&) = delete;
    ~Workload();

    // The workload of that size, generated on first use and kept for the rest of the run.
    static Workload& get(std::size_t iItems);

    // The tree that the document of `level` holds.
    definition::Node treeMake(cache::Level level) const;
    std::filesystem::path documentPath(cache::Level level) const;
    // The items that the merged view shows, in index order.
    std::vector<definition::Item> mergedItemsMake() const;
    // A hash map of the merged items.
    const ItemMap& mergedMapGet();
    // Random ids to query: three in four name an item, the others none.
    const std::vector<std::string>& queryIdsGet() const { return m_queryIds; }
    // The id of an item that every level holds.
    std::string sHitIdGet() const { return sIdOf(0); }
    // A new administrator over the workload's folders; it has read nothing yet.
    std::unique_ptr<definition::Admin> adminMake() const;
    // An administrator that has loaded the definition, kept for the rest of the run.
    definition::Admin& adminLoadedGet();

    // A second definition of the same size, in folders of its own, whose user document holds
    // every item and which no other level has: what a write-back at the user level writes.
    const std::filesystem::path& writeRootGet() const { return m_writeRoot; }
    std::unique_ptr<definition::Admin> writeAdminMake() const;
    // The user tree of that definition as the XML library's own document object.
    const pugi::xml_document& writeDocumentGet();

private:
    std::size_t m_iItems;
    std::filesystem::path m_root;
    std::filesystem::path m_writeRoot;
    DirectoriesFixed m_directories;
    DirectoriesFixed m_writeDirectories;
    std::vector<std::string> m_queryIds;
    std::unique_ptr<ItemMap> m_pMergedMap;
    std::unique_ptr<definition::Admin> m_pAdminLoaded;
    std::unique_ptr<pugi::xml_document> m_pWriteDocument;
};

// Resident memory of the process: now, and the peak since the last reset; in bytes.
std::size_t iResidentBytes();
std::size_t iPeakResidentBytes();
// Starts a new peak at the current resident memory.
void vPeakReset();
// Gives the heap's free pages back to the system, so that resident memory shows what is in use.
void vHeapTrim();

}  // namespace qel::bench
