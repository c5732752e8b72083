#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/ThreadSafety.h"
#include "Libraries/Definition/QelDefinitionAdmin.h"
#include "tools/qeldef/UiModel.h"

namespace httplib {
class Server;
}

// The editor's HTTP server: the page and its answers on the loopback address only, to requests
// that carry the secret token, name the server's own host and port, and (when they change
// anything) come from the page's own origin. Saves of any process reach the page as events.
namespace qel::qeldef {

struct UiSettings {
    UiPermissions permissions;
    // The definition the page opens first; empty for none.
    std::string sInitial;
    // 0 for a free port.
    int iPort = 0;
};

class UiServer {
public:
    UiServer(definition::Admin& admin, UiSettings settings);
    UiServer(const UiServer&) = delete;
    UiServer& operator=(const UiServer&) = delete;
    ~UiServer();

    // Listens on 127.0.0.1, and on ::1 at the same port when the machine has it. False with the
    // reason when 127.0.0.1 cannot be had.
    bool boStart(std::string& sWhy);
    // The page's address with the token.
    std::string sAddressGet() const;
    int iPortGet() const { return m_iPort; }
    // Waits until the page asks to close or `vClose` is called.
    void vClosedWait();
    void vClose();

    // Called for every save the watch reports; pushes an event to every open page.
    void vChanged(const std::string& sDefinition, const std::vector<Level>& levels);

private:
    struct Event {
        std::uint64_t iNumber = 0;
        std::string sData;
    };
    void vRoutesSet(httplib::Server& server);
    bool boAllowed(const std::string& sHost, const std::string& sToken) const;
    bool boOriginOwn(const std::string& sOrigin) const;

    definition::Admin& m_admin;
    const UiSettings m_settings;
    UiModel m_model;
    const std::string m_sToken;
    int m_iPort = 0;
    std::vector<std::unique_ptr<httplib::Server>> m_servers;
    std::vector<std::thread> m_threads;
    definition::Admin::Subscription m_subscription{};
    bool m_boSubscribed = false;

    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    bool m_boClosed QEL_GUARDED_BY(m_mutex) = false;
    std::size_t m_iStreams QEL_GUARDED_BY(m_mutex) = 0;
    std::vector<Event> m_events QEL_GUARDED_BY(m_mutex);
    std::uint64_t m_iEventNext QEL_GUARDED_BY(m_mutex) = 1;
};

}  // namespace qel::qeldef
