// The file system of this machine as the definition system uses it, tried with what another
// local user or a careless tool can leave in a level folder.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Interfaces/FileLock.h"
#include "Source/Core/Utilities/Cache/PublicationRecord.h"
#include "Suite/FileSystem/PosixFileSystem.h"
#include "Suite/FileSystem/TemporaryNames.h"

namespace qel::utilities {
namespace {

namespace fs = std::filesystem;
using Published = AtomicWrite::Published;

// Gives each test an empty folder and a creation mask of 022, so that expected file modes do not
// depend on who runs the tests. The mask belongs to the whole process, so the destructor puts the
// previous one back.
class FileSystemTest : public testing::Test {
protected:
    FileSystemTest()
        : m_folder(fs::temp_directory_path() /
                   ("qel-fs-test-" + std::to_string(::getpid()) + "-" +
                    testing::UnitTest::GetInstance()->current_test_info()->name())) {
        // Clears what an interrupted run with the same process id may have left.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_previousMask = ::umask(022);
    }
    ~FileSystemTest() override {
        ::umask(m_previousMask);
        fs::remove_all(m_folder);
    }

    fs::path pathOf(const std::string& sName) const { return m_folder / sName; }

    void vFileWrite(const std::string& sName, const std::string& sContent) const {
        std::ofstream(pathOf(sName), std::ios::binary) << sContent;
    }

    // A file that is missing reads as an empty string, so a comparison with real content fails.
    std::string sFileRead(const std::string& sName) const {
        std::ifstream stream(pathOf(sName), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream), {});
    }

