/*
 * Drives guarded setup work through a fake host and checks who may start it, what each outcome
 * answers and in what order its effects show. By the time a call that got the busy flag answers,
 * its work has ended, the flag is free and the panel has been sent the change event. The order of
 * event and answer is gone once a test has waited, so special responder targets note the host's
 * state at the moment the call settles. Promises hold work open where a test has to look at the
 * program in the middle of a run, and the last tests use the flag's guard with no host at all.
 */
#include "app/setup_guard.hpp"

#include "captured_log.hpp"
#include "app/machine.hpp"
#include "fake_host.hpp"
#include "setup_rig.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Harness = testing_support::AppHarness;
using testing_support::RecordingTarget;

// Remembers how many events the host had sent when the call settled, so the order of the two shows.
struct OrderTarget final : host::Responder::Target {
    // Borrowed, so the harness that owns the host must still exist when the call settles.
    testing_support::FakeHost& host;
    RecordingTarget recorded;
    std::size_t events_before = 0;
    explicit OrderTarget(testing_support::FakeHost& h) : host(h) { }
    void settle(std::expected<host::Json, std::string> answer) override
    {
        {
            // The call can settle on a pool thread, so the event list is read under the host's
            // lock. The inner scope drops the lock again before the answer is passed on.
            std::lock_guard guard(host.lock);
            events_before = host.events.size();
        }
        // Passed on last: a test reads events_before without a lock once wait() has returned, so
        // the count must be stored before the answer is there.
        recorded.settle(std::move(answer));
    }
};

struct Started {
    std::shared_ptr<OrderTarget> target;
    std::optional<std::expected<host::Json, std::string>> wait() { return target->recorded.wait(); }
};

// Calls the guard directly, without the host's command lookup or argument decoding, so a test can
// pick any window label and any work. It returns without waiting, which lets a test look at the
// state in between.
Started start_work(Harness& h, std::string label, app::GuardedWork work)
{
    auto target = std::make_shared<OrderTarget>(h.host);
    app::start_guarded_work(h.app, host::Invocation {"setup_run", host::Json::object(), std::move(label), host::Responder(target)},
        std::move(work));
    return {target};
}

std::size_t changed_events(testing_support::FakeHost& host)
{
    std::lock_guard guard(host.lock);
    std::size_t n = 0;
    // Adds the comparison itself, true counting as 1, so progress events and events for other
    // windows add nothing.
    for (auto const& event : host.events) n += event.label == "panel" && event.name == "setup://changed";
    return n;
}

TEST(SetupGuard, OnlyTheWindowLabelledExactlySetupMayStart)
{
    app_setup_rig::Rig rig;
    // Near misses: another case, a space on either side, another window, no label and a trailing
    // line break. A comparison that trimmed or folded case would let one of them through.
    for (auto label : {"Setup", "setup ", " setup", "panel", "", "setup\n"}) {
        Harness h;
        testing_support::CapturedLog log;
        std::atomic<bool> ran = false;
        auto started = start_work(h, label, [&] {
            ran = true;
            return std::expected<void, std::string> {};
        });
        auto answer = started.wait();
        ASSERT_TRUE(answer) << label;
        EXPECT_EQ(*answer, std::unexpected(std::string(app::only_setup_window_text))) << label;
        EXPECT_FALSE(h.app.setup_busy) << label;
        EXPECT_FALSE(ran) << label;
        EXPECT_TRUE(h.host.events.empty()) << label;
        EXPECT_EQ(log.out.str(), "") << label;
    }
    // The counterpart to the loop, which would also pass if every label were refused.
    Harness h;
    auto answer = start_work(h, "setup", [] { return std::expected<void, std::string> {}; }).wait();
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ((**answer)["name"], "Vashmorrow");
    EXPECT_EQ((**answer)["working"], false);
}

