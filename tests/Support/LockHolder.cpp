// A process that takes the lock on a document, for the tests that need a second process.
//
//   lock_holder hold DOCUMENT CONTENT
//       Locks, writes CONTENT, prints "locked", waits for standard input to close and releases
//       the lock, which publishes CONTENT.
//   lock_holder churn DOCUMENT
//       Locks, prints "locked", then publishes numbered versions one after another, printing
//       each number once it is published, until killed.
//
// Prints "busy" and exits with 1 when the lock is held elsewhere, exits with 2 on bad use.

#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "Interfaces/FileLock.h"
#include "tests/Support/LockVersions.h"

namespace {

using qel::utilities::FileLock;

int iHold(FileLock& lock, const std::string& sContent) {
    lock << sContent;
    std::cout << "locked" << std::endl;
    std::cin.ignore(std::numeric_limits<std::streamsize>::max());
    return 0;
}

int iChurn(FileLock& lock) {
    std::cout << "locked" << std::endl;
    for (int iVersion = 1;; ++iVersion) {
        lock << qel::test::sLockVersionGet(iVersion);
        if (!lock.boCommit()) {
            return 3;
        }
        std::cout << iVersion << std::endl;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view sMode = argc > 1 ? argv[1] : "";
    const bool boHold = sMode == "hold" && argc == 4;
    const bool boChurn = sMode == "churn" && argc == 3;
    if (!boHold && !boChurn) {
        return 2;
    }
    std::unique_ptr<FileLock> pLock = FileLock::tryLock(argv[2], false, FileLock::iWrite);
    if (!pLock) {
        std::cout << "busy" << std::endl;
        return 1;
    }
    if (boHold) {
        return iHold(*pLock, argv[3]);
    }
    return iChurn(*pLock);
}
