/*
 * Keeps one failure message for each thread and lends it to C callers by pointer.
 */
#include "Bridge/Definition/InterfaceErrors.h"

#include <string>

#include "Interfaces/Utf.h"

namespace qel::bridge::definition {
namespace {

// The message of the calling thread's last failure.
thread_local std::u16string sLastError;

}  // namespace

void vErrorSet(std::string_view sMessage) noexcept {
    try {
        sLastError = qel::str::to_utfWide(sMessage);
    } catch (...) {
        // The conversion itself can throw; an empty message is then better than one left from an
        // earlier failure.
        sLastError.clear();
    }
}

}  // namespace qel::bridge::definition

extern "C" {

// The pointer stays valid until the thread's next failure or its end. Success does not clear the
// text, so it has meaning only after a failing status.
void qelErrorGet(const char16_t** ppText, int64_t* piLength) {
    using qel::bridge::definition::sLastError;
    if (ppText != nullptr) {
        *ppText = sLastError.data();
    }
    if (piLength != nullptr) {
        *piLength = static_cast<std::int64_t>(sLastError.size());
    }
}

}  // extern "C"
