/*
 * These tests feed JSON text to mc::read_owner_settings and compare either the whole resulting
 * struct or the exact error message. Small builders assemble a document that passes, and read()
 * turns it into text first, so the parser runs as well as the checks. The limit tests alter one
 * fresh copy of that document per case, which also pins down the order of the checks. Failures of
 * form, such as repeated fields or cut-off text, are written out as raw strings. The path rule is
 * tested by direct calls to mc::is_settings_path.
 */
#include "mc/owner_settings.hpp"

#include "text/json.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace {

using Json = nlohmann::ordered_json;

// The nested braces become a JSON object because nlohmann turns a list into an object when its
// elements are all two-element lists that start with a string. Otherwise the same syntax gives an
// array, so a change in the shape of these braces can silently change the type.
Json key_bind(std::string name, std::string key)
{
    return Json { { "name", std::move(name) }, { "key", std::move(key) } };
}

// Gives n binds with distinct names (key.mod0, key.mod1 and so on) and one acceptable key, so a
// case built on them can fail only by their number.
Json binds(std::size_t n)
{
    Json list = Json::array();
    for (std::size_t i = 0; i < n; ++i)
        list.push_back(key_bind("key.mod" + std::to_string(i), "key.keyboard.unknown"));
    return list;
}

Json file(std::string path, std::string text)
{
    return Json { { "path", std::move(path) }, { "text", std::move(text) } };
}

// A small set that passes every limit; each case below breaks or stretches one thing of it.
Json sound_set()
{
    // The same brace rule applies throughout: "keys" holds name and value pairs and becomes an
    // object, while "resourcePacks" holds two plain strings and becomes an array. The single bind
    // in "game" and in "mods" stays wrapped in an array of one. The cases below rely on index 0
    // existing in both lists and in "files".
    return Json {
        { "taken", "26.11.18" },
        { "keys", { { "game", { key_bind("key.jump", "key.keyboard.z") } }, { "mods", { key_bind("zoomify.key.zoom", "key.keyboard.c") } } } },
        { "resourcePacks", { "vanilla", "continuity:default" } },
        { "shader", "SHADOWS=true\nSUN_ANGLE=-30\n" },
        { "files", { file("config/zoomify.json", "{\"zoom\": 3}\n") } },
    };
}

// The document goes through text on purpose: control characters and zero bytes set by a case reach
// the reader as JSON escapes and have to survive parsing before a limit can judge them.
std::expected<mc::OwnerSettings, std::string> read(Json const& document)
{
    return mc::read_owner_settings(text::dump_json(document, 2));
}

TEST(OwnerSettings, ReadsEveryField)
{
    // A failed ASSERT_TRUE leaves the test, so the dereference further down is reached only with a
    // value. The streamed error() is evaluated only on failure, which matters because calling it
    // on a result that holds a value is undefined.
    auto settings = read(sound_set());
    ASSERT_TRUE(settings) << settings.error();
    // Comparing whole structs also catches a field that was filled although it should have kept
    // its default.
    mc::OwnerSettings want;
    want.taken = "26.11.18";
    want.keys.game = { { "key.jump", "key.keyboard.z" } };
    want.keys.mods = { { "zoomify.key.zoom", "key.keyboard.c" } };
    want.resource_packs = { "vanilla", "continuity:default" };
    want.shader = "SHADOWS=true\nSUN_ANGLE=-30\n";
    want.files = { { "config/zoomify.json", "{\"zoom\": 3}\n" } };
    EXPECT_EQ(*settings, want);
}

TEST(OwnerSettings, TwoElementArraysAndMissingKeys)
{
    // A bind and a file may also be written as arrays, read by position: name then key, path then
    // text. The text ends in blanks, a carriage return, a line feed and a tab, so whitespace after
    // the closing brace must be accepted. The fields left out here, including "game" inside
    // "keys", must come back as defaults.
    auto settings = mc::read_owner_settings(R"({"keys": {"mods": [["key.voice_chat", "key.keyboard.v"]]},
        "files": [["journeymap/config/6.0/journeymap.core.config", "{}"]]}   )"
                                            "\r\n\t");
    ASSERT_TRUE(settings) << settings.error();
    mc::OwnerSettings want;
    want.keys.mods = { { "key.voice_chat", "key.keyboard.v" } };
    want.files = { { "journeymap/config/6.0/journeymap.core.config", "{}" } };
    EXPECT_EQ(*settings, want);

    // No field at the top level is required: an empty object reads as a default-constructed
    // struct.
    auto empty = mc::read_owner_settings("{}");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(*empty, mc::OwnerSettings {});
}

