#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/qeldef/Arguments.h"
#include "tools/qeldef/CommandOptions.h"
#include "tools/qeldef/HelpConventions.h"

// The help texts in the conventions of each platform, checked in every build: Windows' help
// names no POSIX signal, path or list separator, and POSIX systems' help no Windows one.
namespace qel::qeldef {
namespace {

// The whole help of the tool and of each of its commands, as written in `conventions`.
std::string sHelpOf(const HelpConventions& conventions) {
    CLI::App app("qeldef", "qeldef");
    Request request;
    vCommandsAdd(app, request, conventions);
    app.footer(sToolFooterOf(conventions));
    std::string sHelp = app.help();
    for (const CLI::App* pCommand : app.get_subcommands({})) {
        sHelp += pCommand->help();
    }
    return sHelp;
}

TEST(HelpConventions, EachPlatformsHelpShowsItsOwnWays) {
    struct Case {
        bool boWindows;
        std::vector<std::string> shown;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {true,
         {"QEL_USER_DIRS (';'-separated)", "S\\Resources\\Definitions", "P\\Definitions",
          "set QEL_PROJECT_DIR=\"D:\\My work\"", "--project D:\\work\\app", "--user %APPDATA%\\qel",
          "Ctrl+C, Ctrl+Break or closing the console ends it", "LockFileEx",
          "-- cmd /c copy colours.xml D:\\backup\\",
          "--command \"C:\\Program Files\\qel\\qeldef.exe\""},
         {"SIGINT", "SIGTERM", "SIGQUIT", "signal", "flock", "~/", "/opt/", "':'", "/Definitions"}},
        {false,
         {"QEL_USER_DIRS (':'-separated)", "S/Resources/Definitions", "P/Definitions",
          "--project ~/work/app", "--user ~/.config/qel", "SIGINT or SIGTERM ends it",
          "ignores SIGINT and SIGQUIT", "-- cp colours.xml ~/backup/",
          "--command /opt/qel/bin/qeldef"},
         {"Ctrl+C", "LockFileEx", "D:\\", "C:\\", "%APPDATA%", "';'", "\\Definitions"}},
    };
    for (const Case& c : cases) {
        const std::string sHelp = sHelpOf(helpConventionsOf(c.boWindows));
        for (const std::string& sShown : c.shown) {
            EXPECT_NE(sHelp.find(sShown), std::string::npos) << c.boWindows << ": " << sShown;
        }
        for (const std::string& sAbsent : c.absent) {
            EXPECT_EQ(sHelp.find(sAbsent), std::string::npos) << c.boWindows << ": " << sAbsent;
        }
    }
}

}  // namespace
}  // namespace qel::qeldef
