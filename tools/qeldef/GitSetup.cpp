/*
 * Sets up a git merge driver and a diff driver named qeldef in the repository's configuration, and
 * points git at them with an attribute line in the project level's folder. iGitSetupRun creates
 * the folder, checks that git finds a work tree there, chooses the command, writes the settings
 * and then completes the two files. A step that fails throws a Failure, and what earlier steps
 * wrote stays in place. A second run sets the same keys again and adds only the lines that a file
 * still lacks.
 */
#include "tools/qeldef/GitSetup.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <system_error>

#include <nlohmann/json.hpp>

#include "Interfaces/FileSystem.h"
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
    // Inside single quotes the shell takes every character literally except the single quote
    // itself, so each one closes the string, adds an escaped quote and opens the string again:
    // it's becomes 'it'\''s'.
    std::string sQuoted = "'";
    for (char c : sText) {
        sQuoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return sQuoted + "'";
}

// The running tool's own path; empty where the platform does not tell.
fs::path runningPath() {
    std::error_code error;
    // On Linux this link names the running binary. Where it cannot be read, the empty path makes
    // sGitCommandChosen fall back to the plain name qeldef.
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : self;
}

bool boExecutable(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(utilities::longPathOf(path), error);
    // One execute bit of the three is enough, whoever the current user is. A folder of the same
    // name does not count, and a missing file shows up as an error or as not regular.
    return !error && fs::is_regular_file(status) &&
           (status.permissions() & (fs::perms::owner_exec | fs::perms::group_exec |
                                    fs::perms::others_exec)) != fs::perms::none;
}

constexpr bool kboWindows = fs::path::preferred_separator == '\\';

// The tool's file name, and whether a folder of the PATH holds it.
fs::path toolName() {
    return kboWindows ? "qeldef.exe" : "qeldef";
}

bool boOnPath() {
    const char* szPath = std::getenv("PATH");
    const std::string sPath = szPath == nullptr ? "" : szPath;
    const char cSeparator = kboWindows ? ';' : ':';
    std::size_t iStart = 0;
    // The end is clamped to the string's size when no separator follows, so the last entry moves
    // iStart past the size and ends the loop. With "/bin:/usr" (size 9) the entries are 0 to 4 and
    // 5 to 9, and iStart becomes 10.
    while (iStart <= sPath.size()) {
        const std::size_t iEnd = std::min(sPath.find(cSeparator, iStart), sPath.size());
        const fs::path folder = sPath.substr(iStart, iEnd - iStart);
        // Relative and empty entries are skipped: they depend on the current directory, which may
        // be another one when git runs the driver.
        if (folder.is_absolute() && boExecutable(folder / toolName())) {
            return true;
        }
        iStart = iEnd + 1;
    }
    return false;
}

// What git runs as qeldef: the command given; else "qeldef" when the PATH has it, so that the
// configuration outlives any one build or installation; else the installed tool; else this one
// by its path, with a note, since a build tree may be gone tomorrow.
std::string sGitCommandChosen(const Request& request, const Format& errors) {
    // A command given by the user is taken as it is, without a check that it exists.
    if (request.sGitCommand) {
        return *request.sGitCommand;
    }
    if (boOnPath()) {
        return "qeldef";
    }
    // Only the folder of the configured path counts here; its last part is replaced by the
    // platform's file name.
    const fs::path installed = fs::path(QEL_INSTALLED_QELDEF).replace_filename(toolName());
    if (boExecutable(installed)) {
        return installed.string();
    }
    const fs::path self = runningPath();
    if (self.empty()) {
        return "qeldef";
    }
    // The note goes to standard error, so that a JSON document on standard output stays parsable.
    vNoteWrite(std::cerr,
               "no qeldef on the PATH nor at " + installed.string() + ": git runs " +
                   self.string() +
                   ", which fails once it is moved or removed; give --command PROGRAM to choose",
               errors);
    return self.string();
}

