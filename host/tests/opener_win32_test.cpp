/*
 * Checks which texts may be handed to the desktop to open: http and https addresses and folders
 * that exist. A table of texts goes through the classifier, which answers with the kind of target
 * or an error, and a last test sends a refused file through the opening call itself. Both are
 * expected to give the same reason.
 */
#include "host/opener.hpp"

#include "os/files.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

namespace {

using host::OpenTarget;
using testing_support::TempDir;

TEST(OpenerWin32, WebAddressesAndExistingFoldersAreTheOnlyTargets)
{
    TempDir dir;
    // The space, the apostrophe and the ë check that such names survive the way to UTF-8 and back.
    auto folder = dir.path() / L"Zoë's mods";
    std::filesystem::create_directories(folder);
    // The file has to exist, so that it is refused for not being a folder and not for being
    // absent.
    testing_support::write_bytes(dir.path() / "tool.exe", "MZ");
    auto const folder_text = os::path_to_utf8(folder);

    struct Case {
        std::string text;
        // Empty means the text must be refused.
        std::optional<OpenTarget> target;
    };
    // The upper-case scheme is accepted, while a scheme without two slashes or without a host is
    // not. A trailing backslash still names the same folder.
    for (auto const& [text, target] : std::vector<Case> {
             {"https://map.example.org/#world:0:64:0", OpenTarget::WebAddress},
             {"HTTP://map.example.org:8123/", OpenTarget::WebAddress},
             {"https://map.example.org/path?q=%20x&y=1", OpenTarget::WebAddress},
             {folder_text, OpenTarget::Folder},
             {folder_text + "\\", OpenTarget::Folder},
             // Whatever else the shell would run or hand to a handler.
             {os::path_to_utf8(dir.path() / "tool.exe"), std::nullopt},
             {"C:\\Windows\\System32\\calc.exe", std::nullopt},
             {"calc", std::nullopt},
             {"file:///C:/Windows/System32/calc.exe", std::nullopt},
             {"ms-settings:privacy", std::nullopt},
             {"javascript:alert(1)", std::nullopt},
             {"mailto:someone@example.org", std::nullopt},
             {"ftp://example.org/", std::nullopt},
             {"\\\\?\\C:\\Windows\\System32\\calc.exe", std::nullopt},
             // Addresses the browser or the shell could split or read otherwise.
             {"https://map.example.org/ --new-window file:///C:/", std::nullopt},
             {"https://map.example.org/\t", std::nullopt},
             {"https://map.example.org/\n", std::nullopt},
             {"https://map.example.org/\x7f", std::nullopt},
             {"https://", std::nullopt},
             {"https:///path", std::nullopt},
             {"http:map.example.org", std::nullopt},
             // Folders that are not there, or not named in full.
             {os::path_to_utf8(dir.path() / "missing"), std::nullopt},
             {"mods", std::nullopt},
             {"\\mods", std::nullopt},
             {"", std::nullopt},
         }) {
        auto got = host::open_target(text);
        if (target) {
            ASSERT_TRUE(got) << text << ": " << got.error();
            EXPECT_EQ(*got, *target) << text;
        } else {
            // Stops the test here on a wrongly accepted text, as there would be no error to read
            // below.
            ASSERT_FALSE(got) << text;
            EXPECT_EQ(got.error(), "it is neither a web address nor a folder") << text;
        }
    }
}

// A batch file would run, were it handed to the shell.
TEST(OpenerWin32, ARefusedTargetFailsWithItsReason)
{
    TempDir dir;
    auto batch = dir.path() / "run.bat";
    testing_support::write_bytes(batch, "echo x > ran\r\n");
    // Goes through the opening call, so the refusal must come before anything is launched.
    auto opened = host::open_with_default_app(os::path_to_utf8(batch));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "it is neither a web address nor a folder");
}

}
