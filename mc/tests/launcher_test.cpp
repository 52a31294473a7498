/*
 * Checks how the launcher's list of installations is found, read and understood, with a temporary
 * folder playing the game folder. Two readers work on the same file: one looks up a profile by its
 * key, the other picks the installation used last and adds its loader, game version and Java
 * version. They differ in places, such as a leading byte order mark or a version id of blanks, and
 * the tests fix those differences. Java comes from a second file, found through the game version
 * under the versions folder, so that version must be a plain name before it becomes part of a
 * path.
 */
#include "mc/launcher.hpp"

#include "text/json.hpp"
#include "mc/safe_write.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using mc::LauncherError;
using mc::LoaderKind;
using testing_support::TempDir;
using testing_support::write_bytes;

namespace {

// The three bytes of the UTF-8 byte order mark.
constexpr std::string_view bom = "\xEF\xBB\xBF";

os::Path list_in(TempDir const& dir) { return dir / "launcher_profiles.json"; }

// A list of exactly `size` bytes whose one profile starts 26.3.
std::string list_of_size(std::size_t size)
{
    // The padding sits in a string member beside the profiles, so the text is valid JSON at each
    // size. The size must not be less than head and tail together, as the subtraction is unsigned.
    std::string head = R"({"profiles":{"a":{"lastVersionId":"26.3"}},"pad":")", tail = R"("})";
    return head + std::string(size - head.size() - tail.size(), 'p') + tail;
}

}

TEST(Launcher, ListPathIsThereOnlyForAFile)
{
    TempDir dir;
    EXPECT_TRUE(mc::launcher_profiles_path(dir.path()).empty());
    EXPECT_TRUE(mc::launcher_profiles_path(dir / "no such folder").empty());
    // A folder under the list's name is not taken for the list, and both readers then find nothing
    // instead of failing.
    std::filesystem::create_directory(list_in(dir));
    EXPECT_TRUE(mc::launcher_profiles_path(dir.path()).empty());
    EXPECT_FALSE(mc::last_used_installation(dir.path()));
    EXPECT_FALSE(mc::load_launcher_profiles(dir.path(), "a"));

    TempDir other;
    // Finding the path does not look at the content, so even a text that is no JSON counts as a
    // list.
    write_bytes(list_in(other), "not even JSON");
    auto paths = mc::launcher_profiles_path(other.path());
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0], list_in(other));
}

// A list that is too big gives the same advice as an unreadable one. The detail, which names the
// file, is kept out of the text, so the result is the same with and without it.
TEST(Launcher, ErrorTextsDependOnTheKindAlone)
{
    using K = LauncherError::Kind;
    std::string_view const unreadable
        = "the launcher's list of installations could not be read. Open the launcher once, close it, and try again";
    std::pair<K, std::string_view> const cases[] = {
        { K::NotRun, "the launcher has not been run on this PC yet" },
        { K::Unreadable, unreadable },
        { K::TooBig, unreadable },
        { K::Unchangeable,
            "the launcher's list of installations could not be changed. If the file is write-protected, take that off "
            "and try again" },
        { K::NotKept, "the launcher's list did not keep the installation. Open the launcher once, close it, and try again" },
    };
    for (auto [kind, text] : cases) {
        EXPECT_EQ(mc::launcher_error_text({ kind, "launcher_profiles.json: detail" }), text);
        EXPECT_EQ(mc::launcher_error_text({ kind, {} }), text);
    }
}