    // The temporary files in the folder.
    std::vector<fs::path> temporaries() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(m_folder)) {
            // Goes by the prefix alone, so a foreign file such as `.qel-unrelated.txt` is counted
            // too.
            if (entry.path().filename().string().starts_with(".qel-")) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    // Looks at the name itself, without following a symbolic link, and keeps permissions, set-id
    // and sticky bits while dropping the file type.
    static mode_t iModeOf(const fs::path& path) {
        struct stat status {};
        // An EXPECT, since an ASSERT can only be used in a function that returns void.
        EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    }

    fs::path m_folder;
    mode_t m_previousMask;
    PosixFileSystem m_fileSystem;
};

TEST_F(FileSystemTest, ReadsOnlyRegularFilesAndNeverBlocks) {
    vFileWrite("plain.xml", "<x/>");
    fs::create_symlink(pathOf("plain.xml"), pathOf("link.xml"));
    // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test rather
    // than fail it.
    ASSERT_EQ(::mkfifo(pathOf("fifo.xml").c_str(), 0600), 0);
    // An endless device behind a harmless name: it has to be refused for its type, not read up to
    // the limit.
    fs::create_symlink("/dev/zero", pathOf("zero.xml"));
    fs::create_directory(pathOf("folder.xml"));
    fs::create_symlink(pathOf("nowhere"), pathOf("dangling.xml"));
    const struct {
        const char* szName;
        FileSystem::Read expected;
    } cases[] = {
        {"plain.xml", FileSystem::Read::iDone},        {"link.xml", FileSystem::Read::iDone},
        {"fifo.xml", FileSystem::Read::iNotRegular},   {"zero.xml", FileSystem::Read::iNotRegular},
        {"folder.xml", FileSystem::Read::iNotRegular}, {"dangling.xml", FileSystem::Read::iMissing},
        {"absent.xml", FileSystem::Read::iMissing},
    };
    // The read that also tells whether the file is on a share answers as the folder does.
    const bool boShare = m_fileSystem.boOnNetwork(m_folder);
    for (const auto& c : cases) {
        // Filled beforehand, to show that a read that fails also empties the content.
        std::string sContent = "left over";
        FileVersion version;
        EXPECT_EQ(m_fileSystem.read(pathOf(c.szName), 1024, sContent, version), c.expected)
            << c.szName;
        EXPECT_EQ(sContent, c.expected == FileSystem::Read::iDone ? "<x/>" : "") << c.szName;
        const std::optional<FileVersion> examined = m_fileSystem.versionGet(pathOf(c.szName));
        // A name without a version, such as a missing file, has nothing to hand to readExamined.
        if (!examined) {
            continue;
        }
        // Starts as the opposite of the expected share state, so a successful read that forgot to
        // set it would fail here. Off a share it starts true, and even a refused read has to set
        // it to false.
        bool boNetwork = !boShare;
        sContent = "left over";
        EXPECT_EQ(m_fileSystem.readExamined(pathOf(c.szName), *examined, 1024, sContent, version,
                                            boNetwork),
                  c.expected)
            << c.szName;
        EXPECT_EQ(sContent, c.expected == FileSystem::Read::iDone ? "<x/>" : "") << c.szName;
        EXPECT_EQ(boNetwork, c.expected == FileSystem::Read::iDone && boShare) << c.szName;
    }
}

// A read of a file examined just before trusts the examination to keep it from opening what
// is not a regular file, and checks the open file: what stands under the name when it is
// opened is what counts, whatever replaced the file examined.
TEST_F(FileSystemTest, AReadOfAnExaminedFileChecksTheFileItOpens) {
    vFileWrite("examined.xml", "<x/>");
    // Each case gets the version of this one file, or of the FIFO, not of the file it reads. That
    // `same.xml` is still read shows that the two need not be the same file; what counts is
    // whether the examined one was regular.
    const FileVersion regular = *m_fileSystem.versionGet(pathOf("examined.xml"));
    ASSERT_EQ(::mkfifo(pathOf("fifo").c_str(), 0600), 0);
    const FileVersion fifo = *m_fileSystem.versionGet(pathOf("fifo"));
    const struct {
        const char* szName;
        // What happens to the file between its examination and its read.
        void (*vMeanwhile)(const fs::path& path);
        bool boExaminedRegular;
        FileSystem::Read expected;
        const char* szContent;
    } cases[] = {
        {"same.xml", [](const fs::path&) {}, true, FileSystem::Read::iDone, "<x/>"},
        {"grown.xml", [](const fs::path& path) { std::ofstream(path) << "<longer/>"; }, true,
         FileSystem::Read::iDone, "<longer/>"},
        {"gone.xml", [](const fs::path& path) { fs::remove(path); }, true,
         FileSystem::Read::iMissing, ""},
        {"fifo.xml",
         [](const fs::path& path) {
             // The name has to be free first, since mkfifo and the creation of a directory do not
             // replace a file.
             fs::remove(path);
             ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
         },
         true, FileSystem::Read::iNotRegular, ""},
        {"folder.xml",
         [](const fs::path& path) {
             fs::remove(path);
             fs::create_directory(path);
         },
         true, FileSystem::Read::iNotRegular, ""},
        // Examined as a FIFO: never opened, whatever stands there now.
        {"was-fifo.xml", [](const fs::path&) {}, false, FileSystem::Read::iNotRegular, ""},
    };
    for (const auto& c : cases) {
        // Each file starts as a regular one with the same content, so a differing result comes
        // from what happens next, or from the examination passed in.
        vFileWrite(c.szName, "<x/>");
        c.vMeanwhile(pathOf(c.szName));
        std::string sContent = "left over";
        FileVersion version;
        bool boNetwork = false;
        EXPECT_EQ(m_fileSystem.readExamined(pathOf(c.szName), c.boExaminedRegular ? regular : fifo,
                                            1024, sContent, version, boNetwork),
                  c.expected)
            << c.szName;
        EXPECT_EQ(sContent, c.szContent) << c.szName;
        if (c.expected == FileSystem::Read::iDone) {
            // The version must belong to the file that was opened: for `grown.xml` that is the
            // longer file, not the one examined.
            EXPECT_EQ(version, m_fileSystem.versionGet(pathOf(c.szName))) << c.szName;
        }
    }
}

TEST_F(FileSystemTest, ReadRefusesAFileAboveTheLimitAndGivesTheVersionRead) {
    vFileWrite("doc.xml", std::string(100, 'a'));
    std::string sContent;
    FileVersion version;
    // The limit is inclusive: 100 bytes are refused at 99 and read at 100. The refusal gives no
    // partial content.
    EXPECT_EQ(m_fileSystem.read(pathOf("doc.xml"), 99, sContent, version),
              FileSystem::Read::iTooLarge);
    EXPECT_EQ(sContent, "");
    ASSERT_EQ(m_fileSystem.read(pathOf("doc.xml"), 100, sContent, version),
              FileSystem::Read::iDone);
    EXPECT_EQ(sContent.size(), 100U);
    // The version given with the content equals that of a later examination as long as nobody
    // writes, so a reader can compare the two to tell whether to read again.
    EXPECT_EQ(version, m_fileSystem.versionGet(pathOf("doc.xml")));
    EXPECT_TRUE(version.boRegular);
    EXPECT_GT(version.iLastWriteTime, 0);
}

TEST_F(FileSystemTest, TemporaryFileIsPrivateBeforeAnyContentAndTakesTheDocumentsMode) {
    vFileWrite("secret.xml", "old");
    ::chmod(pathOf("secret.xml").c_str(), 0640);
    {
        std::unique_ptr<AtomicWrite> pWrite = m_fileSystem.writeBegin(pathOf("secret.xml"));
        ASSERT_NE(pWrite, nullptr);
        // Looked at before anything is written: writeBegin has already made the file with its
        // final mode, so the new content is at no moment open to more users than the old.
        const std::vector<fs::path> found = temporaries();
        ASSERT_EQ(found.size(), 1U);
        EXPECT_EQ(iModeOf(found.front()), 0640U);
        EXPECT_EQ(fs::file_size(found.front()), 0U);
        pWrite->stream() << "new";
        EXPECT_TRUE(pWrite->boReplace());
    }
    EXPECT_EQ(sFileRead("secret.xml"), "new");
    EXPECT_EQ(iModeOf(pathOf("secret.xml")), 0640U);

    // A new document gets what the creation mask allows; set-id and sticky bits never stay.
    const std::unique_ptr<AtomicWrite> pNew = m_fileSystem.writeBegin(pathOf("new.xml"));
    ASSERT_NE(pNew, nullptr);
    // The usual 0666 less the mask 022 gives 0644. The first writer's temporary file became the
    // document, so front() is the new one's.
    EXPECT_EQ(iModeOf(temporaries().front()), 0644U);
    EXPECT_EQ(pNew->createIfAbsent(), Published::iDone);
    EXPECT_EQ(iModeOf(pathOf("new.xml")), 0644U);
    ::chmod(pathOf("secret.xml").c_str(), 06755);
    // The document's mode is now 06755, and the replacement keeps only 0755 of it: the new content
    // does not inherit the right to run as the owner or group.
    const std::unique_ptr<AtomicWrite> pSetId = m_fileSystem.writeBegin(pathOf("secret.xml"));
    ASSERT_NE(pSetId, nullptr);
    EXPECT_TRUE(pSetId->boReplace());
    EXPECT_EQ(iModeOf(pathOf("secret.xml")), 0755U);
}

// A commit record beside a document gets the document's permissions whatever the creation
// mask, so that everyone who may read the document may read the record too.
TEST_F(FileSystemTest, ACommitRecordIsReadableByTheDocumentsReaders) {
    vFileWrite("shared.xml", "<definition/>");
    ::chmod(pathOf("shared.xml").c_str(), 0644);
    ::umask(077);
    ASSERT_TRUE(boPublicationRecordWrite(
        m_fileSystem, pathOf("shared.xml"),
        PublicationRecord{iPublicationIdMake(), {{2, ".qel-a-b.tmp", 1}}, {}}));
    EXPECT_EQ(iModeOf(publicationRecordPathOf(pathOf("shared.xml"))), 0644U);
    EXPECT_EQ(publicationRecordRead(m_fileSystem, pathOf("shared.xml"))->parts.size(), 1U);
}

// Replacing a document puts a new file, owned by the writer, under its name. When root writes,
// owner and group have to be carried over, or the document's user would lose it.
TEST_F(FileSystemTest, RootRewritingAnotherUsersDocumentKeepsItTheirs) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root";
    }
    vFileWrite("theirs.xml", "old");
    // The numbers need not belong to existing accounts; they only have to differ from root's.
    ASSERT_EQ(::chown(pathOf("theirs.xml").c_str(), 12345, 23456), 0);
    const std::unique_ptr<AtomicWrite> pWrite = m_fileSystem.writeBegin(pathOf("theirs.xml"));
    ASSERT_NE(pWrite, nullptr);
    pWrite->stream() << "new";
    ASSERT_TRUE(pWrite->boReplace());
    struct stat status {};
    ASSERT_EQ(::stat(pathOf("theirs.xml").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 12345U);
    EXPECT_EQ(status.st_gid, 23456U);
}

