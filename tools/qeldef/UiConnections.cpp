/*
 * Runs connection jobs on a fixed set of threads that take them in order from a queue guarded by
 * m_mutex. enqueue either queues a job or, when the queue is full, runs it on the caller with that
 * thread's flag set, for boOverloaded to report. shutdown joins the workers.
 */
#include "tools/qeldef/UiConnections.h"

namespace qel::qeldef {
namespace {

thread_local bool tl_boOverloaded = false;

}  // namespace

UiConnectionPool::UiConnectionPool(std::size_t iWorkers, std::size_t iQueued) : m_iQueued(iQueued) {
    for (std::size_t i = 0; i < iWorkers; ++i) {
        m_threads.emplace_back([this] { vWork(); });
    }
}

void UiConnectionPool::enqueue(std::function<void()> fn) {
    {
        std::lock_guard lock(m_mutex);
        if (m_jobs.size() < m_iQueued) {
            m_jobs.push_back(std::move(fn));
            m_ready.notify_one();
            return;
        }
    }
    tl_boOverloaded = true;
    fn();
    tl_boOverloaded = false;
}

void UiConnectionPool::shutdown() {
    {
        std::lock_guard lock(m_mutex);
        m_boShutdown = true;
    }
    m_ready.notify_all();
    for (std::thread& thread : m_threads) {
        thread.join();
    }
}

bool UiConnectionPool::boOverloaded() {
    return tl_boOverloaded;
}

void UiConnectionPool::vWork() {
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(m_mutex);
            while (m_jobs.empty() && !m_boShutdown) {
                // Gives up m_mutex while waiting and holds it again on return; the loop tests
                // again because a wake-up may be spurious.
                m_ready.wait(m_mutex);
            }
            // Shutdown ends a worker only once the queue is empty.
            if (m_jobs.empty()) {
                return;
            }
            fn = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        fn();
    }
}

}  // namespace qel::qeldef
