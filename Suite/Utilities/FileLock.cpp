#include "Interfaces/FileLock.h"

namespace qel::utilities {

class FileLock::Impl {};

std::unique_ptr<FileLock> FileLock::tryLock(const std::filesystem::path&, bool, Access) {
    return nullptr;
}

FileLock::FileLock(std::unique_ptr<Impl> pImpl) : std::iostream(nullptr), m_pImpl(std::move(pImpl)) {}
FileLock::~FileLock() = default;
bool FileLock::boCommit() { return true; }

}  // namespace qel::utilities