// After the Fabric or Quilt prefix the first dash parts loader from game, so "0.16.14-1.21.11-rc1"
// gives loader 0.16.14 and game 1.21.11-rc1; with no such dash neither is filled. Forge needs a
// dash on both sides of its name, whatever the letter case. For other ids the game version is the
// number at the very front, so "Custom_1.20.1" has none.
TEST(Launcher, ClassifiesVersionIds)
{
    struct Case {
        std::string_view id;
        LoaderKind loader;
        std::optional<std::string> game, loader_version;
    };
    auto const none = std::nullopt;
    Case const cases[] = {
        { "fabric-loader-0.20.1-26.3", LoaderKind::Fabric, "26.3", "0.20.1" },
        { "fabric-loader-0.20.1", LoaderKind::Fabric, none, none },
        { "fabric-loader-0.16.14-1.21.11-rc1", LoaderKind::Fabric, "1.21.11-rc1", "0.16.14" },
        { "Fabric-Loader-0.20.1-26.3", LoaderKind::Unknown, none, none }, // the prefix is case-sensitive
        { "quilt-loader-0.29.0-1.21.1", LoaderKind::Quilt, "1.21.1", "0.29.0" },
        { "1.20.1-forge-47.2.0", LoaderKind::Forge, "1.20.1", none },
        { "1.20.1-Forge-47.2.0", LoaderKind::Forge, "1.20.1", none },
        { "my-forge-pack", LoaderKind::Forge, none, none },
        { "forge-pack", LoaderKind::Unknown, none, none },
        { "neoforge-21.1.77", LoaderKind::NeoForge, none, none },
        { "NeoForge-21.1.77", LoaderKind::NeoForge, none, none },
        { "latest-release", LoaderKind::NoLoader, none, none },
        { "latest-snapshot", LoaderKind::NoLoader, none, none },
        { "Latest-Release", LoaderKind::NoLoader, none, none },
        { "26.3", LoaderKind::NoLoader, "26.3", none },
        { "1.21.11", LoaderKind::NoLoader, "1.21.11", none },
        { "24w14a", LoaderKind::NoLoader, none, none },
        { "24w14\u00E9", LoaderKind::NoLoader, none, none }, // six characters, seven bytes
        { "24w14ab", LoaderKind::Unknown, none, none },
        { "1.20.1-Custom_Pack", LoaderKind::Unknown, "1.20.1", none },
        { "1.20.1 Custom", LoaderKind::Unknown, "1.20.1", none },
        { "1.20.1_Custom", LoaderKind::Unknown, "1.20.1", none },
        { "Custom_1.20.1", LoaderKind::Unknown, none, none },
        { "1.21-pre1", LoaderKind::Unknown, "1.21", none },
        { "", LoaderKind::Unknown, none, none },
    };
    for (auto const& c : cases) {
        // For the six-character form the length is counted in characters, not bytes: "24w14" with
        // an accented letter passes, while "24w14ab" has seven and is unknown.
        auto kind = mc::classify_version_id(c.id);
        EXPECT_EQ(kind.loader, c.loader) << c.id;
        EXPECT_EQ(kind.gameVersion, c.game) << c.id;
        EXPECT_EQ(kind.loaderVersion, c.loader_version) << c.id;
    }
}

TEST(Launcher, VersionNumbersAndLoaderNames)
{
    // A dot is required, so "1." passes and "1" does not. The number must begin with a digit, and
    // only ASCII digits and dots may follow; the Arabic digit below is refused.
    for (std::string_view yes : { "26.3", "1.21.11", "1.", "0.0.0" })
        EXPECT_TRUE(mc::is_version_number(yes)) << yes;
    for (std::string_view no : { "1", "1.21-pre1", "24w14a", ".1", "", "1.2 ", "\u0661.2" })
        EXPECT_FALSE(mc::is_version_number(no)) << no;

    std::pair<LoaderKind, std::string_view> const names[] = {
        { LoaderKind::Fabric, "Fabric" },
        { LoaderKind::Quilt, "Quilt" },
        { LoaderKind::Forge, "Forge" },
        { LoaderKind::NeoForge, "NeoForge" },
        { LoaderKind::NoLoader, "No mod loader" },
        { LoaderKind::Unknown, "Unknown loader" },
    };
    for (auto [kind, name] : names)
        EXPECT_EQ(mc::loader_display_name(kind), name);
}

