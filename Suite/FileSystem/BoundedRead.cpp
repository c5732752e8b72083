/*
 * Fills a string through a caller's read function, growing it only when it is full, and judges the
 * size limit once reading has ended.
 */
#include "Suite/FileSystem/BoundedRead.h"

#include <algorithm>

namespace qel::utilities {

FileSystem::Read readBounded(std::uint64_t iSize, std::uint64_t iWanted, std::uint64_t iSizeMax,
                             std::string& content, const ReadSome& readSome) {
    // The extra room lets the read that finds the end of the file happen without a resize.
    content.resize(static_cast<std::size_t>(std::min<std::uint64_t>(iWanted, iSize + 4096)));
    std::size_t iDone = 0;
    while (iDone < iWanted) {
        if (iDone == content.size()) {
            // Since `iDone` is below `iWanted`, the new size is above `iDone`: `readSome` is not
            // asked for 0 bytes, whose answer would pass for the end of the file.
            content.resize(static_cast<std::size_t>(
                std::min<std::uint64_t>(iWanted, std::max<std::size_t>(2 * iDone, 4096))));
        }
        const std::int64_t iRead = readSome(content.data() + iDone, content.size() - iDone);
        if (iRead < 0) {
            content.clear();
            return FileSystem::Read::iFailed;
        }
        if (iRead == 0) {
            break;
        }
        iDone += static_cast<std::size_t>(iRead);
    }
    if (iDone > iSizeMax) {
        content.clear();
        return FileSystem::Read::iTooLarge;
    }
    content.resize(iDone);
    return FileSystem::Read::iDone;
}

}  // namespace qel::utilities
