/*
 * Turns a byte string into a sequence of operations on an administrator of layered definitions,
 * run over real folders, and looks for broken promises on disk and in memory. Each step takes a
 * byte to choose the operation and further bytes for its arguments, so the same input replays the
 * same choices. Steps share the administrator, the open write accesses, a record of the bytes
 * written raw, and a fault text that ends the loop once it is set. After the last step the write
 * accesses are released, then the administrator is destroyed, and only then are the folders
 * inspected.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Interfaces/Assert.h"
#include "Interfaces/XmlDocument.h"
#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "fuzz/AdminInput.h"
#include "fuzz/Checks.h"
#include "tests/Support/LevelFolders.h"

namespace qel::fuzz {
namespace {

using cache::Level;
using definition::Admin;
using definition::Item;
using definition::Node;
using definition::WriteAccess;
using definition::XmlDocument;
namespace fs = std::filesystem;

constexpr std::string_view ksOutside = "<definition id=\"outside\"/>\n";
// With this many accesses open, a further request for one does nothing and reads no id from the
// input.
constexpr std::size_t kiAccessesMax = 3;

// Whether `sId` can only name a file inside a level folder; kept apart from the library's own
// rule so that a fault in that rule shows.
bool boPlainName(std::string_view sId) {
    // The explicit length 3 keeps the NUL in the set; built from the literal alone, the view would
    // end before it. Names like "..a" pass, since only the exact names "." and ".." are refused.
    return !sId.empty() && sId != "." && sId != ".." &&
           sId.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string sContentRead(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    return content.str();
}

// Takes the tree by value because XmlDocument wants a node it may modify; the text goes to a
// string stream and is dropped, only the verdict counts.
bool boWritable(Node tree) {
    std::ostringstream stream;
    return XmlDocument(tree).boWrite(stream);
}

// One run of the program in the input over freshly laid out level folders, with a document
// outside them that nothing may touch.
class AdminCheck {
public:
    // The folders are held by reference and must outlive the check.
    AdminCheck(const test::LevelFolders& folders, Bytes input)
        : m_folders(folders), m_input(input) {}

    // At most 64 steps run, fewer when the input ends or a fault is found. The restart happens
    // even after a fault, so the accesses are always released while their administrator exists.
    // The files are inspected only when nothing failed before, so an earlier fault is not
    // overwritten by a later symptom.
    std::string sExecute() {
        vLayOut();
        m_pAdmin = std::make_unique<Admin>();
        for (int iStep = 0; iStep < 64 && m_input.boMore() && m_sFault.empty(); ++iStep) {
            vStep();
        }
        vRestart(false);
        if (m_sFault.empty()) {
            vFilesCheck();
        }
        return m_sFault;
    }

private:
    void vLayOut() const {
        m_folders.vLayOut();
        for (Level level : {cache::iSys, cache::iUser, cache::iProject}) {
            fs::create_directories(m_folders.folder(level));
        }
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the first step.
        std::ofstream(m_folders.root() / "outside.xml", std::ios::binary) << ksOutside;
    }

    struct Access {
        std::string sId;
        WriteAccess access;
    };

    // The remainder by 13 picks the operation: byte 27 gives 1, a generated document, and byte 25
    // gives 12, which falls to the default and restarts the administrator. Adding a case means
    // raising the divisor too, and that changes what existing inputs do.
    void vStep() {
        switch (m_input.iByte() % 13) {
            case 0:
                vRawWrite();
                break;
            case 1:
                vGeneratedWrite();
                break;
            case 2:
                static_cast<void>(m_pAdmin->boHasDefinition(m_input.sDefinitionId()));
                break;
            case 3:
                vItemQuery();
                break;
            case 4:
                vItemsQuery();
                break;
            case 5: {
                // The tree is read before the level, in separate statements, to fix the order in
                // which input bytes are taken.
                const Node tree = m_input.node(m_input.sDefinitionId(), 2);
                const Level level = m_input.level();
                m_pAdmin->vCreateDefinition(tree, level);
                vWrittenByLibrary(level, tree.itemGet().sIdGet());
                break;
            }
            case 6:
                if (m_accesses.size() < kiAccessesMax) {
                    std::string sId = m_input.sDefinitionId();
                    WriteAccess access = m_pAdmin->writeAccessGet(sId);
                    // The id is kept beside the access because the release needs it to find the
                    // definition and its files again.
                    m_accesses.push_back(std::make_unique<Access>(Access{sId, std::move(access)}));
                }
                break;
            case 7:
                if (Access* pAccess = pAccessPick()) {
                    // Refused or not: the checks afterwards hold either way.
                    static_cast<void>(pAccess->access.boLock(m_input.level()));
                }
                break;
            case 8:
                if (Access* pAccess = pAccessPick()) {
                    // One statement per read, so that every compiler takes the bytes in order.
                    const std::string sParent =
                        m_input.iByte() % 2 == 0 ? pAccess->sId : m_input.sItemId();
                    const Item item = m_input.item(m_input.sItemId());
                    const Level level = m_input.level();
                    pAccess->access.vItemSet(sParent, item, level);
                }
                break;
            case 9:
                if (Access* pAccess = pAccessPick()) {
                    pAccess->access.vItemRemove(m_input.sItemId(), m_input.level());
                }
                break;
            case 10:
                if (!m_accesses.empty()) {
                    vRelease(m_input.iByte() % m_accesses.size());
                }
                break;
            case 11:
                if (Access* pAccess = pAccessPick()) {
                    const Level level = m_input.level();
                    pAccess->access.vCreateDefinition(m_input.node(pAccess->sId, 2), level);
                    vWrittenByLibrary(level, pAccess->sId);
                }
                break;
            default:
                vRestart(true);
                break;
        }
    }

    // Forgets the raw bytes of a document that the library may have replaced.
    void vWrittenByLibrary(Level level, const std::string& sId) {
        // Other ids are skipped because the raw record holds plain names only. Once an entry is
        // gone, the final check demands that the document can be read.
        if (boPlainName(sId)) {
            m_raw.erase(pathOf(level, sId));
        }
    }

    Access* pAccessPick() {
        // Without open accesses this answers null and takes no byte. With two open, byte 5 picks
        // index 1. The pointer holds until that access is released.
        return m_accesses.empty() ? nullptr : m_accesses[m_input.iByte() % m_accesses.size()].get();
    }

    void vRawWrite() {
        const Level level = m_input.level();
        const std::string sId = m_input.sDefinitionId();
        // All the bytes are taken before the name is judged, so a refused name uses up the input
        // just as an accepted one does.
        std::string sContent = m_input.sBytes(255);
        sContent += m_input.sBytes(255);
        if (!boPlainName(sId)) {
            return;
        }
        const fs::path path = m_folders.folder(level) / (sId + ".xml");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << sContent;
        // These bytes may be no document at all; the record excuses the file from the final
        // reading for as long as its content stays exactly this.
        m_raw[path] = sContent;
    }

    void vGeneratedWrite() {
        const Level level = m_input.level();
        Node tree = m_input.node(m_input.sDefinitionId(), 3);
        // A reference into the tree, so the tree must stay alive and unchanged while the id is in
        // use.
        const std::string& sId = tree.itemGet().sIdGet();
        if (!boPlainName(sId)) {
            return;
        }
        const fs::path path = m_folders.folder(level) / (sId + ".xml");
        if (!XmlDocument(tree).boWrite(path.string())) {
            m_sFault = "a generated document cannot be written";
        }
        // The file now holds a proper document, so an excuse left from an earlier raw write to the
        // same path must go.
        m_raw.erase(path);
    }

    void vItemQuery() {
        const std::string sId = m_input.sDefinitionId();
        const std::string sItemId = m_input.sItemId();
        // Both ways of asking must agree on whether the item exists and on its value. The pointer
        // is read after the copy call, so that call must leave it valid.
        const Item* pItem = m_pAdmin->pItemGet(sId, sItemId);
        Item copy;
        const bool boCopied = m_pAdmin->boItemCopy(sId, sItemId, copy);
        if (boCopied != (pItem != nullptr) || (pItem != nullptr && !(copy == *pItem))) {
            m_sFault = "an item copy differs from the item";
        }
    }

    void vItemsQuery() {
        const std::string sId = m_input.sDefinitionId();
        // A braced list is evaluated from left to right, so the two ids take their bytes in a
        // fixed order. They may be equal, and the item is then expected twice.
        const std::vector<std::string> ids = {m_input.sItemId(), m_input.sItemId()};
        std::vector<Item> expected;
        for (const std::string& sItemId : ids) {
            // Ids without an item add nothing, so the list call must leave them out too and keep
            // the order of the rest.
            if (const Item* pItem = m_pAdmin->pItemGet(sId, sItemId)) {
                expected.push_back(*pItem);
            }
        }
        if (m_pAdmin->GetItems(sId, ids) != expected) {
            m_sFault = "a list of items differs from the items one by one";
        }
    }

    // Releases one write access and checks that each level it held is on disk as it was in
    // memory just before; or, when the release says it did not save, that every document it
    // held is as it was before the release: a release saves all of its levels or none.
    void vRelease(std::size_t iIndex) {
        // The access leaves the list first, so the list never keeps an empty entry that a later
        // pick could return.
        std::unique_ptr<Access> pAccess = std::move(m_accesses[iIndex]);
        m_accesses.erase(m_accesses.begin() + static_cast<std::ptrdiff_t>(iIndex));
        std::map<Level, Node> held;
        m_pAdmin->boDefinitionVisit(pAccess->sId, [&](const auto& caches, const auto&) {
            for (const auto& [level, tree] : caches.cachesGet()) {
                if (pAccess->access.boIsLocked(level)) {
                    // Copies the tree, since the comparison happens after the release. Levels this
                    // access has not locked are passed over.
                    held.emplace(level, tree);
                }
            }
        });
        // Copied because the access is destroyed before the paths are built for the comparison.
        const std::string sId = pAccess->sId;
        std::map<Level, std::string> before;
        for (const auto& [level, tree] : held) {
            std::ifstream stream(pathOf(level, sId), std::ios::binary);
            // A document that does not exist yet is recorded as empty text.
            before[level] = std::string(std::istreambuf_iterator<char>(stream), {});
        }
        const bool boSaved = definition::boAllSaved(pAccess->access.release());
        pAccess.reset();
        for (const auto& [level, tree] : held) {
            const fs::path path = pathOf(level, sId);
            if (!boSaved) {
                std::ifstream stream(path, std::ios::binary);
                if (std::string(std::istreambuf_iterator<char>(stream), {}) != before[level]) {
                    m_sFault = "a release that did not save changed a document";
                }
                continue;
            }
            // A tree that the writer refuses has no document form to compare with, so its level is
            // left out.
            if (!boWritable(tree)) {
                continue;
            }
            std::ifstream stream(path, std::ios::binary);
            Node onDisk;
            if (!XmlDocument(onDisk).boRead(stream) || !(onDisk == tree)) {
                m_sFault = "a released level is not on disk as it was in memory";
            }
            // The release has replaced whatever raw bytes were there, so from now on the document
            // must be readable.
            m_raw.erase(path);
        }
    }

    // Releases every write access, then replaces the administrator by a new one or, at the end
    // of the run, only destroys it.
    void vRestart(bool boAgain) {
        // Releasing needs the administrator, because vRelease visits the definition through it;
        // hence this loop comes before the reset.
        while (!m_accesses.empty()) {
            vRelease(m_accesses.size() - 1);
        }
        // Destroys the old administrator before the new one is built; assigning the new one
        // directly would let both exist for a moment.
        m_pAdmin.reset();
        if (boAgain) {
            m_pAdmin = std::make_unique<Admin>();
        }
    }

    // Nothing but level documents and their lock files in the level folders, nothing new
    // anywhere else, the document outside untouched, and every document that does not hold
    // bytes written here as they were readable.
    void vFilesCheck() {
        const fs::path& root = m_folders.root();
        // The full set of folders that may exist. Being a set, it counts a path once even if it is
        // listed twice, which the comparison of counts at the end relies on.
        const std::set<fs::path> folders = {
            root / "sys",
            root / "sys" / "Resources",
            m_folders.folder(cache::iSys),
            root / "user1",
            root / "user2",
            m_folders.folder(cache::iUser),
            root / "project",
            m_folders.folder(cache::iProject),
        };
        std::size_t iFolders = 0;
        for (const fs::directory_entry& entry :
             fs::recursive_directory_iterator(m_folders.root())) {
            const fs::path& path = entry.path();
            if (entry.is_directory()) {
                ++iFolders;
                if (folders.count(path) == 0) {
                    m_sFault = "a folder appeared: " + path.string();
                    return;
                }
                continue;
            }
            if (path == m_folders.root() / "outside.xml") {
                continue;
            }
            const std::string sName = path.filename().string();
            std::string sStem = sName;
            bool boLockFile = false;
            for (const std::string_view sSuffix : {".lock", ".commit"}) {
                // Removes just the last suffix: "a.xml.lock" becomes "a.xml" and is then judged
                // like a document name. "a.lock" is not shortened and so counts as stray.
                if (!boLockFile && sStem.ends_with(std::string(".xml") + std::string(sSuffix))) {
                    sStem.resize(sStem.size() - sSuffix.size());
                    boLockFile = true;
                }
            }
            const bool boInFolder = path.parent_path() == m_folders.folder(cache::iSys) ||
                                    path.parent_path() == m_folders.folder(cache::iUser) ||
                                    path.parent_path() == m_folders.folder(cache::iProject);
            // The test for ".xml" stands before the cut of four characters, so the subtraction
            // cannot go below zero. A file named just ".xml" leaves an empty id and counts as
            // stray.
            if (!boInFolder || !entry.is_regular_file() || !sStem.ends_with(".xml") ||
                !boPlainName(sStem.substr(0, sStem.size() - 4))) {
                m_sFault = "a stray file appeared: " + path.string();
                return;
            }
            if (boLockFile) {
                continue;
            }
            const auto raw = m_raw.find(path);
            // An entry excuses the file only while the bytes still match; if they differ,
            // something else has written the document and it must be readable.
            if (raw != m_raw.end() && raw->second == sContentRead(path)) {
                continue;
            }
            std::ifstream stream(path, std::ios::binary);
            Node tree;
            if (!XmlDocument(tree).boRead(stream)) {
                m_sFault = "a document written by the library is unreadable: " + path.string();
                return;
            }
        }
        // Each folder met was in the set, so a smaller count means that one is missing. A deleted
        // outside document reads as empty text and therefore also differs in the next test.
        if (iFolders != folders.size()) {
            m_sFault = "a level folder vanished";
        } else if (sContentRead(m_folders.root() / "outside.xml") != ksOutside) {
            m_sFault = "the document outside the level folders changed";
        }
    }

    fs::path pathOf(Level level, const std::string& sId) const {
        // Joins the id unchecked, in the same form as the raw writes do, so that the keys of the
        // raw record match.
        return m_folders.folder(level) / (sId + ".xml");
    }

    const test::LevelFolders& m_folders;
    AdminInput m_input;
    std::unique_ptr<Admin> m_pAdmin;
    // Must be empty before the administrator is reset; vRestart sees to that.
    std::vector<std::unique_ptr<Access>> m_accesses;
    // Content written by vRawWrite, by path. An entry goes when a generated or library-written
    // document may have taken its place.
    std::map<fs::path, std::string> m_raw;
    // Empty while no fault is known; a later fault within the same step or in the final releases
    // replaces an earlier one.
    std::string m_sFault;
};

}  // namespace

std::string sAdminCheck(Bytes input) {
    // The level folders of every run live in memory when the machine has a memory file
    // system, so that the flushes of atomic replacement cost nothing. The assertion reports
    // that misuse causes are dropped.
    static const bool boReportsDropped = [] {
        assert::Assert::vEnabledSet(true);
        assert::Assert::handlerExchange([](const assert::AssertInfo&) {});
        return true;
    }();
    // Built on the first call and shared by all later ones in the process; each run lays the
    // folders out again before its first step.
    static const test::LevelFolders folders(
        fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path());
    static_cast<void>(boReportsDropped);
    return AdminCheck(folders, input).sExecute();
}

}  // namespace qel::fuzz
