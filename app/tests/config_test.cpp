/*
 * Follows the configuration from raw text to the finished record: cleaning single strings, parsing
 * a server file strictly, merging it with the user's settings, and reading both from a folder. The
 * early tests call these steps directly on values built in memory. The later ones go through
 * load_config, mostly with a temporary folder and a captured log, since a file that can't be used
 * costs its own values and at most a warning.
 */
#include "app/config.hpp"

#include "captured_log.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

namespace {

using testing_support::write_bytes;

using Captured = testing_support::CapturedLog;

// Control characters go first, then the blanks at both ends, then the cut: trimming first would
// leave one blank of " \x01 \x02 ". The limit counts characters, not bytes, so three é at limit 2
// keep two, which are four bytes.
TEST(Config, PlainText)
{
    struct Case {
        std::string_view text;
        std::size_t n;
        std::string_view want;
    } const cases[] = {
        {"  Hello  ", 90, "Hello"},
        {"line\none", 400, "lineone"},
        {"\t\x01tab\x7f", 12, "tab"},
        {"a\xC2\x85" "b", 12, "ab"}, // U+0085 is a C1 control
        {"\xE3\x80\x80wide\xE3\x80\x80", 12, "wide"}, // U+3000 is White_Space
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9"},
        {"ab cd", 3, "ab "}, // trimmed before cut, so a cut may end in a blank
        {" \x01 \x02 ", 90, ""},
    };
    for (auto const& c : cases) EXPECT_EQ(app::plain_text(c.text, c.n), c.want) << c.text;
}

TEST(Config, MapAddressRule)
{
    // 8 + 293 makes 301 characters, one past the longest address taken; the first 300 of it pass.
    // A longer address is refused, not cut.
    std::string long_url = "https://" + std::string(293, 'a');
    struct Case {
        // Owned text, because substr returns a temporary that a string_view would outlive.
        std::string text;
        std::optional<std::string> want;
    } const cases[] = {
        {"https://map.example/x", "https://map.example/x"},
        {"  https://map.example  ", "https://map.example"},
        {"https://", std::nullopt},
        {"https:///x", std::nullopt},
        {"HTTPS://map.example", std::nullopt},
        {"https://map example", std::nullopt},
        {"http://map.example", std::nullopt},
        {"https://map\x01.example", std::nullopt},
        {long_url, std::nullopt},
        {long_url.substr(0, 300), long_url.substr(0, 300)},
    };
    for (auto const& c : cases) EXPECT_EQ(app::clean_map_url(c.text), c.want) << c.text;
}

// Null counts as absent for an optional value such as address or version, but is refused for a
// list, a title or an id. A repeated key is refused at the top level and inside an entry, while
// the unknown key "other" is passed over.
TEST(Config, ServerFileRecordRules)
{
    EXPECT_TRUE(app::read_server_file("{}"));
    EXPECT_TRUE(app::read_server_file(R"({"address":null,"mapUrl":null,"other":[1]})"));
    auto file = app::read_server_file(R"({"pack":[{"id":"sodium","version":null},{"id":"iris","version":"1.2"}]})");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->pack[0].version, std::nullopt);
    EXPECT_EQ(file->pack[1].version, "1.2");
    for (std::string_view refused : {
             R"({"news":null})",
             R"({"pack":null})",
             R"({"news":[{"title":null}]})",
             R"({"pack":[{"id":null}]})",
             R"({"address":1})",
             R"({"address":"a","address":"b"})",
             R"({"news":[{"title":"a","title":"b"}]})",
             R"({} x)",
             R"([])",
         })
        EXPECT_FALSE(app::read_server_file(refused)) << refused;
    auto error = app::read_server_file(R"({"news":null})");
    EXPECT_NE(error.error().find("struct ServerFile"), std::string::npos);
}