TEST(Launcher, ParsesTheSetupsProfile)
{
    // The escapes in this raw string reach the JSON parser unchanged, which turns them into an
    // ideographic space and a no-break space. Both have to count as blank.
    std::string const list = R"({"profiles":{
        "ours":{"name":"  Our server ","lastVersionId":" fabric-loader-0.20.1-26.3","gameDir":"/games/ours",
                "javaArgs":" -Xmx4G ","icon":"Furnace","extra":[1,2]},
        "blank":{"name":" \t","lastVersionId":"26.3","gameDir":"  ","javaArgs":"\u3000"},
        "no-version":{"name":"x"},
        "blank-version":{"lastVersionId":" \u00A0 "},
        "number-version":{"lastVersionId":26.3},
        "text":"a profile that is a string"}})";

    auto ours = mc::parse_launcher_profiles(list, "ours");
    ASSERT_TRUE(ours);
    // Values with content keep their outer blanks. Blanks are looked at only to decide whether a
    // value is there at all.
    EXPECT_EQ(ours->name, "  Our server ");
    EXPECT_EQ(ours->lastVersionId, " fabric-loader-0.20.1-26.3");
    EXPECT_EQ(ours->gameDir, os::path_from_utf8("/games/ours"));
    EXPECT_EQ(ours->javaArgs, " -Xmx4G ");

    auto blank = mc::parse_launcher_profiles(list, "blank");
    ASSERT_TRUE(blank);
    // A blank name becomes empty text, while a blank game directory or Java argument list becomes
    // no value.
    EXPECT_EQ(blank->name, "");
    EXPECT_FALSE(blank->gameDir);
    EXPECT_FALSE(blank->javaArgs);

    // A profile without a version id that is a string with content is no profile here. Neither is
    // a member that is not an object, nor a key that is not in the list.
    for (std::string_view key : { "no-version", "blank-version", "number-version", "text", "missing", "" })
        EXPECT_FALSE(mc::parse_launcher_profiles(list, key)) << key;

    // One byte order mark is skipped; a second one is not JSON.
    EXPECT_TRUE(mc::parse_launcher_profiles(std::string(bom) + list, "ours"));
    EXPECT_FALSE(mc::parse_launcher_profiles(std::string(bom) + std::string(bom) + list, "ours"));

    // The last two texts hold a good profile, but one lacks its closing brace and the other has a
    // letter after the end. The whole list must parse before any profile is taken from it.
    for (std::string_view broken : { "", "[]", R"({"profiles":[]})", R"({"profiles":"x"})", R"({"other":{}})",
             "{\"profiles\":{\"ours\":{\"lastVersionId\":\"26.3\"}}", R"({"profiles":{"ours":{"lastVersionId":"26.3"}}} x)" })
        EXPECT_FALSE(mc::parse_launcher_profiles(broken, "ours")) << broken;
}

TEST(Launcher, LoadsFromTheGameFolder)
{
    TempDir dir;
    write_bytes(list_in(dir), std::string(bom) + R"({"profiles":{"ours":{"lastVersionId":"26.3","gameDir":"own"}}})");
    auto profile = mc::load_launcher_profiles(dir.path(), "ours");
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->lastVersionId, "26.3");
    // A relative game directory lies inside the game folder, never the working folder.
    EXPECT_EQ(profile->gameDir, dir / "own");
    EXPECT_FALSE(mc::load_launcher_profiles(dir.path(), "theirs"));

    // The byte order mark that this reader skips makes the list unreadable for the other reader.
    EXPECT_FALSE(mc::last_used_installation(dir.path()));

    // The same list without the mark is read by the other reader as well, which places the
    // relative game directory in the game folder too.
    write_bytes(list_in(dir), R"({"profiles":{"ours":{"lastVersionId":"26.3","gameDir":"own"}}})");
    auto used = mc::last_used_installation(dir.path());
    ASSERT_TRUE(used);
    EXPECT_EQ(used->gameDir, dir / "own");

    // A lone E9 byte is not valid UTF-8, so the list is refused as a whole.
    write_bytes(list_in(dir), "{\"profiles\":{\"ours\":{\"lastVersionId\":\"caf\xE9\"}}}");
    EXPECT_FALSE(mc::load_launcher_profiles(dir.path(), "ours"));
}

TEST(Launcher, ReadsWithinFourMebibytes)
{
    TempDir dir;
    auto path = list_in(dir);
    // Exactly the limit still passes, and both readers work on a list of that size.
    write_bytes(path, list_of_size(mc::settings_file_limit));
    auto text = mc::read_profiles_text(path);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), mc::settings_file_limit);
    auto used = mc::last_used_installation(dir.path());
    ASSERT_TRUE(used);
    EXPECT_EQ(used->lastVersionId, "26.3");
    EXPECT_TRUE(mc::load_launcher_profiles(dir.path(), "a"));

    // One byte more is refused. The detail then holds the file's name alone, without a reason
    // after it.
    write_bytes(path, list_of_size(mc::settings_file_limit + 1));
    auto over = mc::read_profiles_text(path);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, LauncherError::Kind::TooBig);
    EXPECT_EQ(over.error().detail, "launcher_profiles.json");
    EXPECT_FALSE(mc::last_used_installation(dir.path()));
    EXPECT_FALSE(mc::load_launcher_profiles(dir.path(), "a"));
}