// Every limit, in the order it is checked: the first that fails decides, and its text names the culprit.
TEST(OwnerSettings, Limits)
{
    // A case names an edit and its outcome. std::function is needed because the lambdas have
    // different types, and some capture the long strings below by reference; those strings must
    // therefore outlive the loop.
    struct Case {
        char const* what;
        std::function<void(Json&)> change;
        std::optional<std::string> failure; // nothing: the set passes
    };
    std::string const long_name(128, 'n');
    // "key.keyboard." is 13 bytes long, so 51 further letters make exactly 64, the longest key
    // that passes. One more "k" gives the 65-byte case.
    std::string const key64 = "key.keyboard." + std::string(64 - 13, 'k');
    // Most limits come as a pair, the last value that passes and the first that fails. Binds are
    // counted over both lists together: 300 + 212 = 512 passes, 300 + 213 = 513 does not. A bind's
    // failure names the bind even when its key is at fault. Strings with a zero byte are built
    // with an explicit length, since a plain literal would end at the zero: "A=1\n", the zero and
    // "B=2\n" make 9 bytes.
    Case const cases[] = {
        { "512 binds", [](Json& j) { j["keys"] = { { "game", binds(300) }, { "mods", binds(212) } }; }, std::nullopt },
        { "513 binds", [](Json& j) { j["keys"] = { { "game", binds(300) }, { "mods", binds(213) } }; },
            "settings: too many key binds" },
        { "513 binds beat a bad name",
            [](Json& j) {
                // This replaces the whole "keys" object, so "mods" is gone and the 513 binds all
                // sit in "game". The first one also gets a forbidden character, yet the count is
                // what must be reported, so counting comes before any name is looked at.
                j["keys"] = { { "game", binds(513) } };
                j["keys"]["game"][0]["name"] = "bad!";
            },
            "settings: too many key binds" },
        { "exclamation mark", [](Json& j) { j["keys"]["game"].push_back(key_bind("key.boom!", "key.keyboard.b")); },
            "settings: not a key bind: key.boom!" },
        { "128-byte name", [&](Json& j) { j["keys"]["mods"].push_back(key_bind(long_name, "key.keyboard.b")); }, std::nullopt },
        { "129-byte name", [&](Json& j) { j["keys"]["mods"].push_back(key_bind(long_name + "n", "key.keyboard.b")); },
            "settings: not a key bind: " + long_name + "n" },
        { "empty name", [](Json& j) { j["keys"]["mods"].push_back(key_bind("", "key.keyboard.b")); },
            "settings: not a key bind: " },
        { "letter outside ASCII", [](Json& j) { j["keys"]["mods"].push_back(key_bind("key.caf\u00e9", "key.keyboard.b")); },
            "settings: not a key bind: key.caf\u00e9" },
        { "key of exactly the keyboard prefix", [](Json& j) { j["keys"]["game"][0]["key"] = "key.keyboard."; }, std::nullopt },
        { "mouse key", [](Json& j) { j["keys"]["game"][0]["key"] = "key.mouse.4"; }, std::nullopt },
        { "64-byte key", [&](Json& j) { j["keys"]["game"][0]["key"] = key64; }, std::nullopt },
        { "65-byte key", [&](Json& j) { j["keys"]["game"][0]["key"] = key64 + "k"; }, "settings: not a key bind: key.jump" },
        { "other device", [](Json& j) { j["keys"]["mods"][0]["key"] = "key.joystick.a"; },
            "settings: not a key bind: zoomify.key.zoom" },
        { "prefix without its dot", [](Json& j) { j["keys"]["mods"][0]["key"] = "key.mouseleft"; },
            "settings: not a key bind: zoomify.key.zoom" },
        { "dash in a key", [](Json& j) { j["keys"]["mods"][0]["key"] = "key.keyboard.left-shift"; },
            "settings: not a key bind: zoomify.key.zoom" },
        { "game binds before mods, name and key bind by bind",
            [](Json& j) {
                // Three binds are bad at once. Expecting game.second shows the order: going
                // through mods first would report "mods?", and checking all names before any key
                // would report "game?", which stands after game.second in the list.
                j["keys"]["mods"][0]["name"] = "mods?";
                j["keys"]["game"].push_back(key_bind("game.second", "key.nothing"));
                j["keys"]["game"].push_back(key_bind("game?", "key.keyboard.x"));
            },
            "settings: not a key bind: game.second" },
        { "64 packs", [](Json& j) { j["resourcePacks"] = Json(std::vector<std::string>(64, "vanilla")); }, std::nullopt },
        { "65 packs", [](Json& j) { j["resourcePacks"] = Json(std::vector<std::string>(65, "vanilla")); },
            "settings: too many resource packs" },
        { "a bad bind beats 65 packs",
            [](Json& j) {
                // The empty key fails because it lacks a keyboard or mouse prefix. Its bind is
                // reported rather than the 65 packs, so binds are finished before packs are
                // counted.
                j["resourcePacks"] = Json(std::vector<std::string>(65, "vanilla"));
                j["keys"]["game"][0]["key"] = "";
            },
            "settings: not a key bind: key.jump" },
        { "pack with a tab", [](Json& j) { j["resourcePacks"].push_back("file/a\tb.zip"); },
            "settings: not a resource pack name: file/a\tb.zip" },
        { "pack with a C1 control", [](Json& j) { j["resourcePacks"].push_back("file/a\u0085.zip"); },
            "settings: not a resource pack name: file/a\u0085.zip" },
        { "pack with DEL", [](Json& j) { j["resourcePacks"].push_back("file/a\x7f.zip"); },
            "settings: not a resource pack name: file/a\x7f.zip" },
        { "pack with letters and blanks", [](Json& j) { j["resourcePacks"].push_back("file/Caf\u00e9 Pack [x] 1.zip"); },
            std::nullopt },
        { "256-byte pack", [](Json& j) { j["resourcePacks"].push_back(std::string(256, 'p')); }, std::nullopt },
        { "257-byte pack", [](Json& j) { j["resourcePacks"].push_back(std::string(257, 'p')); },
            "settings: not a resource pack name: " + std::string(257, 'p') },
        { "empty pack", [](Json& j) { j["resourcePacks"].push_back(""); }, "settings: not a resource pack name: " },
        { "null shader", [](Json& j) { j["shader"] = nullptr; }, std::nullopt },
        { "shader of 262,144 bytes", [](Json& j) { j["shader"] = std::string(262144, 's'); }, std::nullopt },
        { "shader of 262,145 bytes", [](Json& j) { j["shader"] = std::string(262145, 's'); },
            "settings: the shader's settings are not plain text" },
        { "shader with a zero byte", [](Json& j) { j["shader"] = std::string("A=1\n\0B=2\n", 9); },
            "settings: the shader's settings are not plain text" },
        { "64 files",
            [](Json& j) {
                // Starting from an empty array drops the file of the sound set; otherwise the 64
                // files added here would make 65 and the case would fail.
                j["files"] = Json::array();
                for (int i = 0; i < 64; ++i)
                    j["files"].push_back(file("config/f" + std::to_string(i) + ".toml", "a = 1\n"));
            },
            std::nullopt },
        { "65 files", [](Json& j) { j["files"] = Json(std::vector<Json>(65, file("config/a.json", "{}"))); },
            "settings: too many files" },
        { "a bad shader beats 65 files",
            [](Json& j) {
                j["files"] = Json(std::vector<Json>(65, file("config/a.json", "{}")));
                // A string of one zero byte needs this constructor, because the literal "\0" would
                // convert to an empty string. The shader is judged before the files are counted.
                j["shader"] = std::string(1, '\0');
            },
            "settings: the shader's settings are not plain text" },
        { "path climbing out", [](Json& j) { j["files"].push_back(file("config/../options.json", "{}")); },
            "settings: not a place for settings: config/../options.json" },
        { "path outside the settings folders", [](Json& j) { j["files"].push_back(file("mods/evil.json", "{}")); },
            "settings: not a place for settings: mods/evil.json" },
        { "text of 262,144 bytes", [](Json& j) { j["files"][0]["text"] = std::string(262144, 't'); }, std::nullopt },
        { "text of 262,145 bytes", [](Json& j) { j["files"][0]["text"] = std::string(262145, 't'); },
            "settings: config/zoomify.json is too big or not text" },
        { "text with a zero byte", [](Json& j) { j["files"][0]["text"] = std::string("{\0}", 3); },
            "settings: config/zoomify.json is too big or not text" },
        { "files in order, path and text file by file",
            [](Json& j) {
                // The first file has a bad text and the second a bad path. The text must be
                // reported, so a file is checked completely before the next one; checking all
                // paths first would name config/CON.json.
                j["files"][0]["text"] = std::string(1, '\0');
                j["files"].push_back(file("config/CON.json", "{}"));
            },
            "settings: config/zoomify.json is too big or not text" },
        { "no files at all", [](Json& j) { j.erase("files"); }, std::nullopt },
    };
    for (auto const& c : cases) {
        // A fresh document per case keeps one edit from leaking into the next.
        Json document = sound_set();
        c.change(document);
        auto settings = read(document);
        if (c.failure) {
            // ASSERT rather than EXPECT, since error() may be read only when there is no value.
            // The price is that one unexpected success ends the whole test and the later cases do
            // not run.
            ASSERT_FALSE(settings) << c.what;
            EXPECT_EQ(settings.error(), *c.failure) << c.what;
        } else {
            EXPECT_TRUE(settings) << c.what << ": " << settings.error();
        }
    }
}

