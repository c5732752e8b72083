#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Interfaces/FileLock.h"
#include "Interfaces/XmlDocument.h"
#include "Libraries/Definition/Item.h"
#include "Libraries/Definition/Node.h"
#include "tools/qeldef/Qeldef.h"

// What the commands print: text lines for a person, NUL-separated fields, or one JSON document.
namespace qel::qeldef {

// The one value per item that `get --field` prints.
enum class Field { iName, iDescription, iLevel };

// How the output is written. JSON and NUL-separated fields hold the text exactly; lines escape
// what would break them, and on a terminal also what would drive it.
struct Format {
    bool boJson = false;
    bool boNul = false;
    // Whether standard output, and standard error, are terminals.
    bool boTerminal = false;
    bool boErrorTerminal = false;
    bool boColour = false;
    std::optional<Field> field;
    // `get --show-origin`: each item also names the document it comes from.
    bool boOrigin = false;
};

// A merged item and the level it comes from.
struct Origin {
    definition::Item item;
    Level level{};
};

// A copy of one definition as the administrator holds it.
struct Snapshot {
    std::string sId;
    // The number of items below the root at each level that has a readable document.
    std::map<Level, std::size_t> levelItems;
    // The tree of each level that has a readable document, when the command needs the trees.
    std::map<Level, definition::Node> trees;
    // The document path of every level.
    std::map<Level, std::filesystem::path> documents;
    // The merged view: per item id, the item of the highest level carrying it; only the items
    // asked for when the command asks for some.
    std::map<std::string, Origin, std::less<>> merged;
    // The levels whose document exists but cannot be read, with the reader's fault: they are
    // left out of the trees and the merged view.
    std::map<Level, definition::XmlDocument::Fault> unreadable;
};

struct FolderState {
    Level level{};
    // Empty when the level has no folder; `sWhyNone` then says why.
    std::filesystem::path folder;
    bool boExists = false;
    std::string sWhyNone;
};

struct DocumentState {
    Level level{};
    // Empty when the level has no folder; `sWhyNone` then says why.
    std::filesystem::path document;
    std::string sWhyNone;
    bool boExists = false;
    bool boReadable = false;
    // Seconds since 1970-01-01 UTC; empty when the document is missing.
    std::optional<std::int64_t> lastWrite;
    std::size_t iItems = 0;
};

// A conflict that a merge left in a document: the line of its opening marker and its reasons.
struct ConflictAt {
    std::size_t iLine = 0;
    std::string sReasons;
};

// One file that `check` read, with the faults of a file that is not a good document, in the
// order of the text, and the conflicts of a merge it still holds (they take the faults' place).
struct CheckedFile {
    std::filesystem::path file;
    std::vector<definition::XmlDocument::Fault> faults;
    std::vector<ConflictAt> conflicts;
};

// What a writing command did: "created", "replaced", "set", "moved", "renamed" or "removed".
struct Done {
    std::string_view sAction;
    std::string sDefinition;
    Level level{};
    std::filesystem::path document;
    // `set`, `remove`: the item; `remove` also counts the items below it that went with it.
    std::string sItem;
    std::size_t iBelow = 0;
    // `import`: the file the document came from.
    std::filesystem::path source;
    // `moved`: the new parent; `renamed`: the new id.
    std::string sTo;
};

void vFoldersWrite(std::ostream& out, const std::vector<FolderState>& folders,
                   const Format& format);

void vListWrite(std::ostream& out,
                const std::map<std::string, std::vector<Level>, std::less<>>& ids,
                const Format& format);

// The found items among `itemIds`, in request order.
void vItemsWrite(std::ostream& out, const Snapshot& snapshot,
                 const std::vector<std::string>& itemIds, const Format& format);

void vDocumentsWrite(std::ostream& out, const std::string& sDefinition,
                     const std::vector<DocumentState>& documents, const Format& format);

// The faults that `check` lists of one file; a line (a field "more" in JSON) counts the rest.
inline constexpr std::size_t kiFaultsListed = 100;

// As JSON, every file; as text, one line "FILE:LINE:COLUMN: REASON" per fault of a bad file, up
// to kiFaultsListed and then one line "FILE: N more faults", or one line
// "FILE:LINE: conflict: REASONS" per conflict left by a merge.
void vCheckedWrite(std::ostream& out, const std::vector<CheckedFile>& files, const Format& format);

void vDoneWrite(std::ostream& out, const Done& done, const Format& format);

// Something the person should know about a command that succeeded: one line "note: MESSAGE", or
// as JSON one object {"note": MESSAGE}.
void vNoteWrite(std::ostream& out, std::string_view sMessage, const Format& format);

// A failure as one line "error: MESSAGE", or as JSON one object with its code and message, and
// the holder of a lock held elsewhere as {"process", "user", "machine", "since"}.
void vErrorWrite(std::ostream& out, std::string_view sCode, std::string_view sMessage,
                 const Format& format,
                 const std::optional<utilities::LockHolder>& holder = std::nullopt);

// "process 4711 of ann on build7 since 2027-01-03T07:20:00Z", as far as the holder is known.
std::string sHolderText(const utilities::LockHolder& holder);

// Warns through the assertion layer, whose reports the tool prints as warnings, when Windows
// cannot hold `sId` as a file name: a level folder shared with Windows machines, through
// version control for one, could not hold its document there.
void vWindowsNameWarn(std::string_view sId);

// Text fields are bytes: whatever is not valid UTF-8 becomes U+FFFD in JSON output.
void vJsonWrite(std::ostream& out, const nlohmann::json& document);

}  // namespace qel::qeldef
