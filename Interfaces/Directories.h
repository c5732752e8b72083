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

// Where one level keeps its documents: an absolute folder, or an empty path and, in `sWhyNone`,
// why the level has none ("no user directory is set").
struct LevelFolder {
    std::filesystem::path folder;
    std::string sWhyNone;
};

// The folders of the three levels, no two of them the same directory.
struct LevelFolders {
    LevelFolder system;
    LevelFolder user;
    LevelFolder project;
};

class Directories {
public:
    // The installed directories, or else the default ones, taken once from the environment:
    // QEL_SYSTEM_DIR, QEL_USER_DIRS (a list separated by ':', on Windows by ';') and
    // QEL_PROJECT_DIR, relative ones taken from the current directory (on Windows without
    // quotes around a value or a candidate, which cmd.exe's `set` keeps); else /usr/share/qel, the
    // folder qel of XDG_CONFIG_HOME or HOME/.config (when that is an absolute path; else no user
    // candidate), and the current directory.
    static DirectoriesInterface& getInstance();
    // Installs `pInstance`, which the caller keeps alive; null restores the default. An
    // administrator lays its level folders out once, at construction, so installing must come
    // first: once the process-wide administrator exists (`vInstanceTaken`), installing changes
    // nothing for it and is reported ("Directories changed after the administrator laid out its
    // folders"), and the new instance serves only later callers.
    static void vInstanceSet(DirectoriesInterface* pInstance);
    // Marks the installed directories as taken by the process-wide administrator, for the rest
    // of the process.
    static void vInstanceTaken();
    // The first candidate that holds `subfolder` as a directory, else the first candidate,
    // else an empty path.
    static std::filesystem::path directoryWithSubfolder(
        const std::vector<std::filesystem::path>& candidates, const std::string& subfolder);
    // The level folders of `directories`: S/Resources/`subfolder` for the system directory S,
    // U/`subfolder` for U = `directoryWithSubfolder(userDirectories(), subfolder)`, and
    // P/`subfolder` for the project directory P. A level has no folder when its directory is
    // empty or relative, or when its folder is the folder of a higher level (the same path once
    // symlinks are resolved, or the same directory on disk).
    static LevelFolders levelFoldersGet(const DirectoriesInterface& directories,
                                        const std::string& subfolder);
};

}  // namespace qel