// 251 letters and `.xml` make 255 bytes, the longest name common Linux file systems take. A
// temporary name built by adding to the document's would not fit, so its length must not depend on
// it.
TEST_F(FileSystemTest, TemporaryNamesHaveOneLengthWhateverTheDocumentsName) {
    std::set<std::size_t> lengths;
    for (const std::string& sName : {std::string("a.xml"), std::string(251, 'b') + ".xml"}) {
        const std::unique_ptr<AtomicWrite> pWrite = m_fileSystem.writeBegin(pathOf(sName));
        ASSERT_NE(pWrite, nullptr) << sName.size();
        // front() is this round's file, because publishing the round before left no temporary file
        // behind.
        lengths.insert(temporaries().front().filename().string().size());
        pWrite->stream() << "content";
        EXPECT_EQ(pWrite->createIfAbsent(), Published::iDone);
        EXPECT_EQ(sFileRead(sName), "content");
    }
    EXPECT_EQ(lengths.size(), 1U);
    EXPECT_TRUE(temporaries().empty());
}

// Covers both ways of creating a document without replacing one: where renaming may be tried
// first, and where a hard link, which fails on an existing name, is the only way.
TEST_F(FileSystemTest, CreationNeverReplacesEvenWithoutRenameFlags) {
    for (const auto mode :
         {PosixFileSystem::CreateMode::iRenameOrLink, PosixFileSystem::CreateMode::iLink}) {
        PosixFileSystem fileSystem(mode);
        fs::remove(pathOf("doc.xml"));
        const std::unique_ptr<AtomicWrite> pFirst = fileSystem.writeBegin(pathOf("doc.xml"));
        // Both writers begin while the document is absent, so the second can only find out when it
        // publishes. A check made at the start would let it replace `first`.
        const std::unique_ptr<AtomicWrite> pSecond = fileSystem.writeBegin(pathOf("doc.xml"));
        ASSERT_TRUE(pFirst && pSecond);
        pFirst->stream() << "first";
        pSecond->stream() << "second";
        EXPECT_EQ(pFirst->createIfAbsent(), Published::iDone);
        EXPECT_EQ(pSecond->createIfAbsent(), Published::iExists);
        EXPECT_EQ(sFileRead("doc.xml"), "first");
    }
    // The refused writer's temporary file has to go as well when the writer is destroyed.
    EXPECT_TRUE(temporaries().empty());
}