TEST(OwnerSettings, ReaderFailures)
{
    // The texts are raw because a Json object can't hold one field twice or be malformed. Form is
    // judged before the limits: the bind with key "b" reports its repeated "name", not its bad
    // key. With two unknown fields the earlier one, `origin`, is named. Columns count from 1 and
    // include the carriage return: in the "tru" case two blanks, eight characters of "taken" with
    // quotes and colon, a blank and "tru" fill 14 columns, so the error is at 15.
    struct Case {
        std::string_view text;
        std::string_view failure;
    } const cases[] = {
        { R"({"keys": {}, "taken": "a", "keys": {}})", "settings: duplicate field `keys`" },
        { R"({"keys": {"game": [{"name": "a", "key": "b", "name": "c"}]}})", "settings: duplicate field `name`" },
        { R"({"taken": "a", "origin": "b", "other": 1})",
            "settings: unknown field `origin` in struct OwnerSettings, expected one of `taken`, `keys`, `resourcePacks`, "
            "`shader`, `files`" },
        { R"({"keys": {"game": [], "extra": []}})", "settings: unknown field `extra` in struct Keys, expected one of `game`, `mods`" },
        { R"({"files": [{"path": "config/a.json", "text": "", "mode": 1}]})",
            "settings: unknown field `mode` in struct SettingsFile, expected one of `path`, `text`" },
        { R"({"keys": {"mods": [{"name": "key.x"}]}})", "settings: missing field `key` in struct Bind" },
        { R"({"files": [{"text": "x"}]})", "settings: missing field `path` in struct SettingsFile" },
        { R"({"files": [["config/a.json"]]})", "settings: invalid length 1, expected struct SettingsFile with 2 elements" },
        { R"({"files": [["config/a.json", "a", "b"]]})", "settings: invalid length 3, expected struct SettingsFile with 2 elements" },
        { R"({"keys": {"game": [[]]}})", "settings: invalid length 0, expected struct Bind with 2 elements" },
        { R"({"files": ["config/a.json"]})", "settings: invalid type: a string, expected struct SettingsFile" },
        { R"({"keys": {"game": [null]}})", "settings: invalid type: null, expected struct Bind" },
        { R"({"keys": {"game": [["key.jump", 5]]}})", "settings: invalid type: a number, expected a string for `key` in struct Bind" },
        { R"({"resourcePacks": ["vanilla", true]})",
            "settings: invalid type: a boolean, expected a string for `resourcePacks` in struct OwnerSettings" },
        { R"({"resourcePacks": "vanilla"})",
            "settings: invalid type: a string, expected a sequence for `resourcePacks` in struct OwnerSettings" },
        { R"({"shader": 1})", "settings: invalid type: a number, expected a string or null for `shader` in struct OwnerSettings" },
        { R"({"taken": null})", "settings: invalid type: null, expected a string for `taken` in struct OwnerSettings" },
        { R"({"keys": []})", "settings: invalid type: a sequence, expected struct Keys for `keys` in struct OwnerSettings" },
        { R"([["vanilla"]])", "settings: invalid type: a sequence, expected struct OwnerSettings" },
        { "{}\r\n}", "settings: parse error at line 2, column 1: syntax error while parsing value - unexpected '}'; expected end of input" },
        { "{}x", "settings: parse error at line 1, column 3: syntax error while parsing value - invalid literal; last read: '{}x'; expected end of input" },
        { "{\r\n  \"taken\": tru\r\n}",
            "settings: parse error at line 2, column 15: syntax error while parsing value - invalid literal; last read: '\"taken\": tru<U+000D>'" },
        { "", "settings: parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal" },
        { R"({"shader": 1e999})", "settings: number overflow parsing '1e999'" },
    };
    for (auto const& c : cases) {
        auto settings = mc::read_owner_settings(c.text);
        ASSERT_FALSE(settings) << c.text;
        EXPECT_EQ(settings.error(), c.failure) << c.text;
    }
    // The brackets balance, so the syntax is valid and only the depth can stop the parser: 129
    // arrays inside one object make 130 levels. The nesting message must also win over the
    // complaint that these arrays are no settings files.
    std::string deep = std::string(129, '[') + std::string(129, ']');
    EXPECT_EQ(mc::read_owner_settings("{\"files\": " + deep + "}").error(), "settings: nested too deeply");
}

