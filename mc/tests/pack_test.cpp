/*
 * Checks the parser for pack indexes and the small rules it rests on: which paths a pack may write
 * to, what a sha512 looks like and how errors read to a player. Most parser tests start from
 * valid_index, change one thing and either look at the parsed result or pass the document through
 * reason_of, which turns the outcome into a text to compare. Where a document has several faults,
 * the expected reason also pins down the order of the checks. Size and length limits are tested on
 * both sides of the boundary.
 */
#include "mc/pack.hpp"

#include "text/json.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using Json = nlohmann::json;

namespace {

// Two different hashes, so that a test can tell which entry a parsed hash came from.
std::string const hash_a(128, 'a');
std::string const hash_b(128, 'b');

// An entry that passes the checks as it stands. Its sha1 is a mere "0000" and is accepted, so the
// sha512 is what counts. The download address ends in the path, which lets tests predict the
// parsed url.
Json entry(std::string const& path, std::string const& sha512 = hash_a)
{
    return Json {
        { "path", path },
        { "hashes", { { "sha1", "0000" }, { "sha512", sha512 } } },
        { "env", { { "client", "required" }, { "server", "unsupported" } } },
        { "downloads", Json::array({ "https://cdn.modrinth.com/data/AANobbMI/versions/x/" + path }) },
        { "fileSize", 1000 },
    };
}

// Returns a new document per call, so a test can change its copy without affecting the others.
Json valid_index()
{
    return Json {
        { "formatVersion", 1 },
        { "game", "minecraft" },
        { "versionId", "26.11.19" },
        { "name", "Server pack" },
        { "dependencies", { { "minecraft", "26.3" }, { "fabric-loader", "0.20.1" } } },
        { "files", Json::array({ entry("mods/sodium.jar"), entry("shaderpacks/shine.zip", hash_b) }) },
    };
}

// Gives "accepted" or the bare reason, without the lead-in that the full error text puts before
// it. An error of another kind than Unusable fails the test even if its detail happens to match.
std::string reason_of(std::string_view document)
{
    auto index = mc::parse_pack_index(document);
    if (index)
        return "accepted";
    EXPECT_EQ(index.error().kind, mc::PackError::Kind::Unusable);
    return index.error().detail;
}

std::string reason_of_json(Json const& document) { return reason_of(text::dump_json(document)); }

}

TEST(PackIndex, ReadsAValidIndex)
{
    auto document = valid_index();
    // Blanks around texts are trimmed, Unicode ones included: the bytes E2 80 83 are an em space.
    // The game is trimmed before it is compared, and the hash is trimmed and turned to lower case,
    // so 128 'F's come out as 'f's. The byte order mark put before the document is skipped.
    document["name"] = " \xE2\x80\x83Server pack\t";
    document["game"] = "  minecraft\n";
    document["files"][0]["hashes"]["sha512"] = "  " + std::string(128, 'F') + " ";
    auto index = mc::parse_pack_index("\xEF\xBB\xBF" + text::dump_json(document));
    ASSERT_TRUE(index) << index.error().text();
    EXPECT_EQ(index->name, "Server pack");
    EXPECT_EQ(index->version_id, "26.11.19");
    EXPECT_EQ(index->game_version, "26.3");
    EXPECT_EQ(index->loader_version, "0.20.1");
    ASSERT_EQ(index->files.size(), 2u);
    EXPECT_EQ(index->files[0],
        (mc::PackFile { "mods/sodium.jar", std::string(128, 'f'), "https://cdn.modrinth.com/data/AANobbMI/versions/x/mods/sodium.jar", 1000 }));
    EXPECT_EQ(index->files[1].sha512, hash_b);

    // Name and version id are optional: an absent name and a version id that is a number both
    // become empty text instead of a refusal.
    document.erase("name");
    document["versionId"] = 7;
    auto unnamed = mc::parse_pack_index(text::dump_json(document));
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->name, "");
    EXPECT_EQ(unnamed->version_id, "");
}

