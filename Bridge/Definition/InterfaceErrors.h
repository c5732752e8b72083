#pragma once

// How the C interface reports failures: every function that can fail runs its work through
// `iGuarded`, which turns each exception into a status and keeps its message for the calling
// thread, so that no exception crosses the interface. Seen only by the native library.

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "Bridge/Definition/QelDefinitionC.h"

namespace qel::bridge::definition {

// A caller's mistake at the interface, as opposed to a failure inside the library.
class BadArgument : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Keeps `sMessage` as the calling thread's last failure, for `qelErrorGet`.
void vErrorSet(std::string_view sMessage) noexcept;

// Runs `f`, turning every exception into a status with its message.
template <class F>
std::int32_t iGuarded(F&& f) noexcept {
    try {
        std::forward<F>(f)();
        return iQelOk;
    } catch (const BadArgument& error) {
        vErrorSet(error.what());
        return iQelErrorArgument;
    } catch (const std::exception& error) {
        vErrorSet(error.what());
        return iQelErrorNative;
    } catch (...) {
        vErrorSet("Unknown native exception");
        return iQelErrorNative;
    }
}

// The object at `p`; a null handle or out pointer is the caller's mistake.
template <class T>
T& required(T* p) {
    if (p == nullptr) {
        throw BadArgument("Null handle or out pointer given");
    }
    return *p;
}

// Clears a handle output first, so that a failing call leaves a null handle behind.
template <class T>
T*& handleOut(T** ppHandle) {
    T*& pHandle = required(ppHandle);
    pHandle = nullptr;
    return pHandle;
}

}  // namespace qel::bridge::definition
