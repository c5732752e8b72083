#include "Interfaces/Assert.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace qel::assert {
namespace {

void vWriteToStandardError(const AssertInfo& info) {
    std::string line = "assertion: ";
    line.append(info.message()).append(" [").append(info.function()).append("] ");
    line.append(info.fileName()).append(":").append(std::to_string(info.lineNo())).append("\n");
    std::fputs(line.c_str(), stderr);
}

struct State {
    std::atomic<bool> boEnabled{true};
    std::mutex mutex;
    std::shared_ptr<const Assert::Handler> pHandler =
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

Assert::Handler Assert::vHandlerSet(Handler handler) {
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
