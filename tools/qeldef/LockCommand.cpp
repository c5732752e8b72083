#include "tools/qeldef/LockCommand.h"

#include <iostream>
#include <memory>

#include "Interfaces/FileLock.h"
#include "tools/qeldef/LevelLock.h"
#include "tools/qeldef/ProgramRun.h"
#include "tools/qeldef/Snapshots.h"

namespace qel::qeldef {

int iLockRun(definition::Admin& admin, const Request& request) {
    const std::string& sDefinition = request.sDefinition;
    const Level level = *request.level;
    vFolderRequire(admin, level);
    const std::filesystem::path document = admin.documentPathGet(sDefinition, level);
    // The lock guards a document; none is made here, so that holding a lock never leaves one.
    if (!boExists(document)) {
        throw Failure(kiExitFailure, ksCodeUnknownDefinition,
                      sDocumentName(level, sDefinition) + " does not exist (" + document.string() +
                          "); create it first with 'qeldef create " + sDefinition + " --level " +
                          std::string(sLevelName(level)) + "'");
    }
    // The lock is this process's: its descriptor is never inherited, so it goes when this
    // process lets go of it after the command ended, or when this process dies.
    std::unique_ptr<utilities::FileLock> pLock;
    vLockWaited(
        [&pLock, &document](std::error_code& cause) {
            utilities::LockFailure failure = utilities::LockFailure::iNone;
            pLock = utilities::FileLock::tryLock(utilities::fileSystemDefault(), document, true,
                                                 failure, cause);
            return pLock != nullptr ? utilities::LockFailure::iNone : failure;
        },
        level, sDefinition, document, request.dWaitSeconds);
    const ProgramEnd end = programRunAttached(request.commandLine);
    pLock.reset();
    if (!end.sWhyNotRun.empty()) {
        throw Failure(end.iStatus, ksCodeCommand,
                      "cannot run '" + request.commandLine.front() + "': " + end.sWhyNotRun);
    }
    return end.iStatus;
}

}  // namespace qel::qeldef
