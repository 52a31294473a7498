/*
 * Checks the log's line format, its levels, its UTC times and the size limit of its files. The
 * first two tests read lines back from a CapturedLog; the last sets up real logging in a temporary
 * folder, writes past the limit and measures both files after the sinks are removed.
 */
#include "app/log.hpp"

#include "captured_log.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace {

TEST(Log, LineFormatLevelsAndFilter)
{
    testing_support::CapturedLog log;
    auto logger = app::log("panel_app_lib::setup");
    logger->debug("setup: not written");
    logger->info("setup: finished");
    logger->warn("config: a warning");
    logger->error("setup: could not open the window: x");

    // The whole line has to match, so a changed date, bracket or target fails here. The two groups
    // give the level and the message.
    std::regex line(R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[(INFO|WARN|ERROR)\]\[panel_app_lib::setup\] (.*))");
    std::istringstream lines(log.out.str());
    std::vector<std::string> levels, messages;
    for (std::string text; std::getline(lines, text);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, line)) << text;
        levels.push_back(m[1]);
        messages.push_back(m[2]);
    }
    // Three levels from four calls: the debug line must be missing. Comparing the whole list also
    // fixes the order.
    EXPECT_EQ(levels, (std::vector<std::string> {"INFO", "WARN", "ERROR"}));
    EXPECT_EQ(messages[0], "setup: finished");
}

// The C runtime's time zone, which is what a local time would be shown in; nothing puts the system's back.
void set_time_zone(char const* zone)
{
#ifdef _WIN32
    _putenv_s("TZ", zone ? zone : "");
    _tzset();
#else
    if (zone) ::setenv("TZ", zone, 1);
    else ::unsetenv("TZ");
    ::tzset();
#endif
}

TEST(Log, TimesAreUtc)
{
    // UTC+14: a local time would show another day or hour. Windows' C runtime spells zones its own way.
#ifdef _WIN32
    set_time_zone("KIR-14");
#else
    set_time_zone("Pacific/Kiritimati");
#endif
    testing_support::CapturedLog log;
    // Read before the line is logged, so an hour that turns between the two would make them
    // differ.
    auto now = std::time(nullptr);
    app::log("panel_app_lib")->info("app: x");
    set_time_zone(nullptr);
    std::tm utc {};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    // The expected text stops after the hour, as in "[2024-01-02][03:", which is 16 characters.
    // Minutes and seconds are left out because they may move on between the two readings.
    char expected[32];
    std::strftime(expected, sizeof expected, "[%Y-%m-%d][%H:", &utc);
    EXPECT_EQ(log.out.str().substr(0, 16), expected);
}

TEST(Log, FileStaysWithinItsLimit)
{
    testing_support::TempDir dir;
    auto folder = dir.path() / "logs";
    app::set_up_logging(&folder);
    auto logger = app::log("panel_app_lib");
    std::string filler(200, 'y');
    // 400 lines with 200 filler characters come to more than 80,000 bytes, enough to make the log
    // start a second file.
    for (int i = 0; i < 400; ++i) logger->info("app: {} {}", i, filler);
    app::flush_log();
    // With the sinks gone no later line can change the files while they are measured.
    app::set_log_sinks({});
    auto size = std::filesystem::file_size(folder / "panel.log");
    EXPECT_LE(size, app::log_file_limit);
    EXPECT_GT(size, 0u);
    EXPECT_TRUE(std::filesystem::exists(folder / "panel.1.log"));
    EXPECT_LE(std::filesystem::file_size(folder / "panel.1.log"), app::log_file_limit);
    // The newest line must be in panel.log, so the older text is what moves to panel.1.log.
    EXPECT_NE(testing_support::read_bytes(folder / "panel.log").find("app: 399 "), std::string::npos);
}

}
