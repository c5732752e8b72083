#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

namespace qel::test {

// How many distinct existing folders the given folders and the folders above them, up to the
// root, make: the kernel watches that watching those folders takes.
inline std::size_t iChainFoldersCount(const std::vector<std::filesystem::path>& folders) {
    std::set<std::pair<dev_t, ino_t>> distinct;
    for (const std::filesystem::path& folder : folders) {
        std::filesystem::path current = std::filesystem::absolute(folder);
        for (;;) {
            struct stat status {};
            if (::stat(current.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
                distinct.emplace(status.st_dev, status.st_ino);
            }
            std::filesystem::path parent = current.parent_path();
            if (parent == current) {
                break;
            }
            current = std::move(parent);
        }
    }
    return distinct.size();
}

}  // namespace qel::test
