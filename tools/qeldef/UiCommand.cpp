#include "tools/qeldef/UiCommand.h"

#include <iostream>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "tools/qeldef/Failure.h"
#include "tools/qeldef/Platform.h"
#include "tools/qeldef/ProgramRun.h"
#include "tools/qeldef/UiServer.h"

namespace qel::qeldef {
namespace {

// The programs that open an address in the default browser, tried in order.
std::vector<std::vector<std::string>> openersFor(const std::string& sAddress) {
#ifdef _WIN32
    return {{"explorer", sAddress}};
#else
    return {{"xdg-open", sAddress}, {"open", sAddress}};
#endif
}

// Opens the page on a thread of its own, since an opener may wait for the browser; says so
// when none could.
void vBrowserOpen(const std::string& sAddress) {
    std::thread([sAddress] {
        for (const std::vector<std::string>& opener : openersFor(sAddress)) {
            if (programRun(opener).iStatus >= 0) {
                return;
            }
        }
        std::cerr << "note: no browser could be opened; open the address above\n";
    }).detach();
}

}  // namespace

int iUiRun(definition::Admin& admin, const Request& request) {
    platform::vInterruptsPrepare();
    if (!request.sDefinition.empty() && !admin.boHasDefinition(request.sDefinition)) {
        throw Failure(kiExitFailure, ksCodeUnknownDefinition,
                      "unknown definition " + request.sDefinition + ": no level folder has " +
                          request.sDefinition + ".xml (see 'qeldef list')");
    }
    const auto pServer =
        std::make_shared<UiServer>(admin, UiSettings{{request.boReadOnly, request.boAllowSystem},
                                                     request.sDefinition,
                                                     request.iPort});
    std::string sWhy;
    if (!pServer->boStart(sWhy)) {
        throw Failure(kiExitFailure, ksCodeInternal, sWhy);
    }
    const std::string sAddress = pServer->sAddressGet();
    if (request.format.boJson) {
        std::cout << nlohmann::json({{"url", sAddress}, {"port", pServer->iPortGet()}}).dump()
                  << std::endl;
    } else {
        std::cout << sAddress << std::endl;
        std::cerr << "the editor is at the address above" +
                         std::string(request.boReadOnly ? " (read-only)" : "") +
                         (request.boAllowSystem ? "; the system level may be edited" : "") +
                         "; interrupt, or Close on the page, to end\n";
    }
    if (!request.boNoOpen) {
        vBrowserOpen(sAddress);
    }
    // The interrupt is waited for on a thread of its own, which ends the wait for the page's
    // close as well; when the page closes first, that thread ends with the process.
    std::thread([pWeak = std::weak_ptr<UiServer>(pServer)] {
        platform::vInterruptWait();
        if (const std::shared_ptr<UiServer> pLeft = pWeak.lock()) {
            pLeft->vClose();
        }
    }).detach();
    pServer->vClosedWait();
    return kiExitSuccess;
}

}  // namespace qel::qeldef
