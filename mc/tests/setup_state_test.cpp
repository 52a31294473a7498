/*
 * Exercises the setup record in both forms, as JSON text through format_setup_state and
 * parse_setup_state and as setup-state.json in a folder through write_setup_state and
 * read_setup_state. Most cases start from a State, or from hand-written JSON, and compare what
 * comes back. A record that is malformed or holds an unacceptable path must give no State at all,
 * not a partly filled one. Cases that touch the disk each make their own TempDir, so none depends
 * on a file left by another.
 */
#include "mc/setup_state.hpp"

#include "mc/safe_write.hpp"

#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using testing_support::path_exists;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

namespace {

// 128 characters is the length of a SHA-512 digest in hex: 512 bits at 4 bits a digit.
std::string const hash_a(128, 'a');

// Gives every field a value unlike its default, so a field lost in writing or reading shows up as
// a difference from this record.
mc::State full_record()
{
    mc::State state;
    state.pack_name = "Server \"pack\" \xC3\xBC"; // a quote to escape, a letter kept as UTF-8
    state.pack_version = "26.11.19+0badf00d";
    state.game = "26.3";
    state.loader = "0.20.1";
    state.preset = "quality";
    state.files = { { "mods/a.jar", hash_a }, { "resourcepacks/Vashmorrow.zip", std::string(128, '0') } };
    state.done_at = "2026-12-17T06:00:00Z";
    state.set_up_once = true;
    state.game_keys = false;
    // Covers both kinds of entry: nullopt is written as a null "to", a string as the new path.
    state.renamed = { { "shaderpacks/old.zip", std::nullopt }, { "resourcepacks/a.zip", "resourcepacks/b.zip" } };
    state.added = { "b.zip" };
    state.left = { "mods/stuck.jar" };
    return state;
}

}

// Pins key order, two-space indents and the lack of a final newline. Fields left unset show their
// empty forms: "" for loader, null for preset and gameKeys, and [] on one line for left.
TEST(SetupState, IsWrittenInItsExactForm)
{
    mc::State state;
    state.pack_name = "Server \"pack\"";
    state.game = "26.3";
    state.files = { { "mods/a.jar", "ab" } };
    state.renamed = { { "shaderpacks/old.zip", std::nullopt } };
    state.added = { "x.zip" };
    EXPECT_EQ(mc::format_setup_state(state),
        "{\n"
        "  \"packName\": \"Server \\\"pack\\\"\",\n"
        "  \"packVersion\": \"\",\n"
        "  \"game\": \"26.3\",\n"
        "  \"loader\": \"\",\n"
        "  \"preset\": null,\n"
        "  \"files\": [\n"
        "    {\n"
        "      \"path\": \"mods/a.jar\",\n"
        "      \"sha512\": \"ab\"\n"
        "    }\n"
        "  ],\n"
        "  \"doneAt\": \"\",\n"
        "  \"setUpOnce\": false,\n"
        "  \"gameKeys\": null,\n"
        "  \"renamed\": [\n"
        "    {\n"
        "      \"from\": \"shaderpacks/old.zip\",\n"
        "      \"to\": null\n"
        "    }\n"
        "  ],\n"
        "  \"added\": [\n"
        "    \"x.zip\"\n"
        "  ],\n"
        "  \"left\": []\n"
        "}");
}

TEST(SetupState, WrittenRecordReadsBackTheSame)
{
    TempDir own;
    // The full record goes first, so writing the empty one also has to replace a longer file
    // completely.
    for (auto const& state : { full_record(), mc::State {} }) {
        ASSERT_TRUE(mc::write_setup_state(own.path(), state));
        EXPECT_EQ(mc::read_setup_state(own.path()), state);
    }
    // After a successful write neither the temporary file nor the backup may remain beside the
    // record.
    EXPECT_FALSE(path_exists(own / "setup-state.json.setup-tmp"));
    EXPECT_FALSE(path_exists(own / "setup-state.json.setup-backup"));
}