TEST(SetupGuard, EveryOutcomeFreesTheFlagThenTellsThePanelThenAnswers)
{
    app_setup_rig::Rig rig;
    struct Case {
        char const* name;
        app::GuardedWork work;
        std::optional<std::string> failure; // nothing: the fresh view
    };
    Case const cases[] {
        {"success", [] { return std::expected<void, std::string> {}; }, std::nullopt},
        {"refused work",
            [] { return std::expected<void, std::string>(std::unexpect, "Close the game first, then try again."); },
            "Close the game first, then try again."},
        {"a thrown fault",
            []() -> std::expected<void, std::string> { throw std::runtime_error("disk on fire"); },
            "The setup stopped on an unexpected fault: disk on fire"},
        {"something thrown that is no exception",
            []() -> std::expected<void, std::string> { throw 42; }, "The setup stopped on an unexpected fault."},
    };
    for (auto const& c : cases) {
        Harness h;
        std::atomic<bool> held_during_work = false;
        auto work = c.work;
        auto started = start_work(h, "setup", [&h, &held_during_work, work] {
            // Read inside the work, because the flag is already clear again when the answer
            // arrives.
            held_during_work = h.app.setup_busy.load();
            return work();
        });
        auto answer = started.wait();
        ASSERT_TRUE(answer) << c.name;
        EXPECT_TRUE(held_during_work) << c.name;
        EXPECT_FALSE(h.app.setup_busy) << c.name;
        EXPECT_EQ(changed_events(h.host), 1u) << c.name;
        // 1 means the event was in the list when the call settled; 0 would mean that the answer
        // had overtaken it.
        EXPECT_EQ(started.target->events_before, 1u) << c.name << ": the panel is told before the answer";
        if (c.failure) {
            EXPECT_EQ(*answer, std::unexpected(*c.failure)) << c.name;
        } else {
            ASSERT_TRUE(*answer) << c.name;
            EXPECT_EQ((**answer)["working"], false);
        }
        // The flag is free again: the next guarded call works.
        EXPECT_TRUE(start_work(h, "setup", [] { return std::expected<void, std::string> {}; }).wait().value())
            << c.name;
    }
}

// The panel asks for the brief as soon as it hears of the change, while the command reads the status it
// answers with; both come from one read of the pack, not two hashing it side by side.
TEST(SetupGuard, ThePanelsCallOnTheChangeSharesTheClosingStatusRead)
{
    app_setup_rig::Rig rig;
    // With all files in place the status read has to hash each of them, which the file count at
    // the end relies on.
    rig.complete_setup();
    Harness h;
    std::shared_ptr<RecordingTarget> panel;
    // Makes the panel's call from the event's handler without waiting for its answer: with the
    // other workers held, that answer can only come from the one worker still free.
    h.host.on_emit = [&](testing_support::FakeHost::Event const& event) {
        if (event.label == "panel" && event.name == "setup://changed")
            panel = h.start("setup_brief", host::Json::object(), "panel");
    };
    // Whether the panel had its answer when the command answered.
    struct Closing final : host::Responder::Target {
        // A reference to the test's variable, not a copy of the pointer: it is still null when
        // this target is built and is filled in by the event handler later.
        std::shared_ptr<RecordingTarget> const& panel;
        RecordingTarget recorded;
        bool panel_answered = false;
        explicit Closing(std::shared_ptr<RecordingTarget> const& p) : panel(p) { }
        void settle(std::expected<host::Json, std::string> answer) override
        {
            if (panel) {
                std::lock_guard guard(panel->lock);
                panel_answered = panel->answer.has_value();
            }
            recorded.settle(std::move(answer));
        }
    };
    auto closing = std::make_shared<Closing>(panel);
    std::promise<void> working;
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    app::start_guarded_work(h.app, host::Invocation {"setup_run", host::Json::object(), "setup", host::Responder(closing)},
        [&working, released] {
            working.set_value();
            released.wait();
            return std::expected<void, std::string> {};
        });
    // Once the work has begun it occupies one worker, which leaves workers() - 1 to be held below.
    working.get_future().wait();
    // Every other worker held: a read of its own that the panel's call started could only run after the
    // command has answered.
    std::promise<void> gate;
    std::shared_future<void> held = gate.get_future().share();
    // Counts from 1 for the worker the work already has: of four workers, three are held.
    for (std::size_t i = 1; i < h.app.tasks.workers(); ++i) h.app.tasks.post([held] { held.wait(); });
    go.set_value();

    auto answer = closing->recorded.wait();
    // Opened before an assertion can leave the test, so the held workers are let go whatever the
    // result.
    gate.set_value();
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(closing->panel_answered);
    auto brief = panel->wait();
    ASSERT_TRUE(brief) << brief.error();
    for (auto key : {"ready", "wasSetUp", "update", "launcherFound"}) EXPECT_EQ((*brief)[key], (*answer)[key]) << key;
    EXPECT_EQ((*answer)["ready"], true);
    // Four files, the rig's three and the carried resource pack. Two separate reads would have
    // made it eight.
    EXPECT_EQ(h.app.pack_hashes.files_read(), rig.pack().files.size());
}

