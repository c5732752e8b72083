#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qel {

// Where the levels keep their folders.
class DirectoriesInterface {
public:
    virtual ~DirectoriesInterface() = default;
    // The directory that holds the system level's Resources folder.
    virtual std::filesystem::path systemDirectory() const = 0;
    // The candidate directories for the user level, in order of preference.
    virtual const std::vector<std::filesystem::path>& userDirectories() const = 0;
    // The current project's directory.
    virtual const std::filesystem::path& projectDirectory() const = 0;
};

// Directories fixed at construction; hosts and tests install one with `vInstanceSet`.
class DirectoriesFixed : public DirectoriesInterface {
public:
    DirectoriesFixed(std::filesystem::path systemDirectory,
                     std::vector<std::filesystem::path> userDirectories,
                     std::filesystem::path projectDirectory);

    std::filesystem::path systemDirectory() const override;
    const std::vector<std::filesystem::path>& userDirectories() const override;
    const std::filesystem::path& projectDirectory() const override;

private:
    std::filesystem::path m_systemDirectory;
    std::vector<std::filesystem::path> m_userDirectories;
    std::filesystem::path m_projectDirectory;
};

class Directories {
public:
    // The installed directories, or else the default ones, taken once from the environment:
    // QEL_SYSTEM_DIR, QEL_USER_DIRS (a ':'-separated list) and QEL_PROJECT_DIR.
    static DirectoriesInterface& getInstance();
    // Installs `pInstance`, which the caller keeps alive; null restores the default.
    static void vInstanceSet(DirectoriesInterface* pInstance);
    // The first candidate that holds `subfolder` as a directory, else the first candidate,
    // else an empty path.
    static std::filesystem::path directoryWithSubfolder(
        const std::vector<std::filesystem::path>& candidates, const std::string& subfolder);
};

}  // namespace qel