// Every reason the index can be refused for, each with its exact text.
TEST(PackIndex, RefusesWithTheReasonOfTheFirstFailedCheck)
{
    struct Case {
        char const* what;
        std::function<void(Json&)> change;
        std::string reason;
    };
    // Both helpers capture by value, because the returned functions are stored in the table and
    // run after the helper's arguments are gone. set runs its steps from left to right on the same
    // document.
    auto set = [](auto... steps) { return [=](Json& d) { (steps(d), ...); }; };
    auto with_files = [](Json files) { return [=](Json& d) { d["files"] = files; }; };
    // The path lies outside the pack folders, yet a list of two such entries is refused for
    // listing no files: entries not meant for clients are dropped before their path is looked at.
    // With 201 of them the reason is "too many files", so the count is taken before the dropping.
    Json unsupported = entry("config/evil.txt");
    unsupported["env"]["client"] = "unsupported";

    // Numbers must be JSON integers, so 1.0 as a format and 1000.0 as a size are refused although
    // their values would fit. The largest size is 64 MiB, 67'108'864 bytes. With both quilt-loader
    // and forge present, forge is reported: nlohmann::json keeps keys sorted, whatever order they
    // were set in. An entry that is not an object has an empty path, so its reason starts with a
    // blank.
    Case const cases[] = {
        { "format 1.0", [](Json& d) { d["formatVersion"] = 1.0; }, "it is in a format this version does not know" },
        { "format \"1\"", [](Json& d) { d["formatVersion"] = "1"; }, "it is in a format this version does not know" },
        { "format 2", [](Json& d) { d["formatVersion"] = 2; }, "it is in a format this version does not know" },
        { "format -1", [](Json& d) { d["formatVersion"] = -1; }, "it is in a format this version does not know" },
        { "no format", [](Json& d) { d.erase("formatVersion"); }, "it is in a format this version does not know" },
        { "array", [](Json& d) { d = Json::array({ d }); }, "it is in a format this version does not know" },
        { "Minecraft", [](Json& d) { d["game"] = "Minecraft"; }, "it is for another game" },
        { "no game", [](Json& d) { d.erase("game"); }, "it is for another game" },
        { "game not text", [](Json& d) { d["game"] = 1; }, "it is for another game" },
        { "no dependencies", [](Json& d) { d.erase("dependencies"); }, "it does not say which game version it is for" },
        { "dependencies array", [](Json& d) { d["dependencies"] = Json::array(); }, "it does not say which game version it is for" },
        { "game version 101", [](Json& d) { d["dependencies"]["minecraft"] = std::string(101, '1'); },
            "it does not say which game version it is for" },
        { "game version ..", [](Json& d) { d["dependencies"]["minecraft"] = "1..2"; },
            "it does not say which game version it is for" },
        { "game version number", [](Json& d) { d["dependencies"]["minecraft"] = 26; },
            "it does not say which game version it is for" },
        { "no loader", [](Json& d) { d["dependencies"].erase("fabric-loader"); }, "it is not for Fabric" },
        { "loader with slash", [](Json& d) { d["dependencies"]["fabric-loader"] = "0/1"; }, "it is not for Fabric" },
        { "java", [](Json& d) { d["dependencies"]["java"] = "21"; }, "it needs java, which is not Fabric" },
        { "quilt and forge", [](Json& d) { d["dependencies"]["quilt-loader"] = "1"; d["dependencies"]["forge"] = "1"; },
            "it needs forge, which is not Fabric" },
        { "no files", [](Json& d) { d.erase("files"); }, "it lists no files" },
        { "files object", [](Json& d) { d["files"] = Json::object(); }, "it lists no files" },
        { "files empty", with_files(Json::array()), "it lists no files" },
        { "only unsupported", with_files(Json::array({ unsupported, unsupported })), "it lists no files" },
        { "201 entries", with_files(Json(std::vector<Json>(201, unsupported))), "it lists too many files" },
        { "outside", with_files(Json::array({ entry("config/x.jar") })), "config/x.jar is not a place a pack may write to" },
        { "entry not object", with_files(Json::array({ 5 })), " is not a place a pack may write to" },
        { "upper-case folder", with_files(Json::array({ entry("mods/A.jar"), entry("MODS/a.jar") })),
            "MODS/a.jar is not a place a pack may write to" },
        { "twice", with_files(Json::array({ entry("mods/A.jar"), entry("mods/a.JAR") })), "mods/a.JAR is listed twice" },
        { "sha512 127", set([](Json& d) { d["files"][0]["hashes"]["sha512"] = std::string(127, 'a'); }),
            "mods/sodium.jar has no sha512" },
        { "sha512 129", set([](Json& d) { d["files"][0]["hashes"]["sha512"] = std::string(129, 'a'); }),
            "mods/sodium.jar has no sha512" },
        { "sha512 not hex", set([](Json& d) { d["files"][0]["hashes"]["sha512"] = std::string(128, 'g'); }),
            "mods/sodium.jar has no sha512" },
        { "no hashes", set([](Json& d) { d["files"][0].erase("hashes"); }), "mods/sodium.jar has no sha512" },
        { "size 0", set([](Json& d) { d["files"][0]["fileSize"] = 0; }), "mods/sodium.jar has no sensible size" },
        { "size -1", set([](Json& d) { d["files"][0]["fileSize"] = -1; }), "mods/sodium.jar has no sensible size" },
        { "size 64 MiB + 1", set([](Json& d) { d["files"][0]["fileSize"] = 67'108'865; }),
            "mods/sodium.jar has no sensible size" },
        { "size 1000.5", set([](Json& d) { d["files"][0]["fileSize"] = 1000.5; }), "mods/sodium.jar has no sensible size" },
        { "size 1000.0", set([](Json& d) { d["files"][0]["fileSize"] = 1000.0; }), "mods/sodium.jar has no sensible size" },
        { "size text", set([](Json& d) { d["files"][0]["fileSize"] = "1000"; }), "mods/sodium.jar has no sensible size" },
        { "no downloads", set([](Json& d) { d["files"][0].erase("downloads"); }), "mods/sodium.jar has no download from Modrinth" },
        { "only elsewhere",
            set([](Json& d) {
                // One near miss per element: plain http, an explicit port, another host, a user
                // name, a dot after the host, a blank, a backslash and a value that is not text.
                // As none of them qualifies, the entry is refused; an unusable element is skipped
                // rather than reported by itself.
                d["files"][0]["downloads"] = Json::array({ "http://cdn.modrinth.com/a.jar", "https://cdn.modrinth.com:443/a.jar",
                    "https://evil.example/a.jar", "https://user@cdn.modrinth.com/a.jar", "https://cdn.modrinth.com./a.jar",
                    "https://cdn.modrinth.com/a b.jar", "https://cdn.modrinth.com/a\\b.jar", 7 });
            }),
            "mods/sodium.jar has no download from Modrinth" },
    };
    for (auto const& c : cases) {
        // Built anew for each case, so that a change made by one cannot reach the next.
        Json document = valid_index();
        c.change(document);
        EXPECT_EQ(reason_of_json(document), c.reason) << c.what;
    }
    EXPECT_EQ(reason_of(std::string_view("{\"formatVersion\": 1,")), "it is not JSON");
    // A complete document followed by a second one is refused as well. The view into the temporary
    // string is good for the call, because the temporary lives until the whole expression is done.
    EXPECT_EQ(reason_of(std::string_view(text::dump_json(valid_index()) + " {}")), "it is not JSON");
}