TEST_F(FileSystemTest, WriterRemovesOnlyTemporariesOfItsDocumentWhoseWriterIsGone) {
    vFileWrite("doc.xml", "old");
    std::string sDead;
    {
        // A writer that dies mid-write leaves its temporary file, unlocked.
        const std::unique_ptr<AtomicWrite> pDead = m_fileSystem.writeBegin(pathOf("doc.xml"));
        sDead = temporaries().front().filename().string();
        // A writer going out of scope in the ordinary way removes its temporary file, so a copy is
        // kept under another name and given the old name afterwards. The copy is a new file that
        // nobody has locked, as a dead writer would leave it.
        fs::copy_file(temporaries().front(), pathOf(sDead + ".keep"));
    }
    fs::rename(pathOf(sDead + ".keep"), pathOf(sDead));
    // A live writer of the same document holds the lock on its own.
    const std::unique_ptr<AtomicWrite> pLive = m_fileSystem.writeBegin(pathOf("doc.xml"));
    std::string sLive;
    for (const fs::path& path : temporaries()) {
        // The live writer's own start may have removed the dead file already, so the search takes
        // the name that is not the dead one instead of counting on two.
        if (path.filename() != sDead) {
            sLive = path.filename().string();
        }
    }
    ASSERT_FALSE(sLive.empty());
    // Another document's temporary file, and a file that only looks like one.
    const std::unique_ptr<AtomicWrite> pOther = m_fileSystem.writeBegin(pathOf("other.xml"));
    vFileWrite(".qel-unrelated.txt", "");

    const std::unique_ptr<AtomicWrite> pNext = m_fileSystem.writeBegin(pathOf("doc.xml"));
    ASSERT_NE(pNext, nullptr);
    EXPECT_FALSE(fs::exists(pathOf(sDead)));
    EXPECT_TRUE(fs::exists(pathOf(sLive)));
    EXPECT_EQ(temporaries().size(), 4U);  // live, other, next, and the unrelated file
    pNext->stream() << "next";
    // pLive is still open on the same document: an AtomicWrite does not keep other writers out,
    // which is left to FileLock.
    EXPECT_TRUE(pNext->boReplace());
    EXPECT_EQ(sFileRead("doc.xml"), "next");
}