TEST(Launcher, TextThatCannotBeReadIsUnchangeable)
{
    TempDir dir;
    auto path = list_in(dir);
    // Correct JSON in its structure, but the E9 byte is not UTF-8. This reader reports
    // Unchangeable, not Unreadable, with a reason after the file's name.
    write_bytes(path, "{\"profiles\":{},\"x\":\"caf\xE9\"}");
    auto latin1 = mc::read_profiles_text(path);
    ASSERT_FALSE(latin1);
    EXPECT_EQ(latin1.error().kind, LauncherError::Kind::Unchangeable);
    EXPECT_TRUE(latin1.error().detail.starts_with("launcher_profiles.json: ")) << latin1.error().detail;
    EXPECT_FALSE(mc::last_used_installation(dir.path()));

    std::filesystem::remove(path);
    auto missing = mc::read_profiles_text(path);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, LauncherError::Kind::Unchangeable);
    // Only asks that something follows the prefix, since the system words the reason for a missing
    // file.
    EXPECT_GT(missing.error().detail.size(), std::string_view("launcher_profiles.json: ").size());

    // A folder in the list's place fails the same way as a missing file, not with a kind of its
    // own.
    std::filesystem::create_directory(path);
    auto folder = mc::read_profiles_text(path);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().kind, LauncherError::Kind::Unchangeable);
}

TEST(Launcher, ChoosesTheInstallationUsedLast)
{
    // The profiles text holds only the members; the loop adds the object around them.
    struct Case {
        std::string_view what, profiles, chosen_name;
    };
    // Times are compared without having to be full dates: "1" beats a profile without a time, and
    // the number 7 counts as no time. With equal times "b" wins although it stands first in the
    // file, because the order of the keys decides. An id of two blanks is a candidate here, while
    // the lookup by key refuses it.
    Case const cases[] = {
        { "the greatest time wins",
            R"("a":{"name":"A","lastVersionId":"26.3","lastUsed":"2026-01-02T00:00:00.000Z"},
               "b":{"name":"B","lastVersionId":"26.3","lastUsed":"2026-03-01T00:00:00.000Z"},
               "c":{"name":"C","lastVersionId":"26.3","lastUsed":"2025-12-31T23:59:59.999Z"})",
            "B" },
        { "of equal times the later key wins",
            R"("b":{"name":"B","lastVersionId":"26.3","lastUsed":"2026-01-01T00:00:00.000Z"},
               "a":{"name":"A","lastVersionId":"26.3","lastUsed":"2026-01-01T00:00:00.000Z"})",
            "B" },
        { "no time loses to any time",
            R"("a":{"name":"A","lastVersionId":"26.3","lastUsed":"1"},
               "b":{"name":"B","lastVersionId":"26.3"},
               "c":{"name":"C","lastVersionId":"26.3","lastUsed":7})",
            "A" },
        { "only blanks are a version id here",
            R"("a":{"name":"A","lastVersionId":"26.3","lastUsed":"2026"},
               "b":{"name":"B","lastVersionId":"  ","lastUsed":"2027"})",
            "B" },
        { "an empty or missing version id is no candidate",
            R"("a":{"name":"A","lastVersionId":"26.3","lastUsed":"2026"},
               "b":{"name":"B","lastVersionId":"","lastUsed":"2027"},
               "c":{"name":"C","lastUsed":"2028"},
               "d":{"name":"D","lastVersionId":["26.3"],"lastUsed":"2029"},
               "e":"not an object")",
            "A" },
        { "a name that is not a string is empty",
            R"("a":{"name":5,"lastVersionId":"26.3"})", "" },
    };
    for (auto const& c : cases) {
        TempDir dir;
        write_bytes(list_in(dir), std::string(R"({"profiles":{)") + std::string(c.profiles) + "}}");
        auto used = mc::last_used_installation(dir.path());
        ASSERT_TRUE(used) << c.what;
        EXPECT_EQ(used->name, c.chosen_name) << c.what;
    }

    // Without a single candidate there is no result: no profiles, an empty version id, an array
    // where an object belongs, or an empty file.
    for (std::string_view list : { R"({"profiles":{}})", R"({"profiles":{"a":{"lastVersionId":""}}})", R"([])",
             R"({"profiles":[{"lastVersionId":"26.3"}]})", "" }) {
        TempDir dir;
        write_bytes(list_in(dir), list);
        EXPECT_FALSE(mc::last_used_installation(dir.path())) << list;
    }
}

