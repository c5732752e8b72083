#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Support/ChildProcess.h"

// What the tests of the command-line tool share: a fresh copy of the example suite per test, and
// qeldef run as a separate process with its level folders.
namespace qel::test {

namespace fs = std::filesystem;

inline constexpr const char* kszQeldef = QEL_QELDEF;
inline constexpr const char* kszStopAtLock = QEL_STOP_AT_LOCK;
inline constexpr const char* kszExamples = QEL_EXAMPLES;

using Arguments = std::vector<std::string>;

// A fresh copy of the example suite per test, and qeldef runs with its level folders.
class QeldefTest : public ::testing::Test {
protected:
    QeldefTest()
        : m_root(fs::temp_directory_path() /
                 ("qeldef-test-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        fs::copy(kszExamples, m_root / "levels", fs::copy_options::recursive);
    }
    ~QeldefTest() override { fs::remove_all(m_root); }

    fs::path system() const { return m_root / "levels" / "system"; }
    fs::path user() const { return m_root / "levels" / "user"; }
    fs::path project() const { return m_root / "levels" / "project"; }
    fs::path systemDocument(const std::string& sId) const {
        return system() / "Resources" / "Definitions" / (sId + ".xml");
    }
    fs::path userDocument(const std::string& sId) const {
        return user() / "Definitions" / (sId + ".xml");
    }
    fs::path projectDocument(const std::string& sId) const {
        return project() / "Definitions" / (sId + ".xml");
    }

    Arguments levelArguments() const {
        return {"--system",      system().string(), "--user",
                user().string(), "--project",       project().string()};
    }

    Outcome qeldef(const Arguments& arguments, const ProcessOptions& options = {}) const {
        Arguments all = levelArguments();
        all.insert(all.end(), arguments.begin(), arguments.end());
        return run(kszQeldef, all, options);
    }

    // Every file of the level folders but the lock files, by path.
    std::map<fs::path, std::string> files() const {
        std::map<fs::path, std::string> contents;
        for (const auto& entry : fs::recursive_directory_iterator(m_root / "levels")) {
            const fs::path extension = entry.path().extension();
            if (entry.is_regular_file() && extension != ".lock" && extension != ".commit") {
                std::ifstream stream(entry.path(), std::ios::binary);
                std::ostringstream text;
                text << stream.rdbuf();
                contents[entry.path()] = text.str();
            }
        }
        return contents;
    }

    fs::path m_root;
};

inline std::string sOutcome(const Outcome& outcome) {
    return "status " + std::to_string(outcome.iStatus) + "\nstdout:\n" + outcome.sOut +
           "stderr:\n" + outcome.sErr;
}

}  // namespace qel::test
