// One `set` of an item at the project level, as `qeldef set DEFINITION ITEM --level project`
// makes it, but locking through owner files where the folder's locks stay within one machine:
// the alternative that the shared-folder harness measures beside the refusal.
//
//   lockfile_set DEFINITION ITEM
//       The level folders come from the environment (QEL_SYSTEM_DIR, QEL_USER_DIRS,
//       QEL_PROJECT_DIR). QEL_LOCKFILE_HOST names the "machine" (required),
//       QEL_LOCKFILE_STALE_MS the time after which another host's owner file is stale (5000),
//       and QEL_LOCKFILE_STALL stops the program (SIGSTOP) once: "locked" right after it took
//       the lock, "publish" after its last check, right before it publishes. Exits 0 when the
//       document holds the item afterwards, 3 when another writer holds the lock, 2 on bad use and
//       1 otherwise.

#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "Libraries/Definition/DefinitionDocument.h"
#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "Suite/FileSystem/PosixFileSystem.h"
#include "tests/Shared/LockFileFallback.h"

int main(int argc, char** argv) {
    using namespace qel;
    const char* sHost = std::getenv("QEL_LOCKFILE_HOST");
    if (argc != 3 || sHost == nullptr) {
        return 2;
    }
    const std::string sDefinition = argv[1];
    const std::string sItem = argv[2];
    test::LockFileFallback::Options options;
    options.sHost = sHost;
    if (const char* sStale = std::getenv("QEL_LOCKFILE_STALE_MS")) {
        options.staleAfter = std::chrono::milliseconds(std::stol(sStale));
    }
    const char* sStallGiven = std::getenv("QEL_LOCKFILE_STALL");
    const std::string sStall = sStallGiven == nullptr ? "" : sStallGiven;
    options.onBreak = [](const std::string& sOwner) {
        std::cerr << "lockfile_set: broke the stale owner file of "
                  << sOwner.substr(0, sOwner.find('\n')) << '\n';
    };
    if (sStall == "publish") {
        options.beforePublish = [] { ::raise(SIGSTOP); };
    }
    utilities::PosixFileSystem posix;
    test::LockFileFallback fileSystem(posix, options);
    definition::Admin admin(fileSystem);
    const std::filesystem::path document = admin.documentPathGet(sDefinition, cache::iProject);
    {
        definition::WriteAccess access = admin.writeAccessGet(sDefinition);
        if (!access.boLock(cache::iProject)) {
            const utilities::LockFailure failure = access.lockFailureGet(cache::iProject);
            if (failure == utilities::LockFailure::iHeld) {
                return 3;
            }
            std::cerr << "lockfile_set: cannot lock " << document.string() << ": "
                      << utilities::sLockFailureText(failure) << '\n';
            return 1;
        }
        if (sStall == "locked") {
            ::raise(SIGSTOP);
        }
        access.vItemSet(sDefinition, definition::Item(sItem, sItem, ""), cache::iProject);
    }
    definition::Node saved;
    utilities::FileVersion version;
    const bool boSaved = definition::boDocumentRead(fileSystem, document, saved, version) &&
                         saved.childrenGet().contains(sItem);
    if (!boSaved) {
        std::cerr << "lockfile_set: " << document.string() << " does not hold " << sItem << '\n';
    }
    return boSaved ? 0 : 1;
}