// A reader of the folder that holds shared locks on the temporary files that killed writers left
// keeps none of them: the next writer removes them as any left behind, while a live writer's
// file, which nobody else can lock, stays for the writer after it.
TEST_F(FileSystemTest, ReadersPinNoTemporaryFileOfAKilledWriter) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "acting as another user needs root; not run";
    }
    vFileWrite("doc.xml", "old");
    ::chmod(m_folder.c_str(), 0755);
    ::chmod(pathOf("doc.xml").c_str(), 0644);
    // Three writers that die mid-write leave their temporary files, unlocked, with the
    // document's mode; each is kept aside until all three are made.
    std::vector<fs::path> dead;
    for (int i = 0; i < 3; ++i) {
        {
            const std::unique_ptr<AtomicWrite> pDead = m_fileSystem.writeBegin(pathOf("doc.xml"));
            ASSERT_NE(pDead, nullptr);
            for (const fs::path& path : temporaries()) {
                if (path.extension() == ".tmp") {
                    dead.push_back(path);
                }
            }
            fs::copy_file(dead.back(), dead.back().string() + ".keep");
        }
    }
    for (const fs::path& path : dead) {
        fs::rename(path.string() + ".keep", path);
        ::chmod(path.c_str(), 0644);
    }
    int aiReady[2];
    int aiDone[2];
    ASSERT_EQ(::pipe(aiReady), 0);
    ASSERT_EQ(::pipe(aiDone), 0);
    const pid_t reader = ::fork();
    if (reader == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(2);
        }
        char cHeld = 0;
        for (const auto& entry : fs::directory_iterator(m_folder)) {
            if (!entry.path().filename().string().starts_with(".qel-")) {
                continue;
            }
            const int iDescriptor = ::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK);
            struct flock range {};
            range.l_type = F_RDLCK;
            if (iDescriptor >= 0 && ::fcntl(iDescriptor, F_OFD_SETLK, &range) == 0) {
                ++cHeld;
            }
        }
        static_cast<void>(::write(aiReady[1], &cHeld, 1));
        char cDone = 0;
        static_cast<void>(::read(aiDone[0], &cDone, 1));
        ::_exit(0);
    }
    char cHeld = 0;
    ASSERT_EQ(::read(aiReady[0], &cHeld, 1), 1);
    EXPECT_EQ(cHeld, 3) << "the reader did not pin the dead writers' files";

    const std::unique_ptr<AtomicWrite> pLive = m_fileSystem.writeBegin(pathOf("doc.xml"));
    ASSERT_NE(pLive, nullptr);
    for (const fs::path& path : dead) {
        EXPECT_FALSE(fs::exists(path)) << path;
    }
    const std::unique_ptr<AtomicWrite> pNext = m_fileSystem.writeBegin(pathOf("doc.xml"));
    ASSERT_NE(pNext, nullptr);
    EXPECT_EQ(temporaries().size(), 2U);  // the live writer's and the next one's

    const char cDone = 1;
    static_cast<void>(::write(aiDone[1], &cDone, 1));
    int iStatus = 0;
    ::waitpid(reader, &iStatus, 0);
    for (int iEnd : {aiReady[0], aiReady[1], aiDone[0], aiDone[1]}) {
        ::close(iEnd);
    }
}