TEST(SetupState, MissingKeysTakeTheirEmptyValuesAndUnknownKeysAreDropped)
{
    auto empty = mc::parse_setup_state("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, mc::State {});
    EXPECT_FALSE(mc::counts_as_set_up(empty));

    TempDir own;
    // Unknown keys sit at the top level and inside a file entry, and neither stops the read. The
    // one-letter sha512 passes too, so reading does not insist on 128 digits.
    write_bytes(own / "setup-state.json",
        R"({"mine": {"deep": [1, 2]}, "game": "26.3", "files": [{"path": "mods/a.jar", "sha512": "x", "extra": 1}]})"
        "\n");
    auto state = mc::read_setup_state(own.path());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->game, "26.3");
    ASSERT_EQ(state->files.size(), 1u);
    ASSERT_TRUE(mc::write_setup_state(own.path(), *state));
    // The rewrite starts from the State, which has no place for "mine", so the key is gone from
    // the file.
    EXPECT_EQ(read_bytes(own / "setup-state.json").find("mine"), std::string::npos);
}

TEST(SetupState, AnythingButAWholeWellTypedRecordReadsAsNothing)
{
    // A repeated key is refused at the top level and within an entry, instead of one value
    // winning. Null is refused for packName and setUpOnce though preset and gameKeys accept it.
    // The last cases have text after the closing brace, and a 0xFF byte, which cannot occur in
    // UTF-8.
    std::string_view const cases[] = {
        "",
        "[]",
        "\"text\"",
        R"({"packName": "a", "packName": "b"})",
        R"({"files": [{"path": "mods/a.jar", "sha512": "x", "path": "mods/b.jar"}]})",
        R"({"setUpOnce": "true"})",
        R"({"setUpOnce": null})",
        R"({"packName": 1})",
        R"({"packName": null})",
        R"({"preset": 2})",
        R"({"gameKeys": "yes"})",
        R"({"files": {}})",
        R"({"files": [{"path": "mods/a.jar"}]})",
        R"({"files": [{"sha512": "x"}]})",
        R"({"files": ["mods/a.jar"]})",
        R"({"renamed": [{"to": "mods/a.jar"}]})",
        R"({"renamed": [{"from": "mods/a.jar", "to": 3}]})",
        R"({"added": [1]})",
        R"({"left": "mods/a.jar"})",
        "{} x",
        "{}\n{}",
        "{\"doneAt\": \"\xFF\"}",
    };
    for (auto text : cases)
        EXPECT_FALSE(mc::parse_setup_state(text)) << text;
    // Trailing whitespace is allowed, unlike the second value in "{}\n{}" above.
    EXPECT_TRUE(mc::parse_setup_state("{}\r\n"));
    // A rename entry may omit "to" but not "from".
    EXPECT_TRUE(mc::parse_setup_state(R"({"renamed": [{"from": "mods/a.jar"}], "preset": null, "gameKeys": null})"));
}

TEST(SetupState, TamperedPathsMakeTheRecordUnusable)
{
    // Paths a run would later read, hash or remove: each must stay inside a pack folder of the installation.
    std::string_view const paths[] = {
        "mods/../../x.jar",
        "mods/..\\x.jar",
        "resourcepacks/a.zip:stream",
        "mods/CON.jar",
        "mods/nul.tar.jar",
        "/etc/x.jar",
        "C:/Windows/x.jar",
        "C:\\x.jar",
        "mods/sub/x.jar",
        "options.txt",
    };
    for (std::string_view view : paths) {
        std::string const path(view);
        // Each path is tried in one field at a time with everything else valid, so a refusal can
        // come from that path alone.
        auto as_files = mc::State { .files = { { path, hash_a } } };
        auto as_from = mc::State { .renamed = { { path, std::nullopt } } };
        auto as_to = mc::State { .renamed = { { "mods/a.jar", path } } };
        for (auto const& state : { mc::State { .left = { path } }, as_files, as_from, as_to })
            EXPECT_FALSE(mc::parse_setup_state(mc::format_setup_state(state))) << path;
    }
    // Entries of added are bare zip names without a folder: "b.zip" in full_record passes, while a
    // parent step or a .jar ending does not.
    EXPECT_FALSE(mc::parse_setup_state(R"({"added": ["../x.zip"]})"));
    EXPECT_FALSE(mc::parse_setup_state(R"({"added": ["a.jar"]})"));
    // The counterpart to the loop: good paths survive the same format and parse, so the refusals
    // above are not caused by the formatting.
    EXPECT_TRUE(mc::parse_setup_state(mc::format_setup_state(full_record())));
}

