#include "Bridge/Definition/ReportRoute.h"

#include <future>

#include "Interfaces/Assert.h"
#include "Interfaces/Utf.h"

namespace qel::bridge::definition {
namespace {

// The scope of the call under way on this thread, if it routes its reports.
thread_local ReportScope* tpScope = nullptr;

// The process's report handler while routing: a report made inside a routed scope goes to it,
// any other to the handler that was installed before.
class Router {
public:
    explicit Router(std::shared_future<assert::Assert::Handler> next) : m_next(std::move(next)) {}

    void operator()(const assert::AssertInfo& info) const {
        if (tpScope != nullptr) {
            tpScope->vAdd(info.message(), info.function());
            return;
        }
        // Waits only while the router is being installed, for the handler it replaced.
        m_next.get()(info);
    }

    const assert::Assert::Handler& nextGet() const { return m_next.get(); }

private:
    std::shared_future<assert::Assert::Handler> m_next;
};

void vDeliver(const ReportRoute& route, const std::pair<std::string, std::string>& report) {
    const std::u16string sMessage = str::to_utfWide(report.first);
    const std::u16string sFunction = str::to_utfWide(report.second);
    route.callback(route.pContext, sMessage.data(), static_cast<std::int32_t>(sMessage.size()),
                   sFunction.data(), static_cast<std::int32_t>(sFunction.size()));
}

}  // namespace

ReportScope::ReportScope(std::shared_ptr<const ReportRoute> pRoute) : m_pRoute(std::move(pRoute)) {
    if (m_pRoute != nullptr) {
        m_pOuter = tpScope;
        tpScope = this;
    }
}

ReportScope::~ReportScope() {
    if (m_pRoute == nullptr) {
        return;
    }
    tpScope = m_pOuter;
    if (m_pRoute->callback == nullptr) {
        return;
    }
    for (const auto& report : m_reports) {
        try {
            vDeliver(*m_pRoute, report);
        } catch (...) {
            // A report that cannot be converted or kept is dropped: reporting never fails
            // the call it was made in.
        }
    }
}

void ReportScope::vAdd(std::string_view sMessage, std::string_view sFunction) noexcept {
    try {
        m_reports.emplace_back(std::string(sMessage), std::string(sFunction));
    } catch (...) {
        // Out of memory: the report is dropped rather than failing the operation that made it.
    }
}

void vReportRoutingInstall() {
    // Two installations at once need no lock: the later one waits, in `nextGet`, for the
    // earlier one's next handler.
    std::promise<assert::Assert::Handler> next;
    assert::Assert::Handler previous =
        assert::Assert::handlerExchange(Router(next.get_future().share()));
    // A router in place already hands on to its own next handler: so does this one, so that
    // routers never chain.
    if (const Router* pRouter = previous.target<Router>()) {
        next.set_value(pRouter->nextGet());
    } else {
        next.set_value(std::move(previous));
    }
}

}  // namespace qel::bridge::definition
