#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tests/Support/AssertCapture.h"
#include "tests/Support/LevelFolders.h"
#include "tests/Support/Trees.h"

// Writes that fail (a file size limit, a read-only folder, a folder that vanished) while a
// definition is created, while locking creates a missing level document, and while a released
// write access writes back. Each case runs in a child process, which must go on after the
// failure; afterwards the document that stood before is whole and no temporary file is left.
namespace qel::definition {
namespace {

namespace fs = std::filesystem;
using cache::iSys;
using cache::iUser;

// Files in the folder are limited to this size; every document written here is larger.
constexpr rlim_t iSizeLimit = 1024;

enum class Fault { iSizeLimit, iReadOnly, iVanished };
enum class Operation { iCreate, iLockCreatesDocument, iWriteBack };

// A document far larger than the size limit, and a sys root item that is larger too, so that
// the user document made from it on locking is.
Node largeTree() {
    Node tree(test::item("def"));
    for (int i = 0; i < 100; ++i) {
        tree.nodeAdd(Item("big" + std::to_string(i), "big", std::string(1000, 'x')));
    }
    return tree;
}
const Node sysTree = Node(Item("def", "sys", std::string(2 * iSizeLimit, 's')));
const Node userTree = test::node("def", {"a", "b"});

bool boTemporaryFile(const fs::path& path) {
    const std::string sName = path.filename().string();
    return sName.starts_with(".") && sName.find(".tmp") != std::string::npos;
}

std::string sCapabilitiesDrop() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    return ::syscall(SYS_capset, &header, data) == 0 ? "" : "cannot drop capabilities";
}

// Makes writing into `folder` fail, from this process on, and makes sure that it does.
std::string sFaultApply(Fault fault, const fs::path& folder) {
    std::string sError;
    switch (fault) {
        case Fault::iSizeLimit: {
            // Past the limit a write fails with EFBIG instead of ending the process.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{iSizeLimit, iSizeLimit};
            sError = ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? "" : "cannot limit file sizes";
            break;
        }
        case Fault::iReadOnly:
            // Without capabilities the permission bits bind root too.
            sError = ::chmod(folder.c_str(), 0555) == 0 ? sCapabilitiesDrop() : "cannot chmod";
            break;
        case Fault::iVanished: {
            std::error_code error;
            fs::rename(folder, fs::path(folder.string() + ".gone"), error);
            sError = error ? "cannot move the folder away" : "";
            break;
        }
    }
    const fs::path probe = folder / "probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        const std::string sBytes(2 * iSizeLimit, 'p');
        const bool boWritten =
            ::write(fd, sBytes.data(), sBytes.size()) == static_cast<ssize_t>(sBytes.size());
        ::close(fd);
        ::unlink(probe.c_str());
        if (boWritten && sError.empty()) {
            sError = "the fault does not make writes fail";
        }
    }
    return sError;
}

// Runs `body` in a child process; answers what it found amiss, or that it did not go on.
std::string sInChild(const std::function<std::string()>& body) {
    int aPipe[2];
    if (::pipe(aPipe) != 0) {
        return "no pipe";
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(aPipe[0]);
        // The child never returns into the test program, whatever happens in it.
        std::string sFound;
        try {
            sFound = body();
        } catch (const std::exception& error) {
            sFound = std::string("the child threw: ") + error.what();
        }
        const bool boSent =
            ::write(aPipe[1], sFound.data(), sFound.size()) == static_cast<ssize_t>(sFound.size());
        ::_exit(boSent ? 0 : 1);
    }
    ::close(aPipe[1]);
    std::string sFound;
    char aBuffer[256];
    for (ssize_t iRead; (iRead = ::read(aPipe[0], aBuffer, sizeof aBuffer)) > 0;) {
        sFound.append(aBuffer, static_cast<std::size_t>(iRead));
    }
    ::close(aPipe[0]);
    int iStatus = 0;
    if (::waitpid(pid, &iStatus, 0) != pid || !WIFEXITED(iStatus) || WEXITSTATUS(iStatus) != 0) {
        return "the child did not go on, status " + std::to_string(iStatus) + "; " + sFound;
    }
    return sFound;
}

struct Case {
    Fault fault;
    Operation operation;
};

void PrintTo(const Case& param, std::ostream* pStream) {
    *pStream << "fault " << static_cast<int>(param.fault) << ", operation "
             << static_cast<int>(param.operation);
}

class FailingWriteTest : public testing::TestWithParam<Case> {
protected:
    FailingWriteTest() {
        m_folders.vWrite(iSys, sysTree);
        if (GetParam().operation != Operation::iLockCreatesDocument) {
            m_folders.vWrite(iUser, userTree);
        }
    }
    ~FailingWriteTest() override {
        // The child may have left the folder read-only; the fixture must be able to clean up.
        std::error_code error;
        fs::permissions(m_folders.folder(iUser), fs::perms::owner_all, fs::perm_options::add,
                        error);
    }

