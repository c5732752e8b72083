#include "tools/qeldef/Watch.h"

#include <iostream>
#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "Interfaces/ThreadSafety.h"
#include "Libraries/Definition/DefinitionChanges.h"
#include "tools/qeldef/ChangeKindName.h"
#include "tools/qeldef/Platform.h"

namespace qel::qeldef {
namespace {

using definition::Admin;
using definition::ItemChange;
using definition::MergedItem;
using definition::MergedItems;
using nlohmann::json;

// The merged view of the definition now; empty when no level has a document of it.
MergedItems viewGet(Admin& admin, const std::string& sDefinition) {
    MergedItems items;
    admin.boDefinitionVisit(
        sDefinition, [&items](const definition::CacheLevels<Level>& cache, const Admin::Stamps&) {
            items = mergedItemsOf(cache);
        });
    return items;
}

// Text on one line: tabs, line breaks and backslashes are written as \t, \n, \r and \\.
std::string sOneLine(const std::string& sText) {
    std::string sLine;
    for (const char c : sText) {
        switch (c) {
            case '\t':
                sLine += "\\t";
                break;
            case '\n':
                sLine += "\\n";
                break;
            case '\r':
                sLine += "\\r";
                break;
            case '\\':
                // Doubled so that a backslash followed by t in the text stays distinct from an
                // escaped tab.
                sLine += "\\\\";
                break;
            default:
                sLine += c;
        }
    }
    return sLine;
}

// A missing side becomes JSON null, so an added item has a null "before" and a removed one a null
// "after".
json sideJson(const std::optional<MergedItem>& side) {
    if (!side) {
        return nullptr;
    }
    return json{{"level", sLevelName(side->level)},
                {"name", side->item.sNameGet()},
                {"description", side->item.sDescriptionGet()}};
}

// DEF KIND LEVEL ID OLD-NAME OLD-DESCRIPTION NEW-NAME NEW-DESCRIPTION, separated by tabs; the
// level is the one the item comes from now, or came from when it was removed.
void vChangeWrite(std::ostream& out, const std::string& sDefinition, const ItemChange& change,
                  bool boJson) {
    // At least one side must be set: without `after`, `before` is dereferenced unchecked.
    const MergedItem& current = change.after ? *change.after : *change.before;
    if (boJson) {
        const json line{{"definition", sDefinition},          {"change", sKindName(change.kind)},
                        {"level", sLevelName(current.level)}, {"id", change.sItemId},
                        {"before", sideJson(change.before)},  {"after", sideJson(change.after)}};
        // An indent of -1 keeps the object on one line, and `replace` substitutes invalid UTF-8
        // where the default handler would throw.
        out << line.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
    } else {
        // Writes two tabs even for a missing side, which keeps eight columns in every line: an
        // added item has columns five and six empty.
        const auto vSide = [&out](const std::optional<MergedItem>& side) {
            out << '\t' << (side ? sOneLine(side->item.sNameGet()) : "") << '\t'
                << (side ? sOneLine(side->item.sDescriptionGet()) : "");
        };
        out << sOneLine(sDefinition) << '\t' << sKindName(change.kind) << '\t'
            << sLevelName(current.level) << '\t' << sOneLine(change.sItemId);
        vSide(change.before);
        vSide(change.after);
        out << '\n';
    }
    // Lets a reader behind a pipe see the change now, not when the buffer fills.
    out.flush();
}

}  // namespace

int iWatchRun(Admin& admin, const Request& request) {
    platform::vInterruptsPrepare();

    // The last view printed of each definition, for the callbacks and for this thread.
    struct Views {
        std::mutex mutex;
        std::map<std::string, MergedItems, std::less<>> byId QEL_GUARDED_BY(mutex);
    } views;
    admin.boWatchStart();
    const Admin::Subscription subscription =
        admin.subscribe([&](const std::string& sDefinition, const Admin::ChangedLevels&) {
            std::lock_guard lock(views.mutex);
            const auto it = views.byId.find(sDefinition);
            if (it == views.byId.end()) {
                return;
            }
            MergedItems now = viewGet(admin, sDefinition);
            for (const ItemChange& change : definition::changesBetween(it->second, now)) {
                vChangeWrite(std::cout, sDefinition, change, request.format.boJson);
            }
            it->second = std::move(now);
        });
    {
        std::lock_guard lock(views.mutex);
        for (const std::string& sDefinition : request.definitions) {
            views.byId[sDefinition] = viewGet(admin, sDefinition);
            // A read held up by a save of several levels under way keeps no view of the
            // definition, which has documents all the same: its items show once it has ended.
            if (const auto hold = admin.publicationHoldGet(sDefinition)) {
                std::cerr << "note: " << sDefinition << " could not be read whole yet: the "
                          << sLevelName(hold->level)
                          << " level's record says a save of several levels is under way, or "
                             "cannot be read; its items show once that is over\n";
            } else if (!admin.boHasDefinition(sDefinition)) {
                std::cerr << "note: no level has a document of " << sDefinition
                          << " yet; watching for one\n";
            }
        }
    }
    const Admin::WatchState state = admin.watchStateGet();
    std::cerr << "watching";
    for (const std::string& sDefinition : request.definitions) {
        std::cerr << ' ' << sDefinition;
    }
    if (state.iPolledFolders > 0) {
        std::cerr << " (" << state.iPolledFolders << " level folders compared every "
                  << utilities::pollIntervalGet().count() << " ms)";
    }
    std::cerr << "; interrupt to end" << std::endl;
    platform::vInterruptWait();
    admin.vUnsubscribe(subscription);
    return kiExitSuccess;
}

}  // namespace qel::qeldef
