/*
 * Reads a document into a tree and the tree into a table keyed by item id, leaving the reason in
 * sWhy when there is no table.
 */
#include "tools/qeldef/TableRead.h"

#include "Interfaces/XmlDocument.h"
#include "Libraries/Definition/DefinitionDocument.h"
#include "tools/qeldef/Snapshots.h"

namespace qel::qeldef {

TableRead tableRead(const utilities::FileSystem& fileSystem, const std::filesystem::path& path,
                    bool boAbsentAllowed) {
    TableRead read;
    if (boAbsentAllowed && path == "/dev/null") {
        read.table.emplace();
        return read;
    }
    definition::Node tree;
    utilities::FileVersion version;
    definition::XmlDocument::Fault fault;
    if (!definition::boDocumentRead(fileSystem, path, tree, version, fault)) {
        // An empty file fails to parse, so it is recognised by the version that the failed read
        // leaves behind: a regular file of size 0.
        if (boAbsentAllowed && version.boRegular && version.iSize == 0) {
            read.table.emplace();
            return read;
        }
        read.sWhy = sFaultAt(path, fault);
        return read;
    }
    std::string sTwin;
    // Without a table, sTwin holds the id that occurs twice.
    read.table = tableOf(tree, sTwin);
    if (!read.table) {
        read.sWhy = path.string() + ": the item id '" + sTwin +
                    "' occurs twice, so items cannot be told apart by their ids";
    }
    return read;
}

}  // namespace qel::qeldef
