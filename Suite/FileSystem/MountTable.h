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

// The variable in which a user declares folders that only this machine uses, such as a home
// folder on an encrypting FUSE file system: absolute paths separated by ':'.
inline constexpr const char* kszSingleMachineFoldersVariable = "QEL_SINGLE_MACHINE_DIRS";

// Whether `folder` is one of the folders in `sDeclared` (as in kszSingleMachineFoldersVariable)
// or lies below one, after symbolic links are resolved. Relative entries count for nothing.
bool boInDeclaredFolders(const std::filesystem::path& folder, std::string_view sDeclared);

// Whether locks in `folder` keep out every writer that can reach it: they reach every holder, or
// the user declared the folder one that only this machine uses, where this machine's locks do.
bool boLocksExcludeEveryWriterIn(const std::filesystem::path& folder);

// The line of /proc/self/mountinfo that describes device `iDevice`; empty when none does.
std::string sMountInfoOf(dev_t iDevice);

}  // namespace qel::utilities
