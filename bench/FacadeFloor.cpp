// The floor of the managed facade: the same calls of the C interface that the facade makes,
// made from C++ on ids already in UTF-16, timed here so that the managed benchmark can set them
// beside its own calls in the same process and on the same administrator.

#include <chrono>
#include <cstdint>

#include "Bridge/Definition/QelDefinitionC.h"

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t iNanosecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

// Reads what a caller of the C interface reads of an answer, so that nothing is left unused.
std::int64_t iTextLength(const std::int64_t* pLengths, std::int32_t iCount) {
    std::int64_t iLength = 0;
    for (std::int32_t i = 0; i < 3 * iCount; ++i) {
        iLength += pLengths[i];
    }
    return iLength;
}

}  // namespace

extern "C" {

// One qelAdminItemGet per id, `iCount` ids given one after the other in `pIds`. Answers the
// nanoseconds taken, or -1 when a call failed; `*piTextLength` gets the length of all answers.
__attribute__((visibility("default"))) std::int64_t qelBenchItemGetFloor(
    const char16_t* pDefinitionId, std::int32_t iDefinitionIdLength, const char16_t* pIds,
    const std::int32_t* pIdLengths, std::int32_t iCount, std::int64_t* piTextLength) {
    QelAdmin* pAdmin = nullptr;
    if (qelAdminInstanceGet(&pAdmin) != iQelOk) {
        return -1;
    }
    std::int64_t iTextTotal = 0;
    bool boOk = true;
    const Clock::time_point start = Clock::now();
    const char16_t* pId = pIds;
    for (std::int32_t i = 0; i < iCount; ++i) {
        QelItems* pItems = nullptr;
        const char16_t* pText = nullptr;
        const std::int64_t* pLengths = nullptr;
        std::int32_t iFound = 0;
        boOk = qelAdminItemGet(pAdmin, pDefinitionId, iDefinitionIdLength, pId, pIdLengths[i],
                               &pItems, &pText, &pLengths, &iFound) == iQelOk &&
               boOk;
        iTextTotal += iTextLength(pLengths, iFound);
        qelItemsFree(pItems);
        pId += pIdLengths[i];
    }
    const std::int64_t iNanoseconds = iNanosecondsSince(start);
    qelAdminFree(pAdmin);
    *piTextLength = iTextTotal;
    return boOk ? iNanoseconds : -1;
}

// One qelAdminItemsGet of all `iCount` ids; answers as above.
__attribute__((visibility("default"))) std::int64_t qelBenchItemsGetFloor(
    const char16_t* pDefinitionId, std::int32_t iDefinitionIdLength, const char16_t* pIds,
    const std::int32_t* pIdLengths, std::int32_t iCount, std::int64_t* piTextLength) {
    QelAdmin* pAdmin = nullptr;
    if (qelAdminInstanceGet(&pAdmin) != iQelOk) {
        return -1;
    }
    QelItems* pItems = nullptr;
    const char16_t* pText = nullptr;
    const std::int64_t* pLengths = nullptr;
    std::int32_t iFound = 0;
    const Clock::time_point start = Clock::now();
    const bool boOk = qelAdminItemsGet(pAdmin, pDefinitionId, iDefinitionIdLength, pIds, pIdLengths,
                                       iCount, &pItems, &pText, &pLengths, &iFound) == iQelOk;
    const std::int64_t iTextTotal = iTextLength(pLengths, iFound);
    qelItemsFree(pItems);
    const std::int64_t iNanoseconds = iNanosecondsSince(start);
    qelAdminFree(pAdmin);
    *piTextLength = iTextTotal;
    return boOk ? iNanoseconds : -1;
}
}
