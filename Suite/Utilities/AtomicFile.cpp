/*
 * Replaces a file's content in one step, so that a reader opening it finds the old content or the
 * new, never a part. The content goes to a temporary file in the same folder, is flushed, and
 * takes the target's name by a rename; a failure before that leaves the target as it was.
 */
#include "Suite/Utilities/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

namespace qel::utilities {
namespace {

bool boWriteAll(int fd, std::string_view content) {
    while (!content.empty()) {
        ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // write() may take less than asked: 4 of 10 bytes leave 6 for the next round.
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Opens a new file with a unique hidden name beside `target`; -1 when that is impossible.
int iTemporaryOpen(const std::filesystem::path& target, std::filesystem::path& temporary) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    const std::filesystem::path folder = target.parent_path();
    for (int iAttempt = 0; iAttempt < 16; ++iAttempt) {
        std::string sName = "." + target.filename().string() + ".tmp" + std::to_string(random());
        temporary = folder.empty() ? std::filesystem::path(sName) : folder / sName;
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name already taken is worth another try.
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// The rename is an entry in the folder, which needs its own flush to survive a crash. Failure is
// ignored, as the target is already replaced.
void vFolderSync(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.parent_path();
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

bool boFileReplace(const std::filesystem::path& target, std::string_view content) {
    std::filesystem::path temporary;
    int fd = iTemporaryOpen(target, temporary);
    if (fd < 0) {
        return false;
    }
    struct stat existing {};
    bool boOk = true;
    if (::stat(target.c_str(), &existing) == 0) {
        // Set before any content is written, so a 0600 target's new content is never readable more
        // widely.
        boOk = ::fchmod(fd, existing.st_mode & 07777) == 0;
    }
    boOk = boOk && boWriteAll(fd, content) && ::fsync(fd) == 0;
    // close() stands first so that it runs after a failure too.
    boOk = (::close(fd) == 0) && boOk;
    boOk = boOk && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!boOk) {
        ::unlink(temporary.c_str());
        return false;
    }
    vFolderSync(target);
    return true;
}

}  // namespace qel::utilities
