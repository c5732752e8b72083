#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "Interfaces/FileSystem.h"
#include "tools/qeldef/Qeldef.h"

// Taking a level's lock as every writing command does: waiting while another writer holds it,
// and failing with a message that says why and, for a held lock, who holds it.
namespace qel::qeldef {

// Calls `lockTry`, which answers iNone once it holds the lock and else why not (with the
// system's error in its argument where there is one), until it holds it, trying again for up
// to `dWaitSeconds` while another writer holds the lock. Throws the Failure of any other
// reason, with the system's text, and of a lock still held then, with its holder where the
// lock file names one.
void vLockWaited(const std::function<utilities::LockFailure(std::error_code&)>& lockTry,
                 Level level, const std::string& sDefinition, const std::filesystem::path& document,
                 double dWaitSeconds);

}  // namespace qel::qeldef
