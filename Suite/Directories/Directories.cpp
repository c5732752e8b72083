#include "Interfaces/Directories.h"

#include <atomic>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace qel {
namespace {

std::filesystem::path environmentPath(const char* sName) {
    const char* sValue = std::getenv(sName);
    return sValue == nullptr ? std::filesystem::path() : std::filesystem::path(sValue);
}

std::filesystem::path systemDefault() {
    std::filesystem::path system = environmentPath("QEL_SYSTEM_DIR");
    return system.empty() ? std::filesystem::path("/usr/share/qel") : system;
}

std::vector<std::filesystem::path> userDefault() {
    std::vector<std::filesystem::path> candidates;
    if (const char* sList = std::getenv("QEL_USER_DIRS")) {
        std::string_view list(sList);
        while (!list.empty()) {
            std::size_t iColon = list.find(':');
            std::string_view entry = list.substr(0, iColon);
            if (!entry.empty()) {
                candidates.emplace_back(entry);
            }
            list = iColon == std::string_view::npos ? std::string_view() : list.substr(iColon + 1);
        }
    }
    if (candidates.empty()) {
        std::filesystem::path home = environmentPath("XDG_CONFIG_HOME");
        if (home.empty()) {
            home = environmentPath("HOME");
            home = home.empty() ? std::filesystem::path() : home / ".config";
        }
        if (!home.empty()) {
            candidates.push_back(home / "qel");
        }
    }
    return candidates;
}

std::filesystem::path projectDefault() {
    std::filesystem::path project = environmentPath("QEL_PROJECT_DIR");
    if (project.empty()) {
        std::error_code error;
        project = std::filesystem::current_path(error);
    }
    return project;
}

DirectoriesInterface& defaultInstance() {
    static DirectoriesFixed instance(systemDefault(), userDefault(), projectDefault());
    return instance;
}

std::atomic<DirectoriesInterface*> installed{nullptr};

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
    installed.store(pInstance);
}

std::filesystem::path Directories::directoryWithSubfolder(
    const std::vector<std::filesystem::path>& candidates, const std::string& subfolder) {
    for (const std::filesystem::path& candidate : candidates) {
        std::error_code error;
        if (std::filesystem::is_directory(candidate / subfolder, error)) {
            return candidate;
        }
    }
    return candidates.empty() ? std::filesystem::path() : candidates.front();
}

}  // namespace qel