    // What the child does: the operation, with the fault applied just before its write.
    std::string sOperationRun() const {
        const Case param = GetParam();
        const fs::path folder = m_folders.folder(iUser);
        Admin admin;
        std::string sFound;
        switch (param.operation) {
            case Operation::iCreate:
                sFound = sFaultApply(param.fault, folder);
                admin.vCreateDefinition(largeTree(), iUser);
                break;
            case Operation::iLockCreatesDocument: {
                WriteAccess access = admin.writeAccessGet("def");
                sFound = sFaultApply(param.fault, folder);
                if (access.boLock(iUser)) {
                    sFound += "locked a level whose document could not be made; ";
                }
                break;
            }
            case Operation::iWriteBack: {
                WriteAccess access = admin.writeAccessGet("def");
                if (!access.boLock(iUser)) {
                    return "cannot lock";
                }
                const Node large = largeTree();
                for (const auto& [sId, child] : large.childrenGet()) {
                    access.vItemSet("def", child.itemGet(), iUser);
                }
                sFound = sFaultApply(param.fault, folder);
                break;
            }
        }
        // The process goes on: the definition still answers, and unless its folder is gone
        // the next writer locks the level at once, and tries to save the edits again.
        if (!admin.boHasDefinition("def")) {
            sFound += "the definition is gone from memory; ";
        }
        const std::string sFailed = "Could not write the definition document";
        // A lock that could not be had says so itself.
        std::vector<std::string> expected;
        if (param.operation == Operation::iCreate && param.fault != Fault::iVanished) {
            expected.emplace_back("Definition already exists.");
        }
        expected.push_back(sFailed);
        if (param.fault != Fault::iVanished && param.operation == Operation::iWriteBack) {
            if (!admin.writeAccessGet("def").boLock(iUser)) {
                sFound += "the level stays locked; ";
            }
            expected.push_back(sFailed);
        }
        if (m_capture.messages() != expected) {
            sFound += "reports:";
            for (const std::string& sMessage : m_capture.messages()) {
                sFound += " [" + sMessage + "]";
            }
        }
        return sFound;
    }

    std::vector<std::string> temporaryFiles() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(m_folders.root())) {
            if (boTemporaryFile(entry.path())) {
                found.push_back(entry.path().string());
            }
        }
        return found;
    }

    test::AssertCapture m_capture;
    test::LevelFolders m_folders;
};

TEST_P(FailingWriteTest, DocumentStaysWholeAndTheProcessGoesOn) {
    EXPECT_EQ(sInChild([this] { return sOperationRun(); }), "");

    const bool boVanished = GetParam().fault == Fault::iVanished;
    const fs::path userFolder =
        boVanished ? fs::path(m_folders.folder(iUser).string() + ".gone") : m_folders.folder(iUser);
    EXPECT_EQ(boVanished, !fs::exists(m_folders.folder(iUser))) << "a vanished folder came back";
    EXPECT_EQ(temporaryFiles(), std::vector<std::string>());

    const fs::path userDocument = userFolder / "def.xml";
    if (GetParam().operation == Operation::iLockCreatesDocument) {
        EXPECT_FALSE(fs::exists(userDocument));
    } else {
        std::ifstream stream(userDocument, std::ios::binary);
        Node tree;
        EXPECT_TRUE(XmlDocument(tree).boRead(stream));
        EXPECT_EQ(tree, userTree);
    }
    std::ifstream stream(m_folders.document(iSys, "def"), std::ios::binary);
    Node tree;
    EXPECT_TRUE(XmlDocument(tree).boRead(stream));
    EXPECT_EQ(tree, sysTree);
}

std::string sCaseName(const testing::TestParamInfo<Case>& info) {
    static const char* const asFaults[] = {"SizeLimit", "ReadOnlyFolder", "VanishedFolder"};
    static const char* const asOperations[] = {"Create", "LockCreatesDocument", "WriteBack"};
    return std::string(asFaults[static_cast<int>(info.param.fault)]) +
           asOperations[static_cast<int>(info.param.operation)];
}

std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (Fault fault : {Fault::iSizeLimit, Fault::iReadOnly, Fault::iVanished}) {
        for (Operation operation :
             {Operation::iCreate, Operation::iLockCreatesDocument, Operation::iWriteBack}) {
            cases.push_back({fault, operation});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Faults, FailingWriteTest, testing::ValuesIn(allCases()), sCaseName);

}  // namespace
}  // namespace qel::definition