// Adds the lines that `path` lacks at its end, keeping all it holds; false when it could not be
// written. Whether anything was added goes to `boAdded`.
template <std::size_t N>
bool boLinesEnsure(utilities::FileSystem& fileSystem, const fs::path& path,
                   const std::array<std::string_view, N>& lines, bool& boAdded) {
    std::string sText;
    utilities::FileVersion version;
    const utilities::FileSystem::Read read = fileSystem.read(path, 1 << 20, sText, version);
    // A missing file is no failure, since the lines then start a new one. After another outcome
    // nothing is written, because the rewrite below would drop content that could not be read.
    if (read != utilities::FileSystem::Read::iDone &&
        read != utilities::FileSystem::Read::iMissing) {
        return false;
    }
    std::string sAdded;
    for (std::string_view sLine : lines) {
        const std::string sWhole = std::string(sLine) + '\n';
        // The line break put before both texts ties the match to the start of a line, the first
        // line included: "!*.xml.lock" does not pass for "*.xml.lock".
        if (("\n" + sText).find("\n" + sWhole) == std::string::npos) {
            sAdded += sWhole;
        }
    }
    boAdded = !sAdded.empty();
    if (!boAdded) {
        return true;
    }
    // Without this break the first added line would run on from the file's unfinished last line.
    if (!sText.empty() && !sText.ends_with('\n')) {
        sText += '\n';
    }
    // The whole text is written anew, old content first, and boReplace is reached only when the
    // stream took all of it.
    std::unique_ptr<utilities::AtomicWrite> pWrite = fileSystem.writeBegin(path);
    return pWrite != nullptr && (pWrite->stream() << sText << sAdded) && pWrite->boReplace();
}

// Without --global the value goes into the repository's own configuration. Git does not carry that
// along with commits, so each clone needs its own git-setup, while the attribute and ignore files
// can be committed.
void vGitConfig(const fs::path& folder, const std::string& sKey, const std::string& sValue) {
    if (programRun({"git", "-C", folder.string(), "config", sKey, sValue}).iStatus != 0) {
        throw Failure(kiExitFailure, ksCodeGit, "git config " + sKey + " failed");
    }
}

}  // namespace

int iGitSetupRun(definition::Admin& admin, const Request& request) {
    vFolderRequire(admin, cache::iProject);
    const fs::path folder = admin.path(cache::iProject);
    // Created before git is asked, since git -C fails on a folder that does not exist.
    if (!admin.fileSystemGet().boFoldersCreate(folder)) {
        throw Failure(kiExitFailure, ksCodeFolder, "cannot create the folder " + folder.string());
    }
    const ProgramOutcome top =
        programRun({"git", "-C", folder.string(), "rev-parse", "--show-toplevel"});
    // A negative status means that git could not be started; a positive one is git's own answer
    // that it found no work tree.
    if (top.iStatus != 0) {
        throw Failure(kiExitFailure, ksCodeGit,
                      top.iStatus < 0 ? std::string("cannot run git: is it installed?")
                                      : folder.string() +
                                            " is not in a git work tree; run 'git init' there "
                                            "first, or give --project");
    }
    // The note is formatted for standard error, which can be a terminal while standard output is
    // redirected, or the other way round.
    Format errors = request.format;
    errors.boTerminal = request.format.boErrorTerminal;
    // The whole command is quoted as one word, so a path with spaces works, but arguments put into
    // --command would become part of the program's name.
    const std::string sTool = sShellQuoted(sGitCommandChosen(request, errors));
    // The middle part of these keys must match the name in kAttributes, or git finds no driver for
    // the files. Git replaces %O, %A, %B and %P with the ancestor, the current version, the other
    // version and the document's path.
    const std::vector<std::pair<std::string, std::string>> settings{
        {"merge.qeldef.name", "definition documents merged by item id (qeldef)"},
        {"merge.qeldef.driver", sTool + " merge %O %A %B %P"},
        {"diff.qeldef.command", sTool + " diff"},
        {"diff.qeldef.textconv", sTool + " textconv"},
    };
    for (const auto& [sKey, sValue] : settings) {
        vGitConfig(folder, sKey, sValue);
    }
    bool boAttributesAdded = false;
    bool boIgnoredAdded = false;
    const fs::path attributes = folder / ".gitattributes";
    const fs::path ignored = folder / ".gitignore";
    // The second call is skipped when the first fails, and the result does not tell which one it
    // was, so the message names both files.
    if (!boLinesEnsure(admin.fileSystemGet(), attributes, kAttributes, boAttributesAdded) ||
        !boLinesEnsure(admin.fileSystemGet(), ignored, kIgnored, boIgnoredAdded)) {
        throw Failure(kiExitFailure, ksCodeSave,
                      "cannot write " + attributes.string() + " or " + ignored.string());
    }
    // Git ends the path with a line break, which would otherwise show up in the report.
    std::string sTop = top.sOut;
    while (!sTop.empty() && (sTop.back() == '\n' || sTop.back() == '\r')) {
        sTop.pop_back();
    }
    // The JSON answer gives the paths and settings but not whether the files were changed; only
    // the text below tells "wrote" from "kept".
    if (request.format.boJson) {
        json config = json::object();
        for (const auto& [sKey, sValue] : settings) {
            config[sKey] = sValue;
        }
        vJsonWrite(std::cout, {{"repository", sTop},
                               {"attributes", attributes.string()},
                               {"ignore", ignored.string()},
                               {"config", std::move(config)}});
        return kiExitSuccess;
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
    return kiExitSuccess;
}

}  // namespace qel::qeldef
