// The update task's cycle on a sleeper that records: the waits, the note, a failed install and the next
// cycle.
#include "update_rig.hpp"

#include <gtest/gtest.h>

namespace {

using testing_support::read_bytes;
using testing_support::UpdateRig;

TEST(UpdateTask, WaitsForTheGameASetupAndTheSetupWindowThenHoldsTheSetupFlagThroughTheInstall)
{
    UpdateRig rig;
    rig.publish("1.0.2", rig.release_signature(), rig.new_program);
    rig.game_tests = 3;
    int waits = 0;
    rig.on_sleep = [&](std::chrono::milliseconds period) {
        // The long pause at the end of the cycle also comes through here and must not count as a
        // wait.
        if (period != app::update_wait_period) return;
        ++waits;
        // At each wait the note must still be absent. It is left only when the install is about to
        // start.
        EXPECT_FALSE(std::filesystem::exists(*rig.config_dir / "app-updated"));
        EXPECT_EQ(rig.state.get(), app::UpdatePhase::Ready);
        // The game answers true three times, giving waits 1 to 3. The busy flag set here causes
        // wait 4, and the window opened there causes wait 5. The sixth look finds all three clear.
        if (waits == 3) rig.busy = true;             // the game has gone, a setup is at work
        if (waits == 4) rig.busy = false, rig.window_tests = 1; // the setup ended, its window is still open
    };
    bool busy_at_end = false;
    auto world = rig.world();
    world.end_process = [&] {
        // The flag is read at the moment the process would end, which shows that the task itself
        // set it again after the setup had let go.
        busy_at_end = rig.busy;
        ++rig.ended;
    };
    rig.cycles = 1;
    app::update_task(world, rig.stop.get_token());

    // Five waits of 30 seconds, then the pause between cycles. That pause is reached only because
    // end_process returns here instead of ending the process.
    EXPECT_EQ(rig.sleeps, (std::vector<long> {30, 30, 30, 30, 30, 21'600}));
    // Five waits leave a single "waits" record, so a long game does not fill the log.
    EXPECT_EQ(rig.update_records(), (std::vector<std::string> {
                                        "INFO update: 1.0.2 found, downloading",
                                        "INFO update: 1.0.2 downloaded and its signature checked",
                                        "INFO update: 1.0.2 waits for the game and the setup",
                                        "INFO update: installing 1.0.2 over 1.0.1",
                                    }));
    EXPECT_EQ(read_bytes(*rig.config_dir / "app-updated"), "1.0.1");
    EXPECT_TRUE(busy_at_end);
    EXPECT_EQ(rig.ended, 1);
    EXPECT_EQ(read_bytes(rig.program), rig.new_program);
}

TEST(UpdateTask, AFailedInstallTakesTheNoteAwayAndTheNextCycleDownloadsAgain)
{
    UpdateRig rig;
    rig.publish("1.0.2", rig.release_signature(), rig.new_program);
    // The program's folder has gone, so the new program cannot be written beside it.
    rig.settings.program = rig.dir / "gone" / "vashmorrow";
    // Two cycles, to see what the first failure leaves for the second.
    rig.run(2);

    std::string const failed = "ERROR update: 1.0.2 could not be installed: the new program cannot be written beside "
                               "the old one: No such file or directory";
    std::vector<std::string> cycle {"INFO update: 1.0.2 found, downloading",
        "INFO update: 1.0.2 downloaded and its signature checked", "INFO update: installing 1.0.2 over 1.0.1", failed};
    auto expected = cycle;
    // The second cycle repeats the first in full: neither the failure nor the finished download is
    // remembered, as the four requests below confirm.
    expected.insert(expected.end(), cycle.begin(), cycle.end());
    EXPECT_EQ(rig.update_records(), expected);
    EXPECT_EQ(rig.sleeps, (std::vector<long> {21'600, 21'600}));
    EXPECT_EQ(rig.phases(), (std::vector<std::string> {"checking", "downloading", "ready", "current", "checking",
                                "downloading", "ready", "current"}));
    // The note is written before the install is tried, so a failure has to remove it, or the next
    // start would report an update that did not happen.
    EXPECT_FALSE(std::filesystem::exists(*rig.config_dir / "app-updated"));
    // The setup flag must be given back as well, or a setup would stay blocked after a failed
    // install.
    EXPECT_FALSE(rig.busy);
    EXPECT_EQ(rig.ended, 0);
    EXPECT_EQ(rig.server.requests(), (std::vector<std::string> {"/updates/latest.json", "/dl/vashmorrow-1.0.2",
                                         "/updates/latest.json", "/dl/vashmorrow-1.0.2"}));
    EXPECT_TRUE(rig.leftovers().empty());
}

TEST(UpdateTask, ANoteThatCannotBeLeftIsWarnedAndTheInstallGoesOn)
{
    UpdateRig rig;
    rig.publish("1.0.2", rig.release_signature(), rig.new_program);
    // With a plain file where the folder should be, the note cannot be created inside it.
    testing_support::write_bytes(rig.dir / "config-file", "a file where the folder should be");
    rig.config_dir = rig.dir / "config-file";
    rig.run();
    auto got = rig.update_records();
    ASSERT_EQ(got.size(), 4u);
    // The warning stands between the downloaded and the installing record, because the note comes
    // first and its failure does not stop the install.
    EXPECT_EQ(got[2], "WARN update: the note for the next start could not be left");
    EXPECT_EQ(rig.ended, 1);

    UpdateRig no_folder;
    no_folder.publish("1.0.2", no_folder.release_signature(), no_folder.new_program);
    // With no config folder there is nowhere to leave a note. That is no failure, so the three
    // usual records remain and no warning joins them.
    no_folder.config_dir.reset();
    no_folder.run();
    EXPECT_EQ(no_folder.update_records().size(), 3u);
    EXPECT_EQ(no_folder.ended, 1);
}

TEST(UpdateTask, AnUpdaterThatCannotBeMadeIsWarnedAndChecksNothing)
{
    UpdateRig rig;
    rig.settings.pubkey = "not a key";
    rig.run();
    EXPECT_EQ(rig.update_records(),
        std::vector<std::string> {"WARN update: the updater could not be made: the public key is not Base64 text"});
    // "checking" is told before the updater is made, so the failure has to set the phase back to
    // "current".
    EXPECT_EQ(rig.phases(), (std::vector<std::string> {"checking", "current"}));
    // The key is read while the updater is being made, so a bad one stops the cycle before the
    // feed is asked.
    EXPECT_TRUE(rig.server.requests().empty());
}

}