TEST(PackIndex, EntriesLeftToServersAreDroppedUnchecked)
{
    Json document = valid_index();
    // This entry has a path that climbs out of the folder and neither hashes, size nor downloads;
    // as a client entry it would be refused. It goes in first, so finding sodium.jar at index 0
    // proves that it was removed and not just moved.
    Json dropped = Json { { "path", "../../evil.exe" }, { "env", { { "client", "unsupported" } } } };
    document["files"].insert(document["files"].begin(), dropped);
    auto index = mc::parse_pack_index(text::dump_json(document));
    ASSERT_TRUE(index);
    EXPECT_EQ(index->files.size(), 2u);
    EXPECT_EQ(index->files[0].path, "mods/sodium.jar");
}

TEST(PackIndex, TakesTheFirstDownloadOnTheFileHost)
{
    Json document = valid_index();
    // The first address is skipped for being plain http. The second wins over the equally good
    // third by its position: the host is compared without regard to letter case, and the url is
    // kept as written.
    document["files"][0]["downloads"]
        = Json::array({ "http://cdn.modrinth.com/plain.jar", "https://CDN.Modrinth.COM/data/x/upper.jar", "https://cdn.modrinth.com/later.jar" });
    auto index = mc::parse_pack_index(text::dump_json(document));
    ASSERT_TRUE(index);
    EXPECT_EQ(index->files[0].url, "https://CDN.Modrinth.COM/data/x/upper.jar");
}

