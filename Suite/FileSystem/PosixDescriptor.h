#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "Interfaces/FileSystem.h"

namespace qel::utilities {

// An open file descriptor, closed when destroyed.
class Descriptor {
public:
    explicit Descriptor(int iDescriptor = -1) : m_iDescriptor(iDescriptor) {}
    Descriptor(Descriptor&& src) noexcept : m_iDescriptor(std::exchange(src.m_iDescriptor, -1)) {}
    Descriptor& operator=(Descriptor&& src) noexcept {
        std::swap(m_iDescriptor, src.m_iDescriptor);
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (m_iDescriptor >= 0) {
            ::close(m_iDescriptor);
        }
    }

    int get() const { return m_iDescriptor; }
    bool boOpen() const { return m_iDescriptor >= 0; }

private:
    int m_iDescriptor;
};

// Locks the whole file open as `iDescriptor` with an open file description lock: it belongs to
// that description alone (so two descriptions exclude each other in one process as in two), the
// kernel drops it when its holder dies, and network file systems carry it to the server. An
// exclusive lock needs a descriptor open for writing, a shared one for reading. Without
// `boWait`, a lock held elsewhere fails at once. False with `errno` set on failure.
bool boDescriptorLock(int iDescriptor, bool boExclusive, bool boWait);
// Releases the lock of the open file description of `iDescriptor`, for every descriptor that
// shares it.
void vDescriptorUnlock(int iDescriptor);

// The version that a file status describes.
FileVersion versionFrom(const struct stat& status);

// Whether two statuses describe the same file.
inline bool boSameFile(const struct stat& first, const struct stat& second) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace qel::utilities