TEST(OwnerSettings, SettingsPaths)
{
    // Folder and ending are compared with letter case, so Config/a.json and a.JSON fail. Windows
    // device names are refused in any case and in any part of the path, judged by what stands
    // before the first dot with trailing blanks dropped: "nul.tar.json" counts as nul and "con
    // .json" as con, while "console" is a different word. For the length, "config/" and ".json"
    // take 12 bytes, so 188 letters give 200, which passes, and 189 give 201.
    struct Case {
        // Owned strings here, because two of the paths are joined from temporaries and a view of
        // those would dangle before the loop reads it.
        std::string path;
        bool ok;
    } const cases[] = {
        { "config/zoomify.json", true },
        { "config/DistantHorizons.toml", true },
        { "config/iris.properties", true },
        { "journeymap/config/6.0/journeymap.core.config", true },
        { "config/sub dir/a-b_c~d.json", true },
        { "config/com10.json", true }, // only one digit makes a device
        { "config/console.json", true },
        { "config/.json", true },
        { "config/" + std::string(200 - 12, 'a') + ".json", true },
        { "config/" + std::string(201 - 12, 'a') + ".json", false },
        { "config/../x.json", false },
        { "config/./x.json", false },
        { "config//x.json", false },
        { "config/a/../../x.json", false },
        { "config/CON.json", false },
        { "config/nul.tar.json", false },
        { "config/con .json", false },
        { "config/AUX  .x.toml", false },
        { "config/COM1 /x.json", false },
        { "config/Lpt1.toml", false },
        { "config/COM9/x.json", false },
        { "config/aux", false },
        { "config/a.yaml", false },
        { "config/a.JSON", false },
        { "Config/a.json", false },
        { "journeymap/a.config", false },
        { "mods/a.json", false },
        { "/config/a.json", false },
        { "config\\a.json", false },
        { "config/a:b.json", false },
        { "config/caf\u00e9.json", false },
        { "config/a\tb.json", false },
        { "config/", false },
        { "", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(mc::is_settings_path(c.path), c.ok) << c.path;
}

}