TEST(PackIndex, IsReadUpToOneMebibyte)
{
    Json document = valid_index();
    document["padding"] = "";
    std::string text = text::dump_json(document);
    // The inserted spaces fill the document to exactly 1'048'576 bytes, which is still accepted.
    // One trailing blank more is harmless as JSON, so the refusal that follows can come from the
    // size alone.
    std::string const padded = text.insert(text.size() - 2, 1'048'576 - text.size(), ' ');
    ASSERT_EQ(padded.size(), 1'048'576u);
    EXPECT_EQ(reason_of(std::string_view(padded)), "accepted");
    EXPECT_EQ(reason_of(std::string_view(padded + " ")), "it is too big");
}

TEST(PackIndex, ErrorTextsAreWhatThePlayerReads)
{
    using Kind = mc::PackError::Kind;
    // The expected texts are compared in full, so a change of wording has to be made here too.
    // Only a download error carries a nested cause, which is put after the colon.
    EXPECT_EQ(mc::PackError::unusable("it is not JSON").text(), "the mod list cannot be used: it is not JSON");
    EXPECT_EQ((mc::PackError { Kind::Download, "sodium.jar", {}, mc::DownloadError::too_big() }.text()),
        "sodium.jar could not be downloaded: the download is bigger than it should be");
    EXPECT_EQ((mc::PackError { Kind::Download, "c.jar", {}, mc::DownloadError::bad_status(404) }.text()),
        "c.jar could not be downloaded: the download server is busy or did not hand out the file. Try again in a few minutes");
    EXPECT_EQ((mc::PackError { Kind::Damaged, "sodium.jar", {}, {} }.text()),
        "sodium.jar arrived damaged or is not the file that was expected");
    EXPECT_EQ((mc::PackError { Kind::GameStarted, {}, {}, {} }.text()),
        "the game was started while the mods were downloading. Close it and try again");
    EXPECT_EQ((mc::PackError { Kind::Unwritable, "sodium.jar", {}, {} }.text()),
        "sodium.jar could not be written. Close any program that has it open, take off a write protection if there is one, and try again");
}