TEST_F(FileSystemTest, LockFileThatIsNotARegularFileIsRefusedAndNamed) {
    vFileWrite("doc.xml", "old");
    const fs::path lockPath = FileLock::lockPathOf(pathOf("doc.xml"));
    const fs::path target = pathOf("planted");
    const struct {
        const char* szWhat;
        void (*vPlant)(const fs::path& lockPath, const fs::path& target);
    } cases[] = {
        {"dangling symlink",
         [](const fs::path& lock, const fs::path& to) { fs::create_symlink(to, lock); }},
        {"symlink to a file",
         [](const fs::path& lock, const fs::path& to) {
             std::ofstream(to) << "";
             fs::create_symlink(to, lock);
         }},
        {"directory", [](const fs::path& lock, const fs::path&) { fs::create_directory(lock); }},
        {"fifo", [](const fs::path& lock, const fs::path&) { ::mkfifo(lock.c_str(), 0600); }},
    };
    for (const auto& c : cases) {
        // For a symbolic link this removes the link, not what it leads to, so the target is
        // cleared separately.
        fs::remove_all(lockPath);
        fs::remove_all(target);
        c.vPlant(lockPath, target);
        LockFailure failure = LockFailure::iNone;
        EXPECT_EQ(FileLock::tryLock(m_fileSystem, pathOf("doc.xml"), false, failure), nullptr)
            << c.szWhat;
        EXPECT_EQ(failure, LockFailure::iNotRegular) << c.szWhat;
        // The target exists only where the case made it. For the dangling link it must stay
        // absent: opening the lock file for creation through the link would have made a file of
        // the planter's choosing.
        EXPECT_EQ(fs::exists(target), std::string(c.szWhat) == "symlink to a file") << c.szWhat;
    }
    fs::remove_all(lockPath);
    // Starts with a failure, to show that a successful lock resets it to iNone.
    LockFailure failure = LockFailure::iNotRegular;
    const auto pLock = FileLock::tryLock(m_fileSystem, pathOf("doc.xml"), false, failure);
    EXPECT_NE(pLock, nullptr);
    EXPECT_EQ(failure, LockFailure::iNone);
    EXPECT_EQ(FileLock::tryLock(m_fileSystem, pathOf("doc.xml"), false, failure), nullptr);
    EXPECT_EQ(failure, LockFailure::iHeld);
}

// A lock file is open only to the users who may write its folder, whatever the file creation
// mask says and whatever mode an older writer left it with: a user who may only read the folder
// cannot hold a lock that keeps the writers out, and every member of a team folder can lock.
TEST_F(FileSystemTest, LockFilesOpenOnlyToThoseWhoMayWriteTheFolder) {
    // A class of users gets read and write on the lock file just where it has the write bit on the
    // folder. For 0730 the group has it and others do not, so 0660; for 0755 only the owner has
    // it, so 0600.
    const struct {
        mode_t iFolder;
        mode_t iLock;
    } aCases[] = {{0755, 0600}, {0775, 0660}, {0777, 0666}, {0730, 0660}, {0700, 0600}};
    vFileWrite("doc.xml", "x");
    // An existing lock file with another mode: the first round has to narrow it from 0644 to 0600,
    // and the second has to widen it to 0660, which the mask 022 would not allow at creation.
    vFileWrite("doc.xml.lock", "");
    ::chmod(pathOf("doc.xml.lock").c_str(), 0644);
    for (const auto& test : aCases) {
        ::chmod(m_folder.c_str(), test.iFolder);
        LockFailure failure = LockFailure::iNone;
        // The lock is a temporary and ends with this statement, so the next round can take it
        // again.
        EXPECT_NE(FileLock::tryLock(m_fileSystem, pathOf("doc.xml"), false, failure), nullptr);
        struct stat status {};
        ASSERT_EQ(::stat(pathOf("doc.xml.lock").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, test.iLock) << "folder mode " << std::oct << test.iFolder;
    }
}

TEST_F(FileSystemTest, AUserWhoMayOnlyReadTheFolderCannotLockIt) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "acting as another user needs root; not run";
    }
    vFileWrite("doc.xml", "x");
    ::chmod(m_folder.c_str(), 0755);
    LockFailure failure = LockFailure::iNone;
    // Makes the lock file with its proper mode and releases it at once. Were it still held, the
    // child would be refused for that reason and the test would show nothing about the mode.
    EXPECT_NE(FileLock::tryLock(m_fileSystem, pathOf("doc.xml"), false, failure), nullptr);
    const fs::path lockPath = pathOf("doc.xml.lock");
    // A process that gives up root cannot take it back, so only a child changes its user.
    const pid_t child = ::fork();
    // The group is changed first, because after setuid the child may no longer do it. Each way out
    // is _exit, so the child never runs on into the remaining tests. Status 2 means it could not
    // change user, 1 that it was refused, 0 that it held the lock.
    if (child == 0) {
        // As nobody, who may read the folder and the document.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(2);
        }
        const int iDescriptor = ::open(lockPath.c_str(), O_RDONLY | O_NONBLOCK);
        // Zeroed, the range starts at 0 with length 0, which means the whole file. A read lock
        // needs only read access, yet it would keep out a writer's lock.
        struct flock range {};
        range.l_type = F_RDLCK;
        ::_exit(iDescriptor >= 0 && ::fcntl(iDescriptor, F_OFD_SETLK, &range) == 0 ? 0 : 1);
    }
    int iStatus = 0;
    ASSERT_EQ(::waitpid(child, &iStatus, 0), child);
    ASSERT_TRUE(WIFEXITED(iStatus));
    // Just 1 will do: a child that failed to change its user ends with 2 and does not pass for a
    // refusal.
    EXPECT_EQ(WEXITSTATUS(iStatus), 1) << "a reader of the folder held its lock file";
}

