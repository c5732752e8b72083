#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

#include "Interfaces/ThreadSafety.h"

namespace qel::qeldef {

// The workers of the editor's connections: a fixed number of threads and a bounded queue. A
// connection that finds the queue full is run at once on the accepting thread with
// `boOverloaded` true, so that it is answered with a refusal and closed instead of waiting.
class UiConnectionPool : public httplib::TaskQueue {
public:
    UiConnectionPool(std::size_t iWorkers, std::size_t iQueued);
    UiConnectionPool(const UiConnectionPool&) = delete;
    UiConnectionPool& operator=(const UiConnectionPool&) = delete;
    ~UiConnectionPool() override = default;

    void enqueue(std::function<void()> fn) override;
    // Lets the queued connections run, then ends the workers.
    void shutdown() override;

    // Whether the calling thread runs a connection beyond the bound.
    static bool boOverloaded();

private:
    void vWork();

    const std::size_t m_iQueued;
    std::mutex m_mutex;
    std::condition_variable_any m_ready;
    std::deque<std::function<void()>> m_jobs QEL_GUARDED_BY(m_mutex);
    bool m_boShutdown QEL_GUARDED_BY(m_mutex) = false;
    std::vector<std::thread> m_threads;
};

}  // namespace qel::qeldef
