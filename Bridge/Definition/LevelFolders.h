#pragma once

// The level folders of the administrators that the C interface hands out. Seen only by the
// native library.

#include <filesystem>
#include <memory>
#include <mutex>

#include "Interfaces/Directories.h"
#include "Interfaces/ThreadSafety.h"
#include "Libraries/Definition/QelDefinitionAdmin.h"

namespace qel::bridge::definition {

// The process-wide administrator takes its folders once, when it is created: the folders given
// through qelLevelFoldersSet stay installed for the life of the process, and none can be given
// once the administrator exists.
class LevelFolders {
public:
    static LevelFolders& instance();

    void vSet(std::filesystem::path system, std::filesystem::path user,
              std::filesystem::path project) QEL_EXCLUDES(m_mutex);
    qel::definition::AdminHandle adminGet() QEL_EXCLUDES(m_mutex);

    // A new administrator of its own over the given directories, apart from the process-wide
    // one and from every other.
    static qel::definition::AdminHandle adminMake(std::filesystem::path system,
                                                  std::filesystem::path user,
                                                  std::filesystem::path project);

private:
    std::mutex m_mutex;
    bool m_boAdminMade QEL_GUARDED_BY(m_mutex) = false;
    std::unique_ptr<qel::DirectoriesFixed> m_pDirectories QEL_GUARDED_BY(m_mutex);
};

}  // namespace qel::bridge::definition
