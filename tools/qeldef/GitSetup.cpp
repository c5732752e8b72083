/*
 * Registers the running program as git's merge driver and diff command for definition documents.
 * The work has two halves that need each other: the drivers go into the repository's own
 * configuration through `git config`, and `.gitattributes` in the project level's folder sends the
 * documents to them. The folder and the work tree are checked before any setting is made. A
 * repeated run sets the same keys again and appends just the lines that are missing, so the two
 * files are then left untouched.
 */
#include "tools/qeldef/GitSetup.h"

#include <iostream>
#include <memory>
#include <system_error>

#include <nlohmann/json.hpp>

#include "tools/qeldef/Failure.h"
#include "tools/qeldef/ProgramRun.h"
#include "tools/qeldef/Snapshots.h"
#include "tools/qeldef/Text.h"

namespace qel::qeldef {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Written into the project level's folder, so that they reach no other file of the repository.
constexpr std::array<std::string_view, 1> kAttributes{"*.xml merge=qeldef diff=qeldef"};
// The lock and commit files beside each document, and the temporary files of writers.
constexpr std::array<std::string_view, 3> kIgnored{"*.xml.lock", "*.xml.commit", ".qel-*.tmp"};

// `sText` quoted for the shell through which git runs drivers.
std::string sShellQuoted(const std::string& sText) {
    // Between single quotes a shell takes each character literally except the quote itself. So a
    // quote closes the string, adds an escaped quote and opens the string again: it's becomes
    // 'it'\''s'.
    std::string sQuoted = "'";
    for (char c : sText) {
        sQuoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return sQuoted + "'";
}

// The running tool, so that git runs this very program, wherever it is installed.
std::string sToolPath() {
    // When the link cannot be read, the bare name is returned, which the shell then looks up in
    // PATH.
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string("qeldef") : self.string();
}

// Adds the lines that `path` lacks at its end, keeping all it holds; false when it could not be
// written. Whether anything was added goes to `boAdded`.
template <std::size_t N>
bool boLinesEnsure(utilities::FileSystem& fileSystem, const fs::path& path,
                   const std::array<std::string_view, N>& lines, bool& boAdded) {
    std::string sText;
    utilities::FileVersion version;
    const utilities::FileSystem::Read read = fileSystem.read(path, 1 << 20, sText, version);
    // A missing file counts as an empty one. After another failure `sText` cannot be relied on,
    // and going on would replace the file's contents with little more than the added lines.
    if (read != utilities::FileSystem::Read::iDone &&
        read != utilities::FileSystem::Read::iMissing) {
        return false;
    }
    std::string sAdded;
    for (std::string_view sLine : lines) {
        const std::string sWhole = std::string(sLine) + '\n';
        // The newline put before both texts lets a match begin at the very first line too, and
        // keeps a longer line that merely ends in the wanted text from counting: `old*.xml.lock`
        // does not stand for `*.xml.lock`.
        if (("\n" + sText).find("\n" + sWhole) == std::string::npos) {
            sAdded += sWhole;
        }
    }
    boAdded = !sAdded.empty();
    if (!boAdded) {
        return true;
    }
    // Without this, the first added line would run on from an unfinished last line and spoil both.
    if (!sText.empty() && !sText.ends_with('\n')) {
        sText += '\n';
    }
    // The old text is written again together with the additions, and it replaces the file only
    // once the stream has taken all of it.
    std::unique_ptr<utilities::AtomicWrite> pWrite = fileSystem.writeBegin(path);
    return pWrite != nullptr && (pWrite->stream() << sText << sAdded) && pWrite->boReplace();
}

// The `-C` makes git find the repository from the folder, so the setting lands there whatever the
// current directory is.
void vGitConfig(const fs::path& folder, const std::string& sKey, const std::string& sValue) {
    if (programRun({"git", "-C", folder.string(), "config", sKey, sValue}).iStatus != 0) {
        throw Failure(iExitFailure, ksCodeGit, "git config " + sKey + " failed");
    }
}

}  // namespace

int iGitSetup(definition::Admin& admin, const Request& request) {
    vFolderRequire(admin, cache::iProject);
    const fs::path folder = admin.path(cache::iProject);
    // The folder has to exist before git is run, since `git -C` fails on a missing directory.
    if (!admin.fileSystemGet().boFoldersCreate(folder)) {
        throw Failure(iExitFailure, ksCodeFolder, "cannot create the folder " + folder.string());
    }
    const ProgramOutcome top =
        programRun({"git", "-C", folder.string(), "rev-parse", "--show-toplevel"});
    // A negative status means that git did not run at all; a positive one is git's own answer that
    // the folder lies outside a work tree. The two get different advice.
    if (top.iStatus != 0) {
        throw Failure(iExitFailure, ksCodeGit,
                      top.iStatus < 0 ? std::string("cannot run git: is it installed?")
                                      : folder.string() +
                                            " is not in a git work tree; run 'git init' there "
                                            "first, or give --project");
    }
    // Only the tool's path is quoted here. Git fills in %O, %A, %B and %P itself: the base, our
    // version, their version and the path in the repository, the order in which iMerge reads its
    // files.
    const std::string sTool = sShellQuoted(sToolPath());
    const std::vector<std::pair<std::string, std::string>> settings{
        {"merge.qeldef.name", "definition documents merged by item id (qeldef)"},
        {"merge.qeldef.driver", sTool + " merge %O %A %B %P"},
        {"diff.qeldef.command", sTool + " diff"},
    };
    for (const auto& [sKey, sValue] : settings) {
        vGitConfig(folder, sKey, sValue);
    }
    bool boAttributesAdded = false;
    bool boIgnoredAdded = false;
    const fs::path attributes = folder / ".gitattributes";
    const fs::path ignored = folder / ".gitignore";
    // The ignore file is not touched when the attributes could not be written, and the message
    // names both since either may be the cause.
    if (!boLinesEnsure(admin.fileSystemGet(), attributes, kAttributes, boAttributesAdded) ||
        !boLinesEnsure(admin.fileSystemGet(), ignored, kIgnored, boIgnoredAdded)) {
        throw Failure(iExitFailure, ksCodeSave,
                      "cannot write " + attributes.string() + " or " + ignored.string());
    }
    // Git ends the path with a line break, which would otherwise show up in the JSON value and in
    // the printed field.
    std::string sTop = top.sOut;
    while (!sTop.empty() && (sTop.back() == '\n' || sTop.back() == '\r')) {
        sTop.pop_back();
    }
    if (request.format.boJson) {
        json config = json::object();
        for (const auto& [sKey, sValue] : settings) {
            config[sKey] = sValue;
        }
        vJsonWrite(std::cout, {{"repository", sTop},
                               {"attributes", attributes.string()},
                               {"ignore", ignored.string()},
                               {"config", std::move(config)}});
        return iExitSuccess;
    }
    const bool boTerminal = request.format.boTerminal;
    std::cout << "repository  " << sFieldText(sTop, boTerminal) << '\n'
              << (boAttributesAdded ? "wrote       " : "kept        ")
              << sFieldText(attributes.string(), boTerminal) << '\n'
              << (boIgnoredAdded ? "wrote       " : "kept        ")
              << sFieldText(ignored.string(), boTerminal) << '\n';
    for (const auto& [sKey, sValue] : settings) {
        std::cout << "git config  " << sKey << " " << sFieldText(sValue, boTerminal) << '\n';
    }
    return iExitSuccess;
}

}  // namespace qel::qeldef
