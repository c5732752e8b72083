#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Interfaces/FileSystem.h"
#include "tools/qeldef/ItemTable.h"

// Documents read for comparing and merging by item id.
namespace qel::qeldef {

// What reading a document for a comparison gives: its table, or why there is none.
struct TableRead {
    std::optional<ItemTable> table;
    // "PATH:LINE:COLUMN: REASON" when the document could not be read.
    std::string sWhy;
};

// Reads the document at `path` as a table. An empty file, and "/dev/null" (what git hands in for
// a side that has no file), read as an empty definition when `boAbsentAllowed`.
TableRead tableRead(const utilities::FileSystem& fileSystem, const std::filesystem::path& path,
                    bool boAbsentAllowed);

}  // namespace qel::qeldef
