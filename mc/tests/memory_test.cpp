/*
 * Runs the merging of Java arguments and the reading of memory sizes over tables of cases, then
 * changes a real launcher_profiles.json in a temporary folder through mc::set_game_memory. Most of
 * those tests write a list, apply a ProfileUpdate, and compare the bytes of the list, its two
 * backups and the temporary file with what they should be. Together they pin an order: the old
 * text is backed up, the new list is written beside the old one and put in its place, then read
 * back to see that the profile is there. A failure is judged by its error kind as well as by the
 * files it leaves behind.
 */
#include "mc/memory.hpp"

#include "text/json.hpp"
#include "mc/safe_write.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include "testing/forked_child.hpp"

#include <csignal>
#include <unistd.h>
#endif

using mc::LauncherError;
using testing_support::path_exists;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

namespace {

// A std::string copy, so that expected texts can be joined with + and follow the constant when its
// arguments change.
std::string const gc(mc::garbage_collector_args);

// What a launcher that has been used for a while leaves behind: its own keys at every level, profiles of
// several kinds, and values of every JSON type.
std::string const lived_in_list = R"({
  "clientToken" : "0f5e3c1d9a7b4e2f8c6d1a3b5e7f9c2d",
  "launcherVersion" : {
    "format" : 21,
    "name" : "2.19.7",
    "profilesFormat" : 2
  },
  "profiles" : {
    "4c1e7a0b2d9f8e6c5b3a1d0f9e8c7b6a" : {
      "created" : "1970-01-02T00:00:00.000Z",
      "icon" : "Grass",
      "lastUsed" : "2026-02-11T19:22:03.417Z",
      "lastVersionId" : "latest-release",
      "name" : "",
      "type" : "latest-release"
    },
    "fabric-loader-1.21.11" : {
      "created" : "2025-12-20T08:01:55.020Z",
      "gameDir" : "C:\\Users\\Player\\AppData\\Roaming\\.other-pack",
      "icon" : "data:image/png;base64,iVBORw0KGgo=",
      "javaArgs" : "-Xmx6G -XX:+UseZGC",
      "lastUsed" : "2026-01-05T12:00:00.000Z",
      "lastVersionId" : "fabric-loader-0.16.14-1.21.11",
      "name" : "Other pack \u00e9\u4e16 \ud83d\ude00",
      "resolution" : { "height" : 720, "width" : 1280 },
      "skipJreVersionCheck" : true,
      "type" : "custom"
    },
    "broken-profile" : "a string where an object should be",
    "numbered" : 42,
    "vashmorrow" : {
      "created" : "2025-11-01T10:00:00.000Z",
      "icon" : "Bookshelf",
      "javaArgs" : "-Xmx3G -Xms1G -XX:+UseG1GC",
      "lastUsed" : "2025-11-01T10:00:00.000Z",
      "lastVersionId" : "fabric-loader-0.16.0-1.21.11",
      "name" : "The player's own name for it",
      "launcherVisibleOnlyKey" : [ null, false, -0.125, 1e300, 12345678901234567 ]
    }
  },
  "settings" : {
    "crashAssistance" : true,
    "enableAdvanced" : false,
    "keepLauncherOpen" : false,
    "locale" : "en-us",
    "profileSorting" : "ByLastPlayed",
    "showMenu" : false
  },
  "version" : 3,
  "emptyThings" : { "object" : {}, "array" : [] },
  "text" : "quote \" backslash \\ tab \t control \u0001 slash \/"
})";

// A complete change for the profile "vashmorrow", a key that lived_in_list already holds, so the
// same update alters that list's profile but makes a new one elsewhere. The time is passed in
// rather than read from a clock, which lets tests compare whole files byte for byte.
mc::ProfileUpdate update(os::Path const& own, std::string time = "2026-03-01T09:30:00.000Z")
{
    mc::ProfileUpdate u;
    u.key = "vashmorrow";
    // Name and icon are starting values: a profile that already has usable ones keeps them, as the
    // lived-in list shows, while version, folder and time replace what was there.
    u.name = "Vashmorrow";
    u.lastVersionId = "fabric-loader-0.20.1-26.3";
    u.gameDir = own;
    u.time = std::move(time);
    u.icon = "data:image/png;base64,AAAA";
    u.memoryGb = 4;
    return u;
}

