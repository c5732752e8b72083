/*
 * Checks, from tables of cases, whether a lock taken on a mount is seen by its other holders,
 * which file system types count as network ones, and whether a folder falls under a declared list
 * of folders. The rows pass plain numbers and text straight to the functions under test, so no
 * real mount is needed. The type constants are shared by the first two tests.
 */
#include "Suite/FileSystem/MountTable.h"

#include <gtest/gtest.h>

#include <string>

// Which mounts keep their locks within this machine, read from lines as the kernel writes them
// in /proc/self/mountinfo.
namespace qel::utilities {
namespace {

constexpr long kiExt4 = 0xEF53;
constexpr long kiFuse = 0x65735546;
constexpr long kiNfs = 0x6969;
constexpr long kiCifs = 0xFF534D42;
constexpr long kiSmb2 = 0xFE534D42;

// One row: the type and the mount line go in together, and boReaches is the answer expected for
// that pair.
struct Mount {
    const char* sWhat;
    long iType;
    std::string sLine;
    bool boReaches;
};

// The options of the mount decide for NFS and CIFS: local_lock=posix gives false but
// local_lock=flock gives true, and nobrl gives false. The word nolock in a mount point or share
// name must not count as an option, and an empty line with the NFS type still gives true.
TEST(MountTable, LocksReachOtherMachinesUnlessMountedWithLocalLocks) {
    // These prefixes stop just before the options, so a row appends only the part it varies.
    const std::string sNfs = "41 29 0:45 / /mnt/share rw,relatime shared:20 - nfs4 server:/share ";
    const std::string sNfs3 = "41 29 0:45 / /mnt/share rw,relatime - nfs server:/share ";
    const std::string sCifs = "52 29 0:50 / /mnt/smb rw,relatime - cifs //server/share ";
    const Mount mounts[] = {
        {"ext4", kiExt4, "25 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw", true},
        {"sshfs", kiFuse,
         "60 29 0:55 / /mnt/ssh rw,nosuid,nodev - fuse.sshfs me@host:/share "
         "rw,user_id=1000,group_id=1000",
         false},
        {"nfs4", kiNfs, sNfs + "rw,vers=4.2,hard,proto=tcp,local_lock=none,addr=10.0.0.2", true},
        {"nfs4 local_lock=all", kiNfs, sNfs + "rw,vers=4.2,hard,local_lock=all,addr=10.0.0.2",
         false},
        {"nfs3 local_lock=posix", kiNfs, sNfs3 + "rw,vers=3,local_lock=posix,addr=10.0.0.2", false},
        {"nfs3 nolock", kiNfs, sNfs3 + "rw,vers=3,nolock,addr=10.0.0.2", false},
        {"nfs local_lock=flock", kiNfs, sNfs3 + "rw,vers=3,local_lock=flock,addr=10.0.0.2", true},
        {"a mount point named nolock", kiNfs,
         "41 29 0:45 / /mnt/nolock rw,relatime - nfs server:/nolock rw,vers=3,local_lock=none",
         true},
        {"cifs", kiCifs, sCifs + "rw,vers=3.1.1,cache=strict,username=me,uid=0", true},
        {"cifs nobrl", kiCifs, sCifs + "rw,vers=3.1.1,nobrl,cache=strict", false},
        {"smb3 nobrl", kiSmb2, "52 29 0:50 / /mnt/smb rw - smb3 //server/share rw,nobrl", false},
        {"nfs not in the table", kiNfs, "", true},
    };
    for (const Mount& mount : mounts) {
        EXPECT_EQ(boLocksReachEveryHolder(mount.iType, mount.sLine), mount.boReaches)
            << mount.sWhat;
    }
}

TEST(MountTable, NetworkTypes) {
    EXPECT_FALSE(boNetworkType(kiExt4));
    for (const long iType : {kiFuse, kiNfs, kiCifs, kiSmb2}) {
        EXPECT_TRUE(boNetworkType(iType)) << iType;
    }
}

// Which folders a declaration of single-machine folders covers: the folders named and what lies
// below them, never a folder that merely starts with the same letters, never a relative entry.
TEST(MountTable, DeclaredFoldersCoverThemselvesAndWhatLiesBelow) {
    // szDeclared is a list split at colons. /home/anna/work is not covered by /home/ann, because a
    // match must end at a path separator, and /home/ann/../bob is not covered although it begins
    // with the declared folder.
    const struct {
        const char* szFolder;
        const char* szDeclared;
        bool boCovered;
    } aCases[] = {
        {"/home/ann/work", "/home/ann", true},   {"/home/ann", "/home/ann", true},
        {"/home/ann/work", "/home/ann/", true},  {"/home/ann/work", "/srv:/home/ann", true},
        {"/home/anna/work", "/home/ann", false}, {"/home", "/home/ann", false},
        {"/home/ann/work", "home/ann", false},   {"/home/ann/work", "", false},
        {"/home/ann/work", ":", false},          {"/home/ann/../bob", "/home/ann", false},
    };
    for (const auto& test : aCases) {
        EXPECT_EQ(boInDeclaredFolders(test.szFolder, test.szDeclared), test.boCovered)
            << test.szFolder << " in '" << test.szDeclared << "'";
    }
}

}  // namespace
}  // namespace qel::utilities
