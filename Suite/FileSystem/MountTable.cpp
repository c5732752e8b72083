/*
 * Decides whether a lock taken in a folder also stops writers on other machines. The folder's file
 * system gives its kind and its device number; for network kinds the device number picks a line of
 * the mount table, whose options can turn the answer to no. Folders declared in an environment
 * variable can turn a no back into yes. Nothing is kept between calls, so each one examines the
 * system anew.
 */
#include "Suite/FileSystem/MountTable.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>

namespace qel::utilities {
namespace {

constexpr long kiFuseMagic = 0x65735546;
constexpr long kiNfsMagic = 0x6969;
constexpr long kiSmbMagic = 0xFE534D42;
constexpr long kiCifsMagic = 0xFF534D42;

// Whether one of the comma-separated options in `sOptions` is exactly `sOption`.
bool boOptionIn(std::string_view sOptions, std::string_view sOption) {
    // Options are compared whole, so "nolock" is not found in "rw,nolocks". After the last comma
    // `find` gives npos, and `substr` then takes all that is left.
    while (!sOptions.empty()) {
        const std::size_t iComma = sOptions.find(',');
        if (sOptions.substr(0, iComma) == sOption) {
            return true;
        }
        sOptions =
            iComma == std::string_view::npos ? std::string_view() : sOptions.substr(iComma + 1);
    }
    return false;
}

// Whether the mount's own options or its file system's options in the mountinfo line
// `sMountInfo` hold one of `options`. The line reads "ID PARENT MAJOR:MINOR ROOT POINT OPTIONS
// [TAGS...] - TYPE SOURCE SUPER-OPTIONS"; names with blanks in them are escaped.
bool boAnyOption(std::string_view sMountInfo, std::initializer_list<std::string_view> options) {
    std::istringstream fields{std::string(sMountInfo)};
    std::string sField;
    std::string sMountOptions;
    // Each round overwrites the string, so after six fields it holds the sixth, the mount's own
    // options.
    for (int iField = 0; iField < 6 && fields >> sField; ++iField) {
        sMountOptions = sField;
    }
    std::string sSuperOptions;
    // The number of tags varies, so fields are skipped up to the lone "-"; the third field after
    // it holds the file system's options. An empty line leaves both strings empty, and no option
    // is found.
    while (fields >> sField && sField != "-") {
    }
    for (int iField = 0; iField < 3 && fields >> sField; ++iField) {
        sSuperOptions = sField;
    }
    for (const std::string_view sOption : options) {
        if (boOptionIn(sMountOptions, sOption) || boOptionIn(sSuperOptions, sOption)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool boNetworkType(long iType) {
    return iType == kiFuseMagic || iType == kiNfsMagic || iType == kiSmbMagic ||
           iType == kiCifsMagic;
}

bool boLocksReachEveryHolder(long iType, std::string_view sMountInfo) {
    switch (iType) {
        case kiFuseMagic:
            return false;
        case kiNfsMagic:
            // `local_lock=flock` is not listed because it keeps only flock locks local, while
            // POSIX locks still go to the server.
            return !boAnyOption(sMountInfo, {"local_lock=all", "local_lock=posix", "nolock"});
        case kiSmbMagic:
        case kiCifsMagic:
            return !boAnyOption(sMountInfo, {"nobrl"});
        default:
            return true;
    }
}

bool boLocksReachEveryHolderIn(const std::filesystem::path& folder) {
    // An empty path stands for the current directory, which the system calls accept only as ".".
    const char* sFolder = folder.empty() ? "." : folder.c_str();
    struct statfs fileSystem {};
    struct stat status {};
    if (::statfs(sFolder, &fileSystem) != 0 || ::stat(sFolder, &status) != 0) {
        return true;
    }
    const auto iType = static_cast<long>(fileSystem.f_type);
    // For kinds that are not network ones the options do not matter, so the mount table is not
    // read.
    return boLocksReachEveryHolder(iType, boNetworkType(iType) ? sMountInfoOf(status.st_dev) : "");
}

bool boInDeclaredFolders(const std::filesystem::path& folder, std::string_view sDeclared) {
    std::error_code error;
    // The weak form also accepts a folder that does not exist yet, resolving the part that does.
    const std::filesystem::path real = std::filesystem::weakly_canonical(
        folder.empty() ? std::filesystem::path(".") : folder, error);
    if (error) {
        return false;
    }
    while (!sDeclared.empty()) {
        const std::size_t iEnd = std::min(sDeclared.find(':'), sDeclared.size());
        const std::filesystem::path declared(sDeclared.substr(0, iEnd));
        // Takes the entry and its ':' away; the bound matters for the last entry, which has none.
        // From "/a:/b", 3 characters go first and then 2.
        sDeclared.remove_prefix(std::min(iEnd + 1, sDeclared.size()));
        // Only absolute folders count: a relative one would change with the current directory.
        if (!declared.is_absolute()) {
            continue;
        }
        const std::filesystem::path base = std::filesystem::weakly_canonical(declared, error);
        if (error) {
            continue;
        }
        // Whole path components are compared, so /home/a covers /home/a/b but not /home/ab. A base
        // ending in a slash may have an empty last component, which need not match.
        const auto [itBase, itReal] =
            std::mismatch(base.begin(), base.end(), real.begin(), real.end());
        if (itBase == base.end() || (std::next(itBase) == base.end() && itBase->empty())) {
            return true;
        }
    }
    return false;
}

// The declaration is looked up only when the locks themselves do not reach every holder.
bool boLocksExcludeEveryWriterIn(const std::filesystem::path& folder) {
    if (boLocksReachEveryHolderIn(folder)) {
        return true;
    }
    const char* szDeclared = std::getenv(kszSingleMachineFoldersVariable);
    return szDeclared != nullptr && boInDeclaredFolders(folder, szDeclared);
}

std::string sMountInfoOf(dev_t iDevice) {
    std::ifstream table("/proc/self/mountinfo");
    // The table's third field writes a device as MAJOR:MINOR, so the number is put in that form,
    // such as 8:1, and compared as text.
    const std::string sDevice =
        std::to_string(major(iDevice)) + ":" + std::to_string(minor(iDevice));
    for (std::string sLine; std::getline(table, sLine);) {
        std::istringstream fields(sLine);
        std::string sId, sParent, sNumbers;
        fields >> sId >> sParent >> sNumbers;
        if (sNumbers == sDevice) {
            return sLine;
        }
    }
    return {};
}

}  // namespace qel::utilities
