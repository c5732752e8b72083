#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

// What the kernel tells of the file system that holds a folder: whether other machines reach
// it, and whether locks taken there exclude holders on those machines too.
namespace qel::utilities {

// Whether a file system of the kind `iType` (statfs's f_type) is one that other machines reach
// too: NFS, SMB, or a FUSE mount such as sshfs.
bool boNetworkType(long iType);

// Whether locks on a file system of the kind `iType`, mounted as `sMountInfo` (its line of
// /proc/self/mountinfo) says, exclude holders on other machines as well as on this one. Local
// file systems have no other machines; NFS and SMB carry open file description locks to the
// server unless mounted with local locks (NFS `local_lock=all`, `local_lock=posix` or `nolock`,
// SMB `nobrl`); FUSE file systems (sshfs among them) keep them in this machine's kernel.
bool boLocksReachEveryHolder(long iType, std::string_view sMountInfo);

// The same for the file system that holds `folder`; true when it cannot be examined, so that
// opening a file there reports what is wrong with it.
bool boLocksReachEveryHolderIn(const std::filesystem::path& folder);

// The line of /proc/self/mountinfo that describes device `iDevice`; empty when none does.
std::string sMountInfoOf(dev_t iDevice);

}  // namespace qel::utilities
