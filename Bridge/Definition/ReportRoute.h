#pragma once

// Reports of violated preconditions made during a call of the C interface on a handle whose
// administrator was made with a report callback go to that callback instead of the process's
// report handler. The handler is the process's, shared with every other user of the library
// (the facade keeps it as it is): what is routed is chosen per thread, by the call under way.
// Seen only by the native library.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Bridge/Definition/QelDefinitionC.h"

namespace qel::bridge::definition {

// Where the reports of one administrator's calls go: `callback` with `pContext`, or nowhere
// when `callback` is null.
struct ReportRoute {
    QelReportCallback callback = nullptr;
    void* pContext = nullptr;
};

// While it lives, the reports made on this thread are kept for its route, and handed to the
// route's callback when it ends: after the call's work, when the administrator's mutex is no
// longer held, so that the callback may call the library again. Without a route (null) it
// changes nothing: reports go to the process's handler. Scopes nest; the innermost one takes
// the reports.
class ReportScope {
public:
    explicit ReportScope(std::shared_ptr<const ReportRoute> pRoute);
    ReportScope(const ReportScope&) = delete;
    ReportScope& operator=(const ReportScope&) = delete;
    ~ReportScope();

    // Keeps one report; called by the process's handler on this scope's thread.
    void vAdd(std::string_view sMessage, std::string_view sFunction) noexcept;

private:
    std::shared_ptr<const ReportRoute> m_pRoute;
    ReportScope* m_pOuter = nullptr;
    std::vector<std::pair<std::string, std::string>> m_reports;
};

// Puts the routing handler in front of the process's report handler, unless it is there:
// reports made outside a routed scope go on to the handler that was in place.
void vReportRoutingInstall();

}  // namespace qel::bridge::definition
