// The update task against a real HTTPS feed on loopback, with releases signed by Debian's minisign:
// what it takes, and everything it refuses without touching the program.
#include "update_rig.hpp"

#include <gtest/gtest.h>

namespace {

using testing_support::read_bytes;
using testing_support::UpdateRig;

// A taken release has no closing "current": after "ready" the install ends the process, so the
// phase is never set back.
std::vector<std::string> const taken_phases {"checking", "downloading", "ready"};

TEST(UpdateFeed, ASignedNewerReleaseIsTakenInEitherFormOfTheTool)
{
    // Each form gets its own rig, because an install replaces the program and a finished run
    // leaves the stop already requested.
    for (bool legacy : {false, true}) {
        UpdateRig rig;
        rig.publish("1.0.2", rig.release_signature("version:1.0.2", legacy), rig.new_program);
        rig.run();

        EXPECT_EQ(read_bytes(rig.program), rig.new_program) << legacy;
        // The rig gives the old program 0711, so 0755 here shows that the new file gets a mode of
        // its own instead of inheriting the old one.
        EXPECT_TRUE(std::filesystem::status(rig.program).permissions() == std::filesystem::perms(0755));
        EXPECT_EQ(rig.ended, 1);
        // The note names the version that was running, not the one just installed.
        EXPECT_EQ(read_bytes(*rig.config_dir / "app-updated"), "1.0.1");
        EXPECT_EQ(rig.phases(), taken_phases);
        EXPECT_EQ(rig.update_records(), (std::vector<std::string> {
                                            "INFO update: 1.0.2 found, downloading",
                                            "INFO update: 1.0.2 downloaded and its signature checked",
                                            "INFO update: installing 1.0.2 over 1.0.1",
                                        }));
        // The streamed part is evaluated only when the check fails, so leftovers()[0] is not read
        // from an empty list.
        EXPECT_TRUE(rig.leftovers().empty()) << rig.leftovers()[0];
        // The feed asked for JSON and the download for bytes, each with the app's own user agent.
        std::lock_guard lock(rig.mutex);
        EXPECT_EQ(rig.accepts, (std::vector<std::string> {"/updates/latest.json application/json",
                                   "/dl/vashmorrow-1.0.2 application/octet-stream"}));
        EXPECT_EQ(rig.server.user_agents()[0], "vashmorrow/1.0.1");
    }
}

// Each refusal leaves the program as it was, no note and nothing in the download folder.
void expect_untouched(UpdateRig& rig, std::vector<std::string> const& expected_records,
    std::vector<std::string> const& expected_phases = {"checking", "current"})
{
    // The program is compared byte for byte, so a partial write would show up as well as a full
    // replacement.
    EXPECT_EQ(read_bytes(rig.program), rig.old_program);
    EXPECT_FALSE(std::filesystem::exists(*rig.config_dir / "app-updated"));
    EXPECT_EQ(rig.ended, 0);
    EXPECT_EQ(rig.update_records(), expected_records);
    // The default phases describe a refusal before any download. A caller whose release was
    // fetched and then refused passes refused_phases instead.
    EXPECT_EQ(rig.phases(), expected_phases);
    EXPECT_TRUE(rig.leftovers().empty()) << rig.leftovers()[0];
    // One pause of 21,600 seconds, six hours, and no shorter waits: a refusal goes straight to the
    // pause between cycles, with no early retry.
    EXPECT_EQ(rig.sleeps, std::vector<long> {21'600});
}

// A bad signature, a wrong signed version and an oversized body all end in this one pair of
// records and differ only in the reason. The announced version is fixed at 1.0.2, so a test that
// announces another one spells its records out.
std::vector<std::string> download_refused(std::string const& why)
{
    return {"INFO update: 1.0.2 found, downloading", "WARN update: 1.0.2 could not be downloaded: " + why};
}

// "ready" is missing because it is reached only once the download has passed its checks.
std::vector<std::string> const refused_phases {"checking", "downloading", "current"};

TEST(UpdateFeed, SignaturesThatDoNotHoldAreRefused)
{
    // The text gives the signed version first and the announced one second. This is the case where
    // 1.0.3 was signed and 1.0.2 announced.
    std::string const tampered = "The update was signed for version 1.0.3 but the update endpoint announced version "
                                 "1.0.2. The endpoint response may have been tampered with to force installing a "
                                 "different release.";
    struct Case {
        char const* name;
        // Each case prepares its own feed on a fresh rig, which lets it sign, alter and publish in
        // whatever order it needs.
        std::function<void(UpdateRig&)> publish;
        std::string why;
    } const cases[] = {
        {"another key",
            [](UpdateRig& rig) {
                // A second tool has a key pair of its own. It signs the very file the rig would
                // sign, so the key is the only thing that differs.
                testing_support::MinisignTool other;
                rig.publish("1.0.2",
                    other.sign(rig.dir / "release-1.0.2", "version:1.0.2"), rig.new_program);
            },
            std::string(app::other_key_text)},
        {"one byte changed",
            [](UpdateRig& rig) {
                auto changed = rig.new_program;
                // Flipping one bit in the middle keeps the length the same, so only the signature
                // can tell the files apart. The signature is made from the file on disk, which
                // still holds the unchanged bytes.
                changed[changed.size() / 2] ^= 0x20;
                rig.publish("1.0.2", rig.release_signature(), changed);
            },
            std::string(app::signature_failed_text)},
        {"an edited trusted comment",
            [](UpdateRig& rig) {
                // Called only for the signature file it leaves behind. The returned text is
                // dropped because the edit below needs the plain file, before Base64.
                rig.release_signature("version:1.0.2");
                auto file = rig.tool.last_signature_file();
                auto at = file.find("version:1.0.2");
                // "version:1.0.2" is 13 characters long and so is its replacement. The edited
                // comment also contradicts the announced 1.0.2, yet the expected reason is the
                // failed signature: the comment has to be proven genuine before its version is
                // compared.
                file.replace(at, 13, "version:1.0.3");
                rig.publish("1.0.2", testing_support::to_base64(file), rig.new_program);
            },
            std::string(app::signature_failed_text)},
        {"no signed version",
            [](UpdateRig& rig) { rig.publish("1.0.2", rig.release_signature("note:nightly"), rig.new_program); },
            std::string(app::no_signed_version_text)},
        {"signed for another version",
            [](UpdateRig& rig) { rig.publish("1.0.2", rig.release_signature("version:1.0.3"), rig.new_program); },
            tampered},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateRig rig;
        // The routes must be in place before run(), which works through the whole cycle before it
        // returns.
        c.publish(rig);
        rig.run();
        expect_untouched(rig, download_refused(c.why), refused_phases);
    }
}

TEST(UpdateFeed, AnOldReleasesSignatureReplayedAsANewerVersionIsRefused)
{
    UpdateRig rig;
    // 1.0.2, properly signed, announced as 1.0.3 to push it past a later install.
    rig.publish("1.0.3", rig.release_signature(), rig.new_program);
    // Key, bytes and signature all hold here. Only the version inside the trusted comment gives
    // the replay away.
    rig.run();
    expect_untouched(rig,
        {"INFO update: 1.0.3 found, downloading",
            "WARN update: 1.0.3 could not be downloaded: The update was signed for version 1.0.2 but the update "
            "endpoint announced version 1.0.3. The endpoint response may have been tampered with to force "
            "installing a different release."},
        refused_phases);
}

TEST(UpdateFeed, AnswersOverTheirLimitsAreRefused)
{
    {
        UpdateRig rig;
        // 1,048,577 spaces, one byte over the limit, so the size is reported and the body never
        // gets as far as being called bad JSON.
        rig.serve("/updates/latest.json", {200, std::string(1024 * 1024 + 1, ' ')});
        rig.run();
        expect_untouched(rig, {"INFO update: the feed could not be asked: failed to check for updates: the answer "
                               "is larger than 1048576 bytes"});
    }
    {
        UpdateRig rig;
        rig.publish("1.0.2", rig.release_signature(), rig.new_program);
        // serve() replaces the entry publish() has just made, so it has to come second. The 600
        // MiB are announced through the declared length, above the default limit of 536,870,912
        // bytes, without a body of that size in memory.
        rig.serve("/dl/vashmorrow-1.0.2", {200, "", 600ull * 1024 * 1024});
        rig.run();
        expect_untouched(rig, download_refused("the answer is larger than 536870912 bytes"), refused_phases);
    }
    {
        UpdateRig rig;
        // A small limit lets the ordinary test program count as too large.
        rig.settings.download_limit = 64 * 1024;
        rig.publish("1.0.2", rig.release_signature(), rig.new_program);
        // A chunked answer announces no length, so the limit can only be noticed by counting the
        // bytes as they arrive.
        rig.serve("/dl/vashmorrow-1.0.2", {200, rig.new_program, 0, true});
        rig.run();
        expect_untouched(rig, download_refused("the answer is larger than 65536 bytes"), refused_phases);
    }
}

TEST(UpdateFeed, TheDownloadMustComeFromTheFeedsOwnOrigin)
{
    // The URLs miss the feed's origin in different ways: another host, plain http, another port,
    // the loopback address in place of the name, the feed's name as a mere prefix of a longer one,
    // no scheme or host at all, and a file URL.
    for (std::string url : {"https://other.example/dl/vashmorrow-1.0.2", "http://vashmorrow.example/dl/vashmorrow-1.0.2",
             "https://vashmorrow.example:8443/dl/vashmorrow-1.0.2", "https://127.0.0.1/dl/vashmorrow-1.0.2",
             "https://vashmorrow.example.other.example/dl/vashmorrow-1.0.2", "vashmorrow-1.0.2",
             "file:///dl/vashmorrow-1.0.2"}) {
        SCOPED_TRACE(url);
        UpdateRig rig;
        rig.publish("1.0.2", rig.release_signature(), rig.new_program, url);
        rig.run();
        // The default phases apply and there is no "found, downloading" record, so the address is
        // judged before anything is fetched.
        expect_untouched(rig, {"WARN update: 1.0.2 is offered from " + url + ", which is not the feed's host; not taken"});
    }
    // The host in capitals is the same host.
    UpdateRig rig;
    rig.publish("1.0.2", rig.release_signature(), rig.new_program, "https://VASHMORROW.Example/dl/vashmorrow-1.0.2");
    rig.run();
    EXPECT_EQ(read_bytes(rig.program), rig.new_program);
    EXPECT_EQ(rig.phases(), taken_phases);
}

TEST(UpdateFeed, FeedsThatCannotBeReadAreToldAsSuch)
{
    struct Case {
        char const* name;
        testing_support::Served feed;
        // Only the part after the common "could not be asked" prefix, which the loop puts in
        // front.
        std::string record;
    } const cases[] = {
        {"not JSON", {200, "<html>busy</html>"}, "the update response is not JSON"},
        {"not a feed", {200, R"({"url":"u","signature":"s"})"}, "failed to deserialize update response: missing field `version`"},
        {"an error status", {500, "oops"}, "Could not fetch a valid release JSON from the remote"},
        {"no entry for this platform",
            {200, R"({"version":"1.0.2","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})"},
            "the platform `linux-x86_64` was not found in the response `platforms` object"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateRig rig;
        rig.serve("/updates/latest.json", c.feed);
        rig.run();
        // A broken feed is recorded as INFO, while a refused download or a foreign address is a
        // WARN.
        expect_untouched(rig, {"INFO update: the feed could not be asked: " + c.record});
    }
    UpdateRig unreachable;
    // Sends connections for the feed's host to port 1 on loopback instead of to the rig's server.
    unreachable.settings.testing.connect_to = {"vashmorrow.example:443:127.0.0.1:1"};
    unreachable.run();
    auto got = unreachable.update_records();
    ASSERT_EQ(got.size(), 1u);
    // Only the start is compared, since the rest depends on how the connection failed.
    EXPECT_TRUE(got[0].starts_with("INFO update: the feed could not be asked: failed to check for updates: ")) << got[0];
    EXPECT_EQ(unreachable.sleeps, std::vector<long> {21'600});
}

TEST(UpdateFeed, NothingNewerOffersNothingWithoutARecord)
{
    // An older version, the running version with a leading "v", and a pre-release, which sorts
    // below its own release 1.0.1. The second has an empty platforms object and still gives no
    // record, so the version is compared before a platform entry is looked up.
    for (std::string feed : {R"({"version":"1.0.0","url":"u","signature":"s"})",
             R"({"version":"v1.0.1","platforms":{}})", R"({"version":"1.0.1-rc.1","url":"u","signature":"s"})"}) {
        SCOPED_TRACE(feed);
        UpdateRig rig;
        rig.serve("/updates/latest.json", {200, feed});
        rig.run();
        expect_untouched(rig, {});
    }
    UpdateRig no_content;
    // Status 204 means that there is no update. Its empty body must not be reported as broken
    // JSON.
    no_content.serve("/updates/latest.json", {204, ""});
    no_content.run();
    expect_untouched(no_content, {});
}

TEST(UpdateFeed, EachRequestEndsAtItsTimeLimit)
{
    UpdateRig rig;
    // Half a second keeps the test short, because the server below holds its answer back until it
    // is stopped.
    rig.settings.request_limit = std::chrono::milliseconds(500);
    rig.serve("/updates/latest.json", {200, "{}", 0, false, true});
    rig.run();
    auto got = rig.update_records();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].starts_with("INFO update: the feed could not be asked: failed to check for updates: ")) << got[0];
    EXPECT_NE(got[0].find("timed out"), std::string::npos) << got[0];
}

TEST(UpdateFeed, AnotherCertificateIsNotTrusted)
{
    UpdateRig rig;
    rig.publish("1.0.2", rig.release_signature(), rig.new_program);
    // The second certificate carries the same host name, so the name alone would match. The
    // updater is told to trust this one while the server presents the rig's own, and that leaves
    // trust as the only reason to fail.
    loopback::Certificate other({testing_support::feed_host});
    rig.settings.testing.trusted_ca_pem = other.pem();
    rig.run();
    auto got = rig.update_records();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].starts_with("INFO update: the feed could not be asked: failed to check for updates: ")) << got[0];
    EXPECT_EQ(read_bytes(rig.program), rig.old_program);
}

}
