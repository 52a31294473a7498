/*
 * Runs small edits through mc::apply_file_edits on real files in a temporary folder and compares
 * both the outcome and the bytes left on disk. An edit pairs a file name with a function that is
 * given the current content, or nothing when the file is absent, and answers a new text, no
 * change, or an error. The outcome lists the changed files and the ones left alone with a reason,
 * and the tests fix the order of that second list too. Further cases pin the wording of the
 * errors, the backup beside a changed file, and two threads editing one file.
 */
#include "mc/settings_edits.hpp"

#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

using mc::ChangeResult;
using mc::EditOutcome;
using mc::LeftFile;
using mc::OptionsError;
using mc::SettingsEdit;
using testing_support::path_exists;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

namespace {

// Both texts are compared word for word and follow a file name in a sentence, so they carry no
// name of their own. Rewording them in the program means changing them here too.
constexpr char const* unreadable = "could not be understood, so it was left as it is";
constexpr char const* unwritable = "it could not be changed. If it is write-protected, take that off and try again";

// A change that puts a fixed text in place of whatever is there.
SettingsEdit replace_with(std::string name, std::string text)
{
    // The text is captured by value, so the edit does not depend on the arguments of this call,
    // and each call hands out a copy.
    return { std::move(name), [text](std::optional<std::string_view>) -> ChangeResult { return text; } };
}

}

TEST(SettingsEdits, ErrorTextsAndReasons)
{
    struct Case {
        OptionsError error;
        std::string message;
        std::string reason;
    };
    // The message and the reason differ by kind. Unreadable puts the file's name before the
    // reason; TooOld brings its own subject, which the reason drops; Io passes its detail on as
    // the message, while the reason replaces it with advice.
    std::vector<Case> const cases {
        { { OptionsError::Kind::Unreadable, "config/sodium-options.json" },
            "config/sodium-options.json could not be understood, so it was left as it is", unreadable },
        { { OptionsError::Kind::TooOld, {} },
            "the game's settings file was last saved by a very old version of the game, so it was left as it is. "
            "Start the game once, close it, then try again",
            "was last saved by a very old version of the game, so it was left as it is. Start the game once, close "
            "it, then try again" },
        { { OptionsError::Kind::Io, "options.txt: Permission denied" }, "options.txt: Permission denied", unwritable },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(mc::options_error_text(c.error), c.message);
        EXPECT_EQ(mc::edit_failure_reason(c.error), c.reason);
    }
}

TEST(SettingsEdits, OneUnreadableFileDoesNotStopTheOthers)
{
    TempDir dir;
    // A lone 0xE9 followed by ":" is not valid UTF-8. The edit itself ignores the content, so the
    // refusal has to come from apply_file_edits.
    write_bytes(dir / "options.txt", "caf\xE9:1\n");
    write_bytes(dir / "config/a.txt", "old\n");

    EditOutcome outcome = mc::apply_file_edits(dir.path(), { replace_with("options.txt", "new\n"), replace_with("config/a.txt", "new\n") });

    EXPECT_EQ(outcome.changed, std::vector<std::string> { "config/a.txt" });
    EXPECT_EQ(outcome.left, (std::vector<LeftFile> { { "options.txt", unreadable } }));
    EXPECT_EQ(read_bytes(dir / "options.txt"), "caf\xE9:1\n");
    EXPECT_EQ(read_bytes(dir / "config/a.txt"), "new\n");
    EXPECT_EQ(read_bytes(dir / "config/a.txt.setup-backup"), "old\n");
}

