#include "os/environment.hpp"

#include "testing/scoped_env.hpp"

#include <gtest/gtest.h>

using testing_support::ScopedEnv;

TEST(Environment, ValuesComeBackAsSetAndAreRestoredExactly)
{
    std::string const folder = "C:\\Users\\Zo\u00eb\\\u0410\u043f\u043f\\\U0001F600";
    ScopedEnv outer;
    outer.set("PANEL_TEST_VARIABLE", folder);
    EXPECT_EQ(os::environment_variable("PANEL_TEST_VARIABLE"), folder);
    {
        ScopedEnv inner;
        inner.set("PANEL_TEST_VARIABLE", "");
        EXPECT_EQ(os::environment_variable("PANEL_TEST_VARIABLE"), "");
        inner.set("PANEL_TEST_VARIABLE", std::nullopt);
        EXPECT_EQ(os::environment_variable("PANEL_TEST_VARIABLE"), std::nullopt);
    }
    // The value a test found is the value it leaves, outside ASCII too.
    EXPECT_EQ(os::environment_variable("PANEL_TEST_VARIABLE"), folder);
}
