// The writer that the crash harness kills: rewrites the large definition at the user level
// through write accesses, version after version, and prints each version number once its
// write access has been released.
//
//   crash_writer VERSION
//       VERSION is the version on disk now; the writer goes on from the next one. The level
//       folders come from the environment (QEL_SYSTEM_DIR, QEL_USER_DIRS, QEL_PROJECT_DIR).
//
// Exits with 3 when the level cannot be locked at once, with 2 on bad use.

#include <iostream>
#include <string>

#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tests/Reliability/CrashWorkload.h"

int main(int argc, char** argv) {
    using namespace qel;
    if (argc != 2) {
        return 2;
    }
    definition::Admin admin;
    for (int iVersion = std::stoi(argv[1]) + 1;; ++iVersion) {
        {
            definition::WriteAccess access = admin.writeAccessGet(test::ksCrashId);
            if (!access.boLock(cache::iUser)) {
                std::cout << "busy" << std::endl;
                return 3;
            }
            for (int iItem = 0; iItem < test::kiCrashItems; ++iItem) {
                access.vItemSet(test::ksCrashId, test::crashItemGet(iItem, iVersion), cache::iUser);
            }
        }
        std::cout << iVersion << std::endl;
    }
}