TEST(SettingsEdits, WhatIsNotWrittenAndWhy)
{
    TempDir dir;
    write_bytes(dir / "same.txt", "same\n");
    write_bytes(dir / "old.txt", "key_key.attack:-100\n");
    write_bytes(dir / "big.txt", "small\n");
    std::filesystem::create_directories(dir / "folder.txt");

    std::vector<SettingsEdit> edits {
        replace_with("same.txt", "same\n"),
        { "left.txt", [](std::optional<std::string_view> current) -> ChangeResult {
             // An absent file arrives as nothing, not as an empty text. Answering nothing keeps it
             // absent and, like the unchanged same.txt, out of both lists: five edits give three
             // entries.
             EXPECT_FALSE(current);
             return std::nullopt;
         } },
        { "old.txt", [](std::optional<std::string_view>) -> ChangeResult {
             return std::unexpected(OptionsError { OptionsError::Kind::TooOld, {} });
         } },
        replace_with("big.txt", std::string(mc::settings_file_limit + 1, 'x')),
        replace_with("folder.txt", "x"),
    };
    EditOutcome outcome = mc::apply_file_edits(dir.path(), edits);

    EXPECT_TRUE(outcome.changed.empty());
    ASSERT_EQ(outcome.left.size(), 3u);
    EXPECT_EQ(outcome.left[0].name, "old.txt");
    EXPECT_EQ(outcome.left[0].reason, mc::edit_failure_reason({ OptionsError::Kind::TooOld, {} }));
    // The file on disk is small; it is the new text, one byte over the limit, that is refused. A
    // folder in the file's place gets the same reason.
    EXPECT_EQ(outcome.left[1], (LeftFile { "big.txt", unreadable }));
    EXPECT_EQ(outcome.left[2], (LeftFile { "folder.txt", unreadable }));
    EXPECT_FALSE(path_exists(dir / "left.txt"));
    EXPECT_EQ(read_bytes(dir / "big.txt"), "small\n");
    // Nothing was written, so no file got a backup.
    for (char const* name : { "same.txt", "old.txt", "big.txt" })
        EXPECT_FALSE(path_exists(dir / (std::string(name) + ".setup-backup"))) << name;
}

TEST(SettingsEdits, EveryChangeIsComputedBeforeAnyFileIsWritten)
{
    TempDir dir;
    write_bytes(dir / "a.txt", "a0");
    write_bytes(dir / "b.txt", "b0");
    std::vector<SettingsEdit> edits {
        replace_with("a.txt", "a1"),
        { "b.txt", [&](std::optional<std::string_view>) -> ChangeResult {
             // The change for a.txt comes first and has been computed by now, yet the disk must
             // still hold "a0". Writing each file right after its change would show "a1" here.
             EXPECT_EQ(read_bytes(dir / "a.txt"), "a0");
             return std::string("b1");
         } },
    };
    EditOutcome outcome = mc::apply_file_edits(dir.path(), edits);
    EXPECT_EQ(outcome.changed, (std::vector<std::string> { "a.txt", "b.txt" }));
    EXPECT_EQ(read_bytes(dir / "a.txt"), "a1");
    EXPECT_EQ(read_bytes(dir / "b.txt"), "b1");
}

TEST(SettingsEdits, FailedWriteIsReportedAfterTheUnderstoodFailuresAndOthersAreWritten)
{
    TempDir dir;
    write_bytes(dir / "a.txt", "a0");
    write_bytes(dir / "b.txt", "b0");
    // The byte 0xFF occurs nowhere in UTF-8, so this file is refused before the writing begins.
    write_bytes(dir / "c.txt", "\xFF");
    // A folder holding a file stands where a.txt's new content would be written.
    write_bytes(dir / "a.txt.setup-tmp/blocker", "x");

    EditOutcome outcome = mc::apply_file_edits(
        dir.path(), { replace_with("a.txt", "a1"), replace_with("b.txt", "b1"), replace_with("c.txt", "c1") });

    EXPECT_EQ(outcome.changed, std::vector<std::string> { "b.txt" });
    // The order is not that of the edits: c.txt fails while the changes are computed, a.txt later,
    // when it is written.
    EXPECT_EQ(outcome.left, (std::vector<LeftFile> { { "c.txt", unreadable }, { "a.txt", unwritable } }));
    EXPECT_EQ(read_bytes(dir / "a.txt"), "a0");
    // A write that fails must not leave a backup behind either.
    EXPECT_FALSE(path_exists(dir / "a.txt.setup-backup"));
    EXPECT_EQ(read_bytes(dir / "b.txt"), "b1");
}

// Two commands that change the same file at once must not lose each other's change.
TEST(SettingsEdits, ConcurrentEditsOfOneFileAreNotLost)
{
    TempDir dir;
    write_bytes(dir / "count.txt", "0");
    // The new number depends on the content handed in, so two runs that both read 7 would both
    // write 8 and one step would be lost.
    auto add_one = SettingsEdit { "count.txt", [](std::optional<std::string_view> current) -> ChangeResult {
                                     return std::to_string(std::stoi(std::string(current.value_or("0"))) + 1);
                                 } };
    constexpr int rounds = 15;
    auto work = [&] {
        for (int i = 0; i < rounds; ++i)
            (void)mc::apply_file_edits(dir.path(), { add_one });
    };
    std::thread other(work);
    work();
    other.join();
    // Two threads with 15 rounds each must end at 30; any lower number means that a change was
    // overwritten or not made.
    EXPECT_EQ(read_bytes(dir / "count.txt"), std::to_string(2 * rounds));
}
