/*
 * Checks process lookup, program starts, named mutexes and machine facts against real child
 * processes and the running system. The helper program takes its role from its first argument:
 * wait, args or mutex. A child runs on its own schedule, so the tests that need something from it
 * poll with a time limit instead of expecting it at once.
 */
#include "os/machine.hpp"
#include "os/processes.hpp"
#include "os/program.hpp"

#include "testing/child_program.hpp"
#include "testing/started_child.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using testing_support::StartedChild;
using testing_support::TempDir;

TEST(Processes, FindsAProgramByItsNameInAnyCaseWithItsImagePath)
{
    TempDir dir;
    // The child must live until the end of the test, as the lookups see running programs only. Its
    // mixed-case name is matched by the lower-case one below.
    StartedChild child(dir / "runtime" / "bin", "PanelProbe.EXE", { "wait" });
    ASSERT_TRUE(child.started);

    std::vector<std::string> names { "panelprobe.exe" };
    auto ids = os::processes_by_name(names, false);
    // Exactly one match is expected, so the name has to be one that no other running program uses.
    ASSERT_EQ(ids.size(), 1u);
    auto path = os::process_image_path(ids[0]);
    ASSERT_TRUE(path);
    EXPECT_NE(path->find("PanelProbe.EXE"), std::string::npos) << *path;
    EXPECT_NE(path->find("runtime"), std::string::npos) << *path;

    auto session = os::session_processes(names);
    ASSERT_EQ(session.size(), 1u);
    EXPECT_EQ(session[0], path);

    // Names are given in lower case; one with capitals never matches.
    std::vector<std::string> capitals { "PanelProbe.EXE" };
    EXPECT_TRUE(os::processes_by_name(capitals, false).empty());
    std::vector<std::string> nobody { "no-such-program.exe" };
    EXPECT_TRUE(os::session_processes(nobody).empty());
}

TEST(Processes, ArgumentsReachTheProgramExactly)
{
    TempDir dir;
    auto out = dir / "args.txt";
    // These are the hard cases for a command line: a space splits a word, a quote ends one, a
    // trailing backslash can swallow the closing quote, and an empty argument vanishes unless it
    // is quoted.
    std::vector<std::string> arguments { "args", out.string(), "plain", "two words", "quote \" inside", "trailing\\",
        "back\\\\\"slash", "", "caf\u00e9" };
    ASSERT_TRUE(os::start_program(testing_support::child_program_path(), arguments));
    std::string expected;
    // The first two arguments are the child's role and its output file, so the expected text
    // starts at the third.
    for (std::size_t i = 2; i < arguments.size(); ++i)
        expected += arguments[i] + "\n";
    std::string got;
    for (int i = 0; i < 500; ++i) {
        if (testing_support::path_exists(out)) {
            got = testing_support::read_bytes(out);
            // The file may exist before it is fully written, so the loop goes on until the content
            // matches or 5 seconds have passed.
            if (got == expected)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(got, expected);
}

TEST(Processes, AProgramThatCannotStartGivesTheSystemsText)
{
    TempDir dir;
    auto result = os::start_program(dir / "missing" / "MinecraftLauncher.exe", {});
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().text.empty());
}

#ifdef _WIN32
TEST(Processes, ANamedMutexOfAnotherProcessIsSeen)
{
    EXPECT_EQ(os::named_mutex_state("PanelTestMutexNobodyHolds"), os::NamedMutex::Missing);
    TempDir dir;
    StartedChild child(dir.path(), "holder.exe", { "mutex", "PanelTestMutex" });
    ASSERT_TRUE(child.started);
    // The child needs time to create its mutex after starting; this allows 500 waits of 10 ms.
    for (int i = 0; i < 500 && os::named_mutex_state("PanelTestMutex") != os::NamedMutex::Exists; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(os::named_mutex_state("PanelTestMutex"), os::NamedMutex::Exists);
}
#else
TEST(Processes, LinuxHasNoNamedMutexes)
{
    EXPECT_EQ(os::named_mutex_state("MojangLauncher"), os::NamedMutex::Missing);
}
#endif

TEST(Machine, FactsComeBack)
{
    auto memory = os::total_memory_bytes();
    ASSERT_TRUE(memory);
    // The floor is 64 MiB, 67,108,864 bytes, low enough for any real machine yet enough to catch
    // an answer given in kilobytes or megabytes.
    EXPECT_GT(*memory, 64ull << 20);
    EXPECT_GT(os::hardware_threads(), 0u);
    // Under Wine with a display DXGI invents an adapter; Linux has none to list.
    if (auto adapters = os::graphics_adapters()) {
        for (auto const& adapter : *adapters)
            EXPECT_LE(adapter.description.size(), 128u);
    }
}

TEST(Machine, RestartRegistrationAnswers)
{
    auto result = os::register_restart_after_crash();
#ifdef _WIN32
    EXPECT_TRUE(result);
#else
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().text.empty());
#endif
}
