/*
 * Starts the watch command as a child process and compares the lines it prints while other runs of
 * the tool save to the same level folders. A test writes its first documents, starts the watch,
 * and reads standard error up to the "watching" line; the changes to be reported are made after
 * that. The expected output lines are then read one at a time, in the order of the saves, and a
 * signal ends the watch. A new set of level folders is made for each scenario.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Interfaces/XmlDocument.h"
#include "tests/Support/ChildProcess.h"
#include "tests/Support/LevelFolders.h"
#include "tests/Support/Trees.h"

// POSIX leaves it to the program to declare this; posix_spawn needs it to hand the test's
// environment to the child.
extern char** environ;

namespace qel::test {
namespace {

namespace fs = std::filesystem;

// `qeldef watch` running beside the test, its output read line by line; started through the
// program and arguments of `prefix` (another user's, say) when given.
class Watcher {
public:
    explicit Watcher(const std::vector<std::string>& arguments,
                     const std::vector<std::string>& prefix = {}) {
        // In both pipes, element 0 is the end the test reads and element 1 the end the child
        // writes.
        int aiOut[2];
        int aiErr[2];
        if (::pipe(aiOut) != 0 || ::pipe(aiErr) != 0) {
            throw std::runtime_error("pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, aiOut[1], 1);
        posix_spawn_file_actions_adddup2(&actions, aiErr[1], 2);
        posix_spawn_file_actions_addclose(&actions, aiOut[0]);
        posix_spawn_file_actions_addclose(&actions, aiErr[0]);
        // With a prefix, its first element is the program that is started, and the tool and its
        // arguments follow as arguments to it.
        std::vector<std::string> all = prefix;
        all.emplace_back(QEL_QELDEF);
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // The pointers refer to the strings in `all`, which must therefore not change or go away
        // before the child is started.
        for (std::string& sArgument : all) {
            argv.push_back(sArgument.data());
        }
        argv.push_back(nullptr);
        // Gives an error number instead of setting errno, and does not search PATH, so the first
        // element has to be a full path.
        if (::posix_spawn(&m_pid, all.front().c_str(), &actions, nullptr, argv.data(), environ) !=
            0) {
            throw std::runtime_error("posix_spawn");
        }
        // The test then closes its own copies of the write ends. While one stayed open, reading
        // would not see the end of the output after the child is gone.
        posix_spawn_file_actions_destroy(&actions);
        ::close(aiOut[1]);
        ::close(aiErr[1]);
        m_iOut = aiOut[0];
        m_iErr = aiErr[0];
    }
    // A copy would signal the same process and close the same descriptors a second time.
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;
    ~Watcher() {
        // Reached with a live process when a test stops early. The check also keeps -1 away from
        // kill(), which takes it to mean all processes that may be signalled.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_iOut);
        ::close(m_iErr);
    }

    // The next line of standard output or error; empty at its end.
    std::string sOutLine() { return sLine(m_iOut, m_sOut); }
    std::string sErrLine() { return sLine(m_iErr, m_sErr); }

    // Sends `iSignal` and answers the exit status, or 128 plus the signal that ended it.
    int iEnd(int iSignal) {
        ::kill(m_pid, iSignal);
        int iStatus = 0;
        ::waitpid(m_pid, &iStatus, 0);
        // The process has been waited for and its number may be given to another, so the
        // destructor must not signal it.
        m_pid = -1;
        // An unhandled SIGINT, signal 2, would give 130; a watch that ends properly gives 0.
        return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : 128 + WTERMSIG(iStatus);
    }

private:
    // Takes one line from the buffer and reads more when it holds no whole line. What follows the
    // line stays for the next call: after reading "a\nb" it returns "a" and keeps "b".
    static std::string sLine(int iDescriptor, std::string& sBuffer) {
        for (;;) {
            if (const std::size_t iEnd = sBuffer.find('\n'); iEnd != std::string::npos) {
                std::string sResult = sBuffer.substr(0, iEnd);
                sBuffer.erase(0, iEnd + 1);
                return sResult;
            }
            char acChunk[4096];
            const ssize_t iRead = ::read(iDescriptor, acChunk, sizeof acChunk);
            if (iRead < 0 && errno == EINTR) {
                continue;
            }
            // At the end of the output, or on a read error, the rest without a line break is
            // handed out once; later calls return an empty string.
            if (iRead <= 0) {
                return std::exchange(sBuffer, {});
            }
            sBuffer.append(acChunk, static_cast<std::size_t>(iRead));
        }
    }

    // Above zero as long as there is a child to end.
    pid_t m_pid = -1;
    int m_iOut = -1;
    int m_iErr = -1;
    // Text already read but not yet returned, kept apart for the two streams.
    std::string m_sOut;
    std::string m_sErr;
};

// The level options, which both helpers below put before the command word. The user level is given
// two folders.
std::vector<std::string> directories(const LevelFolders& levels) {
    return {"--system",  (levels.root() / "sys").string(),
            "--user",    (levels.root() / "user1").string(),
            "--user",    (levels.root() / "user2").string(),
            "--project", (levels.root() / "project").string()};
}

// Runs the tool to its end, in the part of the other process that saves while a Watcher listens.
Outcome qeldef(const LevelFolders& levels, const std::vector<std::string>& arguments) {
    std::vector<std::string> all = directories(levels);
    all.insert(all.end(), arguments.begin(), arguments.end());
    return run(QEL_QELDEF, all);
}

std::vector<std::string> watchArguments(const LevelFolders& levels,
                                        const std::vector<std::string>& arguments) {
    std::vector<std::string> all = directories(levels);
    all.emplace_back("watch");
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
}

// Saves by other processes print one line per changed item, with the old and new texts, and
// the signals end the watch cleanly.
TEST(QeldefWatch, PrintsEachChangedItemUntilASignal) {
    for (const int iSignal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(iSignal);
        LevelFolders levels;
        definition::Node colours = node("colours", {"blue"});
        colours.nodeAdd(item("red", "Rot"));
        levels.vWrite(cache::iUser, colours);
        Watcher watcher(watchArguments(levels, {"colours", "units"}));
        // units has no document yet, which is noted but does not stop the watch; it is created
        // further down and then reported like the other.
        EXPECT_EQ(watcher.sErrLine(),
                  "note: no level has a document of units yet; watching for one");
        EXPECT_EQ(watcher.sErrLine(), "watching colours units; interrupt to end");

        ASSERT_EQ(
            qeldef(levels, {"set", "colours", "red", "--name", "Rouge\tvif", "--level", "project"})
                .iStatus,
            0);
        // The fields are definition, change, level, id, old name and description, new name and
        // description. The tab inside the new name is printed as a backslash and a t, so the
        // columns stay countable.
        EXPECT_EQ(watcher.sOutLine(),
                  "colours\tchanged\tproject\tred\tRot\tabout red\tRouge\\tvif\tabout red");
        ASSERT_EQ(qeldef(levels, {"remove", "colours", "blue", "--level", "user"}).iStatus, 0);
        // A removed item has no new texts, so the last two fields are empty; an added one, as for
        // metre below, leaves the two before them empty.
        EXPECT_EQ(watcher.sOutLine(), "colours\tremoved\tuser\tblue\tname of blue\tabout blue\t\t");
        ASSERT_EQ(qeldef(levels, {"create", "units", "--level", "user"}).iStatus, 0);
        ASSERT_EQ(
            qeldef(levels, {"set", "units", "metre", "--name", "Meter", "--level", "user"}).iStatus,
            0);
        EXPECT_EQ(watcher.sOutLine(), "units\tadded\tuser\tmetre\t\t\tMeter\t");
        EXPECT_EQ(watcher.iEnd(iSignal), 0);
        // The process has ended, so an empty string here means that no further line was printed.
        EXPECT_EQ(watcher.sOutLine(), "");
    }
}

// A definition whose first read a save of several levels under way held up, here behind a
// record that this user cannot read, is not called one without documents.
TEST(QeldefWatch, ADefinitionHeldUpByASaveIsNotCalledMissing) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "acting as another user needs root; not run";
    }
    LevelFolders levels;
    levels.vWrite(cache::iUser, node("colours", {"red"}));
    const fs::path record = levels.root() / "project" / "Definitions" / "colours.xml.commit";
    fs::create_directories(record.parent_path());
    std::ofstream(record) << "x";
    // Readable by its owner, root, alone, so the watch started below as user 65534 cannot open it.
    fs::permissions(record, fs::perms::owner_read | fs::perms::owner_write);
    Watcher watcher(watchArguments(levels, {"colours"}),
                    {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    // The note must speak of the save under way. The wording for a definition without documents
    // would be wrong, as the user level has one.
    EXPECT_EQ(watcher.sErrLine(),
              "note: colours could not be read whole yet: the project level's record says a save "
              "of several levels is under way, or cannot be read; its items show once that is "
              "over");
    EXPECT_EQ(watcher.sErrLine(), "watching colours; interrupt to end");
    EXPECT_EQ(watcher.iEnd(SIGINT), 0);
}

TEST(QeldefWatch, JsonGivesOneObjectPerLine) {
    LevelFolders levels;
    levels.vWrite(cache::iUser, node("colours", {"red"}));
    Watcher watcher(watchArguments(levels, {"colours", "--json"}));
    EXPECT_EQ(watcher.sErrLine(), "watching colours; interrupt to end");
    ASSERT_EQ(
        qeldef(levels, {"set", "colours", "red", "--name", "Rot", "--level", "project"}).iStatus,
        0);
    // Both sides are compared as parsed values, so the order of the keys and the spacing do not
    // matter. red existed at the user level before, so its new place in the project is a change
    // and not an addition, and its description is carried over.
    const nlohmann::json line = nlohmann::json::parse(watcher.sOutLine());
    EXPECT_EQ(line, nlohmann::json::parse(R"({"definition": "colours", "change": "changed",
        "level": "project", "id": "red",
        "before": {"level": "user", "name": "name of red", "description": "about red"},
        "after": {"level": "project", "name": "Rot", "description": "about red"}})"));
    EXPECT_EQ(watcher.iEnd(SIGINT), 0);
}

// The project folder moved away and another moved into its place: the watch follows the path
// to the level folder, not the folder that was moved, so the new document's items are told
// (at once, or as the removal and the addition when the watch saw the path empty in between),
// and so are later saves to it.
TEST(QeldefWatch, FollowsThePathWhenAFolderAboveTheLevelFolderMoves) {
    LevelFolders levels;
    levels.vWrite(cache::iProject, node("colours", {"red"}));
    Watcher watcher(watchArguments(levels, {"colours"}));
    EXPECT_EQ(watcher.sErrLine(), "watching colours; interrupt to end");

    const fs::path project = levels.root() / "project";
    const fs::path made = levels.root() / "project-made" / "Definitions";
    fs::create_directories(made);
    definition::Node moved = node("colours");
    moved.nodeAdd(item("red", "Rot"));
    // The document is written before its folder is moved into place, so the path never leads to a
    // folder that is still being filled.
    ASSERT_TRUE(definition::XmlDocument(moved).boWrite((made / "colours.xml").string()));
    fs::rename(project, levels.root() / "project-away");
    fs::rename(made.parent_path(), project);
    // Either the first line comes alone, or the second followed by the third, depending on whether
    // the watch looked between the two renames.
    const std::vector<std::string> told{
        "colours\tchanged\tproject\tred\tname of red\tabout red\tRot\tabout red",
        "colours\tremoved\tproject\tred\tname of red\tabout red\t\t",
        "colours\tadded\tproject\tred\t\t\tRot\tabout red"};
    // Reads until the new document has been told. The one line allowed before that is the removal;
    // any other, even the empty one at the end of the output, fails the test and so ends the loop.
    for (std::string sLine = watcher.sOutLine(); sLine != told[0] && sLine != told[2];
         sLine = watcher.sOutLine()) {
        ASSERT_EQ(sLine, told[1]);
    }
    // The old name in the next line is Rot, from the folder moved in, which shows that this folder
    // is the one now being watched.
    ASSERT_EQ(
        qeldef(levels, {"set", "colours", "red", "--name", "Rouge", "--level", "project"}).iStatus,
        0);
    EXPECT_EQ(watcher.sOutLine(),
              "colours\tchanged\tproject\tred\tRot\tabout red\tRouge\tabout red");
    EXPECT_EQ(watcher.iEnd(SIGINT), 0);
}

// Run to its end without a Watcher, as the command has to give up by itself with the status for
// wrong usage and name the argument it lacks.
TEST(QeldefWatch, NeedsADefinition) {
    LevelFolders levels;
    const Outcome outcome = run(QEL_QELDEF, watchArguments(levels, {}));
    EXPECT_EQ(outcome.iStatus, 2);
    EXPECT_NE(outcome.sErr.find("DEF"), std::string::npos) << outcome.sErr;
}

}  // namespace
}  // namespace qel::test
