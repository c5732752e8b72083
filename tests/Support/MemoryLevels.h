#pragma once

#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Interfaces/Directories.h"
#include "Interfaces/XmlDocument.h"
#include "Libraries/Definition/Node.h"
#include "Source/Core/Utilities/Cache/CacheLevel.h"
#include "tests/Support/FaultyFileSystem.h"
#include "tests/Support/MemoryFileSystem.h"

namespace qel::test {

// The three level folders in a file system held in memory, installed as the process's
// directories while the fixture lives. An administrator given `fileSystem()` reaches them
// through a fault-injecting wrapper, so that a test can make its calls fail; `memory()` is
// the disk itself, to arrange and inspect. The folders exist, durably, from the start.
class MemoryLevels {
public:
    MemoryLevels()
        : m_directories(root() / "sys", {root() / "user"}, root() / "project"), m_faulty(m_memory) {
        for (cache::Level level : {cache::iSys, cache::iUser, cache::iProject}) {
            m_memory.vFoldersMake(folder(level));
        }
        Directories::vInstanceSet(&m_directories);
    }
    MemoryLevels(const MemoryLevels&) = delete;
    MemoryLevels& operator=(const MemoryLevels&) = delete;
    ~MemoryLevels() { Directories::vInstanceSet(nullptr); }

    // Never a folder of this machine's disk, so that the layout finds none of it there.
    static std::filesystem::path root() { return "/qel-memory-levels"; }

    static std::filesystem::path folder(cache::Level level) {
        switch (level) {
            case cache::iSys:
                return root() / "sys" / "Resources" / "Definitions";
            case cache::iUser:
                return root() / "user" / "Definitions";
            default:
                return root() / "project" / "Definitions";
        }
    }

    static std::filesystem::path document(cache::Level level, const std::string& sId) {
        return folder(level) / (sId + ".xml");
    }

    MemoryFileSystem& memory() { return m_memory; }
    const MemoryFileSystem& memory() const { return m_memory; }
    FaultyFileSystem& fileSystem() { return m_faulty; }

    // Writes `tree` as the document of its id at `level`, durably, as another process would.
    void vWrite(cache::Level level, const definition::Node& tree) {
        definition::Node copy = tree;
        std::ostringstream stream;
        if (!definition::XmlDocument(copy).boWrite(stream)) {
            throw std::runtime_error("cannot write a test document");
        }
        m_memory.vFileWrite(document(level, tree.itemGet().sIdGet()), stream.str());
    }

    // The tree in the document of `sId` at `level`; none when it is missing or unreadable.
    std::optional<definition::Node> treeRead(cache::Level level, const std::string& sId) const {
        const std::optional<std::string> sContent = m_memory.sContentGet(document(level, sId));
        if (!sContent) {
            return std::nullopt;
        }
        std::istringstream stream(*sContent);
        definition::Node tree;
        if (!definition::XmlDocument(tree).boRead(stream)) {
            return std::nullopt;
        }
        return tree;
    }

    // The temporary files left anywhere below the levels.
    std::vector<std::string> temporariesGet() const {
        std::vector<std::string> found;
        for (const std::filesystem::path& path : m_memory.pathsBelow(root())) {
            if (path.extension() == ".tmp") {
                found.push_back(path.string());
            }
        }
        return found;
    }

private:
    DirectoriesFixed m_directories;
    MemoryFileSystem m_memory;
    FaultyFileSystem m_faulty;
};

}  // namespace qel::test