TEST(Launcher, InstallationCarriesItsFolderLoaderAndJava)
{
    TempDir dir;
    TempDir elsewhere;
    auto modded = elsewhere / "modded";
    // The path goes through the JSON writer because a Windows path has backslashes that need
    // escaping. The modded profile is a month newer than the plain one, so it is the one chosen.
    write_bytes(list_in(dir), R"({"profiles":{
        "modded":{"name":"Modded","lastVersionId":"fabric-loader-0.20.1-26.3","lastUsed":"2026-02-01T10:00:00.000Z",
                  "gameDir":)" + text::dump_json(nlohmann::json(os::path_to_utf8(modded))) + R"(},
        "plain":{"name":"Plain","lastVersionId":"latest-release","lastUsed":"2026-01-01T10:00:00.000Z"}}})");
    // Lies in the game folder, not in the profile's own directory elsewhere, and under the bare
    // game version 26.3, not the full Fabric id. The Java version can only be found if both are
    // looked up that way.
    write_bytes(dir / "versions/26.3/26.3.json", R"({"id":"26.3","javaVersion":{"component":"java-runtime-delta","majorVersion":21}})");

    auto used = mc::last_used_installation(dir.path());
    ASSERT_TRUE(used);
    EXPECT_EQ(used->name, "Modded");
    EXPECT_EQ(used->lastVersionId, "fabric-loader-0.20.1-26.3");
    EXPECT_EQ(used->gameDir, modded);
    EXPECT_EQ(used->loader, LoaderKind::Fabric);
    EXPECT_EQ(used->gameVersion, "26.3");
    EXPECT_EQ(used->loaderVersion, "0.20.1");
    EXPECT_EQ(used->javaMajor, 21u);
}

TEST(Launcher, JavaVersionOnlyFromAPlainWholeNumber)
{
    struct Case {
        std::string_view version_file;
        std::optional<std::uint32_t> major;
    };
    // 4294967295 is the largest value 32 bits can hold, and one more gives no value instead of
    // wrapping round to 0. A number with a fraction part, a negative one, a string and a file cut
    // short give none either.
    Case const cases[] = {
        { R"({"javaVersion":{"majorVersion":21}})", 21u },
        { R"({"javaVersion":{"majorVersion":4294967295}})", 4294967295u },
        { R"({"javaVersion":{"majorVersion":4294967296}})", std::nullopt },
        { R"({"javaVersion":{"majorVersion":21.0}})", std::nullopt },
        { R"({"javaVersion":{"majorVersion":-1}})", std::nullopt },
        { R"({"javaVersion":{"majorVersion":"21"}})", std::nullopt },
        { R"({"javaVersion":{}})", std::nullopt },
        { R"({"javaVersion":21})", std::nullopt },
        { R"({})", std::nullopt },
        { R"({"javaVersion":{"majorVersion":21})", std::nullopt },
    };
    for (auto const& c : cases) {
        TempDir dir;
        write_bytes(list_in(dir), R"({"profiles":{"a":{"lastVersionId":"26.3","gameDir":" "}}})");
        write_bytes(dir / "versions/26.3/26.3.json", c.version_file);
        auto used = mc::last_used_installation(dir.path());
        // A useless version file costs only the Java version; the installation itself is still
        // found.
        ASSERT_TRUE(used);
        EXPECT_EQ(used->javaMajor, c.major) << c.version_file;
        EXPECT_EQ(used->gameDir, dir.path()) << "a blank game directory is the game folder";
    }
}

TEST(Launcher, GameVersionThatIsNoPlainNameIsNeverAPath)
{
    struct Case {
        std::string_view id_in_json, game;
    };
    // The first id is JSON text, where two backslashes stand for one, so it matches the single
    // backslash in the expected game version. The others would be a colon, a blank and a step up
    // to the parent folder inside a path.
    Case const cases[] = {
        { R"(fabric-loader-0.20.1-a\\b)", "a\\b" },
        { "fabric-loader-0.20.1-c:d", "c:d" },
        { "fabric-loader-0.20.1-26.3 x", "26.3 x" },
        { "fabric-loader-0.20.1-..", ".." },
    };
    for (auto const& c : cases) {
        TempDir dir;
        write_bytes(list_in(dir), R"({"profiles":{"a":{"lastVersionId":")" + std::string(c.id_in_json) + R"("}}})");
#ifndef _WIN32
        // These are plain file names on Linux, so a version file that would answer is really there.
        std::string game(c.game);
        // The file holds a valid answer of 17, so a lookup that did use the name as a path would
        // show up as a Java version below.
        write_bytes(dir / "versions" / game / (game + ".json"), R"({"javaVersion":{"majorVersion":17}})");
#endif
        auto used = mc::last_used_installation(dir.path());
        ASSERT_TRUE(used) << c.game;
        // The odd game version is still reported as it stands; it is only kept from being used to
        // find a file.
        EXPECT_EQ(used->gameVersion, std::string(c.game));
        EXPECT_FALSE(used->javaMajor) << c.game;
    }
}
