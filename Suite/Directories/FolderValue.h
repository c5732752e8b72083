#pragma once

#include <string>
#include <string_view>
#include <vector>

// What the folders named in the environment are, beside the platform's own path rules.
namespace qel::directories {

// The folder that an environment variable's value `sValue` names. With Windows paths
// (`boWindowsPaths`), where no name holds a double quote, quotes are quoting and not part of the
// folder: cmd.exe's `set QEL_PROJECT_DIR="D:\My work"` keeps them in the value. Elsewhere the
// value is the folder as given.
std::string folderValueOf(std::string_view sValue, bool boWindowsPaths);

// The folders of a list `sList` separated by `cSeparator`, empty entries left out. With Windows
// paths, one pair of quotes around the whole list is taken away first (cmd.exe's `set` keeps
// it); then a separator between quotes separates nothing, as in Windows' own PATH, and each
// entry is taken as `folderValueOf` takes a value.
std::vector<std::string> folderListOf(std::string_view sList, char cSeparator, bool boWindowsPaths);

// Whether this platform's paths are Windows': no name holds a double quote, and "\\?\" opens
// the long form of an absolute path, which is taken as it is.
bool boWindowsPaths();

}  // namespace qel::directories