// Either set_up_once or a non-empty done_at is enough. Listed files alone are not, since they
// don't show that a run finished.
TEST(SetupState, CountsAsSetUpOnceARunCompleted)
{
    struct Case {
        std::optional<mc::State> state;
        bool set_up;
    };
    Case const cases[] = {
        { std::nullopt, false },
        { mc::State {}, false },
        { mc::State { .files = { { "mods/a.jar", hash_a } } }, false },
        { mc::State { .set_up_once = true }, true },
        { mc::State { .done_at = "2026-12-17" }, true },
    };
    for (auto const& c : cases)
        EXPECT_EQ(mc::counts_as_set_up(c.state), c.set_up);
}

TEST(SetupState, ReadsUpToFourMebibytes)
{
    TempDir own;
    std::string const head = "{\"packName\":\"";
    std::string const tail = "\"}";
    // Fills the file to exactly 4 * 1024 * 1024 bytes: 13 for head, 2 for tail and 4,194,289
    // letters between them.
    std::string text = head + std::string(4'194'304 - head.size() - tail.size(), 'p') + tail;
    ASSERT_EQ(text.size(), 4'194'304u);
    write_bytes(own / "setup-state.json", text);
    auto state = mc::read_setup_state(own.path());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->pack_name.size(), 4'194'304 - head.size() - tail.size());

    // One space more is still valid JSON, so the size of 4,194,305 bytes is what makes this read
    // fail.
    write_bytes(own / "setup-state.json", text + " ");
    EXPECT_FALSE(mc::read_setup_state(own.path()));
}

TEST(SetupState, MissingOrUnreadableFileReadsAsNothing)
{
    TempDir own;
    EXPECT_FALSE(mc::read_setup_state(own.path()));
    // A directory under the record's name exists but cannot be read as a file, and must give the
    // same empty result as a missing one.
    std::filesystem::create_directory(own / "setup-state.json");
    EXPECT_FALSE(mc::read_setup_state(own.path()));
}

TEST(SetupState, FailedWriteNamesTheFileAndKeepsThePreviousRecord)
{
    TempDir own;
    ASSERT_TRUE(mc::write_setup_state(own.path(), full_record()));
    std::string const before = read_bytes(own / "setup-state.json");

    // Something in the way of the temporary file stops the write before the record is touched.
    std::filesystem::create_directory(own / "setup-state.json.setup-tmp");
    // An empty State differs from the stored record, so a write that got through would show in the
    // comparisons below.
    auto written = mc::write_setup_state(own.path(), mc::State {});
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().starts_with("setup-state.json: ")) << written.error();
    // Some reason has to follow the file name; the prefix by itself is not enough.
    EXPECT_GT(written.error().size(), std::string_view("setup-state.json: ").size());
    EXPECT_EQ(read_bytes(own / "setup-state.json"), before);
    EXPECT_EQ(mc::read_setup_state(own.path()), full_record());
}

TEST(SetupState, DamagedFileIsLeftUntilTheNextWriteReplacesIt)
{
    TempDir own;
    write_bytes(own / "setup-state.json", "{\"packName\": ");
    EXPECT_FALSE(mc::read_setup_state(own.path()));
    // Reading must not repair or delete the damaged file. The write that follows succeeds without
    // needing the old content to parse.
    EXPECT_EQ(read_bytes(own / "setup-state.json"), "{\"packName\": ");
    ASSERT_TRUE(mc::write_setup_state(own.path(), full_record()));
    EXPECT_EQ(mc::read_setup_state(own.path()), full_record());
}
