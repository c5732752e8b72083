/*
 * Runs the built qeldef.exe as a child process that serves its editor over HTTP, and checks both
 * the answers and the documents on disk. The fixture copies the example levels into a folder of
 * its own and names that folder's levels on each command line. start() launches the server, reads
 * the url from its first output line and builds the client from it, so it must run before
 * m_pClient is used. The close request comes last, because it ends the process.
 */
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Support/FileText.h"
#include "tests/Tools/UiClient.h"
#include "tests/Windows/WindowsProcess.h"

// The Windows qeldef.exe's editor, under Wine on Linux or on Windows, asked by the client of the
// Linux tests: the same listing, trees, save, refusals and hostile text.
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using qel::test::UiAnswer;
using qel::test::UiClient;

// Drops the program's file name and two folders, then descends again: B/tests/Windows/x.exe gives
// B/tools/qeldef/qeldef.exe.
fs::path qeldefPath() {
    std::wstring sPath(32768, L'\0');
    // The call returns the length without the terminator, so the resize cuts the buffer to the
    // path itself.
    sPath.resize(::GetModuleFileNameW(nullptr, sPath.data(), static_cast<DWORD>(sPath.size())));
    return fs::path(sPath).parent_path().parent_path().parent_path() / "tools" / "qeldef" /
           "qeldef.exe";
}

class UiWindowsTest : public ::testing::Test {
protected:
    UiWindowsTest() {
        // Wine gives every new process the same few ids: a random name is the test's own.
        std::mt19937_64 random(std::random_device{}() ^ ::GetTickCount64());
        m_root = fs::temp_directory_path() / ("qel-ui-" + std::to_string(random()));
        fs::create_directories(m_root);
        fs::copy(QEL_EXAMPLES, m_root, fs::copy_options::recursive);
    }
    ~UiWindowsTest() override {
        std::error_code error;
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        fs::remove_all(m_root, error);
    }

    std::vector<std::wstring> arguments(const std::vector<std::wstring>& command) const {
        std::vector<std::wstring> all{L"--system",  (m_root / "system").wstring(),
                                      L"--user",    (m_root / "user").wstring(),
                                      L"--project", (m_root / "project").wstring()};
        all.insert(all.end(), command.begin(), command.end());
        return all;
    }

    void start() {
        m_pServer = std::make_unique<qel::test::WindowsProcess>(
            qeldefPath(), arguments({L"ui", L"--no-open", L"--json", L"colours"}));
        // The server keeps running, so the wait is for its first whole line and not for its exit.
        ASSERT_TRUE(m_pServer->boOutWait("\n", 120s)) << m_pServer->sOutGet();
        const std::string sOut = m_pServer->sOutGet();
        // With exceptions off, a line that is not JSON gives a discarded value, which contains no
        // "url": the assertion below then shows the output.
        const json started = json::parse(sOut.substr(0, sOut.find('\n')), nullptr, false);
        ASSERT_TRUE(started.contains("url")) << sOut;
        m_pClient = std::make_unique<UiClient>(started["url"].get<std::string>());
    }

    fs::path m_root;
    std::unique_ptr<qel::test::WindowsProcess> m_pServer;
    std::unique_ptr<UiClient> m_pClient;
};

TEST_F(UiWindowsTest, ServesTheSameAnswersAndRefusals) {
    const std::string sHostile = "<img src=x onerror=alert(1)>";
    ASSERT_EQ(qel::test::iRun(qeldefPath(),
                              arguments({L"set", L"colours", L"hostile", L"--name",
                                         L"<img src=x onerror=alert(1)>", L"--level", L"project"})),
              0U);
    start();
    UiClient& client = *m_pClient;
    const UiAnswer definitions = client.get("/api/definitions");
    ASSERT_EQ(definitions.iStatus, 200) << definitions.sText;
    EXPECT_EQ(definitions.body["definitions"][0],
              json({{"id", "colours"}, {"levels", {"system", "user", "project"}}}));

    const UiAnswer top = client.get("/api/children?definition=colours");
    ASSERT_EQ(top.iStatus, 200) << top.sText;
    bool boWarm = false;
    bool boHostile = false;
    // The flags prove that both items were met; without them a missing item would skip its checks
    // unnoticed.
    for (const json& child : top.body["children"]) {
        if (child["id"] == "warm") {
            boWarm = true;
            EXPECT_EQ(child["level"], "project");
            EXPECT_EQ(child["overrides"], json({"user", "system"}));
        }
        if (child["id"] == "hostile") {
            boHostile = true;
            EXPECT_EQ(child["name"], sHostile);
        }
    }
    EXPECT_TRUE(boWarm && boHostile) << top.sText;

    const UiAnswer base = client.post("/api/base", {{"definition", "colours"}, {"level", "user"}});
    ASSERT_EQ(base.iStatus, 200) << base.sText;
    // The doubled braces make "levels" and "edits" arrays of one object each; with one pair fewer,
    // nlohmann would build plain objects.
    const UiAnswer saved = client.post(
        "/api/save",
        {{"definition", "colours"},
         {"levels",
          {{{"level", "user"},
            {"base", base.body["base"]},
            {"edits",
             {{{"op", "set"}, {"id", "teal"}, {"name", "Petrol"}, {"path", {"cool"}}}}}}}}});
    ASSERT_EQ(saved.iStatus, 200) << saved.sText;
    EXPECT_EQ(saved.body["levels"]["user"]["status"], "saved") << saved.sText;
    EXPECT_NE(qel::test::sFileRead(m_root / "user" / "Definitions" / "colours.xml").find("Petrol"),
              std::string::npos);

    const std::string sPort = std::to_string(client.iPortGet());
    // The same path answered 200 through UiClient::get, so the refusal comes from what this bare
    // request lacks.
    EXPECT_EQ(client.clientGet().Get("/api/definitions")->status, 403);
    // The port is the server's own, which leaves the foreign host name as the reason for the
    // refusal.
    EXPECT_EQ(client.get("/api/definitions", {{"Host", "evil.example:" + sPort}}).iStatus, 403);
    EXPECT_EQ(client
                  .post("/api/base", {{"definition", "colours"}, {"level", "user"}},
                        {{"Origin", "http://evil.example"}})
                  .iStatus,
              403);
    // 2 << 20 is 2097152 bytes, or 2 MiB. The text is not JSON either, so 413 shows that the size
    // decides.
    EXPECT_EQ(client.postText("/api/base", std::string(2 << 20, 'a')).iStatus, 413);

    EXPECT_EQ(client.post("/api/close", json::object()).iStatus, 200);
    EXPECT_EQ(m_pServer->iExitWait(), 0U);
}

}  // namespace
