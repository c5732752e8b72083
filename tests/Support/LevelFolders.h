#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Interfaces/Directories.h"
#include "Interfaces/XmlDocument.h"
#include "Libraries/Definition/Node.h"
#include "Source/Core/Utilities/Cache/CacheLevel.h"

namespace qel::test {

// A fresh folder tree for the three levels below `base`, installed as the process's directories
// while the fixture lives. The user level has two candidates; only the second holds a
// Definitions folder.
class LevelFolders {
public:
    explicit LevelFolders(
        const std::filesystem::path& base = std::filesystem::temp_directory_path())
        : m_root(base / ("qel-test-" + std::to_string(::getpid()) + "-" + std::to_string(iNext()))),
          m_directories(m_root / "sys", {m_root / "user1", m_root / "user2"}, m_root / "project") {
        vLayOut();
        Directories::vInstanceSet(&m_directories);
    }
    LevelFolders(const LevelFolders&) = delete;
    LevelFolders& operator=(const LevelFolders&) = delete;
    ~LevelFolders() {
        Directories::vInstanceSet(nullptr);
        std::error_code error;
        std::filesystem::remove_all(m_root, error);
    }

    // Removes everything below the root, and makes the two user candidates again.
    void vLayOut() const {
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root / "user2" / "Definitions");
        std::filesystem::create_directories(m_root / "user1");
    }

    const std::filesystem::path& root() const { return m_root; }

    // The environment that gives a program started here the same level folders.
    std::vector<std::string> environment() const {
        return {"QEL_SYSTEM_DIR=" + (m_root / "sys").string(),
                "QEL_USER_DIRS=" + (m_root / "user1").string() + ":" + (m_root / "user2").string(),
                "QEL_PROJECT_DIR=" + (m_root / "project").string()};
    }

    std::filesystem::path folder(cache::Level level) const {
        switch (level) {
            case cache::iSys:
                return m_root / "sys" / "Resources" / "Definitions";
            case cache::iUser:
                return m_root / "user2" / "Definitions";
            default:
                return m_root / "project" / "Definitions";
        }
    }

    std::filesystem::path document(cache::Level level, const std::string& sId) const {
        return folder(level) / (sId + ".xml");
    }

    // Writes `tree` as the document of its id at `level`, creating the folder.
    void vWrite(cache::Level level, const definition::Node& tree) const {
        std::filesystem::create_directories(folder(level));
        definition::Node copy = tree;
        if (!definition::XmlDocument(copy).boWrite(
                document(level, tree.itemGet().sIdGet()).string())) {
            throw std::runtime_error("cannot write a test document");
        }
    }

    void vWriteText(cache::Level level, const std::string& sId, const std::string& sText) const {
        std::filesystem::create_directories(folder(level));
        std::ofstream(document(level, sId), std::ios::binary) << sText;
    }

    // Sets the document's last-write time to a fixed moment plus `iSeconds`.
    void vTimeSet(cache::Level level, const std::string& sId, int iSeconds) const {
        using namespace std::chrono;
        const auto base = file_clock::from_sys(sys_seconds(sys_days(year(2020) / 1 / 1)));
        std::filesystem::last_write_time(document(level, sId),
                                         base + std::chrono::seconds(iSeconds));
    }

private:
    static int iNext() {
        static int iCounter = 0;
        return ++iCounter;
    }

    std::filesystem::path m_root;
    DirectoriesFixed m_directories;
};

}  // namespace qel::test