// Parses a list for comparison by value, so layout and key order play no part. Text that does not
// parse fails the test without ending it, and the caller goes on with a null value.
nlohmann::json tree(std::string_view text)
{
    // Takes off one UTF-8 byte order mark, three bytes long, before parsing.
    auto value = text::parse_json(text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text);
    EXPECT_TRUE(value) << text;
    return value ? *value : nlohmann::json();
}

// The path of a file kept next to the list: launcher_profiles.json with ".setup-tmp" gives
// launcher_profiles.json.setup-tmp.
os::Path side(os::Path const& p, std::string_view suffix) { return mc::append_to_file_name(p, suffix); }

}

TEST(Memory, MergesJavaArguments)
{
    // The new -Xmx comes first and replaces every old one; the rest keeps its order. An -Xms stays
    // only if it can be read and is no larger than the new maximum: with 4 GB, -Xms4G stays, while
    // -Xms4097M is one megabyte over and goes. The collector arguments are added only when the old
    // text is missing or blank, U+3000 counting as blank, so "-Xmx" alone gives just "-Xmx4G".
    // Matching minds case, so -xmx9G passes through as an unknown argument.
    std::pair<std::optional<std::string_view>, std::string> const cases[] = {
        { "-Xmx2G -Xms1G -XX:+UseZGC", "-Xmx4G -Xms1G -XX:+UseZGC" },
        { "-Xms2G -XX:+UseZGC", "-Xmx4G -Xms2G -XX:+UseZGC" },
        { "-Xmx2G -Xmx3G", "-Xmx4G" },
        { "-Xms8G -Xmx8G", "-Xmx4G" },
        { "-Xmsbig -Xmx4G", "-Xmx4G" },
        { " \t\u3000 ", "-Xmx4G " + gc },
        { std::nullopt, "-Xmx4G " + gc },
        { "-Xms4G -Xms4097M", "-Xmx4G -Xms4G" },
        { "  -XX:+UseZGC\t\t-Dfoo=a  -xmx9G ", "-Xmx4G -XX:+UseZGC -Dfoo=a -xmx9G" },
        { "-Xmx", "-Xmx4G" },
    };
    for (auto const& [old_args, merged] : cases)
        EXPECT_EQ(mc::merge_java_args(old_args, 4), merged) << old_args.value_or("(none)");
    // No overflow for an absurd memory size: every readable initial size stays.
    EXPECT_EQ(mc::merge_java_args("-Xms16T", UINT64_MAX), "-Xmx18446744073709551615G -Xms16T");
}