TEST(SetupGuard, ASecondCallIsRefusedAtOnceWhileTheFirstWorks)
{
    app_setup_rig::Rig rig;
    Harness h;
    std::promise<void> entered, release;
    auto released = release.get_future().share();
    auto first = start_work(h, "setup", [&entered, released] {
        entered.set_value();
        released.wait();
        return std::expected<void, std::string> {};
    });
    // Waits for the work itself to begin, so the second call is certain to find the flag taken.
    entered.get_future().wait();
    app::read_machine_facts(); // logged once per process, by whichever status read comes first
    testing_support::CapturedLog log;
    auto second = start_work(h, "setup", [] { return std::expected<void, std::string> {}; });
    // Answered before the first work ends, without the pool.
    ASSERT_TRUE(second.target->recorded.answer.has_value());
    EXPECT_EQ(*second.target->recorded.answer, std::unexpected(std::string(app::setup_at_work_text)));
    EXPECT_TRUE(h.app.setup_busy) << "a refused call never clears the holder's flag";
    auto view = h.invoke("setup_state", host::Json::object(), "panel");
    ASSERT_TRUE(view && *view);
    EXPECT_EQ((**view)["working"], true);
    EXPECT_EQ(changed_events(h.host), 0u);
    EXPECT_EQ(log.out.str(), "");
    release.set_value();
    ASSERT_TRUE(first.wait().value());
    EXPECT_FALSE(h.app.setup_busy);
}

TEST(SetupGuard, OfFiftyRacingTakersExactlyOneWins)
{
    for (int round = 0; round < 5; ++round) {
        std::atomic<bool> flag = false;
        // Threads count themselves in and then spin until go, so that all fifty try for the flag
        // at nearly the same moment.
        std::atomic<int> ready = 0;
        std::atomic<bool> go = false;
        // One slot a thread, so no lock is needed. The slots also keep the winner's guard alive
        // after its thread ends; a guard that died there would free the flag and let a second
        // thread win.
        std::vector<std::optional<app::SetupBusyGuard>> won(50);
        std::vector<std::thread> threads;
        for (int i = 0; i < 50; ++i)
            threads.emplace_back([&, i] {
                ++ready;
                while (!go) std::this_thread::yield();
                if (auto guard = app::take_setup_busy(flag)) won[i].emplace(std::move(*guard));
            });
        while (ready < 50) std::this_thread::yield();
        go = true;
        for (auto& t : threads) t.join();
        EXPECT_EQ(std::count_if(won.begin(), won.end(), [](auto const& g) { return g.has_value(); }), 1);
        EXPECT_TRUE(flag);
        // Destroys the winner's guard, which is what clears the flag.
        won.clear();
        EXPECT_FALSE(flag);
    }
}

TEST(SetupGuard, TheGuardMovesAndReleasesOnce)
{
    std::atomic<bool> flag = false;
    {
        auto taken = app::take_setup_busy(flag);
        ASSERT_TRUE(taken);
        EXPECT_EQ(app::take_setup_busy(flag).error(), app::setup_at_work_text);
        EXPECT_TRUE(flag);
        {
            std::optional<app::SetupBusyGuard> first(std::move(*taken));
            // Ownership has gone from taken to first to moved, and only the last holder may clear
            // the flag. The check after this scope shows that it does, while taken still exists.
            app::SetupBusyGuard moved = std::move(*first);
            first.reset(); // the moved-from guard ends without touching the flag
            EXPECT_TRUE(flag);
        }
        EXPECT_FALSE(flag);
    }
    auto again = app::take_setup_busy(flag);
    ASSERT_TRUE(again);
    again->release();
    EXPECT_FALSE(flag);
    again->release(); // a second end does nothing
    EXPECT_FALSE(flag);
}

}
