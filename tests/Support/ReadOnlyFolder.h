/*
 * Blocks changes to a folder for as long as an object lives, through one of two means chosen by
 * the effective user. The constructor throws if the block can't be set, so a test can't go on with
 * a writable folder. The destructor undoes the same means.
 */
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace qel::test {

// Makes a folder refuse every new file while it lives: immutable for root, whom permissions do
// not stop, read-only for anybody else. Restores the folder on destruction.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::filesystem::path folder) : m_folder(std::move(folder)) {
        if (::geteuid() == 0) {
            // Remembers the means used, so that the destructor undoes this one.
            m_boImmutable = true;
            if (!boFlagSet(true)) {
                throw std::runtime_error("cannot make " + m_folder.string() + " immutable");
            }
        } else if (::chmod(m_folder.c_str(), 0555) != 0) {
            throw std::runtime_error("cannot make " + m_folder.string() + " read-only");
        }
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    ~ReadOnlyFolder() {
        if (m_boImmutable) {
            boFlagSet(false);
        } else {
            ::chmod(m_folder.c_str(), 0755);
        }
    }

private:
    bool boFlagSet(bool boOn) const noexcept {
        const int iFile = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int iFlags = 0;
        bool boDone = iFile >= 0 && ::ioctl(iFile, FS_IOC_GETFLAGS, &iFlags) == 0;
        if (boDone) {
            // Changes one bit of the flags just read; writing the bit alone would clear the
            // folder's other flags.
            iFlags = boOn ? (iFlags | FS_IMMUTABLE_FL) : (iFlags & ~FS_IMMUTABLE_FL);
            boDone = ::ioctl(iFile, FS_IOC_SETFLAGS, &iFlags) == 0;
        }
        if (iFile >= 0) {
            ::close(iFile);
        }
        return boDone;
    }

    // Must name an existing folder, since O_DIRECTORY refuses anything else.
    std::filesystem::path m_folder;
    bool m_boImmutable = false;
};

}  // namespace qel::test
