/*
 * Generates the definition the benchmarks run on and serves it as level documents, loaded admins,
 * expected merge results and query ids. Each item is computed from its index and level alone, so
 * documents, merged items and queries agree without sharing a stored list. A workload writes its
 * documents on construction, under a folder of its own, and builds the costlier views at first
 * request and keeps them. A second folder tree below the first gives writing benchmarks their own
 * documents. The functions at the end read and reset the process's memory figures.
 */
#include "bench/Workload.h"

#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <stdexcept>

#include "Interfaces/XmlDocument.h"

namespace qel::bench {
namespace {

using cache::iProject;
using cache::iSys;
using cache::iUser;
using definition::Item;
using definition::Node;

// The user document overrides every tenth item, the project document every hundredth.
constexpr std::uint64_t kiUserStride = 10;
// A multiple of the user stride, so a project item is overridden at the user level too: 300 is in
// three documents, 30 in two, 31 in one.
constexpr std::uint64_t kiProjectStride = 100;
constexpr std::size_t kiQueryIds = std::size_t{1} << 16;
constexpr std::size_t kiIdDigits = 7;

// A small fast generator (splitmix64): every item draws from its own stream, so that items can
// be made in any order without keeping them.
class Random {
public:
    explicit Random(std::uint64_t iSeed) : m_iState(iSeed) {}
    std::uint64_t iNext() {
        std::uint64_t x = (m_iState += 0x9E3779B97F4A7C15ULL);
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
        return x ^ (x >> 31);
    }
    // Both ends are included: iBetween(2, 9) is 2 plus a remainder of 0 to 7. iHigh must not be
    // below iLow.
    std::size_t iBetween(std::size_t iLow, std::size_t iHigh) {
        return iLow + static_cast<std::size_t>(iNext() % (iHigh - iLow + 1));
    }

private:
    std::uint64_t m_iState;
};

// Lengths in bytes, for ids, names and descriptions alike. From 10 up, the two special characters
// of sTextMake never overlap: at 10 they take bytes 3 to 4 and byte 5.
constexpr std::size_t kiFieldMin = 10;
constexpr std::size_t kiFieldMax = 60;

// `iLength` is the size `s` ends up with, not the number of letters added; a string already that
// long stays as it is.
void vLettersAppend(std::string& s, std::size_t iLength, Random& random) {
    constexpr std::string_view ksLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    while (s.size() < iLength) {
        s += ksLetters[random.iNext() % ksLetters.size()];
    }
}

// Words of letters; one text in twenty has an ampersand and one in twenty an e with acute.
std::string sTextMake(Random& random) {
    const std::size_t iLength = random.iBetween(kiFieldMin, kiFieldMax);
    std::string s;
    s.reserve(iLength);
    while (s.size() < iLength) {
        vLettersAppend(s, std::min(iLength, s.size() + random.iBetween(2, 9)), random);
        // A space goes in only when a letter still fits after it, so no text ends in a space.
        if (s.size() + 1 < iLength) {
            s += ' ';
        }
    }
    if (random.iNext() % 20 == 0) {
        s[iLength / 2] = '&';
    }
    if (random.iNext() % 20 == 0) {
        // Two bytes replace two, so the text keeps its length in bytes.
        s.replace(iLength / 3, 2, "\xC3\xA9");
    }
    return s;
}

// The tree of the benchmark's definition: `iCount` items of indexes `indexOf(0)`, ...
template <class IndexOf>
Node treeOf(std::size_t iCount, IndexOf indexOf, cache::Level level) {
    return nestedTreeMake(
        Item(std::string(ksDefinitionId), "Benchmark definition", "Generated items"), iCount,
        indexOf, level);
}

DirectoriesFixed directoriesOf(const std::filesystem::path& root) {
    return DirectoriesFixed(root / "sys", {root / "user"}, root / "project");
}

// The process id and the size keep concurrent runs and other sizes apart, which matters because
// the constructor deletes this folder first.
std::filesystem::path rootMake(std::size_t iItems) {
    const char* szBase = std::getenv("QEL_BENCH_DIR");
    const std::filesystem::path base =
        szBase != nullptr ? std::filesystem::path(szBase) : std::filesystem::temp_directory_path();
    return base / ("qel-bench-" + std::to_string(::getpid()) + "-" + std::to_string(iItems));
}

// Takes a line such as "VmRSS: 2048 kB": stoull skips the blanks and stops at the unit, giving
// 2,097,152 bytes. Answers 0 when no line has the key.
std::size_t iStatusBytes(std::string_view sKey) {
    std::ifstream status("/proc/self/status");
    std::string sLine;
    while (std::getline(status, sLine)) {
        if (sLine.starts_with(sKey)) {
            return std::stoull(sLine.substr(sKey.size())) * 1024;
        }
    }
    return 0;
}

void vElementFill(const Node& node, pugi::xml_node element) {
    const Item& item = node.itemGet();
    element.append_attribute("id").set_value(item.sIdGet().c_str());
    element.append_attribute("name").set_value(item.sNameGet().c_str());
    element.append_attribute("description").set_value(item.sDescriptionGet().c_str());
    for (const auto& [sId, child] : node.childrenGet()) {
        vElementFill(child, element.append_child("item"));
    }
}

// The XML library's document of `tree`, in the layout of the level documents.
void vDocumentBuild(const Node& tree, pugi::xml_document& document) {
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("UTF-8");
    vElementFill(tree, document.append_child("definition"));
}

}  // namespace

std::filesystem::path levelFolder(const std::filesystem::path& root, cache::Level level) {
    switch (level) {
        case iSys:
            return root / "sys" / "Resources" / "Definitions";
        case iUser:
            return root / "user" / "Definitions";
        default:
            return root / "project" / "Definitions";
    }
}

Item itemOf(std::uint64_t iIndex, cache::Level level) {
    // The shift leaves the two low bits to the level, so each pair of index and level has its own
    // seed while level values stay below 4.
    Random random((iIndex << 2) + static_cast<std::uint64_t>(level) + 0x5EED);
    // Drawn in its own statement: the order in which arguments are evaluated is unspecified, and
    // name and description could otherwise trade places between compilers.
    std::string sName = sTextMake(random);
    return Item(sIdOf(iIndex), std::move(sName), sTextMake(random));
}

void vDocumentWrite(const Node& tree, const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    Node copy = tree;
    if (!definition::XmlDocument(copy).boWrite(path.string())) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// Index 42 gives "0000042-" and then letters up to the drawn length. The seed leaves out the
// level, so an item has the same id in every document and overrides meet. The digits alone keep
// ids distinct.
std::string sIdOf(std::uint64_t iIndex) {
    Random random(iIndex);
    std::string sDigits = std::to_string(iIndex);
    std::string sId(kiIdDigits - std::min(kiIdDigits, sDigits.size()), '0');
    sId += sDigits;
    sId += '-';
    vLettersAppend(sId, random.iBetween(kiFieldMin, kiFieldMax), random);
    return sId;
}

// m_writeRoot and both directories are built from earlier members, so the class must declare them
// in this order.
Workload::Workload(std::size_t iItems)
    : m_iItems(iItems),
      m_root(rootMake(iItems)),
      m_writeRoot(m_root / "write"),
      m_directories(directoriesOf(m_root)),
      m_writeDirectories(directoriesOf(m_writeRoot)) {
    std::filesystem::remove_all(m_root);
    for (cache::Level level : {iSys, iUser, iProject}) {
        vDocumentWrite(treeMake(level), documentPath(level));
        std::filesystem::create_directories(levelFolder(m_writeRoot, level));
    }
    // Unlike the user document above, this one holds all the items, and the other two write levels
    // stay empty.
    vDocumentWrite(treeOf(
                       m_iItems, [](std::size_t k) { return k; }, iUser),
                   levelFolder(m_writeRoot, iUser) / (std::string(ksDefinitionId) + ".xml"));
    Random random(iItems);
    m_queryIds.reserve(kiQueryIds);
    for (std::size_t i = 0; i < kiQueryIds; ++i) {
        // Three queries in four hit. With 1,000 items, hits draw from 0 to 999 and misses from
        // 1,000 to 1,999, whose ids look alike but are in no document. The size must not be 0.
        const bool boHit = random.iNext() % 4 != 0;
        m_queryIds.push_back(sIdOf((boHit ? 0 : m_iItems) + random.iNext() % m_iItems));
    }
}

Workload::~Workload() {
    // The admin goes before the folder it was loaded from; the error code keeps the removal from
    // throwing out of the destructor.
    m_pAdminLoaded.reset();
    std::error_code error;
    std::filesystem::remove_all(m_root, error);
}

Workload& Workload::get(std::size_t iItems) {
    static std::map<std::size_t, std::unique_ptr<Workload>> workloads;
    // A constructor that throws leaves the entry null, so the next call tries again.
    std::unique_ptr<Workload>& pWorkload = workloads[iItems];
    if (!pWorkload) {
        pWorkload = std::make_unique<Workload>(iItems);
    }
    return *pWorkload;
}

// 1,000 items give trees of 1,000, 100 and 10. The counts round down, so they match
// mergedItemsMake when the size is a multiple of 100.
Node Workload::treeMake(cache::Level level) const {
    switch (level) {
        case iSys:
            return treeOf(
                m_iItems, [](std::size_t k) { return k; }, iSys);
        case iUser:
            return treeOf(
                m_iItems / kiUserStride, [](std::size_t k) { return k * kiUserStride; }, iUser);
        default:
            return treeOf(
                m_iItems / kiProjectStride, [](std::size_t k) { return k * kiProjectStride; },
                iProject);
    }
}

std::filesystem::path Workload::documentPath(cache::Level level) const {
    return levelFolder(m_root, level) / (std::string(ksDefinitionId) + ".xml");
}

std::vector<Item> Workload::mergedItemsMake() const {
    std::vector<Item> items;
    items.reserve(m_iItems);
    for (std::size_t i = 0; i < m_iItems; ++i) {
        // The project is tested first, since its indexes are multiples of the user stride too.
        const cache::Level level = i % kiProjectStride == 0 ? iProject
                                   : i % kiUserStride == 0  ? iUser
                                                            : iSys;
        items.push_back(itemOf(i, level));
    }
    return items;
}

const ItemMap& Workload::mergedMapGet() {
    if (!m_pMergedMap) {
        m_pMergedMap = std::make_unique<ItemMap>();
        for (Item& item : mergedItemsMake()) {
            // Copied out first, because the item itself is moved in the next call.
            std::string sId = item.sIdGet();
            m_pMergedMap->try_emplace(std::move(sId), std::move(item));
        }
    }
    return *m_pMergedMap;
}

std::unique_ptr<definition::Admin> Workload::adminMake() const {
    // The global instance points here only while the admin is constructed; afterwards it is null,
    // whatever it was before.
    Directories::vInstanceSet(const_cast<DirectoriesFixed*>(&m_directories));
    auto pAdmin = std::make_unique<definition::Admin>();
    Directories::vInstanceSet(nullptr);
    return pAdmin;
}

definition::Admin& Workload::adminLoadedGet() {
    if (!m_pAdminLoaded) {
        m_pAdminLoaded = adminMake();
        if (!m_pAdminLoaded->boHasDefinition(ksDefinitionId)) {
            throw std::runtime_error("the generated definition does not load");
        }
    }
    return *m_pAdminLoaded;
}

std::unique_ptr<definition::Admin> Workload::writeAdminMake() const {
    Directories::vInstanceSet(const_cast<DirectoriesFixed*>(&m_writeDirectories));
    auto pAdmin = std::make_unique<definition::Admin>();
    Directories::vInstanceSet(nullptr);
    return pAdmin;
}

// The same items as the document written below m_writeRoot, so both sides of a comparison handle
// equal content.
const pugi::xml_document& Workload::writeDocumentGet() {
    if (!m_pWriteDocument) {
        m_pWriteDocument = std::make_unique<pugi::xml_document>();
        vDocumentBuild(treeOf(
                           m_iItems, [](std::size_t k) { return k; }, iUser),
                       *m_pWriteDocument);
    }
    return *m_pWriteDocument;
}

std::size_t iResidentBytes() {
    return iStatusBytes("VmRSS:");
}

// The highest resident size since the process started or since the last vPeakReset, so reset
// before the step to be measured.
std::size_t iPeakResidentBytes() {
    return iStatusBytes("VmHWM:");
}

// On Linux, writing 5 sets the recorded peak back to the current resident size. The temporary
// stream flushes as it is destroyed, at the end of the statement.
void vPeakReset() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Hands free heap pages back to the kernel, so that memory already freed weighs less in a later
// resident figure.
void vHeapTrim() {
    ::malloc_trim(0);
}

}  // namespace qel::bench