TEST(PackPath, AcceptsOnlyPlainFilesDirectlyInAPackFolder)
{
    // 146 characters and the 4 of ".jar" make 150 bytes, the longest name accepted. The folder and
    // its slash are not counted.
    std::string const name150 = std::string(146, 'n') + ".jar";
    // The last few are near misses that must pass: console, CONFIG and COM10 merely begin like
    // names reserved by Windows. The extension may be in either case, while the folder may not.
    std::string_view const accepted[] = {
        "mods/sodium.jar",
        "mods/Sodium.JAR",
        "shaderpacks/Complementary Shaders r5.zip",
        "resourcepacks/Vashmorrow.zip",
        "mods/fabric-api-0.130.0+26.3.jar",
        "mods/console.jar",
        "mods/CONFIG.jar",
        "mods/COM10.jar",
        "mods/\xC3\xA9t\xC3\xA9.jar", // UTF-8 names are fine
    };
    for (auto path : accepted)
        EXPECT_TRUE(mc::classify_pack_path(path)) << path;
    EXPECT_TRUE(mc::classify_pack_path("mods/" + name150));

    // Rules of Windows hold here on every platform. A reserved name counts up to its first dot and
    // without blanks around it, so "Nul.tar.jar" and " aux .jar" are refused, and the superscript
    // digits in com¹ and LPT³ count as digits. The elements are std::string because one holds a
    // NUL and needs its length of 12 given.
    std::string const refused[] = {
        "mods/" + std::string(147, 'n') + ".jar", // 151 bytes after the folder
        "mods",
        "mods/",
        "sodium.jar",
        "MODS/a.jar",
        "config/a.jar",
        "/mods/a.jar",
        "/etc/a.jar",
        "C:/mods/a.jar",
        "C:\\mods\\a.jar",
        "\\\\server\\share\\a.jar",
        "mods/x.zip",
        "resourcepacks/x.jar",
        "mods/sub/x.jar",
        "mods/../../x.jar",
        "mods/..\\x.jar",
        "mods/a..jar",
        "mods/.x.jar",
        "mods/x.jar.",
        "mods/x.jar ",
        "resourcepacks/a.zip:stream",
        "mods/a.jar::$DATA",
        "mods/C:a.jar",
        "mods/con.jar",
        "mods/CON.jar",
        "mods/Nul.tar.jar",
        "mods/ aux .jar",
        "mods/com1.jar",
        "mods/LPT9.jar",
        "mods/COM0.jar",
        "mods/com\xC2\xB9.jar",
        "mods/LPT\xC2\xB3.jar",
        "mods/CONIN$.jar",
        "mods/conout$.jar",
        "mods/a\tb.jar",
        "mods/a\x7F.jar",
        "mods/a\xC2\x85.jar", // a C1 control
        std::string("mods/a\0b.jar", 12),
        "mods/a*.jar",
        "mods/a?.jar",
        "mods/a<b>.jar",
        "mods/a|b.jar",
        "mods/a\"b.jar",
        "mods/a\xFF.jar", // not UTF-8
    };
    for (auto const& path : refused) {
        // The refused path is quoted unchanged in the error, even where it holds control
        // characters or is not UTF-8.
        auto judged = mc::classify_pack_path(path);
        ASSERT_FALSE(judged) << path;
        EXPECT_EQ(judged.error().text(), "the mod list cannot be used: " + path + " is not a place a pack may write to");
    }
}

TEST(PackPath, GamePathJoinsTheSlashSeparatedParts)
{
    os::Path const own = os::path_from_utf8("inst");
    EXPECT_EQ(mc::game_path(own, "mods/a.jar"), own / "mods" / "a.jar");
    // game_path joins without judging: config and a file at the top are fine here, though
    // classify_pack_path refuses such places. Empty parts from a double or trailing slash are left
    // out.
    EXPECT_EQ(mc::game_path(own, "config/deep/iris.properties"), own / "config" / "deep" / "iris.properties");
    EXPECT_EQ(mc::game_path(own, "setup-state.json"), own / "setup-state.json");
    EXPECT_EQ(mc::game_path(own, "mods//a.jar/"), own / "mods" / "a.jar");
}

TEST(PackPath, Sha512HexIsExactly128HexDigits)
{
    EXPECT_TRUE(mc::is_sha512_hex(std::string(64, 'a') + std::string(64, 'F')));
    EXPECT_TRUE(mc::is_sha512_hex(std::string(128, '9')));
    EXPECT_FALSE(mc::is_sha512_hex(std::string(127, 'a')));
    EXPECT_FALSE(mc::is_sha512_hex(std::string(129, 'a')));
    // These two have the right length of 128, so it is the last character that decides. The blank
    // shows that nothing is trimmed here, so padding around a hash has to be taken off before this
    // check.
    EXPECT_FALSE(mc::is_sha512_hex(std::string(127, 'a') + "g"));
    EXPECT_FALSE(mc::is_sha512_hex(std::string(127, 'a') + " "));
}