TEST(Memory, ReadsMemorySizes)
{
    // Units are powers of 1024 in either case, and no unit means bytes. The large pairs sit on
    // both sides of the 64-bit limit: 16777216T is 2^24 times 2^40, exactly 2^64, and has no
    // value, while one terabyte less still fits. Zero is a size, not a failure.
    std::pair<std::string_view, std::optional<std::uint64_t>> const sizes[] = {
        { "4G", 4'294'967'296u },
        { "4096m", 4'294'967'296u },
        { "4g", 4'294'967'296u },
        { "512", 512u },
        { "2k", 2048u },
        { "3K", 3072u },
        { "1t", 1'099'511'627'776u },
        { "0", 0u },
        { "18446744073709551615", UINT64_MAX },
        { "18446744073709551616", std::nullopt },
        { "16777215T", 16'777'215ull << 40 },
        { "16777216T", std::nullopt },
        { "17179869183G", 17'179'869'183ull << 30 },
        { "17179869184G", std::nullopt },
        { "4GB", std::nullopt },
        { "+4G", std::nullopt },
        { "-4G", std::nullopt },
        { "G", std::nullopt },
        { "", std::nullopt },
        { "4 ", std::nullopt },
        { "4x", std::nullopt },
        { "4\u00E9", std::nullopt },
    };
    for (auto [text, size] : sizes)
        EXPECT_EQ(mc::parse_memory_size(text), size) << text;

    // Whole gigabytes, rounded down: 6442450943 bytes is one short of 6 GB and gives 5, and 512M
    // gives 0, which is not the same as no value. The last -Xmx that can be read counts, so a bad
    // one after -Xmx8G leaves 8.
    std::pair<std::string_view, std::optional<std::uint64_t>> const args[] = {
        { "-Xmx4G", 4u },
        { "-Xmx6144M", 6u },
        { "-Xmx512M", 0u },
        { "-Xmx4G -Xmx8G", 8u },
        { "-Xmx8G -Xmxbad", 8u },
        { "-Xms4G", std::nullopt },
        { "", std::nullopt },
        { " -XX:+UseG1GC\t-Xmx3G  -Dx=y ", 3u },
        { "-Xmx6442450943", 5u },
    };
    for (auto [text, gb] : args)
        EXPECT_EQ(mc::java_args_memory_gb(text), gb) << text;
}

TEST(Memory, UpdatesOnlyTheSetupsProfileOfALivedInList)
{
    TempDir dir;
    auto list = dir / "launcher_profiles.json";
    write_bytes(list, lived_in_list);
    auto own = dir / "own";

    auto written = mc::set_game_memory(dir.path(), update(own));
    // An ASSERT, because the lines below look inside the result.
    ASSERT_TRUE(written) << written.error().detail;
    // The result names the files that were changed; the backups are not among them.
    ASSERT_EQ(written->size(), 1u);
    EXPECT_EQ((*written)[0], list);

    // Every key and value outside the setup's profile is what it was.
    auto before = tree(lived_in_list), after = tree(read_bytes(list));
    // A copy, taken before the profile is erased from the tree below.
    auto ours = after["profiles"]["vashmorrow"];
    // Both trees lose the setup's profile, so one comparison covers everything else, values of the
    // wrong kind such as "numbered" included.
    auto expected = before;
    expected["profiles"].erase("vashmorrow");
    after["profiles"].erase("vashmorrow");
    EXPECT_EQ(after, expected);

    // The profile keeps the player's name, icon, creation time and its launcher's own key.
    auto const& old_ours = before["profiles"]["vashmorrow"];
    EXPECT_EQ(ours["name"], "The player's own name for it");
    EXPECT_EQ(ours["icon"], "Bookshelf");
    EXPECT_EQ(ours["created"], "2025-11-01T10:00:00.000Z");
    EXPECT_EQ(ours["launcherVisibleOnlyKey"], old_ours["launcherVisibleOnlyKey"]);
    EXPECT_EQ(ours["type"], "custom");
    EXPECT_EQ(ours["lastUsed"], "2026-03-01T09:30:00.000Z");
    EXPECT_EQ(ours["lastVersionId"], "fabric-loader-0.20.1-26.3");
    EXPECT_EQ(ours["gameDir"], os::path_to_utf8(own));
    // Only the maximum moves from 3 to 4 GB; the 1 GB initial size is below it and stays, and so
    // does the player's own collector choice.
    EXPECT_EQ(ours["javaArgs"], "-Xmx4G -Xms1G -XX:+UseG1GC");
    // The seven keys the profile had, plus gameDir and type.
    EXPECT_EQ(ours.size(), 9u);

    // The first change keeps the list as the launcher left it, twice over.
    EXPECT_EQ(read_bytes(side(list, ".setup-backup")), lived_in_list);
    EXPECT_EQ(read_bytes(side(list, ".setup-backup-latest")), lived_in_list);
    EXPECT_FALSE(path_exists(side(list, ".setup-tmp")));

    // A later change moves only the latest backup on.
    auto first_result = read_bytes(list);
    // Differs from the first update in both time and memory.
    auto second = update(own, "2026-03-02T09:30:00.000Z");
    second.memoryGb = 6;
    written = mc::set_game_memory(dir.path(), second);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->size(), 1u);
    EXPECT_EQ(tree(read_bytes(list))["profiles"]["vashmorrow"]["javaArgs"], "-Xmx6G -Xms1G -XX:+UseG1GC");
    EXPECT_EQ(read_bytes(side(list, ".setup-backup")), lived_in_list);
    // The latest backup holds the text from just before this second change, which is the result of
    // the first.
    EXPECT_EQ(read_bytes(side(list, ".setup-backup-latest")), first_result);

    // The same update again holds nothing new: no file is written and the backups stay.
    write_bytes(side(list, ".setup-backup-latest"), "marker");
    // The time is the same too, so every value is already in the list. The marker would be
    // overwritten if a backup were taken before finding that out.
    written = mc::set_game_memory(dir.path(), second);
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->empty());
    EXPECT_EQ(read_bytes(side(list, ".setup-backup-latest")), "marker");
}

TEST(Memory, WritesTheListInItsOneForm)
{
    TempDir dir;
    auto list = dir / "launcher_profiles.json";
    // Keys in any order and number spellings the launcher may use all come out one way: keys sorted by
    // their bytes, two-space indent, the shortest numbers, no byte order mark and no final line break.
    write_bytes(list, "\xEF\xBB\xBF{\"z\":[1.50,2E2,-0,{}],\"profiles\":{},\"a\":{\"\xC3\xA9\":\"\xE2\x82\xAC\",\"B\":[]}}");
    auto u = update(os::path_from_utf8("/games/own"));
    // Without an icon in either the update or the old profile, the new profile gets "Furnace".
    u.icon.reset();
    ASSERT_TRUE(mc::set_game_memory(dir.path(), u));

    // Compared as text, since a parsed tree would hide order and spelling. "B" sorts before the
    // two-byte letter because 0x42 is less than 0xC3; 2E2 stays a floating-point number and comes
    // out as 200.0, while -0 becomes a plain 0. The folder goes through dump_json so that its
    // escaping is right for the platform's path text.
    std::string const expected = "{\n"
                                 "  \"a\": {\n"
                                 "    \"B\": [],\n"
                                 "    \"\xC3\xA9\": \"\xE2\x82\xAC\"\n"
                                 "  },\n"
                                 "  \"profiles\": {\n"
                                 "    \"vashmorrow\": {\n"
                                 "      \"created\": \"2026-03-01T09:30:00.000Z\",\n"
                                 "      \"gameDir\": "
        + text::dump_json(nlohmann::json(os::path_to_utf8(u.gameDir)))
        + ",\n"
          "      \"icon\": \"Furnace\",\n"
          "      \"javaArgs\": \"-Xmx4G "
        + gc
        + "\",\n"
          "      \"lastUsed\": \"2026-03-01T09:30:00.000Z\",\n"
          "      \"lastVersionId\": \"fabric-loader-0.20.1-26.3\",\n"
          "      \"name\": \"Vashmorrow\",\n"
          "      \"type\": \"custom\"\n"
          "    }\n"
          "  },\n"
          "  \"z\": [\n"
          "    1.5,\n"
          "    200.0,\n"
          "    0,\n"
          "    {}\n"
          "  ]\n"
          "}";
    EXPECT_EQ(read_bytes(list), expected);
}

TEST(Memory, KeepsWindowsLineEnds)
{
    TempDir dir;
    auto list = dir / "launcher_profiles.json";
    // Ends with a line break on purpose: the CRLF style is carried over, the final break is not.
    write_bytes(list, "{\r\n  \"profiles\" : {\r\n    \"x\" : {\"lastVersionId\" : \"26.3\"}\r\n  }\r\n}\r\n");
    ASSERT_TRUE(mc::set_game_memory(dir.path(), update(dir / "own")));
    auto text = read_bytes(list);
    // Needed beside the loop, which would also pass on a text without a single line break.
    EXPECT_NE(text.find("\r\n"), std::string::npos);
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        ASSERT_EQ(text[at - 1], '\r') << "line break " << at << " stands alone";
    EXPECT_FALSE(text.ends_with("\n"));
    EXPECT_TRUE(tree(text)["profiles"].contains("x"));
}

TEST(Memory, ProfileOfTheWrongKindIsMadeAfresh)
{
    // The first three are not objects at all. The fourth is one, but its blank name, empty icon
    // and numeric creation time count as missing, so the update's values fill them in.
    for (std::string_view entry : { R"("a string")", "[1]", "null", R"({"name":"  ","icon":"","created":7,"gameDir":"/x"})" }) {
        TempDir dir;
        auto list = dir / "launcher_profiles.json";
        write_bytes(list, R"({"profiles":{"vashmorrow":)" + std::string(entry) + "}}");
        ASSERT_TRUE(mc::set_game_memory(dir.path(), update(dir / "own"))) << entry;
        auto ours = tree(read_bytes(list))["profiles"]["vashmorrow"];
        EXPECT_EQ(ours["name"], "Vashmorrow") << entry;
        EXPECT_EQ(ours["icon"], "data:image/png;base64,AAAA") << entry;
        EXPECT_EQ(ours["created"], "2026-03-01T09:30:00.000Z") << entry;
        EXPECT_EQ(ours["gameDir"], os::path_to_utf8(dir / "own")) << entry;
        EXPECT_EQ(ours["javaArgs"], "-Xmx4G " + gc) << entry;
        // The eight keys the setup writes itself, with nothing left over from the old entry.
        EXPECT_EQ(ours.size(), 8u) << entry;
    }
}

TEST(Memory, ListThatCannotBeReadIsReportedAndNeverWritten)
{
    struct Case {
        std::string_view content;
        LauncherError::Kind kind;
    };
    // The padding alone is as long as the limit, so the JSON around it takes the file over. The
    // string must outlive the table below, which holds only a view of it.
    std::string const too_big = "{\"profiles\":{},\"pad\":\"" + std::string(mc::settings_file_limit, 'p') + "\"}";
    // Valid JSON is not enough: "profiles" must be there and be an object. One byte order mark is
    // accepted, a second is not. The lone 0xE9 byte is not valid UTF-8, and such a list is
    // reported as Unchangeable rather than Unreadable.
    Case const cases[] = {
        { "{\"profiles\":{\"vashmorrow\":{", LauncherError::Kind::Unreadable },
        { "{}", LauncherError::Kind::Unreadable },
        { "[]", LauncherError::Kind::Unreadable },
        { R"({"settings":{}})", LauncherError::Kind::Unreadable },
        { R"({"profiles":[]})", LauncherError::Kind::Unreadable },
        { "\xEF\xBB\xBF\xEF\xBB\xBF{\"profiles\":{}}", LauncherError::Kind::Unreadable },
        { "{\"profiles\":{},\"x\":\"caf\xE9\"}", LauncherError::Kind::Unchangeable },
        { too_big, LauncherError::Kind::TooBig },
    };
    for (auto const& c : cases) {
        TempDir dir;
        auto list = dir / "launcher_profiles.json";
        write_bytes(list, c.content);
        auto result = mc::set_game_memory(dir.path(), update(dir / "own"));
        ASSERT_FALSE(result) << c.content.substr(0, 40);
        EXPECT_EQ(result.error().kind, c.kind) << c.content.substr(0, 40);
        EXPECT_TRUE(result.error().detail.starts_with("launcher_profiles.json")) << result.error().detail;
        // The refusal comes before anything is written: the list keeps its bytes and no backup or
        // temporary file appears.
        EXPECT_EQ(read_bytes(list), c.content);
        for (auto suffix : { ".setup-backup", ".setup-backup-latest", ".setup-tmp" })
            EXPECT_FALSE(path_exists(side(list, suffix))) << suffix;
    }
    auto broken = mc::LauncherError { LauncherError::Kind::Unreadable, "launcher_profiles.json" };
    // The player's text goes by the kind of error and leaves out the file name held in the detail.
    EXPECT_EQ(mc::launcher_error_text(broken),
        "the launcher's list of installations could not be read. Open the launcher once, close it, and try again");
}

TEST(Memory, NoListMeansTheLauncherWasNeverRun)
{
    TempDir dir;
    auto result = mc::set_game_memory(dir.path(), update(dir / "own"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, LauncherError::Kind::NotRun);

    // A folder with the list's name counts as no list, just like a missing file.
    std::filesystem::create_directory(dir / "launcher_profiles.json");
    result = mc::set_game_memory(dir.path(), update(dir / "own"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, LauncherError::Kind::NotRun);
    EXPECT_FALSE(path_exists(dir / "launcher_profiles.json.setup-tmp"));
}

TEST(Memory, EarlierBackupStaysAndLatestTakesTheTextBeforeTheChange)
{
    TempDir dir;
    auto list = dir / "launcher_profiles.json";
    std::string const now = R"({"profiles":{"other":{"lastVersionId":"26.3"}}})";
    write_bytes(list, now);
    // Not a list at all: the first backup is kept because it exists, whatever it contains.
    write_bytes(side(list, ".setup-backup"), "the list as it was before the very first setup");
    write_bytes(side(list, ".setup-backup-latest"), "an older change");
    ASSERT_TRUE(mc::set_game_memory(dir.path(), update(dir / "own")));
    EXPECT_EQ(read_bytes(side(list, ".setup-backup")), "the list as it was before the very first setup");
    EXPECT_EQ(read_bytes(side(list, ".setup-backup-latest")), now);
}

TEST(Memory, FailedWriteLeavesTheLaunchersListIntact)
{
    TempDir dir;
    auto list = dir / "launcher_profiles.json";
    write_bytes(list, lived_in_list);
#ifdef _WIN32
    // The launcher holds its list open without letting others delete it: the rename cannot replace it.
    HANDLE held = CreateFileW(list.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto result = mc::set_game_memory(dir.path(), update(dir / "own"));
    // Released before the checks, since a failed ASSERT leaves the test at once and the open
    // handle would keep the folder from being removed.
    CloseHandle(held);
#else
    // A folder in the way of the temporary file stands in for a file that cannot be written.
    write_bytes(side(list, ".setup-tmp") / "in-the-way", "x");
    auto result = mc::set_game_memory(dir.path(), update(dir / "own"));
    // Cleared before the checks, so that the later one for a leftover temporary file looks at what
    // the setup left, and so that the second attempt can succeed.
    std::filesystem::remove_all(side(list, ".setup-tmp"));
#endif
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, LauncherError::Kind::Unchangeable);
    // A failed write adds its cause after the file name; the NotKept error further down carries
    // the name alone.
    EXPECT_TRUE(result.error().detail.starts_with("launcher_profiles.json: ")) << result.error().detail;
    EXPECT_EQ(mc::launcher_error_text(result.error()),
        "the launcher's list of installations could not be changed. If the file is write-protected, take that off and "
        "try again");
    EXPECT_EQ(read_bytes(list), lived_in_list);
    EXPECT_FALSE(path_exists(side(list, ".setup-tmp")));
    // The backup this attempt made is gone again, so the next attempt saves the player's list afresh.
    EXPECT_FALSE(path_exists(side(list, ".setup-backup")));

    // The same update goes through once the obstacle is gone, and its first backup is again the
    // player's original list.
    ASSERT_TRUE(mc::set_game_memory(dir.path(), update(dir / "own")));
    EXPECT_EQ(read_bytes(side(list, ".setup-backup")), lived_in_list);
}

TEST(Memory, BackupThatCannotBeMadeStopsTheChange)
{
    TempDir dir;
    auto list = dir / "launcher_profiles.json";
    write_bytes(list, lived_in_list);
    // A folder where the first backup belongs cannot pass for an earlier backup, so the change
    // ends before the list is touched.
    std::filesystem::create_directory(side(list, ".setup-backup"));
    auto result = mc::set_game_memory(dir.path(), update(dir / "own"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, LauncherError::Kind::Unchangeable);
    EXPECT_EQ(read_bytes(list), lived_in_list);
    EXPECT_FALSE(path_exists(side(list, ".setup-tmp")));
}

TEST(Memory, ListThatDoesNotKeepTheProfileIsPutBack)
{
    // A profile without a version to start is no profile to the launcher: the change did not take.
    TempDir dir;
    auto list = dir / "launcher_profiles.json";
    write_bytes(list, lived_in_list);
    auto u = update(dir / "own");
    // Blank rather than empty: the list is written, but reading it back finds no usable profile.
    u.lastVersionId = "  ";
    auto result = mc::set_game_memory(dir.path(), u);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, LauncherError::Kind::NotKept);
    EXPECT_EQ(result.error().detail, "launcher_profiles.json");
    EXPECT_EQ(mc::launcher_error_text(result.error()),
        "the launcher's list did not keep the installation. Open the launcher once, close it, and try again");
    // The old text is back in place. Unlike after a failed write, the first backup stays, because
    // the list really was changed for a moment.
    EXPECT_EQ(read_bytes(list), lived_in_list);
    EXPECT_EQ(read_bytes(side(list, ".setup-backup")), lived_in_list);
    EXPECT_FALSE(path_exists(side(list, ".setup-tmp")));
}

// The launcher rewrites its list between our write and our read-back: its list is its own and stays,
// and the change is reported as not kept rather than undone over the launcher's work.
TEST(Memory, ListRewrittenByTheLauncherMeanwhileIsNotPutBack)
{
    TempDir dir;
    auto list = dir / "launcher_profiles.json";
    write_bytes(list, lived_in_list);
    std::string const launchers = R"({"profiles":{},"settings":{"written":"by the launcher"}})";
    // Runs after the list is written and before it is read back, and puts in a list without the
    // setup's profile.
    mc::set_read_back_hook_for_testing([&](os::Path const& path) { write_bytes(path, launchers); });
    auto result = mc::set_game_memory(dir.path(), update(dir / "own"));
    // Taken off right after the call and before any ASSERT can leave the test: the hook outlives
    // the call and refers to locals of this test.
    mc::set_read_back_hook_for_testing({});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, LauncherError::Kind::NotKept);
    EXPECT_EQ(read_bytes(list), launchers);
    EXPECT_EQ(read_bytes(side(list, ".setup-backup")), lived_in_list);
    EXPECT_FALSE(path_exists(side(list, ".setup-tmp")));
}

#ifndef _WIN32
// The setup killed at any point of a change leaves the launcher a whole list: the one before the change or
// the one after it, never a part, and the player's original stays in the first backup.
TEST(Memory, KilledMidChangeLeavesAWholeList)
{
    TempDir dir;
    auto list = dir / "launcher_profiles.json";
    write_bytes(list, lived_in_list);
    // What must be the same after every kill: the whole list but for the setup's own profile.
    auto others = tree(lived_in_list);
    others["profiles"].erase("vashmorrow");
    // The rounds share one folder, so each child starts from whatever the killed one before it
    // left, a stray temporary file included.
    for (int round = 0; round < 6; ++round) {
        testing_support::ForkedChild child([&](std::function<void()> const& report) {
            for (std::uint64_t n = 1;; ++n) {
                // Each update differs from the one before, as an identical one would write nothing
                // and leave nothing to interrupt. The first has n = 1, giving the time ending
                // .101Z and 3 GB; the milliseconds run from 100 to 999, always three digits, and
                // the memory from 2 to 8 GB.
                auto u = update(dir / "own", "2026-03-01T09:30:00." + std::to_string(100 + n % 900) + "Z");
                u.memoryGb = 2 + n % 7;
                (void)mc::set_game_memory(dir.path(), u);
                // Reported after the call returns, so the parent counts finished calls, whether or
                // not they succeeded.
                report();
            }
            return 0;
        });
        // Let a few changes finish, then stop the child at a different point of the next one each round.
        ASSERT_TRUE(child.wait_for_reports(round + 1));
        // From 0 to 7.5 milliseconds, 1.5 more each round.
        usleep(static_cast<useconds_t>(round * 1500));
        child.kill_now();

        auto now = tree(read_bytes(list));
        // A list cut short does not parse and comes back as null, which ends the test here.
        ASSERT_TRUE(now.is_object()) << "round " << round;
        // The setup's own profile must be readable as well, as the comparison below leaves it out.
        EXPECT_TRUE(mc::load_launcher_profiles(dir.path(), "vashmorrow")) << "round " << round;
        now["profiles"].erase("vashmorrow");
        EXPECT_EQ(now, others) << "round " << round;
        if (path_exists(side(list, ".setup-backup")))
            EXPECT_EQ(read_bytes(side(list, ".setup-backup")), lived_in_list) << "round " << round;
    }
    // The child ignores its results, so if every change had failed the untouched list would have
    // passed all the checks above.
    EXPECT_NE(read_bytes(list), lived_in_list) << "no change was ever made, so nothing was tested";
    // The next change clears what the killed one left.
    ASSERT_TRUE(mc::set_game_memory(dir.path(), update(dir / "own")));
    EXPECT_FALSE(path_exists(side(list, ".setup-tmp")));
    EXPECT_EQ(read_bytes(side(list, ".setup-backup")), lived_in_list);
}
#endif
