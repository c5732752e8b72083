/*
 * Decides which folders an administrator works on and creates the handles that the C interface
 * gives out for it. There are two ways: the process-wide administrator, whose folders `vSet` may
 * install until `adminGet` is first called, and separate administrators made by `adminMake` from
 * folders of their own. The mutex covers the installed directories and the flag that closes
 * `vSet`. The C functions convert the paths, call one of these ways and wrap the result in a new
 * `QelAdmin`.
 */
#include "Bridge/Definition/LevelFolders.h"

#include <memory>
#include <utility>
#include <vector>

#include "Bridge/Definition/InterfaceErrors.h"
#include "Bridge/Definition/InterfaceText.h"
#include "Bridge/Definition/QelDefinitionHandles.h"
#include "Bridge/Definition/ReportRoute.h"

namespace qel::bridge::definition {

LevelFolders& LevelFolders::instance() {
    static LevelFolders folders;
    return folders;
}

void LevelFolders::vSet(std::filesystem::path system, std::filesystem::path user,
                        std::filesystem::path project) {
    // The same mutex is held in `adminGet`, so folders cannot be exchanged while the process-wide
    // administrator is being fetched.
    const std::lock_guard lock(m_mutex);
    if (m_boAdminMade) {
        // Through `iGuarded` this reaches the C caller as `iQelErrorArgument`, with the message
        // kept for its thread.
        throw BadArgument("The level folders cannot change once the administrator exists");
    }
    auto pDirectories = std::make_unique<qel::DirectoriesFixed>(
        std::move(system), std::vector<std::filesystem::path>{std::move(user)}, std::move(project));
    // The new directories are installed before the assignment below destroys those of an earlier
    // call. In the other order the installed pointer would for a moment refer to a destroyed
    // object.
    qel::Directories::vInstanceSet(pDirectories.get());
    m_pDirectories = std::move(pDirectories);
}

qel::definition::AdminHandle LevelFolders::adminGet() {
    const std::lock_guard lock(m_mutex);
    // Set before the fetch, so `vSet` is closed from the first call on, even if the fetch throws.
    m_boAdminMade = true;
    return qel::definition::instanceGet();
}

// Uses neither the mutex nor the flag, so it works before and after the process-wide administrator
// exists and does not close `vSet`.
qel::definition::AdminHandle LevelFolders::adminMake(std::filesystem::path system,
                                                     std::filesystem::path user,
                                                     std::filesystem::path project) {
    // The administrator reads the directories only while it is constructed.
    const qel::DirectoriesFixed directories(
        std::move(system), std::vector<std::filesystem::path>{std::move(user)}, std::move(project));
    return qel::definition::AdminHandle(
        std::make_shared<qel::definition::Admin>(directories, utilities::fileSystemDefault()));
}

}  // namespace qel::bridge::definition

extern "C" {

using qel::bridge::definition::LevelFolders;
using qel::bridge::definition::pathOf;

int32_t qelLevelFoldersSet(const char16_t* pSystem, int32_t iSystemLength, const char16_t* pUser,
                           int32_t iUserLength, const char16_t* pProject, int32_t iProjectLength) {
    return qel::bridge::definition::iGuarded([&] {
        LevelFolders::instance().vSet(pathOf(pSystem, iSystemLength), pathOf(pUser, iUserLength),
                                      pathOf(pProject, iProjectLength));
    });
}

int32_t qelAdminInstanceGet(QelAdmin** ppAdmin) {
    return qel::bridge::definition::iGuarded([&] {
        QelAdmin*& pAdmin = qel::bridge::definition::handleOut(ppAdmin);
        // Each call allocates a new handle, which the caller frees with `qelAdminFree`, while the
        // administrator behind it is shared. The null second member means that this handle has no
        // report route.
        pAdmin = new QelAdmin{
            qel::bridge::definition::AdminWrapper(LevelFolders::instance().adminGet()), nullptr};
    });
}

int32_t qelAdminCreate(const char16_t* pSystem, int32_t iSystemLength, const char16_t* pUser,
                       int32_t iUserLength, const char16_t* pProject, int32_t iProjectLength,
                       QelAdmin** ppAdmin) {
    return qel::bridge::definition::iGuarded([&] {
        QelAdmin*& pAdmin = qel::bridge::definition::handleOut(ppAdmin);
        pAdmin = new QelAdmin{qel::bridge::definition::AdminWrapper(LevelFolders::adminMake(
                                  pathOf(pSystem, iSystemLength), pathOf(pUser, iUserLength),
                                  pathOf(pProject, iProjectLength))),
                              nullptr};
    });
}

int32_t qelAdminCreateReporting(const char16_t* pSystem, int32_t iSystemLength,
                                const char16_t* pUser, int32_t iUserLength,
                                const char16_t* pProject, int32_t iProjectLength,
                                QelReportCallback callback, void* pContext, QelAdmin** ppAdmin) {
    return qel::bridge::definition::iGuarded([&] {
        QelAdmin*& pAdmin = qel::bridge::definition::handleOut(ppAdmin);
        // The route is shared because write accesses taken from this handle keep it too and may
        // outlive the handle. Only the pointer `pContext` is stored, so what it points to remains
        // the caller's to keep alive.
        auto pRoute = std::make_shared<const qel::bridge::definition::ReportRoute>(
            qel::bridge::definition::ReportRoute{callback, pContext});
        qel::bridge::definition::vReportRoutingInstall();
        // The assignment comes last: if a path, the routing or the administrator fails with an
        // exception, the caller keeps the null handle set at the start.
        pAdmin = new QelAdmin{qel::bridge::definition::AdminWrapper(LevelFolders::adminMake(
                                  pathOf(pSystem, iSystemLength), pathOf(pUser, iUserLength),
                                  pathOf(pProject, iProjectLength))),
                              std::move(pRoute)};
    });
}

}  // extern "C"
