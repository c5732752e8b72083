/*
 * Turns the text of environment variables into folder names without asking the file system. A list
 * is first cut at its separators, and each piece then goes through the same quote removal as a
 * single value, so both kinds of variable read quotes alike.
 */
#include "Suite/Directories/FolderValue.h"

#include <algorithm>
#include <filesystem>

namespace qel::directories {

std::string folderValueOf(std::string_view sValue, bool boWindowsPaths) {
    std::string sFolder(sValue);
    if (boWindowsPaths) {
        sFolder.erase(std::remove(sFolder.begin(), sFolder.end(), '"'), sFolder.end());
    }
    return sFolder;
}

std::vector<std::string> folderListOf(std::string_view sList, char cSeparator,
                                      bool boWindowsPaths) {
    // cmd.exe's `set QEL_USER_DIRS="D:\a;D:\b"` keeps one pair of quotes around the whole list.
    if (boWindowsPaths && sList.size() >= 2 && sList.front() == '"' && sList.back() == '"' &&
        std::count(sList.begin(), sList.end(), '"') == 2) {
        // Exactly two quotes are asked for: `"D:\a";"D:\b"` also begins and ends with one but
        // holds four, and stays as it is.
        sList = sList.substr(1, sList.size() - 2);
    }
    std::vector<std::string> folders;
    std::size_t iStart = 0;
    bool boQuoted = false;
    for (std::size_t i = 0; i <= sList.size(); ++i) {
        if (i < sList.size() && boWindowsPaths && sList[i] == '"') {
            boQuoted = !boQuoted;
        }
        // The end of the list closes the last entry, so it is tested before `sList[i]` is read.
        // With ';' and Windows paths, `"D:\a;b";D:\c` gives D:\a;b and D:\c.
        if (i == sList.size() || (sList[i] == cSeparator && !boQuoted)) {
            std::string sFolder = folderValueOf(sList.substr(iStart, i - iStart), boWindowsPaths);
            if (!sFolder.empty()) {
                folders.push_back(std::move(sFolder));
            }
            iStart = i + 1;
        }
    }
    return folders;
}

bool boWindowsPaths() {
    return std::filesystem::path::preferred_separator == '\\';
}

}  // namespace qel::directories
