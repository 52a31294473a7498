#pragma once
// The one pool of worker threads that every blocking command runs on. Its size is fixed, so a setup run
// holding a worker for minutes never holds up the status polls behind it, and jobs start in the order
// they were posted.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace app {

class TaskPool {
public:
    static constexpr std::size_t default_workers = 6;

    explicit TaskPool(std::size_t workers = default_workers);
    // Runs what is queued, then joins the workers.
    ~TaskPool();
    TaskPool(TaskPool const&) = delete;
    TaskPool& operator=(TaskPool const&) = delete;

    // Any thread; never waits for a worker. An exception a job lets out is logged and ends only that job.
    void post(std::function<void()> job);

    std::size_t workers() const { return m_threads.size(); }

private:
    void work();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

}
