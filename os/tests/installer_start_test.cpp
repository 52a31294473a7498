#include "os/program.hpp"

#include "testing/child_program.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using testing_support::TempDir;

#ifdef _WIN32

TEST(InstallerStart, TheShellStartsTheInstallerWithExactlyItsQuietUpdateSwitches)
{
    TempDir dir;
    // The space in the folder name would split a path passed on without care.
    auto installer = dir / "Setup Folder" / "vashmorrow-setup.exe";
    std::filesystem::create_directories(installer.parent_path());
    std::filesystem::copy_file(testing_support::child_program_path(), installer);
    auto record = dir / "arguments.txt";
    testing_support::ScopedEnv env;
    // The child finds its record file through the inherited environment, so this has to be set
    // before the start.
    env.set("CHILD_PROGRAM_RECORD", record.string());

    auto started = os::start_installer_quietly(installer);
    ASSERT_TRUE(started) << started.error();
    std::string got;
    // Waits up to 30 seconds, 1500 rounds of 20 ms, and ends early once both switches are there,
    // in this order.
    for (int i = 0; i < 1500 && got != "/S\n/UPDATE\n"; ++i) {
        if (testing_support::path_exists(record)) got = testing_support::read_bytes(record);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(got, "/S\n/UPDATE\n");
}

TEST(InstallerStart, AMissingInstallerGivesTheShellsReasonInWords)
{
    TempDir dir;
    auto started = os::start_installer_quietly(dir / "gone" / "setup.exe");
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error() == "the installer's folder was not found" || started.error() == "the installer was not found")
        << started.error();
    auto missing = os::start_installer_quietly(dir / "setup.exe");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "the installer was not found");
}

#endif

TEST(InstallerStart, TheShellsFailureCodesReadAsWords)
{
#ifdef _WIN32
    EXPECT_EQ(os::shell_failure_text(26), "a sharing violation occurred");
    EXPECT_EQ(os::shell_failure_text(31), "no application is associated with the installer");
#endif
    // A code without words of its own still yields its number, on Windows and elsewhere.
    EXPECT_EQ(os::shell_failure_text(17), "ShellExecuteW failed with code 17");
}

#ifndef _WIN32
TEST(InstallerStart, OtherSystemsHaveNoShellToStartInstallers)
{
    EXPECT_FALSE(os::start_installer_quietly("/bin/true"));
}
#endif
