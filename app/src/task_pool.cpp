#include "app/task_pool.hpp"

#include "app/log.hpp"

#include <exception>

namespace app {

TaskPool::TaskPool(std::size_t workers)
{
    m_threads.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i) m_threads.emplace_back([this] { work(); });
}

TaskPool::~TaskPool()
{
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& thread : m_threads) thread.join();
}

void TaskPool::post(std::function<void()> job)
{
    {
        std::lock_guard guard(m_lock);
        m_queue.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void TaskPool::work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock guard(m_lock);
            m_wake.wait(guard, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty()) return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // A job owns what it captured (a command's responder among them); destroying it here, outside the
        // lock, lets an unanswered call be refused rather than left waiting.
        try {
            job();
        } catch (std::exception const& e) {
            log("panel_app_lib::tasks")->error("app: a task failed: {}", e.what());
        } catch (...) {
            log("panel_app_lib::tasks")->error("app: a task failed");
        }
    }
}

}
