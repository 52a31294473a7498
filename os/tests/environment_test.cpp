/*
 * Sets one variable through ScopedEnv and reads it back with os::environment_variable and
 * os::environment_text. Both readers tell an empty value from an unset one. They differ on a value
 * that is not valid Unicode: the first puts U+FFFD in place of the bad part, the second answers as
 * if nothing were set.
 */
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
        // The inner scope must end before the last expectation, which reads what its destructor
        // put back.
        ScopedEnv inner;
        inner.set("PANEL_TEST_VARIABLE", "");
        EXPECT_EQ(os::environment_variable("PANEL_TEST_VARIABLE"), "");
        inner.set("PANEL_TEST_VARIABLE", std::nullopt);
        EXPECT_EQ(os::environment_variable("PANEL_TEST_VARIABLE"), std::nullopt);
    }
    // The value a test found is the value it leaves, outside ASCII too.
    EXPECT_EQ(os::environment_variable("PANEL_TEST_VARIABLE"), folder);
}

TEST(Environment, TextOnlyWhenTheValueIsValidUnicode)
{
    ScopedEnv env;
    env.set("PANEL_TEST_VARIABLE", "https://site.example/\u00e9");
    EXPECT_EQ(os::environment_text("PANEL_TEST_VARIABLE"), "https://site.example/\u00e9");
    env.set("PANEL_TEST_VARIABLE", "");
    EXPECT_EQ(os::environment_text("PANEL_TEST_VARIABLE"), "");
    env.set("PANEL_TEST_VARIABLE", std::nullopt);
    EXPECT_EQ(os::environment_text("PANEL_TEST_VARIABLE"), std::nullopt);
#ifdef _WIN32
    // A lone surrogate: the lossy reader makes a character of it, the exact one counts it as unset.
    SetEnvironmentVariableW(L"PANEL_TEST_VARIABLE", L"https://site.example/\xD800x");
#else
    ::setenv("PANEL_TEST_VARIABLE", "https://site.example/\xC3x", 1);
#endif
    // On the POSIX side \xC3 opens a two-byte sequence that x cannot continue, so one bad byte
    // becomes U+FFFD and x survives.
    EXPECT_EQ(os::environment_variable("PANEL_TEST_VARIABLE"), "https://site.example/\uFFFDx");
    EXPECT_EQ(os::environment_text("PANEL_TEST_VARIABLE"), std::nullopt);
}