// Runs `vAsNobody` in a child process as the user nobody; its exit status, or -1.
template <class F>
int iAsNobody(F vAsNobody) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(2);
        }
        ::_exit(vAsNobody());
    }
    int iStatus = 0;
    return ::waitpid(child, &iStatus, 0) == child && WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
}

// Root editing a user's level first leaves a lock file that the user can open and lock: it is
// the folder owner's, with the mode the folder calls for, as the documents root rewrites stay
// their owners'.
TEST_F(FileSystemTest, RootsLockFileInAUsersFolderIsTheUsers) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "acting as another user needs root; not run";
    }
    vFileWrite("doc.xml", "x");
    ASSERT_EQ(::chown(m_folder.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(pathOf("doc.xml").c_str(), 65534, 65534), 0);
    ::chmod(m_folder.c_str(), 0755);
    LockFailure failure = LockFailure::iNone;
    EXPECT_NE(FileLock::tryLock(m_fileSystem, pathOf("doc.xml"), false, failure), nullptr);
    struct stat status {};
    ASSERT_EQ(::stat(pathOf("doc.xml.lock").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    const fs::path document = pathOf("doc.xml");
    EXPECT_EQ(iAsNobody([&document] {
                  LockFailure nobodys = LockFailure::iNone;
                  return FileLock::tryLock(fileSystemDefault(), document, false, nobodys) != nullptr
                             ? 0
                             : 1 + static_cast<int>(nobodys);
              }),
              0);
}

// A lock file that an older version left readable by everybody, opened and share-locked by a
// user who may only read the folder before its mode was mended, keeps no writer out: the writer
// puts a new lock file, which that user cannot open, in its place and holds that one. A lock
// that a writer holds is never replaced so.
TEST_F(FileSystemTest, AStaleReadersDescriptorOnAnOldLockFileKeepsNoWriterOut) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "acting as another user needs root; not run";
    }
    vFileWrite("doc.xml", "x");
    vFileWrite("doc.xml.lock", "");
    ::chmod(m_folder.c_str(), 0755);
    ::chmod(pathOf("doc.xml.lock").c_str(), 0644);
    const fs::path lockPath = pathOf("doc.xml.lock");
    struct stat old {};
    ASSERT_EQ(::stat(lockPath.c_str(), &old), 0);
    int aiReady[2];
    int aiDone[2];
    ASSERT_EQ(::pipe(aiReady), 0);
    ASSERT_EQ(::pipe(aiDone), 0);
    const pid_t reader = ::fork();
    if (reader == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(2);
        }
        const int iDescriptor = ::open(lockPath.c_str(), O_RDONLY | O_NONBLOCK);
        struct flock range {};
        range.l_type = F_RDLCK;
        const char cHeld =
            iDescriptor >= 0 && ::fcntl(iDescriptor, F_OFD_SETLK, &range) == 0 ? 1 : 0;
        static_cast<void>(::write(aiReady[1], &cHeld, 1));
        char cDone = 0;
        static_cast<void>(::read(aiDone[0], &cDone, 1));
        ::_exit(0);
    }
    char cHeld = 0;
    ASSERT_EQ(::read(aiReady[0], &cHeld, 1), 1);
    ASSERT_EQ(cHeld, 1) << "the reader could not lock the old lock file";

    LockFailure failure = LockFailure::iHeld;
    const auto pLock = FileLock::tryLock(m_fileSystem, pathOf("doc.xml"), false, failure);
    EXPECT_NE(pLock, nullptr);
    EXPECT_EQ(failure, LockFailure::iNone);
    struct stat now {};
    ASSERT_EQ(::stat(lockPath.c_str(), &now), 0);
    EXPECT_NE(now.st_ino, old.st_ino);
    EXPECT_EQ(now.st_mode & 07777, 0600u);
    // The new lock excludes as any: another writer is held off and replaces nothing.
    EXPECT_EQ(FileLock::tryLock(m_fileSystem, pathOf("doc.xml"), false, failure), nullptr);
    EXPECT_EQ(failure, LockFailure::iHeld);
    struct stat still {};
    ASSERT_EQ(::stat(lockPath.c_str(), &still), 0);
    EXPECT_EQ(still.st_ino, now.st_ino);
    EXPECT_EQ(iAsNobody([&lockPath] { return ::open(lockPath.c_str(), O_RDONLY) < 0 ? 0 : 1; }), 0);
    EXPECT_EQ(temporaries(), std::vector<fs::path>());

    const char cDone = 1;
    static_cast<void>(::write(aiDone[1], &cDone, 1));
    int iStatus = 0;
    ::waitpid(reader, &iStatus, 0);
    for (int iEnd : {aiReady[0], aiReady[1], aiDone[0], aiDone[1]}) {
        ::close(iEnd);
    }
}

