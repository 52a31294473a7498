#include "os/program.hpp"

#include "testing/spawned_program.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing_support::TempDir;

// A path handed to the program on its command line (a second start passing it to the running one) keeps
// every letter, whatever the system's code page can hold.
TEST(ProgramArguments, ReachTheProgramAsUtf8)
{
    TempDir dir;
    auto const out = dir / "arguments.txt";
    std::vector<std::string> const given = {
        "C:\\Users\\Zoë\\OneDrive - Zoë's Company\\Documents\\Мои игры\\日本",
        "plain",
        "two words",
        "a \"quoted\" word",
        "ends in a backslash\\",
        "🙂",
    };
    std::vector<std::string> arguments = { os::path_to_utf8(out) };
    arguments.insert(arguments.end(), given.begin(), given.end());
    testing_support::SpawnedProgram child(ARGUMENTS_CHILD, arguments, dir / "output.txt");
    ASSERT_TRUE(child.started());
    child.wait();

    std::string expected;
    for (auto const& argument : given)
        expected += argument + "\n";
    EXPECT_EQ(testing_support::read_bytes(out), expected);
}
