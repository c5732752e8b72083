/*
 * Serves the editor's page and its JSON answers over HTTP on the loopback addresses, and tells
 * open pages about saves. A request passes the pre-routing checks first, then its route; the JSON
 * routes run their work inside vAnswer, which turns exceptions into HTTP statuses. Saves arrive
 * through the subscription made in boStart, are numbered and kept in a short list, and are read
 * from there by the event streams. The list, the stream count and the closed flag share one mutex
 * and one condition variable. boStart must succeed before the address is of use, and the
 * destructor stops and joins what it started.
 */
#include "tools/qeldef/UiServer.h"

#include <array>
#include <chrono>
#include <functional>
#include <random>

#include <httplib.h>

#include "tools/qeldef/Failure.h"
#include "tools/qeldef/UiConnections.h"
#include "tools/qeldef/UiPage.h"

namespace qel::qeldef {
namespace {

using nlohmann::json;

// Bounds of what one page, or anything else that reaches the port, may take.
constexpr std::size_t kiBodyMax = std::size_t{1024} * 1024;
// Workers and queue places are per listening address, since each server makes its own pool. An
// open event stream holds one worker for as long as it lasts.
constexpr std::size_t kiWorkers = 12;
constexpr std::size_t kiQueued = 24;
// Counted over both addresses together, so even if one server carries all 4 streams, 8 of its 12
// workers remain for other requests.
constexpr std::size_t kiStreamsMax = 4;
constexpr std::size_t kiEventsKept = 64;
constexpr std::size_t kiChildrenLimit = 200;
constexpr std::size_t kiChildrenLimitMax = 2000;
// Windows gives a port to one socket alone only when asked; elsewhere a listening port is never
// shared without SO_REUSEPORT, and SO_REUSEADDR lets a new server take a port whose last
// connections are still closing.
#ifdef _WIN32
constexpr int kiAddressOption = SO_EXCLUSIVEADDRUSE;
#else
constexpr int kiAddressOption = SO_REUSEADDR;
#endif
// How long an event stream stays silent before it sends a comment, so that a closed page is
// noticed and the browser keeps the stream.
constexpr std::chrono::seconds kStreamBeat{10};

// Each round turns one random byte into two hex digits, 0xa7 into "a7", so the token has 64
// characters. Hex digits need no escaping in an address or in HTML.
std::string sTokenMake() {
    std::random_device random;
    std::string sToken;
    constexpr std::string_view kDigits = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) {
        const unsigned iByte = random() & 0xffU;
        sToken += kDigits[iByte >> 4U];
        sToken += kDigits[iByte & 0xfU];
    }
    return sToken;
}

// Compares in a time that does not depend on where the texts differ.
bool boSameSecret(std::string_view sGiven, std::string_view sSecret) {
    // A length mismatch is recorded here instead of returning early. The loop always covers the
    // whole secret, reading zeros past the end of a shorter text, and any differing bit stays set
    // in iDiffer.
    unsigned iDiffer = sGiven.size() == sSecret.size() ? 0U : 1U;
    for (std::size_t i = 0; i < sSecret.size(); ++i) {
        iDiffer |= static_cast<unsigned char>(i < sGiven.size() ? sGiven[i] : 0) ^
                   static_cast<unsigned char>(sSecret[i]);
    }
    return iDiffer == 0;
}

// The replace handler swaps bytes that are not valid UTF-8 for the replacement character; with the
// default handler dump would throw on them, and the answer would be lost.
std::string sBody(const json& answer) {
    return answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

void vJsonAnswer(httplib::Response& response, int iStatus, const json& answer) {
    response.status = iStatus;
    response.set_content(sBody(answer), "application/json; charset=utf-8");
}

void vRefuse(httplib::Response& response, int iStatus, const std::string& sMessage) {
    vJsonAnswer(response, iStatus, {{"error", sMessage}});
}

// Runs `answer` and sends what it gives, or the refusal or failure it throws.
void vAnswer(httplib::Response& response, const std::function<json()>& answer) {
    // The order of the handlers matters: json::exception derives from std::exception, so behind
    // the general handler a malformed request would be answered with 500 instead of 400.
    try {
        vJsonAnswer(response, 200, answer());
    } catch (const UiRefusal& refusal) {
        vRefuse(response, refusal.iStatusGet(), refusal.what());
    } catch (const Failure& failure) {
        // A Failure carries the tool's exit status, not an HTTP one. Only the locked status is
        // told apart, as 409, so that the page can distinguish a busy level from a failed
        // operation.
        vRefuse(response, failure.iStatusGet() == kiExitLocked ? 409 : 500, failure.what());
    } catch (const json::exception& error) {
        vRefuse(response, 400,
                std::string("the request is not the JSON expected: ") + error.what());
    } catch (const std::exception& error) {
        vRefuse(response, 500, error.what());
    }
}

// An absent and an empty level both mean that no level was chosen; only a text that levelParse
// does not know is refused.
std::optional<Level> levelParam(const httplib::Request& request) {
    if (!request.has_param("level") || request.get_param_value("level").empty()) {
        return std::nullopt;
    }
    const std::optional<Level> level = levelParse(request.get_param_value("level"));
    if (!level) {
        throw UiRefusal(400, "no level " + request.get_param_value("level"));
    }
    return level;
}

std::string sDefinitionParam(const httplib::Request& request) {
    // A missing parameter reads as an empty string and goes through the same check as a given one.
    std::string sDefinition = request.get_param_value("definition");
    if (!definition::Admin::boIdLegal(sDefinition)) {
        throw UiRefusal(400, "'" + sDefinition + "' is not a legal definition id");
    }
    return sDefinition;
}

std::size_t iCountParam(const httplib::Request& request, const char* szName, std::size_t iDefault) {
    if (!request.has_param(szName)) {
        return iDefault;
    }
    const std::string sValue = request.get_param_value(szName);
    // Nine digits reach at most 999999999, which fits even a 32-bit unsigned long, so stoul below
    // cannot overflow. Signs and spaces are refused by the digit test.
    if (sValue.empty() || sValue.size() > 9 ||
        sValue.find_first_not_of("0123456789") != std::string::npos) {
        throw UiRefusal(400, std::string("'") + szName + "' is not a count");
    }
    return std::stoul(sValue);
}

json bodyOf(const httplib::Request& request) {
    // Malformed text throws a parse error, which vAnswer reports as 400. Valid JSON that is an
    // array or a bare value passes the parse and is refused by the test below.
    json body = json::parse(request.body);
    if (!body.is_object()) {
        throw UiRefusal(400, "the request is not a JSON object");
    }
    return body;
}

}  // namespace

// The model takes its permissions from m_settings, not from the moved-from parameter, so
// m_settings must stay declared before m_model.
UiServer::UiServer(definition::Admin& admin, UiSettings settings)
    : m_admin(admin),
      m_settings(std::move(settings)),
      m_model(admin, m_settings.permissions),
      m_sToken(sTokenMake()) {}

UiServer::~UiServer() {
    // Closing comes first to wake the event streams: a worker waiting in one could otherwise delay
    // the joins by up to a beat. The subscription's callback uses the mutex and the event list, so
    // it is ended here, while those members still exist.
    vClose();
    for (const auto& pServer : m_servers) {
        pServer->stop();
    }
    for (std::thread& thread : m_threads) {
        thread.join();
    }
    if (m_boSubscribed) {
        m_admin.vUnsubscribe(m_subscription);
    }
}

bool UiServer::boStart(std::string& sWhy) {
    // Subscribed before the watch starts, so that its first report already has a listener. When
    // listening fails below, the subscription stays until the destructor ends it.
    m_subscription = m_admin.subscribe(
        [this](const std::string& sDefinition, const definition::Admin::ChangedLevels& levels) {
            vChanged(sDefinition, levels);
        });
    m_boSubscribed = true;
    m_admin.boWatchStart();
    const auto serverMake = [this] {
        auto pServer = std::make_unique<httplib::Server>();
        // The server takes ownership of the pool that this returns.
        pServer->new_task_queue = [] { return new UiConnectionPool(kiWorkers, kiQueued); };
        // The routes and options must be in place before the bind, because the socket options are
        // applied when the socket is created.
        vRoutesSet(*pServer);
        return pServer;
    };
    auto pServer = serverMake();
    if (m_settings.iPort == 0) {
        m_iPort = pServer->bind_to_any_port("127.0.0.1");
    } else if (pServer->bind_to_port("127.0.0.1", m_settings.iPort)) {
        m_iPort = m_settings.iPort;
    }
    // Covers both ways to fail: bind_to_any_port gives a negative number, and a refused fixed port
    // leaves m_iPort at 0.
    if (m_iPort <= 0) {
        sWhy = m_settings.iPort == 0
                   ? "cannot listen on 127.0.0.1"
                   : "cannot listen on 127.0.0.1:" + std::to_string(m_settings.iPort) +
                         " (is the port in use?)";
        return false;
    }
    m_servers.push_back(std::move(pServer));
    // The other loopback address, where the machine has it, at the same port.
    auto pServer6 = serverMake();
    if (pServer6->bind_to_port("::1", m_iPort)) {
        m_servers.push_back(std::move(pServer6));
    }
    // The threads start only once m_iPort and m_servers are final, which is why the handlers may
    // read the port without the lock. The raw pointers stay valid because the destructor joins the
    // threads before the servers go.
    for (const auto& pListening : m_servers) {
        m_threads.emplace_back([pRaw = pListening.get()] { pRaw->listen_after_bind(); });
    }
    // A server stopped before its loop runs would never see the stop: each is running before
    // anything can ask to close.
    for (const auto& pListening : m_servers) {
        while (!pListening->is_running()) {
            std::this_thread::yield();
        }
    }
    return true;
}

std::string UiServer::sAddressGet() const {
    // The token travels in the query because a browser opening an address cannot add the
    // X-Qel-Token header. Before a successful boStart the port is not yet a usable one.
    return "http://127.0.0.1:" + std::to_string(m_iPort) + "/?token=" + m_sToken;
}

void UiServer::vClosedWait() {
    std::lock_guard lock(m_mutex);
    // The loop is needed because every save also notifies m_changed. The wait releases m_mutex
    // itself and takes it again before returning, so the guard still owns it at the end.
    while (!m_boClosed) {
        m_changed.wait(m_mutex);
    }
}

void UiServer::vClose() {
    {
        std::lock_guard lock(m_mutex);
        // The flag is never cleared, so further calls, such as the destructor's after the page
        // asked to close, change nothing.
        m_boClosed = true;
    }
    m_changed.notify_all();
}

void UiServer::vChanged(const std::string& sDefinition, const std::vector<Level>& levels) {
    json names = json::array();
    for (Level level : levels) {
        names.push_back(sLevelName(level));
    }
    {
        std::lock_guard lock(m_mutex);
        // The number is taken and the event stored under one lock, so the list stays in ascending
        // order and a stream that sees the new m_iEventNext also finds the event.
        const std::uint64_t iNumber = m_iEventNext++;
        m_events.push_back(
            {iNumber, sBody({{"event", iNumber}, {"definition", sDefinition}, {"levels", names}})});
        // Pushing event 65 drops event 1. A stream that falls more than 64 events behind goes on
        // with those still kept.
        if (m_events.size() > kiEventsKept) {
            m_events.erase(m_events.begin());
        }
    }
    m_changed.notify_all();
}

bool UiServer::boAllowed(const std::string& sHost, const std::string& sToken) const {
    const std::string sPort = ":" + std::to_string(m_iPort);
    return (sHost == "127.0.0.1" + sPort || sHost == "[::1]" + sPort) &&
           boSameSecret(sToken, m_sToken);
}

bool UiServer::boOriginOwn(const std::string& sOrigin) const {
    // Either loopback origin is accepted, whichever of the two servers received the request. A
    // missing Origin reads as empty and matches neither.
    const std::string sPort = ":" + std::to_string(m_iPort);
    return sOrigin == "http://127.0.0.1" + sPort || sOrigin == "http://[::1]" + sPort;
}

void UiServer::vRoutesSet(httplib::Server& server) {
    // A port that another server listens on is refused, never shared: the library's own
    // options would let a second server take a share of the first one's connections.
    server.set_socket_options([](socket_t socket) {
        int iYes = 1;
        ::setsockopt(socket, SOL_SOCKET, kiAddressOption, reinterpret_cast<const char*>(&iYes),
                     sizeof(iYes));
    });
    // These limits keep one connection from holding a worker for long: an idle one is let go after
    // 2 seconds, and a stalled read or write after 5.
    server.set_payload_max_length(kiBodyMax);
    server.set_keep_alive_max_count(100);
    server.set_keep_alive_timeout(2);
    server.set_read_timeout(5);
    server.set_write_timeout(5);
    // The page's script and style are its own files; nothing else runs or loads, and no other
    // site may frame it. The token in the address is never sent on as a referrer.
    server.set_default_headers({
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
         "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
        {"Cross-Origin-Resource-Policy", "same-origin"},
    });
    // Runs before every route, the static files included. Handled ends the request with the
    // refusal already set; Unhandled lets it go on to its route.
    server.set_pre_routing_handler([this](const httplib::Request& request,
                                          httplib::Response& response) {
        if (UiConnectionPool::boOverloaded()) {
            response.set_header("Connection", "close");
            vRefuse(response, 503, "too many connections; try again");
            return httplib::Server::HandlerResponse::Handled;
        }
        // The query is the fallback for requests that cannot carry a header of their own, such as
        // the page's first load or a browser's EventSource.
        const std::string sToken = request.has_header("X-Qel-Token")
                                       ? request.get_header_value("X-Qel-Token")
                                       : request.get_param_value("token");
        if (!boAllowed(request.get_header_value("Host"), sToken)) {
            vRefuse(response, 403, "refused: this address, or its token, is not the editor's");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Browsers usually leave Origin out of a same-origin GET, so it is demanded only of the
        // other methods. A route that changes something must therefore not be registered with Get.
        if (request.method != "GET" && request.method != "HEAD") {
            if (!boOriginOwn(request.get_header_value("Origin"))) {
                vRefuse(response, 403, "refused: the request does not come from the editor's page");
                return httplib::Server::HandlerResponse::Handled;
            }
            // A prefix test, so "application/json; charset=utf-8" passes as well. A plain HTML
            // form cannot send this type.
            if (request.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
                vRefuse(response, 415, "a request that changes anything is JSON");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    server.Get("/", [this](const httplib::Request&, httplib::Response& response) {
        std::string sPage(uiFileGet("index.html").sText);
        // The search resumes at the spot just filled, which is fine because hex digits cannot form
        // the placeholder again. The 9 is the length of "{{token}}".
        for (std::size_t i = sPage.find("{{token}}"); i != std::string::npos;
             i = sPage.find("{{token}}", i)) {
            sPage.replace(i, 9, m_sToken);
        }
        response.set_content(sPage, "text/html; charset=utf-8");
    });
    // The page has no icon of its own; the browser asks for one all the same.
    server.Get("/favicon.ico",
               [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    for (const UiFile& file : uiFilesGet()) {
        // Served only at "/", where the placeholders are filled in.
        if (file.sName == "index.html") {
            continue;
        }
        server.Get("/" + std::string(file.sName),
                   [file](const httplib::Request&, httplib::Response& response) {
                       response.set_content(std::string(file.sText), std::string(file.sType));
                   });
    }
    server.Get("/api/definitions", [this](const httplib::Request&, httplib::Response& response) {
        vAnswer(response, [this] {
            json answer = m_model.definitionsGet();
            answer["initial"] =
                m_settings.sInitial.empty() ? json(nullptr) : json(m_settings.sInitial);
            return answer;
        });
    });
    server.Get(
        "/api/children", [this](const httplib::Request& request, httplib::Response& response) {
            vAnswer(response, [&] {
                std::vector<std::string> path;
                // Repeated parameters build the path in their order: "path=a&path=b" gives a, then
                // b, and none gives an empty path.
                for (std::size_t i = 0; i < request.get_param_value_count("path"); ++i) {
                    path.push_back(request.get_param_value("path", i));
                }
                // A limit above the maximum is lowered, not refused: 5000 becomes 2000, and an
                // absent one is 200.
                return m_model.childrenGet(
                    sDefinitionParam(request), path, levelParam(request),
                    iCountParam(request, "offset", 0),
                    std::min(iCountParam(request, "limit", kiChildrenLimit), kiChildrenLimitMax));
            });
        });
    server.Get("/api/search", [this](const httplib::Request& request, httplib::Response& response) {
        vAnswer(response, [&] {
            return m_model.searchGet(sDefinitionParam(request), request.get_param_value("q"),
                                     levelParam(request));
        });
    });
    server.Post("/api/base", [this](const httplib::Request& request, httplib::Response& response) {
        vAnswer(response, [&] {
            const json body = bodyOf(request);
            // A missing field becomes an empty string for the check below; one of another type,
            // such as a number, makes value throw, which vAnswer answers with 400.
            const std::string sDefinition = body.value("definition", std::string());
            const std::optional<Level> level = levelParse(body.value("level", std::string()));
            if (!definition::Admin::boIdLegal(sDefinition) || !level) {
                throw UiRefusal(400, "a base names a definition and a level");
            }
            return m_model.baseTake(sDefinition, *level);
        });
    });
    server.Post("/api/preview",
                [this](const httplib::Request& request, httplib::Response& response) {
                    vAnswer(response, [&] { return m_model.previewGet(bodyOf(request)); });
                });
    server.Post("/api/save", [this](const httplib::Request& request, httplib::Response& response) {
        vAnswer(response, [&] { return m_model.save(bodyOf(request)); });
    });
    server.Post("/api/close", [this](const httplib::Request&, httplib::Response& response) {
        // vClose only sets the flag and wakes the waiters. Stopping the servers is left to the
        // destructor, since a worker that joined its own server's thread here would wait for
        // itself.
        vJsonAnswer(response, 200, {{"closed", true}});
        vClose();
    });
    server.Get("/api/events", [this](const httplib::Request&, httplib::Response& response) {
        std::uint64_t iFirst = 0;
        {
            std::lock_guard lock(m_mutex);
            if (m_iStreams >= kiStreamsMax) {
                vRefuse(response, 503, "too many event streams");
                return;
            }
            ++m_iStreams;
            // Read under the same lock that takes the stream's place, so each save from this
            // moment on is due to this page and earlier ones are not replayed.
            iFirst = m_iEventNext;
        }
        // The provider is called again for each piece and std::function may copy it, so the
        // position lives in shared storage.
        auto pNext = std::make_shared<std::uint64_t>(iFirst);
        response.set_chunked_content_provider(
            "text/event-stream",
            [this, pNext](std::size_t iOffset, httplib::DataSink& sink) {
                // The first words tell the page that it hears saves from now on.
                std::string sOut = iOffset == 0 ? "retry: 1000\nevent: ready\ndata: {}\n\n" : "";
                // The offset counts the bytes already sent, so only the first call greets, and it
                // does so without waiting.
                if (!sOut.empty()) {
                    return sink.write(sOut.data(), sOut.size());
                }
                {
                    std::lock_guard lock(m_mutex);
                    // Fixed once per call, so wake-ups that bring no new event do not lengthen the
                    // silence.
                    const auto deadline = std::chrono::steady_clock::now() + kStreamBeat;
                    while (!m_boClosed && m_iEventNext == *pNext) {
                        if (m_changed.wait_until(m_mutex, deadline) == std::cv_status::timeout) {
                            break;
                        }
                    }
                    if (m_boClosed) {
                        return false;
                    }
                    // With *pNext at 5 and m_iEventNext at 8, events 5, 6 and 7 go out in one
                    // write and the position becomes 8. The write follows after the lock is
                    // released, so a slow page does not hold up vChanged.
                    for (const Event& event : m_events) {
                        if (event.iNumber >= *pNext) {
                            sOut += "event: change\ndata: " + event.sData + "\n\n";
                        }
                    }
                    *pNext = m_iEventNext;
                }
                if (sOut.empty()) {
                    // A line that starts with a colon is a comment in an event stream, which the
                    // page's script never sees. If writing it fails, the false returned ends the
                    // stream.
                    sOut = ": still here\n\n";
                }
                return sink.write(sOut.data(), sOut.size());
            },
            [this](bool) {
                // The library calls this when the response is done with, whether it succeeded or
                // not, so each place taken above is given back once.
                std::lock_guard lock(m_mutex);
                --m_iStreams;
            });
    });
}

}  // namespace qel::qeldef
