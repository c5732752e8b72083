#include "Interfaces/Directories.h"

#include "Interfaces/Assert.h"
#include "Interfaces/FileSystem.h"
#include "Suite/Directories/DirectoriesDefault.h"
#include "Suite/Directories/FolderValue.h"

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace qel {
namespace {

namespace fs = std::filesystem;

// The variable's value as a path; empty when unset.
fs::path environmentPath(const char* szName) {
    const std::optional<std::string> sValue = directories::environmentGet(szName);
    return sValue ? utilities::pathOf(
                        directories::folderValueOf(*sValue, directories::boWindowsPaths()))
                  : fs::path();
}

// Whether `directory` holds a double quote where no name can (on Windows): one left over from
// quoting on a command line ("D:\work\" gives D:\work"), which names no folder.
bool boQuoteStray(const fs::path& directory) {
    return directories::boWindowsPaths() &&
           utilities::utf8Of(directory).find('"') != std::string::npos;
}

// Whether `directory` is in Windows' long form ("\\?\D:\work"), absolute as it stands: the
// path library would take "\\?" for a server's name.
bool boLongForm(const fs::path& directory) {
    return directories::boWindowsPaths() && utilities::utf8Of(directory).starts_with("\\\\?\\");
}

// A directory named by the person: taken from the current directory when relative. Left as it
// is when it is in the long form, or when the current directory is gone; the layout then gives
// its level no folder.
fs::path absoluteOf(const fs::path& directory) {
    if (boLongForm(directory)) {
        return directory;
    }
    std::error_code error;
    fs::path absolute = fs::absolute(directory, error);
    return error ? directory : absolute;
}

fs::path systemDirectoryDefault() {
    const fs::path system = environmentPath("QEL_SYSTEM_DIR");
    // A variable set to nothing counts as unset. The fallback is passed on as it comes, without
    // absoluteOf.
    return system.empty() ? directories::systemFallbackGet() : absoluteOf(system);
}

std::vector<fs::path> userDirectoriesDefault() {
    std::vector<fs::path> candidates;
    if (const std::optional<std::string> sList = directories::environmentGet("QEL_USER_DIRS")) {
        for (const std::string& sFolder : directories::folderListOf(
                 *sList, directories::cListSeparatorGet(), directories::boWindowsPaths())) {
            candidates.push_back(absoluteOf(utilities::pathOf(sFolder)));
        }
    }
    if (candidates.empty()) {
        if (fs::path fallback = directories::userFallbackGet(); !fallback.empty()) {
            candidates.push_back(std::move(fallback));
        }
    }
    return candidates;
}

fs::path projectDirectoryDefault() {
    const fs::path project = environmentPath("QEL_PROJECT_DIR");
    if (project.empty()) {
        std::error_code error;
        // On failure this returns an empty path instead of throwing, and levelFolderOf then
        // reports that no project directory is set.
        return fs::current_path(error);
    }
    return absoluteOf(project);
}

// Built at the first call and kept until the program ends, so later changes to the environment or
// the current directory have no effect on it.
DirectoriesInterface& defaultInstance() {
    static DirectoriesFixed instance(systemDirectoryDefault(), userDirectoriesDefault(),
                                     projectDirectoryDefault());
    return instance;
}

// Null stands for the default instance. The pointer is not owned: nothing here deletes it, so the
// object must live as long as it may be used.
std::atomic<DirectoriesInterface*> installed{nullptr};
std::atomic<bool> boTaken{false};

// `directory`/`subfolder` as the folder of a level, or why the level has none.
LevelFolder levelFolderOf(const fs::path& directory, const fs::path& subfolder,
                          const std::string& sLevel) {
    if (directory.empty()) {
        return {{}, "no " + sLevel + " directory is set"};
    }
    if (boQuoteStray(directory)) {
        return {{},
                "the " + sLevel + " directory " + utilities::utf8Of(directory) +
                    " holds a double quote, which no Windows name can: give it without quotes"};
    }
    if (!directory.is_absolute() && !boLongForm(directory)) {
        return {{},
                "the " + sLevel + " directory " + directory.string() + " is not an absolute path"};
    }
    return {directory / subfolder, {}};
}

// Whether two folders are one directory: the same path once symlinks are resolved, or, where
// both exist, the same directory on disk (a bind mount, for one).
bool boSameFolder(const fs::path& first, const fs::path& second) {
    std::error_code error;
    // An error, as when a folder does not exist, counts as "not shown to be the same" and leaves
    // the answer to the path comparison below.
    if (fs::equivalent(first, second, error)) {
        return true;
    }
    std::error_code firstError;
    std::error_code secondError;
    // Resolves the part of the path that exists and normalises the rest, so folders not yet
    // created can be compared too.
    const fs::path firstResolved = fs::weakly_canonical(first, firstError);
    const fs::path secondResolved = fs::weakly_canonical(second, secondError);
    if (firstError || secondError) {
        // When either path cannot be resolved, both are compared by spelling alone: /a/./b equals
        // /a/c/../b, but symlinks go unnoticed.
        return first.lexically_normal() == second.lexically_normal();
    }
    return firstResolved == secondResolved;
}

// Takes the folder from `lower` when it is that of the higher level `higher`.
void vSharedFolderDrop(LevelFolder& lower, const LevelFolder& higher, const std::string& sHigher) {
    // A level that already lost its folder keeps its first reason.
    if (!lower.folder.empty() && !higher.folder.empty() &&
        boSameFolder(lower.folder, higher.folder)) {
        // The text is complete before the assignment clears lower.folder, which it quotes.
        lower = {{},
                 "its folder would be " + lower.folder.string() + ", the " + sHigher +
                     " level's folder"};
    }
}

}  // namespace

DirectoriesFixed::DirectoriesFixed(std::filesystem::path systemDirectory,
                                   std::vector<std::filesystem::path> userDirectories,
                                   std::filesystem::path projectDirectory)
    : m_systemDirectory(std::move(systemDirectory)),
      m_userDirectories(std::move(userDirectories)),
      m_projectDirectory(std::move(projectDirectory)) {}

std::filesystem::path DirectoriesFixed::systemDirectory() const {
    return m_systemDirectory;
}

const std::vector<std::filesystem::path>& DirectoriesFixed::userDirectories() const {
    return m_userDirectories;
}

const std::filesystem::path& DirectoriesFixed::projectDirectory() const {
    return m_projectDirectory;
}

DirectoriesInterface& Directories::getInstance() {
    DirectoriesInterface* pInstance = installed.load();
    return pInstance != nullptr ? *pInstance : defaultInstance();
}

void Directories::vInstanceSet(DirectoriesInterface* pInstance) {
    if (boTaken.load() && assert::Assert::isEnabled()) {
        assert::vReport("Directories changed after the administrator laid out its folders",
                        "qel::Directories::vInstanceSet");
    }
    // The store follows whether or not a report was made. Passing null brings the default instance
    // back.
    installed.store(pInstance);
}

void Directories::vInstanceTaken() {
    boTaken.store(true);
}

// Picks the first candidate that already holds the subfolder, else the first of all: from /a and
// /b, where only /b/x exists, "x" gives /b; where neither has it, /a. The answer is the candidate
// itself, so the caller appends the subfolder. No candidates give an empty path.
std::filesystem::path Directories::directoryWithSubfolder(
    const std::vector<std::filesystem::path>& candidates, const std::string& subfolder) {
    for (const std::filesystem::path& candidate : candidates) {
        std::error_code error;
        // With the error code, a candidate that cannot be examined is passed over instead of
        // throwing.
        if (std::filesystem::is_directory(candidate / subfolder, error)) {
            return candidate;
        }
    }
    return candidates.empty() ? std::filesystem::path() : candidates.front();
}

LevelFolders Directories::levelFoldersGet(const DirectoriesInterface& directories,
                                          const std::string& subfolder) {
    LevelFolders folders;
    folders.project = levelFolderOf(directories.projectDirectory(), subfolder, "project");
    folders.user = levelFolderOf(directoryWithSubfolder(directories.userDirectories(), subfolder),
                                 subfolder, "user");
    folders.system =
        levelFolderOf(directories.systemDirectory(), fs::path("Resources") / subfolder, "system");
    // Project wins over user, and user over system. The system folder needs both checks: if all
    // three are the same, the user level is emptied first, and a check against it alone would let
    // the system level keep the project's folder.
    vSharedFolderDrop(folders.user, folders.project, "project");
    vSharedFolderDrop(folders.system, folders.project, "project");
    vSharedFolderDrop(folders.system, folders.user, "user");
    return folders;
}

}  // namespace qel
