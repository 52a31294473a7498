// portable: built and tested for Windows too
// The follower's limits as behaviour: how often it searches, walks the z-order, raises and opens
// processes, and what it does at the end of the thread.
#include "rig.hpp"

#include <gtest/gtest.h>

namespace dock::testing {
namespace {

// Searching must stay cheap on a crowded desktop. The scan at start counts as the first; with
// later ones a second apart, ten seconds hold scans at 0, 1 and so on up to 9 s, which is ten, or
// nine if timer steps push them late.
TEST(FollowerLimits, TenSecondsOnAThousandWindowsScanAtMostTenTimes)
{
    Rig r;
    for (int i = 0; i < 1000; ++i) {
        // A few windows carry the launcher's title but belong to another program.
        r.other("w" + std::to_string(i), { 0, 0, 800, 600 }, 700 + static_cast<Pid>(i % 7));
        // Hits i = 0, 250, 500 and 750, hence the factor 4 below.
        if (i % 250 == 0)
            r.desk.windows.front().title = "Minecraft Launcher - not really";
    }
    r.start();
    Instant const end = r.desk.clock_now + Millis(10'000);
    // Stops before a step that would reach the end, so a scan due at exactly 10 s is not counted.
    while (r.desk.clock_now + Millis(r.dock->timer_period()) < end)
        r.step();
    EXPECT_LE(r.desk.enumerations, 10);
    EXPECT_GE(r.desk.enumerations, 9);
    // Processes are opened only for the four windows whose titles can match.
    EXPECT_EQ(r.desk.image_path_reads, 4 * r.desk.enumerations);
    EXPECT_FALSE(r.dock->attached_window());
    EXPECT_EQ(r.dock->timer_period(), 250u);
}

TEST(FollowerLimits, AttachedScansOnlyWhileTheLauncherIsOutOfView)
{
    Rig r;
    auto l = r.launcher();
    r.start();
    r.wait(Millis(5'000));
    EXPECT_EQ(r.desk.enumerations, 1);
    // No event is sent, so the follower has to notice this by timer. The window still exists but
    // no longer counts as in view, and scans resume: the first one plus four or five more.
    r.desk.at(l).cloaked = true;
    r.wait(Millis(5'000));
    EXPECT_GE(r.desk.enumerations, 5);
    EXPECT_LE(r.desk.enumerations, 6);
}

// Another program keeps coming up over the panel while the launcher is in front.
TEST(FollowerLimits, CoveredPanelRaisedAtMostEvery150Ms)
{
    Rig r;
    r.launcher();
    r.start();
    auto cover = r.other("cover", { 1000, 200, 1300, 500 });
    r.mark();
    std::vector<Instant> raises;
    std::vector<Instant> walks;
    int last_walks = r.desk.walks;
    for (int i = 0; i < 2100; ++i) {
        r.desk.raise_to_top(cover);
        // Remembers where the call list stood, so that only raises made in this step get its time.
        std::size_t before = r.desk.calls.size();
        r.step();
        if (r.desk.walks != last_walks)
            walks.push_back(r.desk.clock_now);
        last_walks = r.desk.walks;
        for (std::size_t k = before; k < r.desk.calls.size(); ++k)
            if (r.desk.calls[k] == "restack panel topmost")
                raises.push_back(r.desk.clock_now);
    }
    // Without enough raises the spacing checks below would pass on nearly empty lists.
    ASSERT_GE(raises.size(), 200u);
    for (std::size_t i = 1; i < raises.size(); ++i)
        EXPECT_GE(raises[i] - raises[i - 1], Millis(150));
    for (std::size_t i = 1; i < walks.size(); ++i)
        EXPECT_GE(walks[i] - walks[i - 1], Millis(150));
    // Corrections 1 to 20 are each logged, then only each hundredth: 250 corrections would give 20
    // lines plus those for 100 and 200.
    std::vector<std::string> want;
    for (int n = 1; n <= 20; ++n)
        want.push_back("I dock: the panel was behind a 'Notepad' window, raised it (correction " + std::to_string(n) + ")");
    for (int n = 100; n <= static_cast<int>(r.dock->corrections()); n += 100)
        want.push_back("I dock: the panel was behind a 'Notepad' window, raised it (correction " + std::to_string(n) + ")");
    EXPECT_EQ(r.log, want);
    EXPECT_GE(r.dock->corrections(), 200u);
}

TEST(FollowerLimits, NoWalkWhileAnotherProgramIsInFront)
{
    Rig r;
    r.launcher();
    r.start();
    r.desk.foreground_window = r.other("cover", { 1000, 200, 1300, 500 });
    int walks = r.desk.walks;
    r.wait(Millis(3'000));
    EXPECT_EQ(r.desk.walks, walks);
    EXPECT_EQ(r.dock->corrections(), 0u);
}

TEST(FollowerEnd, FinishHidesReleasesAndStopsEverything)
{
    Rig r;
    r.launcher();
    r.start();
    EXPECT_EQ(r.desk.live_hooks.size(), 7u);
    r.mark();
    r.dock->finish();
    EXPECT_EQ(r.host->calls, (std::vector<std::string> { "hidden", "destroy" }));
    EXPECT_EQ(r.log, std::vector<std::string> { "I dock: launcher window is gone, panel hidden" });
    EXPECT_TRUE(r.desk.live_hooks.empty());
    EXPECT_FALSE(r.desk.timer_running);
    EXPECT_TRUE(r.desk.timer_arms.empty()) << "nothing arms the timer again";
    // A step or event that arrives late must do nothing once finish has run; the host still has
    // just its two calls.
    r.step();
    r.dock->on_win_event(event::foreground, 1, 0, 0);
    EXPECT_EQ(r.host->calls.size(), 2u);
}

TEST(FollowerEvents, OnlyTheWindowItselfCounts)
{
    Rig r;
    // Started before the launcher exists, so the first scan misses it and an event has to attach
    // it.
    r.start();
    auto l = r.launcher();
    r.dock->on_win_event(event::show, l, -4, 0);
    r.dock->on_win_event(event::show, l, 0, 3);
    EXPECT_FALSE(r.dock->attached_window());
    r.event(event::show, l);
    EXPECT_TRUE(r.dock->attached_window());
}

}
}
