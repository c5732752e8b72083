#include <future>

#include <gtest/gtest.h>

#include "tools/qeldef/UiConnections.h"

namespace {

using qel::qeldef::UiConnectionPool;

// Connections beyond the workers and the queue are run at once, marked as beyond the bound, so
// that they are refused instead of waiting; the others are served by the workers, unmarked.
TEST(UiConnectionPoolTest, ConnectionsBeyondTheBoundAreMarkedAndRunAtOnce) {
    UiConnectionPool pool(1, 1);
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool boBusyOverloaded = true;
    pool.enqueue([&] {
        boBusyOverloaded = UiConnectionPool::boOverloaded();
        started.set_value();
        released.wait();
    });
    started.get_future().wait();
    bool boQueuedRan = false;
    pool.enqueue([&] { boQueuedRan = true; });
    bool boBeyond = false;
    bool boBeyondRan = false;
    pool.enqueue([&] {
        boBeyond = UiConnectionPool::boOverloaded();
        boBeyondRan = true;
    });
    EXPECT_TRUE(boBeyondRan);
    EXPECT_TRUE(boBeyond);
    EXPECT_FALSE(UiConnectionPool::boOverloaded());
    release.set_value();
    pool.shutdown();
    EXPECT_TRUE(boQueuedRan);
    EXPECT_FALSE(boBusyOverloaded);
}

}  // namespace
