#include "app/pack_manifest.hpp"
#include "app/task_pool.hpp"

#include "captured_log.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

TEST(TaskPool, OneWorkerRunsJobsInTheOrderPosted)
{
    std::mutex lock;
    std::vector<int> order;
    std::promise<void> last;
    {
        app::TaskPool pool(1);
        for (int i = 0; i < 50; ++i) {
            pool.post([&, i] {
                std::lock_guard guard(lock);
                order.push_back(i);
            });
        }
        pool.post([&] { last.set_value(); });
        last.get_future().wait();
    }
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST(TaskPool, JobsHeldForLongNeverHoldUpTheOthers)
{
    // Counted under a mutex, not with std::latch: the Windows build's latch waits on an atomic through
    // GCC 12's fallback for systems without a futex, and under Wine a few runs in some thousand then
    // waited for good or crashed.
    // Made before the pool, so that they outlive its workers: a worker let go still holds the lock on its
    // way out, and the pool joins its workers only when it goes.
    std::mutex lock;
    std::condition_variable changed;
    std::size_t held = 0;
    bool released = false;
    std::promise<void> quick;
    app::TaskPool pool;
    ASSERT_GE(pool.workers(), 4u);
    // Every worker but one is held, as long setup runs would hold them; a short job still runs.
    for (std::size_t i = 0; i + 1 < pool.workers(); ++i) {
        pool.post([&] {
            std::unique_lock guard(lock);
            ++held;
            changed.notify_all();
            changed.wait(guard, [&] { return released; });
        });
    }
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return held == pool.workers() - 1; });
    }
    pool.post([&] { quick.set_value(); });
    quick.get_future().wait();
    {
        std::lock_guard guard(lock);
        released = true;
    }
    changed.notify_all();
}

TEST(TaskPool, AJobThatThrowsIsLoggedAndTheWorkerGoesOn)
{
    testing_support::CapturedLog log;
    std::promise<void> after;
    {
        app::TaskPool pool(1);
        pool.post([] { throw std::runtime_error("the disk went away"); });
        pool.post([] { throw 42; });
        pool.post([&] { after.set_value(); });
        after.get_future().wait();
    }
    auto text = log.out.str();
    EXPECT_NE(text.find("[ERROR][panel_app_lib::tasks] app: a task failed: the disk went away"), std::string::npos) << text;
    EXPECT_NE(text.find("[ERROR][panel_app_lib::tasks] app: a task failed\n"), std::string::npos) << text;
}

TEST(TaskPool, JobsStillQueuedRunBeforeThePoolGoes)
{
    std::atomic<int> ran = 0;
    {
        app::TaskPool pool(2);
        for (int i = 0; i < 100; ++i) pool.post([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 100);
}

TEST(PackManifest, ARefusedPackFileIsLoggedOncePerText)
{
    testing_support::CapturedLog log;
    testing_support::TempDir dir;
    testing_support::write_bytes(dir / "pack.json", "not json");
    for (int i = 0; i < 3; ++i) {
        auto manifest = app::load_pack_manifest(dir.path());
        ASSERT_TRUE(manifest.has_value());
        ASSERT_TRUE(manifest->warning.has_value());
    }
    testing_support::write_bytes(dir / "pack.json", "[]");
    auto other = app::load_pack_manifest(dir.path());
    ASSERT_TRUE(other && other->warning);

    auto text = log.out.str();
    // The first text once, then the second, different text once.
    std::string const record = "[WARN][panel_app_lib::setup] setup: pack.json in the config folder is not used: ";
    std::size_t count = 0;
    for (auto at = text.find(record); at != std::string::npos; at = text.find(record, at + 1)) ++count;
    EXPECT_EQ(count, 2u) << text;
}

}