// A stale lock file beside the replacement that a writer was ended before putting in place: the
// next writer takes this user's replacement over, or removes another user's and makes its own at
// its next attempt. Either way it then holds a new lock file, and nothing is left beside it.
TEST_F(FileSystemTest, AReplacementLeftBehindIsTakenOverOrRemoved) {
    const std::string sReplacement = sTemporaryPrefixOf("doc.xml.lock") + "lock.tmp";
    for (const bool boOtherUsers : {false, true}) {
        if (boOtherUsers && ::geteuid() != 0) {
            continue;  // Giving the file to another user needs root.
        }
        vFileWrite("doc.xml", "x");
        vFileWrite("doc.xml.lock", "");
        vFileWrite(sReplacement, "left behind");
        if (boOtherUsers) {
            ASSERT_EQ(::chown(pathOf(sReplacement).c_str(), 65534, 65534), 0);
        }
        struct stat old {};
        ASSERT_EQ(::stat(pathOf("doc.xml.lock").c_str(), &old), 0);
        // A reader's shared lock, which no writer takes, makes the lock file stale.
        const int iReader = ::open(pathOf("doc.xml.lock").c_str(), O_RDONLY);
        struct flock range {};
        range.l_type = F_RDLCK;
        ASSERT_EQ(::fcntl(iReader, F_OFD_SETLK, &range), 0);

        LockFailure failure = LockFailure::iNone;
        auto pLock = FileLock::tryLock(m_fileSystem, pathOf("doc.xml"), false, failure);
        if (boOtherUsers) {
            EXPECT_EQ(pLock, nullptr);
            EXPECT_EQ(failure, LockFailure::iHeld);
            pLock = FileLock::tryLock(m_fileSystem, pathOf("doc.xml"), false, failure);
        }
        EXPECT_NE(pLock, nullptr) << boOtherUsers;
        EXPECT_EQ(failure, LockFailure::iNone);
        struct stat now {};
        ASSERT_EQ(::stat(pathOf("doc.xml.lock").c_str(), &now), 0);
        EXPECT_NE(now.st_ino, old.st_ino);
        EXPECT_EQ(now.st_uid, ::geteuid());
        EXPECT_EQ(temporaries(), std::vector<fs::path>());
        pLock.reset();
        ::close(iReader);
    }
}

}  // namespace
}  // namespace qel::utilities