TEST(Config, NewsAndPackAreCleanedAndBounded)
{
    app::ServerFile file;
    file.news.push_back({"2026-01-01", "   ", "dropped"});
    for (int i = 0; i < 10; ++i) file.news.push_back({"d", "title " + std::to_string(i), "body\nline"});
    // Index 1 is the first entry with a title. The blank one before it is dropped before the limit
    // of six applies, so this one becomes news[0] and the last kept is "title 5".
    file.news[1].title = std::string(100, 't');
    file.pack.push_back({"", "no id", "1"});
    for (int i = 0; i < 410; ++i) file.pack.push_back({"mod" + std::to_string(i), "", std::string("   ")});
    auto config = app::make_config(file, std::nullopt);
    ASSERT_EQ(config.news.size(), 6u);
    EXPECT_EQ(config.news[0].title, std::string(90, 't'));
    EXPECT_EQ(config.news[0].body, "bodyline");
    EXPECT_EQ(config.news[5].title, "title 5");
    ASSERT_EQ(config.pack.size(), 400u);
    EXPECT_EQ(config.pack[0].id, "mod0");
    EXPECT_EQ(config.pack[0].version, std::nullopt);
}

TEST(Config, AddressPrefersTheSettingsWhenItParses)
{
    app::ServerFile file;
    file.address = "play.example:25570";
    // The settings are filled by position, game folder first. An address there that doesn't parse
    // gives way to the file's.
    auto from_file = app::make_config(file, app::UserSettings {std::nullopt, "not an address"});
    ASSERT_TRUE(from_file.address);
    EXPECT_EQ(from_file.address->host, "play.example");
    EXPECT_EQ(from_file.address->port, 25570);
    auto from_settings = app::make_config(file, app::UserSettings {"  /games/mc  ", "mine.example"});
    EXPECT_EQ(from_settings.address->host, "mine.example");
    EXPECT_EQ(from_settings.game_dir, "/games/mc");
    EXPECT_FALSE(app::make_config(std::nullopt, app::UserSettings {" ", std::nullopt}).game_dir);
}

TEST(Config, FilesAreReadWithinTheirLimits)
{
    testing_support::TempDir dir;
    Captured log;
    std::string body = R"({"address":"play.example"})";
    // Trailing blanks keep the JSON valid, so size alone decides: a file of exactly
    // config_file_limit bytes is read, one byte more is ignored.
    std::string exact = body + std::string(app::config_file_limit - body.size(), ' ');
    write_bytes(dir.path() / "server.json", exact);
    EXPECT_TRUE(app::load_config(dir.path()).address);

    write_bytes(dir.path() / "server.json", exact + " ");
    EXPECT_FALSE(app::load_config(dir.path()).address);
    EXPECT_NE(log.out.str().find("[WARN][panel_app_lib::config] config: " + (dir.path() / "server.json").string()
                  + " is too big, ignored"),
        std::string::npos)
        << log.out.str();
}

TEST(Config, ByteOrderMarksEncodingAndUnreadableFiles)
{
    testing_support::TempDir dir;
    Captured log;
    write_bytes(dir.path() / "server.json", "\xEF\xBB\xBF\xEF\xBB\xBF{\"address\":\"play.example\"}");
    EXPECT_TRUE(app::load_config(dir.path()).address);

    write_bytes(dir.path() / "server.json", "{\"address\":\"pl\xE4y.example\"}"); // Latin-1
    EXPECT_FALSE(app::load_config(dir.path()).address);
    // The file that isn't UTF-8 was passed over without a record, and so was the absent
    // settings.json.
    EXPECT_EQ(log.out.str(), "");

    // One bad field loses the whole file, the valid address included, but settings.json is still
    // read.
    write_bytes(dir.path() / "server.json", R"({"address":"play.example","news":null})");
    write_bytes(dir.path() / "settings.json", R"({"gameDir":"/g"})");
    auto config = app::load_config(dir.path());
    EXPECT_FALSE(config.address);
    EXPECT_EQ(config.game_dir, "/g");
    EXPECT_NE(log.out.str().find("server.json is not readable (invalid type: null, expected a sequence for `news` in "
                                 "struct ServerFile), ignored"),
        std::string::npos)
        << log.out.str();
}

TEST(Config, NoConfigFolderGivesAnEmptyConfig)
{
    auto config = app::load_config(std::nullopt);
    EXPECT_TRUE(config.news.empty());
    EXPECT_TRUE(config.pack.empty());
    EXPECT_FALSE(config.address || config.map_url || config.game_dir);
}

}
