#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Interfaces/FileLock.h"
#include "Interfaces/XmlDocument.h"
#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "Suite/FileSystem/Win32Error.h"
#include "Suite/FileSystem/Win32FileSystem.h"
#include "Suite/FileSystem/Win32FolderWatch.h"
#include "Suite/FileSystem/Win32Handle.h"
#include "tests/Reliability/CrashWorkload.h"
#include "tests/Reliability/MoverAftermath.h"
#include "tests/Windows/WindowsProcess.h"

// The Win32 file system and the Windows build of qeldef, run under Wine on Linux or on Windows:
// reading and writing, names Windows cannot hold, a replace while another handle holds the
// document open, creations racing, locks between processes, watching, and writers ended with
// TerminateProcess in the middle of a rewrite.
namespace qel::utilities {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The folder of this test program, beside which the other programs of the build are.
fs::path programFolder() {
    std::wstring sPath(32768, L'\0');
    sPath.resize(::GetModuleFileNameW(nullptr, sPath.data(), static_cast<DWORD>(sPath.size())));
    return fs::path(sPath).parent_path();
}

fs::path qeldefPath() {
    return programFolder().parent_path().parent_path() / "tools" / "qeldef" / "qeldef.exe";
}

// A fresh folder of the test's own below the temporary folder, removed afterwards.
class TemporaryFolder {
public:
    TemporaryFolder() {
        // Wine gives every new process the same few ids: a random name is the test's own.
        std::mt19937_64 random(std::random_device{}() ^ ::GetTickCount64());
        m_root = fs::temp_directory_path() / ("qel-win-" + std::to_string(random()));
        fs::create_directories(m_root);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder() {
        std::error_code error;
        fs::remove_all(fs::path(sLongPathOf(m_root)), error);
    }
    const fs::path& get() const { return m_root; }

    // The level folders' environment for a child process: system, user and project below here.
    std::vector<std::wstring> environment() const {
        return {L"QEL_SYSTEM_DIR=" + (m_root / "sys").native(),
                L"QEL_USER_DIRS=" + (m_root / "user").native(),
                L"QEL_PROJECT_DIR=" + (m_root / "project").native()};
    }
    fs::path levelFolder(cache::Level level) const {
        return level == cache::iSys    ? m_root / "sys" / "Resources" / "Definitions"
               : level == cache::iUser ? m_root / "user" / "Definitions"
                                       : m_root / "project" / "Definitions";
    }

private:
    fs::path m_root;
};

std::string sContent(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

bool boWrite(FileSystem& fileSystem, const fs::path& target, const std::string& sContent) {
    std::unique_ptr<AtomicWrite> pWrite = fileSystem.writeBegin(target);
    return pWrite != nullptr && (pWrite->stream() << sContent).flush() && pWrite->boReplace();
}

// Listed through the Win32 file system, which reaches beyond MAX_PATH.
std::size_t iTemporariesIn(const fs::path& folder) {
    std::size_t iCount = 0;
    for (const std::string& sName : Win32FileSystem().folderList(folder)) {
        iCount += sName.starts_with(".qel-") ? 1 : 0;
    }
    return iCount;
}

TEST(Win32FileSystemTest, WritesAndReadsWholeDocumentsBeyondMaxPath) {
    TemporaryFolder folder;
    Win32FileSystem fileSystem;
    // A folder path of about 400 characters, and a name outside every code page.
    fs::path deep = folder.get();
    for (int i = 0; i < 8; ++i) {
        deep /= std::string(45, static_cast<char>('a' + i));
    }
    ASSERT_GT(deep.native().size(), std::size_t{MAX_PATH});
    ASSERT_TRUE(fileSystem.boFoldersCreate(deep));
    const fs::path document = deep / pathOf("\xE8\x97\x8D\xE8\x89\xB2.xml");
    ASSERT_TRUE(boWrite(fileSystem, document, "first"));
    ASSERT_TRUE(boWrite(fileSystem, document, "second version"));

    std::string sRead;
    FileVersion version;
    ASSERT_EQ(fileSystem.read(document, 1024, sRead, version), FileSystem::Read::iDone);
    EXPECT_EQ(sRead, "second version");
    EXPECT_TRUE(version.boRegular);
    EXPECT_EQ(version.iSize, 14);
    EXPECT_EQ(fileSystem.versionGet(document), version);
    EXPECT_EQ(fileSystem.read(document, 4, sRead, version), FileSystem::Read::iTooLarge);
    const std::vector<std::string> names = fileSystem.folderList(deep);
    EXPECT_EQ(names, std::vector<std::string>{"\xE8\x97\x8D\xE8\x89\xB2.xml"});
    EXPECT_EQ(iTemporariesIn(deep), 0U);
    // The standard library cannot remove what lies beyond MAX_PATH: taken down here.
    EXPECT_TRUE(fileSystem.boRemove(document));
    for (fs::path at = deep; at != folder.get(); at = at.parent_path()) {
        EXPECT_NE(::RemoveDirectoryW(sLongPathOf(at).c_str()), 0) << at;
    }
}

// The form of a path that Win32 takes beyond MAX_PATH, which the tool's own calls are given
// too: absolute, with "\\?\" ("\\?\UNC\" for a share), a path in that form kept as it is.
TEST(Win32FileSystemTest, TheLongFormIsAbsoluteAndPrefixed) {
    const fs::path current = fs::current_path();
    const std::wstring sDeep = L"C:\\" + std::wstring(300, L'd') + L"\\colours.xml";
    struct Case {
        fs::path path;
        std::wstring sLong;
    };
    const Case cases[] = {
        {L"C:\\work\\app", L"\\\\?\\C:\\work\\app"},
        {L"C:\\work\\..\\app\\.\\Definitions", L"\\\\?\\C:\\app\\Definitions"},
        {L"C:/work/app", L"\\\\?\\C:\\work\\app"},
        {L"relative\\Definitions", L"\\\\?\\" + (current / L"relative\\Definitions").native()},
        {L"\\\\server\\share\\Definitions", L"\\\\?\\UNC\\server\\share\\Definitions"},
        {L"\\\\?\\C:\\work\\app", L"\\\\?\\C:\\work\\app"},
        {L"\\\\?\\UNC\\server\\share", L"\\\\?\\UNC\\server\\share"},
        {sDeep, L"\\\\?\\" + sDeep},
    };
    for (const Case& one : cases) {
        EXPECT_EQ(longPathOf(one.path).native(), one.sLong) << utf8Of(one.path);
    }
}

// qeldef.exe's own calls (creating the level folder, asking whether the folder and a document
// exist) reach a project folder of about 400 characters. Wine enforces no MAX_PATH, so here this
// passes with or without the long form; on Windows without long paths enabled for the machine it
// proves that the tool passes the long form, whose making TheLongFormIsAbsoluteAndPrefixed
// checks everywhere.
TEST(QeldefWindowsTest, AProjectFolderBeyondMaxPathWorksThroughTheTool) {
    TemporaryFolder folder;
    fs::path project = folder.get();
    for (int i = 0; i < 8; ++i) {
        project /= std::string(45, static_cast<char>('a' + i));
    }
    const fs::path document = project / "Definitions" / "colours.xml";
    ASSERT_GT(document.native().size(), std::size_t{MAX_PATH});
    std::vector<std::wstring> environment = folder.environment();
    environment[2] = L"QEL_PROJECT_DIR=" + project.native();
    const std::vector<std::vector<std::wstring>> runs = {
        {L"create", L"colours", L"--level", L"project"},
        {L"set", L"colours", L"red", L"--name", L"Rot", L"--level", L"project"},
        {L"get", L"colours", L"red", L"--field", L"name"},
        {L"check", document.native()},
        {L"folders"},
    };
    for (const std::vector<std::wstring>& arguments : runs) {
        test::WindowsProcess tool(qeldefPath(), arguments, environment, true);
        EXPECT_EQ(tool.iExitWait(), 0U) << utf8Of(arguments.front()) << ": " << tool.sOutGet();
        if (arguments.front() == L"get") {
            EXPECT_EQ(tool.sOutGet(), "Rot\n");
        }
        if (arguments.front() == L"folders") {
            EXPECT_NE(tool.sOutGet().find("exists   " + utf8Of(project / "Definitions")),
                      std::string::npos)
                << tool.sOutGet();
        }
    }
    EXPECT_TRUE(Win32FileSystem().versionGet(document).has_value());
}

// A new version differs from the one before in its file index, even within one clock tick.
TEST(Win32FileSystemTest, EverySaveGivesAnotherVersion) {
    TemporaryFolder folder;
    Win32FileSystem fileSystem;
    const fs::path document = folder.get() / "colours.xml";
    ASSERT_TRUE(boWrite(fileSystem, document, "same"));
    const std::optional<FileVersion> first = fileSystem.versionGet(document);
    ASSERT_TRUE(boWrite(fileSystem, document, "same"));
    const std::optional<FileVersion> second = fileSystem.versionGet(document);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
}

TEST(Win32FileSystemTest, OnlyRegularFilesAreRead) {
    TemporaryFolder folder;
    Win32FileSystem fileSystem;
    fs::create_directories(folder.get() / "folder.xml");
    std::string sRead;
    FileVersion version;
    EXPECT_EQ(fileSystem.read(folder.get() / "folder.xml", 1024, sRead, version),
              FileSystem::Read::iNotRegular);
    EXPECT_EQ(fileSystem.read(folder.get() / "missing.xml", 1024, sRead, version),
              FileSystem::Read::iMissing);
    EXPECT_EQ(fileSystem.read(folder.get() / "no" / "missing.xml", 1024, sRead, version),
              FileSystem::Read::iMissing);
    LockFailure failure = LockFailure::iNone;
    fs::create_directories(folder.get() / "x.xml.lock");
    EXPECT_EQ(fileSystem.lockTry(folder.get() / "x.xml.lock", failure), nullptr);
    EXPECT_EQ(failure, LockFailure::iNotRegular);
}

// NTFS folders ignore case: a name that finds another document under another case is never
// read or replaced as if it were its own, and creating it finds that the name is taken.
TEST(Win32FileSystemTest, NamesDifferingInCaseAreAnotherDocument) {
    TemporaryFolder folder;
    Win32FileSystem fileSystem;
    const fs::path document = folder.get() / "colours.xml";
    const fs::path other = folder.get() / "Colours.xml";
    ASSERT_TRUE(boWrite(fileSystem, document, "lower"));
    if (!fileSystem.versionGet(other)) {
        GTEST_SKIP() << "this folder tells case apart: no other case finds the document";
    }
    std::string sRead;
    FileVersion version;
    EXPECT_EQ(fileSystem.read(other, 1024, sRead, version), FileSystem::Read::iNamedOtherwise);
    EXPECT_FALSE(fileSystem.versionGet(other)->boRegular);
    EXPECT_FALSE(boWrite(fileSystem, other, "upper"));
    std::unique_ptr<AtomicWrite> pCreate = fileSystem.writeBegin(other);
    ASSERT_NE(pCreate, nullptr);
    pCreate->stream() << "upper";
    EXPECT_EQ(pCreate->createIfAbsent(), AtomicWrite::Published::iExists);
    pCreate.reset();
    EXPECT_EQ(sContent(document), "lower");
    EXPECT_EQ(fileSystem.folderList(folder.get()), std::vector<std::string>{"colours.xml"});
}

// Windows refuses to replace a document that another handle holds open without POSIX rename
// semantics (Wine has none): the replace is tried again until the handle goes, and fails,
// leaving the document as it was, when it stays longer than the retries last.
TEST(Win32FileSystemTest, ReplaceWaitsForAReaderAndFailsWholeWhenItStays) {
    TemporaryFolder folder;
    Win32FileSystem fileSystem(Win32FileSystem::RenameMode::iClassic, 400ms);
    const fs::path document = folder.get() / "colours.xml";
    ASSERT_TRUE(boWrite(fileSystem, document, "old"));
    const auto hold = [&document] {
        return Handle(::CreateFileW(document.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    };
    {
        Handle reader = hold();
        ASSERT_TRUE(reader.boOpen());
        EXPECT_FALSE(boWrite(fileSystem, document, "refused"));
        EXPECT_EQ(sContent(document), "old");
    }
    EXPECT_EQ(iTemporariesIn(folder.get()), 0U);
    {
        std::optional<Handle> reader(hold());
        std::thread release([&reader] {
            std::this_thread::sleep_for(100ms);
            reader.reset();
        });
        EXPECT_TRUE(boWrite(fileSystem, document, "new"));
        release.join();
    }
    EXPECT_EQ(sContent(document), "new");
}

// GetDriveTypeW answers "fixed" for the long form of a network drive's root, so the drive type
// is asked of the root without the prefix.
TEST(Win32FileSystemTest, DriveTypesAreAskedOfTheShortRoot) {
    struct Case {
        std::wstring_view sRoot;
        std::wstring_view sAsked;
    };
    for (const Case& one : {Case{L"\\\\?\\Y:\\", L"Y:\\"}, Case{L"Y:\\", L"Y:\\"},
                            Case{L"\\\\?\\UNC\\server\\share\\", L"\\\\server\\share\\"},
                            Case{L"\\\\server\\share\\", L"\\\\server\\share\\"}}) {
        EXPECT_EQ(sDriveRootOf(one.sRoot), one.sAsked) << utf8Of(fs::path(one.sRoot));
    }
    TemporaryFolder folder;
    EXPECT_FALSE(Win32FileSystem().boOnNetwork(folder.get()));
    EXPECT_TRUE(Win32FileSystem().boOnNetwork(fs::path(L"\\\\server\\share\\Definitions")));
}

TEST(Win32FileSystemTest, OneOfRacingCreationsWins) {
    TemporaryFolder folder;
    Win32FileSystem fileSystem;
    const fs::path document = folder.get() / "fresh.xml";
    for (int iRound = 0; iRound < 5; ++iRound) {
        std::error_code error;
        fs::remove(document, error);
        std::vector<std::unique_ptr<AtomicWrite>> writes;
        for (int i = 0; i < 8; ++i) {
            writes.push_back(fileSystem.writeBegin(document));
            ASSERT_NE(writes.back(), nullptr);
            writes.back()->stream() << "creator " << i;
        }
        std::atomic<int> iDone{0};
        std::atomic<int> iExists{0};
        std::vector<std::thread> threads;
        for (auto& pWrite : writes) {
            threads.emplace_back([&pWrite, &iDone, &iExists] {
                const AtomicWrite::Published published = pWrite->createIfAbsent();
                iDone += published == AtomicWrite::Published::iDone ? 1 : 0;
                iExists += published == AtomicWrite::Published::iExists ? 1 : 0;
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        writes.clear();
        EXPECT_EQ(iDone.load(), 1) << "round " << iRound;
        EXPECT_EQ(iExists.load(), 7) << "round " << iRound;
        EXPECT_TRUE(sContent(document).starts_with("creator "));
        EXPECT_EQ(iTemporariesIn(folder.get()), 0U);
    }
}

TEST(Win32FileSystemTest, LocksExcludeEachOtherAndGoWithTheirHandle) {
    TemporaryFolder folder;
    Win32FileSystem fileSystem;
    const fs::path lock = folder.get() / "colours.xml.lock";
    LockFailure failure = LockFailure::iNone;
    std::unique_ptr<FileLockHandle> pFirst = fileSystem.lockTry(lock, failure);
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(fileSystem.lockTry(lock, failure), nullptr);
    EXPECT_EQ(failure, LockFailure::iHeld);
    pFirst.reset();
    EXPECT_NE(fileSystem.lockTry(lock, failure), nullptr);
    EXPECT_EQ(failure, LockFailure::iNone);
}

// Another program holds the project document open without delete sharing, as virus scanners,
// backup tools and editors do: a release of the user and the project level publishes neither,
// tells the project level as held open with Windows' sharing violation for its cause, and the
// user level as not written; once the program lets go, a second release publishes both.
TEST(Win32FileSystemTest, AHeldDocumentFailsTheWholeReleaseOfSeveralLevels) {
    TemporaryFolder folder;
    for (const std::wstring& sVariable : folder.environment()) {
        ASSERT_EQ(::_wputenv(sVariable.c_str()), 0);
    }
    for (const cache::Level level : {cache::iUser, cache::iProject}) {
        fs::create_directories(folder.levelFolder(level));
        definition::Node tree(definition::Item("c", "", ""));
        std::ofstream stream(folder.levelFolder(level) / "c.xml", std::ios::binary);
        ASSERT_TRUE(definition::XmlDocument(tree).boWrite(stream));
    }
    const fs::path project = folder.levelFolder(cache::iProject) / "c.xml";
    const std::string sBefore = sContent(project);
    definition::Admin admin;
    definition::WriteAccess access = admin.writeAccessGet("c");
    ASSERT_TRUE(access.boLock(cache::iUser));
    ASSERT_TRUE(access.boLock(cache::iProject));
    access.vItemSet("c", definition::Item("u", "", ""), cache::iUser);
    access.vItemSet("c", definition::Item("p", "", ""), cache::iProject);
    const definition::SaveOutcomes failed{{cache::iUser, definition::SaveOutcome::iWriteFailed},
                                          {cache::iProject, definition::SaveOutcome::iHeldOpen}};
    const definition::SaveOutcomes saved{{cache::iUser, definition::SaveOutcome::iSaved},
                                         {cache::iProject, definition::SaveOutcome::iSaved}};
    {
        const Handle held(::CreateFileW(sLongPathOf(project).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held.boOpen());
        EXPECT_EQ(access.release(), failed);
        EXPECT_EQ(access.saveCauseGet(cache::iProject).value(), ERROR_SHARING_VIOLATION);
        EXPECT_EQ(access.saveCauseGet(cache::iUser), std::error_code());
        EXPECT_EQ(sContent(project), sBefore);
        EXPECT_EQ(sContent(folder.levelFolder(cache::iUser) / "c.xml").find("\"u\""),
                  std::string::npos);
    }
    EXPECT_EQ(access.release(), saved);
    EXPECT_NE(sContent(project).find("\"p\""), std::string::npos);
}

// Some version-control tools leave documents read-only (FILE_ATTRIBUTE_READONLY). A save
// replaces such a document, and the new version is read-only too: in a save of one level by
// qeldef.exe, and in a release of several levels through the library.
TEST(Win32FileSystemTest, AReadOnlyDocumentIsReplacedAndStaysReadOnly) {
    TemporaryFolder folder;
    for (const std::wstring& sVariable : folder.environment()) {
        ASSERT_EQ(::_wputenv(sVariable.c_str()), 0);
    }
    const auto attributesOf = [](const fs::path& path) {
        return ::GetFileAttributesW(sLongPathOf(path).c_str());
    };
    std::vector<fs::path> documents;
    for (const cache::Level level : {cache::iUser, cache::iProject}) {
        fs::create_directories(folder.levelFolder(level));
        definition::Node tree(definition::Item("c", "", ""));
        const fs::path document = folder.levelFolder(level) / "c.xml";
        {
            std::ofstream stream(document, std::ios::binary);
            ASSERT_TRUE(definition::XmlDocument(tree).boWrite(stream));
        }
        ASSERT_NE(::SetFileAttributesW(sLongPathOf(document).c_str(), FILE_ATTRIBUTE_READONLY), 0);
        documents.push_back(document);
    }
    const fs::path& user = documents.front();
    const fs::path& project = documents.back();

    test::WindowsProcess set(qeldefPath(), {L"set", L"c", L"one", L"--level", L"project"},
                             folder.environment(), true);
    EXPECT_EQ(set.iExitWait(), 0U) << set.sOutGet();
    EXPECT_NE(sContent(project).find("\"one\""), std::string::npos);
    EXPECT_EQ(attributesOf(project) & FILE_ATTRIBUTE_READONLY, DWORD{FILE_ATTRIBUTE_READONLY});

    definition::Admin admin;
    definition::WriteAccess access = admin.writeAccessGet("c");
    ASSERT_TRUE(access.boLock(cache::iUser));
    ASSERT_TRUE(access.boLock(cache::iProject));
    access.vItemSet("c", definition::Item("u", "", ""), cache::iUser);
    access.vItemSet("c", definition::Item("p", "", ""), cache::iProject);
    EXPECT_EQ(access.release(),
              (definition::SaveOutcomes{{cache::iUser, definition::SaveOutcome::iSaved},
                                        {cache::iProject, definition::SaveOutcome::iSaved}}));
    EXPECT_NE(sContent(user).find("\"u\""), std::string::npos);
    EXPECT_NE(sContent(project).find("\"p\""), std::string::npos);
    for (const fs::path& document : documents) {
        EXPECT_EQ(attributesOf(document) & FILE_ATTRIBUTE_READONLY, DWORD{FILE_ATTRIBUTE_READONLY})
            << utf8Of(document);
    }
    // Nothing left behind: no temporary file, which a read-only one would be.
    for (const cache::Level level : {cache::iUser, cache::iProject}) {
        EXPECT_EQ(iTemporariesIn(folder.levelFolder(level)), 0U);
    }
    for (const fs::path& document : documents) {
        ::SetFileAttributesW(sLongPathOf(document).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// Two processes: this one holds the level lock, qeldef.exe must report it held (exit 3) and
// change nothing; once released, qeldef.exe saves.
TEST(QeldefWindowsTest, LocksHoldBetweenProcesses) {
    TemporaryFolder folder;
    Win32FileSystem fileSystem;
    const fs::path user = folder.levelFolder(cache::iUser);
    fs::create_directories(user);
    const std::vector<std::wstring> environment = folder.environment();
    ASSERT_EQ(test::iRun(qeldefPath(), {L"create", L"colours", L"--level", L"user"}, environment),
              0U);
    const std::string sBefore = sContent(user / "colours.xml");
    LockFailure failure = LockFailure::iNone;
    std::unique_ptr<FileLockHandle> pLock = fileSystem.lockTry(user / "colours.xml.lock", failure);
    ASSERT_NE(pLock, nullptr);
    EXPECT_EQ(
        test::iRun(qeldefPath(), {L"set", L"colours", L"red", L"--level", L"user"}, environment),
        3U);
    EXPECT_EQ(sContent(user / "colours.xml"), sBefore);
    pLock.reset();
    EXPECT_EQ(
        test::iRun(qeldefPath(), {L"set", L"colours", L"red", L"--level", L"user"}, environment),
        0U);
    EXPECT_NE(sContent(user / "colours.xml").find("red"), std::string::npos);
}

// Another program (a scanner, a backup or sync tool) holding the lock file open without sharing
// holds the lock for as long: the library tells it as held, qeldef.exe exits 3 for it and
// changes nothing, and --wait waits it out.
TEST(QeldefWindowsTest, ALockFileThatAnotherProgramHoldsOpenIsHeld) {
    TemporaryFolder folder;
    const fs::path user = folder.levelFolder(cache::iUser);
    const std::vector<std::wstring> environment = folder.environment();
    ASSERT_EQ(test::iRun(qeldefPath(), {L"create", L"colours", L"--level", L"user"}, environment),
              0U);
    const fs::path lock = user / "colours.xml.lock";
    const std::string sBefore = sContent(user / "colours.xml");
    std::optional<Handle> holder(Handle(::CreateFileW(
        lock.c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)));
    ASSERT_TRUE(holder->boOpen());
    Win32FileSystem fileSystem;
    LockFailure failure = LockFailure::iNone;
    EXPECT_EQ(fileSystem.lockTry(lock, failure), nullptr);
    EXPECT_EQ(failure, LockFailure::iHeld);
    EXPECT_EQ(
        test::iRun(qeldefPath(), {L"set", L"colours", L"red", L"--level", L"user"}, environment),
        3U);
    EXPECT_EQ(sContent(user / "colours.xml"), sBefore);
    test::WindowsProcess waiting(
        qeldefPath(), {L"set", L"colours", L"red", L"--level", L"user", L"--wait", L"120"},
        environment, true);
    holder.reset();
    EXPECT_EQ(waiting.iExitWait(), 0U) << waiting.sOutGet();
    EXPECT_NE(sContent(user / "colours.xml").find("red"), std::string::npos);
    EXPECT_NE(fileSystem.lockTry(lock, failure), nullptr);
}

// Windows' error codes mean what they mean on every platform, and read as Windows' own texts.
TEST(Win32FileSystemTest, WindowsErrorsHaveTheirMeaningsAndTexts) {
    struct Case {
        DWORD iError;
        SystemCause cause;
        LockFailure lockFailure;
    };
    const Case cases[] = {
        {ERROR_WRITE_PROTECT, SystemCause::iReadOnly, LockFailure::iReadOnly},
        {ERROR_ACCESS_DENIED, SystemCause::iDenied, LockFailure::iDenied},
        {ERROR_SHARING_VIOLATION, SystemCause::iHeldOpen, LockFailure::iHeld},
        {ERROR_LOCK_VIOLATION, SystemCause::iHeldOpen, LockFailure::iHeld},
        {ERROR_DISK_FULL, SystemCause::iOther, LockFailure::iUnopenable},
    };
    for (const Case& c : cases) {
        const std::error_code error = win32ErrorOf(c.iError);
        SCOPED_TRACE(error.message());
        EXPECT_EQ(systemCauseOf(error), c.cause);
        EXPECT_EQ(lockFailureOf(error, LockFailure::iUnopenable), c.lockFailure);
        EXPECT_FALSE(error.message().starts_with("Windows error")) << "no text of its own";
        EXPECT_FALSE(error.message().ends_with("\n"));
    }
    EXPECT_EQ(heldOpenError(), win32ErrorOf(ERROR_SHARING_VIOLATION));
    // The errno value 32 of the standard library is not Windows' sharing violation.
    EXPECT_EQ(systemCauseOf(std::error_code(32, std::generic_category())), SystemCause::iOther);
}

// qeldef.exe names a document held open as such and changes nothing; the release waits out the
// retry window (QEL_REPLACE_RETRY_MS, short here) first.
TEST(QeldefWindowsTest, ADocumentHeldOpenIsNamedAsSuch) {
    TemporaryFolder folder;
    const fs::path user = folder.levelFolder(cache::iUser);
    std::vector<std::wstring> environment = folder.environment();
    environment.emplace_back(L"QEL_REPLACE_RETRY_MS=100");
    ASSERT_EQ(test::iRun(qeldefPath(), {L"create", L"colours", L"--level", L"user"}, environment),
              0U);
    const fs::path document = user / "colours.xml";
    const std::string sBefore = sContent(document);
    const Handle held(::CreateFileW(sLongPathOf(document).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.boOpen());
    test::WindowsProcess set(qeldefPath(), {L"set", L"colours", L"red", L"--level", L"user"},
                             environment, true);
    EXPECT_EQ(set.iExitWait(), 1U);
    const std::string sOut = set.sOutGet();
    // The library's own warning may come first.
    EXPECT_NE(sOut.find("error: could not save the user document of colours ("), std::string::npos)
        << sOut;
    EXPECT_TRUE(sOut.ends_with("colours.xml): another program has the document open; try again\n"))
        << sOut;
    EXPECT_EQ(sContent(document), sBefore);
}

// The retry window of a refused replace is the environment's QEL_REPLACE_RETRY_MS, when it is a
// number of milliseconds: a reader that stays longer than the default still lets a save
// through within a longer window.
TEST(Win32FileSystemTest, TheRetryWindowIsASetting) {
    const wchar_t* szVariable = Win32FileSystem::kszReplaceRetryVariable;
    struct Case {
        const wchar_t* szValue;
        std::chrono::milliseconds window;
    };
    for (const Case& one : {Case{nullptr, Win32FileSystem::kReplaceRetryDefault}, Case{L"0", 0ms},
                            Case{L"60000", 60000ms}, Case{L"abc", 2000ms}, Case{L"-5", 2000ms},
                            Case{L"99999999999999999999", 2000ms}}) {
        ::SetEnvironmentVariableW(szVariable, one.szValue);
        EXPECT_EQ(Win32FileSystem::replaceRetryDefault(), one.window)
            << (one.szValue == nullptr ? "unset" : utf8Of(fs::path(one.szValue)));
    }
    ::SetEnvironmentVariableW(szVariable, L"60000");
    Win32FileSystem fileSystem(Win32FileSystem::RenameMode::iClassic);
    ::SetEnvironmentVariableW(szVariable, nullptr);
    TemporaryFolder folder;
    const fs::path document = folder.get() / "colours.xml";
    ASSERT_TRUE(boWrite(fileSystem, document, "old"));
    std::optional<Handle> reader(Handle(::CreateFileW(
        document.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, 0, nullptr)));
    ASSERT_TRUE(reader->boOpen());
    std::thread release([&reader] {
        std::this_thread::sleep_for(3s);  // longer than the default window
        reader.reset();
    });
    EXPECT_TRUE(boWrite(fileSystem, document, "new"));
    release.join();
    EXPECT_EQ(sContent(document), "new");
}

TEST(QeldefWindowsTest, OneOfRacingCreatorsCreates) {
    for (int iRound = 0; iRound < 3; ++iRound) {
        TemporaryFolder folder;
        fs::create_directories(folder.levelFolder(cache::iProject));
        std::vector<std::unique_ptr<test::WindowsProcess>> creators;
        for (int i = 0; i < 6; ++i) {
            creators.push_back(std::make_unique<test::WindowsProcess>(
                qeldefPath(),
                std::vector<std::wstring>{L"create", L"fruit", L"--level", L"project", L"--name",
                                          L"Obst " + std::to_wstring(i)},
                folder.environment()));
        }
        int iCreated = 0;
        int iRefused = 0;
        for (auto& pCreator : creators) {
            const DWORD iCode = pCreator->iExitWait();
            iCreated += iCode == 0 ? 1 : 0;
            iRefused += iCode == 1 ? 1 : 0;
        }
        EXPECT_EQ(iCreated, 1) << "round " << iRound;
        EXPECT_EQ(iRefused, 5) << "round " << iRound;
        EXPECT_NE(sContent(folder.levelFolder(cache::iProject) / "fruit.xml").find("Obst "),
                  std::string::npos);
    }
}

// Unicode arguments reach the tool whole, and its output to a pipe is the UTF-8 bytes.
TEST(QeldefWindowsTest, ArgumentsAndOutputAreUtf8) {
    TemporaryFolder folder;
    const std::vector<std::wstring> environment = folder.environment();
    ASSERT_EQ(
        test::iRun(qeldefPath(), {L"create", L"farben", L"--level", L"user", L"--name", L"Farben"},
                   environment),
        0U);
    ASSERT_EQ(test::iRun(qeldefPath(),
                         {L"set", L"farben", L"indigo", L"--level", L"user", L"--name",
                          L"\u85cd\u8272 \u00fc"},
                         environment),
              0U);
    test::WindowsProcess get(qeldefPath(), {L"get", L"farben", L"indigo", L"--field", L"name"},
                             environment);
    EXPECT_EQ(get.iExitWait(), 0U);
    EXPECT_EQ(get.sOutGet(), "\xE8\x97\x8D\xE8\x89\xB2 \xC3\xBC\n");
    EXPECT_EQ(test::iRun(qeldefPath(), {L"create", L"con", L"--level", L"user"}, environment), 2U);
    EXPECT_FALSE(fs::exists(folder.levelFolder(cache::iUser) / "con.xml"));
}

// Paths are printed as Windows writes them, with single backslashes: in `folders`, `levels`,
// `get --show-origin` and `check`'s FILE:LINE:COL.
TEST(QeldefWindowsTest, PathsArePrintedWithSingleBackslashes) {
    TemporaryFolder folder;
    const std::vector<std::wstring> environment = folder.environment();
    ASSERT_EQ(test::iRun(qeldefPath(), {L"create", L"colours", L"--level", L"user"}, environment),
              0U);
    ASSERT_EQ(
        test::iRun(qeldefPath(), {L"set", L"colours", L"red", L"--level", L"user"}, environment),
        0U);
    const fs::path broken = folder.get() / "broken.xml";
    std::ofstream(broken, std::ios::binary) << "<definition>\n<item id=\"a\">\n";
    const std::string sUser = utf8Of(folder.levelFolder(cache::iUser));
    const std::string sDocument = utf8Of(folder.levelFolder(cache::iUser) / "colours.xml");
    struct Case {
        std::vector<std::wstring> arguments;
        std::string sPath;
    };
    for (const Case& one : {Case{{L"folders"}, sUser}, Case{{L"levels", L"colours"}, sDocument},
                            Case{{L"get", L"colours", L"red", L"--show-origin"}, sDocument},
                            Case{{L"check", broken.native()}, utf8Of(broken) + ":"}}) {
        test::WindowsProcess tool(qeldefPath(), one.arguments, environment, true);
        tool.iExitWait();
        const std::string sOut = tool.sOutGet();
        EXPECT_NE(sOut.find(one.sPath), std::string::npos) << one.sPath << " not in:\n" << sOut;
        EXPECT_EQ(sOut.find("\\\\"), std::string::npos) << sOut;
    }
}

// Ids are exact while the folder ignores case: an id whose document name finds another
// definition's document is refused with the reason, and that document stays as it was.
TEST(QeldefWindowsTest, IdsDifferingInCaseFromADocumentAreRefused) {
    TemporaryFolder folder;
    const std::vector<std::wstring> environment = folder.environment();
    ASSERT_EQ(test::iRun(qeldefPath(), {L"create", L"colours", L"--level", L"user"}, environment),
              0U);
    ASSERT_EQ(
        test::iRun(qeldefPath(), {L"set", L"colours", L"red", L"--level", L"user"}, environment),
        0U);
    const fs::path document = folder.levelFolder(cache::iUser) / "colours.xml";
    const std::string sBefore = sContent(document);
    for (const std::vector<std::wstring>& arguments :
         {std::vector<std::wstring>{L"create", L"Colours", L"--level", L"user"},
          std::vector<std::wstring>{L"set", L"COLOURS", L"blue", L"--level", L"user"},
          std::vector<std::wstring>{L"show", L"Colours"}}) {
        test::WindowsProcess tool(qeldefPath(), arguments, environment, true);
        EXPECT_EQ(tool.iExitWait(), 1U) << tool.sOutGet();
        EXPECT_NE(tool.sOutGet().find("differs in case"), std::string::npos) << tool.sOutGet();
    }
    EXPECT_EQ(sContent(document), sBefore);
    EXPECT_EQ(Win32FileSystem().folderList(folder.levelFolder(cache::iUser)),
              (std::vector<std::string>{"colours.xml", "colours.xml.lock"}));
}

// The user level lies below the roaming application data unless QEL_USER_DIRS names
// candidates, separated by ';'; the first that holds a Definitions folder is taken.
TEST(QeldefWindowsTest, UserFoldersComeFromRoamingDataOrTheCandidates) {
    TemporaryFolder folder;
    fs::create_directories(folder.get() / "second" / "Definitions");
    std::vector<std::wstring> environment = folder.environment();
    environment[1] = L"QEL_USER_DIRS=" + (folder.get() / "first").native() + L";" +
                     (folder.get() / "second").native();
    const auto userFolder = [&environment] {
        test::WindowsProcess listed(qeldefPath(), {L"folders", L"--json"}, environment);
        EXPECT_EQ(listed.iExitWait(), 0U);
        const nlohmann::json folders = nlohmann::json::parse(listed.sOutGet())["folders"];
        return folders.at(1).at("level") == "user" ? folders.at(1).at("path").get<std::string>()
                                                   : std::string("no user level");
    };
    EXPECT_EQ(userFolder(), utf8Of(folder.get() / "second" / "Definitions"));
    std::wstring sRoaming(MAX_PATH, L'\0');
    sRoaming.resize(::GetEnvironmentVariableW(L"APPDATA", sRoaming.data(), MAX_PATH));
    ASSERT_FALSE(sRoaming.empty());
    environment[1] = L"QEL_USER_DIRS=";
    EXPECT_EQ(userFolder(), utf8Of(fs::path(sRoaming) / "qel" / "Definitions"));
}

// cmd.exe's `set QEL_PROJECT_DIR="D:\My work"` keeps the quotes in the value: they are not part
// of the folder, around a whole list or around each candidate (of which the first holding a
// Definitions folder is taken). A folder in the long form is
// taken as it is. A quote left in a folder from the command line ("D:\work\" gives D:\work"),
// which no Windows name holds, refuses the folder with the reason.
TEST(QeldefWindowsTest, FolderValuesInQuotesOrInTheLongFormAreTaken) {
    TemporaryFolder folder;
    const std::wstring sRoot = folder.get().native();
    const std::string sRootUtf8 = utf8Of(folder.get());
    struct Case {
        std::wstring sProject;
        std::wstring sUsers;
        std::vector<std::wstring> options;
        std::string sProjectFolder;
        std::string sUserFolder;
    };
    const Case cases[] = {
        {L"\"" + sRoot + L"\\my work\"",
         L"\"" + sRoot + L"\\u1;" + sRoot + L"\\u2\"",
         {},
         sRootUtf8 + "\\my work\\Definitions",
         sRootUtf8 + "\\u1\\Definitions"},
        {L"\\\\?\\" + sRoot + L"\\long",
         L"\"" + sRoot + L"\\u2\";\"" + sRoot + L"\\u1\"",
         {},
         "\\\\?\\" + sRootUtf8 + "\\long\\Definitions",
         sRootUtf8 + "\\u1\\Definitions"},
        {L"",
         L"",
         {L"--project", sRoot + L"\\cmd\"", L"--user", L"\\\\?\\" + sRoot + L"\\u3"},
         "no folder: the project directory " + sRootUtf8 +
             "\\cmd\" holds a double quote, which no Windows name can: give it without quotes",
         "\\\\?\\" + sRootUtf8 + "\\u3\\Definitions"},
    };
    for (const Case& one : cases) {
        // A definition of each case's own, so that a candidate used again takes it too.
        const std::wstring sDefinition = L"colours" + std::to_wstring(&one - cases);
        const std::vector<std::wstring> environment = {L"QEL_SYSTEM_DIR=" + sRoot + L"\\sys",
                                                       L"QEL_USER_DIRS=" + one.sUsers,
                                                       L"QEL_PROJECT_DIR=" + one.sProject};
        std::vector<std::wstring> arguments = one.options;
        arguments.insert(arguments.end(), {L"folders", L"--json"});
        test::WindowsProcess listed(qeldefPath(), arguments, environment);
        EXPECT_EQ(listed.iExitWait(), 0U);
        std::map<std::string, std::string> folders;
        const nlohmann::json listing = nlohmann::json::parse(listed.sOutGet());
        for (const nlohmann::json& entry : listing.at("folders")) {
            folders[entry.at("level").get<std::string>()] =
                entry.at("path").is_string() ? entry.at("path").get<std::string>()
                                             : "no folder: " + entry.value("reason", std::string());
        }
        EXPECT_EQ(folders["project"], one.sProjectFolder);
        EXPECT_EQ(folders["user"], one.sUserFolder);
        // What a writer saves goes into the folder shown, or nowhere.
        for (const char* szLevel : {"project", "user"}) {
            const std::string sFolder = folders[szLevel];
            const bool boFolder = !sFolder.starts_with("no folder");
            arguments = one.options;
            const std::wstring sLevel(szLevel, szLevel + std::strlen(szLevel));
            arguments.insert(arguments.end(), {L"create", sDefinition, L"--level", sLevel});
            test::WindowsProcess created(qeldefPath(), arguments, environment, true);
            EXPECT_EQ(created.iExitWait(), boFolder ? 0U : 1U) << created.sOutGet();
            if (boFolder) {
                EXPECT_TRUE(Win32FileSystem().versionGet(pathOf(sFolder) / (sDefinition + L".xml")))
                    << sFolder;
            } else {
                EXPECT_NE(created.sOutGet().find("holds a double quote"), std::string::npos)
                    << created.sOutGet();
            }
        }
    }
    // Nothing else was made: no folder named with a quote, or after a list.
    std::vector<std::string> names = Win32FileSystem().folderList(folder.get());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"long", "my work", "u1", "u3"}));
}

// The help of qeldef.exe is written in Windows' conventions (every text of both platforms is
// checked by tool_parts_tests): ';' between candidates, Windows paths, Ctrl+C.
TEST(QeldefWindowsTest, HelpShowsWindowsWays) {
    struct Case {
        std::vector<std::wstring> arguments;
        std::string sShown;
    };
    for (const Case& one :
         {Case{{L"--help"}, "QEL_USER_DIRS (';'-separated)"},
          Case{{L"--help"}, "S\\Resources\\Definitions"},
          Case{{L"watch", L"--help"}, "Ctrl+C, Ctrl+Break or closing the console ends it"},
          Case{{L"lock", L"--help"}, "LockFileEx"},
          Case{{L"folders", L"--help"}, "--user %APPDATA%\\qel folders"}}) {
        test::WindowsProcess help(qeldefPath(), one.arguments);
        EXPECT_EQ(help.iExitWait(), 0U);
        const std::string sHelp = help.sOutGet();
        EXPECT_NE(sHelp.find(one.sShown), std::string::npos) << one.sShown << " not in:\n" << sHelp;
        EXPECT_EQ(sHelp.find("SIGINT"), std::string::npos) << sHelp;
        EXPECT_EQ(sHelp.find("~/"), std::string::npos) << sHelp;
    }
}

// `qeldef.exe watch` tells each item that a second qeldef.exe changed or added, once it said
// that it watches. It ends on Ctrl+C, Ctrl+Break or the closing of its console, which a program
// without a console cannot send: the test ends it with TerminateProcess.
TEST(QeldefWindowsTest, WatchTellsTheSavesOfAnotherQeldef) {
    TemporaryFolder folder;
    for (const cache::Level level : {cache::iSys, cache::iUser, cache::iProject}) {
        fs::create_directories(folder.levelFolder(level));
    }
    const std::vector<std::wstring> environment = folder.environment();
    const auto qeldef = [&environment](const std::vector<std::wstring>& arguments) {
        return test::iRun(qeldefPath(), arguments, environment);
    };
    ASSERT_EQ(qeldef({L"create", L"colours", L"--level", L"user"}), 0U);
    ASSERT_EQ(qeldef({L"set", L"colours", L"red", L"--name", L"Rot", L"--level", L"user"}), 0U);
    test::WindowsProcess watcher(qeldefPath(), {L"watch", L"colours", L"units"}, environment, true);
    ASSERT_TRUE(watcher.boOutWait("watching colours units; interrupt to end\n", 60s))
        << watcher.sOutGet();

    ASSERT_EQ(qeldef({L"set", L"colours", L"red", L"--name", L"Rouge", L"--level", L"project"}),
              0U);
    EXPECT_TRUE(watcher.boOutWait("colours\tchanged\tproject\tred\tRot\t\tRouge\t\n", 60s))
        << watcher.sOutGet();
    ASSERT_EQ(qeldef({L"create", L"units", L"--level", L"user"}), 0U);
    ASSERT_EQ(qeldef({L"set", L"units", L"metre", L"--name", L"Meter", L"--level", L"user"}), 0U);
    EXPECT_TRUE(watcher.boOutWait("units\tadded\tuser\tmetre\t\t\tMeter\t\n", 60s))
        << watcher.sOutGet();
}

// A save by another process (qeldef.exe) and the creation of a watched folder are seen.
TEST(Win32FolderWatchTest, SeesSavesOfOtherProcessesAndNewFolders) {
    TemporaryFolder folder;
    Win32FileSystem fileSystem;
    const fs::path user = folder.levelFolder(cache::iUser);
    const fs::path project = folder.levelFolder(cache::iProject);
    fs::create_directories(user);
    Win32FolderWatch watch(fileSystem, {user, project}, 60s);
    EXPECT_EQ(watch.iPolledGet(), 0U);
    EXPECT_EQ(watch.iKernelWatchesGet(), 2U);
    const auto changesUntil = [&watch](const FolderChange& wanted) {
        std::vector<FolderChange> changes;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline &&
               std::find(changes.begin(), changes.end(), wanted) == changes.end()) {
            watch.wait(1s, changes);
        }
        return std::find(changes.begin(), changes.end(), wanted) != changes.end();
    };
    ASSERT_EQ(test::iRun(qeldefPath(), {L"create", L"colours", L"--level", L"user"},
                         folder.environment()),
              0U);
    EXPECT_TRUE(changesUntil(FolderChange{0, "colours.xml"}));
    fs::create_directories(project);
    EXPECT_TRUE(changesUntil(FolderChange{1, {}}));
    ASSERT_EQ(test::iRun(qeldefPath(), {L"create", L"units", L"--level", L"project"},
                         folder.environment()),
              0U);
    EXPECT_TRUE(changesUntil(FolderChange{1, "units.xml"}));
    std::thread waker([&watch] {
        std::this_thread::sleep_for(50ms);
        watch.vWake();
    });
    std::vector<FolderChange> none;
    EXPECT_EQ(watch.wait(-1ms, none), FolderWatch::Waited::iWoken);
    waker.join();
}

int iTrialsGet() {
    const char* szTrials = std::getenv("QEL_CRASH_TRIALS");
    return szTrials != nullptr ? std::atoi(szTrials) : 100;
}

// Ends a writer with TerminateProcess at random moments while it rewrites a large document,
// many times over: the document must read back whole, as the version before or the one being
// written, the next writer must lock at once, and temporary files must not pile up.
TEST(Win32CrashTest, TerminatedWritersLeaveWholeDocumentsAndNoLock) {
    TemporaryFolder folder;
    Win32FileSystem fileSystem;
    const fs::path user = folder.levelFolder(cache::iUser);
    fs::create_directories(user);
    const fs::path document = user / (test::ksCrashId + ".xml");
    {
        std::ofstream stream(document, std::ios::binary);
        definition::Node tree = test::crashTreeGet(0);
        ASSERT_TRUE(definition::XmlDocument(tree).boWrite(stream));
    }
    const fs::path writerPath = programFolder() / "crash_writer.exe";
    const int iTrials = iTrialsGet();
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay(0, 250);
    int iVersion = 0;
    int iFailures = 0;
    int iOld = 0;
    int iNew = 0;
    for (int iTrial = 0; iTrial < iTrials; ++iTrial) {
        std::string sProblem;
        test::WindowsProcess writer(writerPath, {std::to_wstring(iVersion)}, folder.environment());
        std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
        writer.vTerminate();
        if (writer.iExitWait() != 137) {
            sProblem += "the writer ended by itself; ";
        }
        std::istringstream output(writer.sOutGet());
        int iDone = iVersion;
        for (std::string sLine; std::getline(output, sLine);) {
            if (sLine.starts_with("busy")) {
                sProblem += "the writer could not lock at once; ";
            } else {
                iDone = std::stoi(sLine);
            }
        }
        std::string sRead;
        FileVersion version;
        definition::Node tree;
        std::istringstream stream;
        if (fileSystem.read(document, std::uint64_t{1} << 28, sRead, version) ==
            FileSystem::Read::iDone) {
            stream.str(sRead);
        }
        const bool boRead = definition::XmlDocument(tree).boRead(stream);
        const std::optional<int> found = test::iCrashVersionFind(tree);
        if (!boRead || !found || (*found != iDone && *found != iDone + 1)) {
            sProblem += "the document is not version " + std::to_string(iDone) + " or the next; ";
        } else {
            (*found == iDone ? iOld : iNew) += 1;
            iVersion = *found;
        }
        LockFailure failure = LockFailure::iNone;
        if (fileSystem.lockTry(FileLock::lockPathOf(document), failure) == nullptr) {
            sProblem += "the next writer cannot lock at once; ";
        }
        if (iTemporariesIn(user) > 1) {
            sProblem += "temporary files pile up; ";
        }
        if (!sProblem.empty()) {
            ++iFailures;
            ADD_FAILURE() << "trial " << iTrial << ": " << sProblem;
        }
    }
    std::cout << "crash harness (TerminateProcess): " << iTrials << " trials, " << iFailures
              << " failures (" << iOld << " kept the previous version, " << iNew << " the new one; "
              << iVersion << " versions written)" << std::endl;
    EXPECT_EQ(iFailures, 0);
    EXPECT_GT(iVersion, 0) << "no rewrite ever completed: the terminations tested nothing";
}

// Ends a writer with TerminateProcess at random moments while it moves an item between the
// user and the project level in one write access after another: after each end, a reader and
// the next writer find the item at exactly one level, and so do the documents once that writer
// has locked both levels.
TEST(Win32CrashTest, TerminatedMoversLeaveTheItemAtOneLevel) {
    TemporaryFolder folder;
    for (const std::wstring& sVariable : folder.environment()) {
        ASSERT_EQ(::_wputenv(sVariable.c_str()), 0);
    }
    for (const cache::Level level : {cache::iSys, cache::iUser, cache::iProject}) {
        fs::create_directories(folder.levelFolder(level));
        definition::Node tree(definition::Item("c", "", ""));
        for (int i = 0; level != cache::iSys && i < 2000; ++i) {
            tree.nodeAdd(
                definition::Item((level == cache::iUser ? "u" : "p") + std::to_string(i), "", ""));
        }
        if (level == cache::iUser) {
            tree.nodeAdd(definition::Item("x", "", ""));
        }
        std::ofstream stream(folder.levelFolder(level) / "c.xml", std::ios::binary);
        ASSERT_TRUE(definition::XmlDocument(tree).boWrite(stream));
    }
    const fs::path moverPath = programFolder() / "mover.exe";
    const int iTrials = iTrialsGet();
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay(0, 400);
    int iFailures = 0;
    for (int iTrial = 0; iTrial < iTrials; ++iTrial) {
        std::string sProblem;
        test::WindowsProcess mover(moverPath, {L"1000000"}, folder.environment());
        std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
        mover.vTerminate();
        static_cast<void>(mover.iExitWait());
        sProblem += test::sMovedReaderProblems();
        sProblem += test::sMovedNextWriterProblems(
            [&folder](cache::Level level) { return folder.levelFolder(level) / "c.xml"; });
        if (!sProblem.empty()) {
            ++iFailures;
            ADD_FAILURE() << "trial " << iTrial << ": " << sProblem;
        }
    }
    std::cout << "two-level crash harness (TerminateProcess): " << iTrials << " ends of a mover, "
              << iFailures << " failures" << std::endl;
    EXPECT_EQ(iFailures, 0);
}

}  // namespace
}  // namespace qel::utilities
