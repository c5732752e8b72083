#pragma once

#include <memory>
#include <string>
#include <utility>

#include <httplib.h>
#include <nlohmann/json.hpp>

// A client of the editor's HTTP interface, as the page speaks to it: the token in a header, the
// page's own origin on requests that change anything. Shared by the tests of the Linux tool and
// of the Windows one under Wine.
namespace qel::test {

// clang-tidy takes nlohmann::json's noexcept moves, which check the value's invariant, for ones
// that throw.
struct UiAnswer {  // NOLINT(bugprone-exception-escape)
    int iStatus = 0;
    nlohmann::json body;
    std::string sText;
};

class UiClient {
public:
    // `sAddress` as the tool prints it: http://127.0.0.1:PORT/?token=TOKEN
    explicit UiClient(const std::string& sAddress) {
        const std::size_t iPort = sAddress.find(':', 7);
        const std::size_t iSlash = sAddress.find('/', iPort);
        m_iPort = std::stoi(sAddress.substr(iPort + 1, iSlash - iPort - 1));
        m_sToken = sAddress.substr(sAddress.find("token=") + 6);
        m_pClient = std::make_unique<httplib::Client>("127.0.0.1", m_iPort);
        m_pClient->set_read_timeout(60);
    }

    int iPortGet() const { return m_iPort; }
    const std::string& sTokenGet() const { return m_sToken; }
    std::string sOriginGet() const { return "http://127.0.0.1:" + std::to_string(m_iPort); }
    httplib::Client& clientGet() { return *m_pClient; }

    httplib::Headers headers() const { return {{"X-Qel-Token", m_sToken}}; }

    UiAnswer get(const std::string& sPath, const httplib::Headers& extra = {}) {
        httplib::Headers all = headers();
        all.insert(extra.begin(), extra.end());
        return answerOf(m_pClient->Get(sPath, all));
    }

    UiAnswer post(const std::string& sPath, const nlohmann::json& body,
                  const httplib::Headers& extra = {}) {
        return postText(sPath, body.dump(), extra);
    }

    UiAnswer postText(const std::string& sPath, const std::string& sBody,
                      const httplib::Headers& extra = {},
                      const std::string& sType = "application/json") {
        httplib::Headers all = extra;
        if (!all.contains("X-Qel-Token")) {
            all.emplace("X-Qel-Token", m_sToken);
        }
        if (!all.contains("Origin")) {
            all.emplace("Origin", sOriginGet());
        }
        return answerOf(m_pClient->Post(sPath, all, sBody, sType));
    }

private:
    static UiAnswer answerOf(const httplib::Result& result) {
        UiAnswer answer;
        if (!result) {
            answer.iStatus = -1;
            return answer;
        }
        answer.iStatus = result->status;
        answer.sText = result->body;
        answer.body = nlohmann::json::parse(result->body, nullptr, false);
        return answer;
    }

    int m_iPort = 0;
    std::string m_sToken;
    std::unique_ptr<httplib::Client> m_pClient;
};

}  // namespace qel::test
