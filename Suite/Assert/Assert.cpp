#include "Interfaces/Assert.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>

#include "Interfaces/ThreadSafety.h"

namespace qel::assert {
namespace {

// The project's root as the compiler named it, found from this file's own path, which ends in
// its place below the root: reports from the project's sources name their files from there,
// not by the build machine's path.
constexpr std::string_view ksThisFile = "Suite/Assert/Assert.cpp";

constexpr std::string_view sProjectRoot(std::string_view sHere) {
    return sHere.ends_with(ksThisFile) ? sHere.substr(0, sHere.size() - ksThisFile.size())
                                       : std::string_view();
}

constexpr std::string_view ksProjectRoot =
    sProjectRoot(std::source_location::current().file_name());

// `sFile` from the project's root when it lies below it, else as it is.
constexpr std::string_view sFromProjectRoot(std::string_view sFile) {
    return !ksProjectRoot.empty() && sFile.starts_with(ksProjectRoot)
               ? sFile.substr(ksProjectRoot.size())
               : sFile;
}

void vWriteToStandardError(const AssertInfo& info) {
    std::string line = "assertion: ";
    line.append(info.message()).append(" [").append(info.function()).append("] ");
    line.append(sFromProjectRoot(info.fileName()))
        .append(":")
        .append(std::to_string(info.lineNo()))
        .append("\n");
    std::fputs(line.c_str(), stderr);
}

struct State {
    std::atomic<bool> boEnabled{true};
    std::mutex mutex;
    std::shared_ptr<const Assert::Handler> pHandler QEL_GUARDED_BY(mutex) =
        std::make_shared<const Assert::Handler>(vWriteToStandardError);
};

State& state() {
    static State s;
    return s;
}

}  // namespace

bool Assert::isEnabled() {
    return state().boEnabled.load(std::memory_order_relaxed);
}

void Assert::vEnabledSet(bool boEnabled) {
    state().boEnabled.store(boEnabled, std::memory_order_relaxed);
}

void Assert::addAssert(const AssertInfo& info) {
    std::shared_ptr<const Handler> pHandler;
    {
        std::lock_guard lock(state().mutex);
        pHandler = state().pHandler;
    }
    // Called outside the lock so that a handler may replace itself.
    (*pHandler)(info);
}

Assert::Handler Assert::handlerExchange(Handler handler) {
    if (!handler) {
        handler = vWriteToStandardError;
    }
    auto pNew = std::make_shared<const Handler>(std::move(handler));
    std::lock_guard lock(state().mutex);
    Handler previous = *state().pHandler;
    state().pHandler = std::move(pNew);
    return previous;
}

}  // namespace qel::assert
