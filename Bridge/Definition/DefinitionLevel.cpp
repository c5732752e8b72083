/*
 * Narrows an integer from outside to one of the three known cache levels, so that code behind it
 * need not check again.
 */
#include "Bridge/Definition/DefinitionLevel.h"

#include "Interfaces/Assert.h"
#include "Source/Core/Utilities/ReportSites.h"

namespace qel::bridge::definition {

cache::Level levelConvert(std::int32_t level) {
    switch (level) {
        case cache::iSys:
            return cache::iSys;
        case cache::iUser:
            return cache::iUser;
        case cache::iProject:
            return cache::iProject;
        default:
            break;
    }
    // With assertions off, a value such as 7 becomes the project level without a report.
    if (assert::Assert::isEnabled()) {
        assert::vReport("Illegal level given", utilities::ksSiteLevelConvert);
    }
    return cache::iProject;
}

}  // namespace qel::bridge::definition
