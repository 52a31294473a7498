#include "app/setup_commands.hpp"

#include "app/setup_guard.hpp"
#include "captured_log.hpp"
#include "fake_host.hpp"
#include "mc/owner_apply.hpp"
#include "mc/servers.hpp"
#include "app/owner_settings.hpp"
#include "app/setup_run.hpp"
#include "app/setup_status.hpp"
#include "setup_rig.hpp"
#include "testing/started_child.hpp"
#include "os/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;
using app_setup_rig::Rig;
using Harness = testing_support::AppHarness;
using testing_support::records;

std::vector<std::string> setup_records(testing_support::CapturedLog const& log)
{
    return records(log.out.str(), "panel_app_lib::setup");
}

// The (name, ip) pairs of the installation's multiplayer list.
std::vector<std::pair<std::string, std::string>> listed_servers(fs::path const& own)
{
    std::vector<std::pair<std::string, std::string>> out;
    auto root = mc::read_servers_dat(testing_support::read_bytes(own / "servers.dat"));
    if (!root) return out;
    for (auto const& entry : root->body)
        if (entry.name == "servers")
            for (auto const& item : entry.value.items)
                out.emplace_back(mc::nbt_string_field(item.entries, "name").value_or("?"),
                    mc::nbt_string_field(item.entries, "ip").value_or("?"));
    return out;
}

struct FileStamp {
    bool exists = false;
    os::FileId id;
    std::string bytes;
    bool operator==(FileStamp const&) const = default;
};

FileStamp stamp(fs::path const& path)
{
    auto info = os::file_info(path);
    if (!info) return {};
    return {true, info->id, testing_support::read_bytes(path)};
}

void write_server_file(Rig const& rig, std::string const& address)
{
    testing_support::write_bytes(rig.config / "server.json", nlohmann::json {{"address", address}}.dump());
}

// The game as the app sees it: a javaw.exe from a folder of the launcher's Java runtime.
struct RunningGame {
    testing_support::StartedChild child;
    explicit RunningGame(Rig const& rig) : child(rig.root.path() / "runtime" / "java-runtime-delta" / "bin", "javaw.exe", {"wait"})
    {
        EXPECT_TRUE(child.started);
    }
};

TEST(SetupCommands, ServerListedStopsQuietlyWithoutWritingAnything)
{
    struct Case {
        char const* name;
        std::function<void(Rig&)> arrange;
    };
    Case const cases[] {
        {"no folders", [](Rig& rig) { rig.forget_folders(); }},
        {"no address in the configuration", [](Rig& rig) { rig.record("2026-12-17T08:00:00.000Z", true); }},
        {"an address that does not parse",
            [](Rig& rig) {
                write_server_file(rig, "play example");
                rig.record("2026-12-17T08:00:00.000Z", true);
            }},
        {"never set up", [](Rig& rig) { write_server_file(rig, "10.0.0.5"); }},
        {"a record that does not count as set up",
            [](Rig& rig) {
                write_server_file(rig, "10.0.0.5");
                rig.record("", false);
            }},
    };
    for (auto const& c : cases) {
        Rig rig;
        c.arrange(rig);
        Harness h;
        testing_support::CapturedLog log;
        EXPECT_EQ(h.call_task("server_listed"), host::Json(false)) << c.name;
        EXPECT_EQ(setup_records(log), std::vector<std::string> {}) << c.name;
        EXPECT_FALSE(fs::exists(rig.own / "servers.dat")) << c.name;
    }

    Rig rig;
    write_server_file(rig, "10.0.0.5");
    rig.record("2026-12-17T08:00:00.000Z", true);
    RunningGame game(rig);
    Harness h;
    testing_support::CapturedLog log;
    EXPECT_EQ(h.call_task("server_listed"), host::Json(false)) << "the game runs";
    EXPECT_EQ(setup_records(log), std::vector<std::string> {});
    EXPECT_FALSE(fs::exists(rig.own / "servers.dat"));
}

TEST(SetupCommands, ServerListedPutsTheServerInOnceAndLogsOnlyAChange)
{
    std::string const written = "INFO setup: the server's entry in the multiplayer list was brought up to date";
    struct Case {
        char const* address;
        char const* ip;
    };
    Case const cases[] {
        {"10.0.0.5", "10.0.0.5"},
        {"10.0.0.5:25566", "10.0.0.5:25566"},
        {"[2001:db8::1]:25566", "[2001:db8::1]:25566"},
        // Written back in brackets, so that the text names the same server when the game reads it.
        {"[2001:db8::1]", "[2001:db8::1]"},
    };
    for (auto const& c : cases) {
        Rig rig;
        write_server_file(rig, c.address);
        rig.record("2026-12-17T08:00:00.000Z", true);
        Harness h;
        {
            testing_support::CapturedLog log;
            EXPECT_EQ(h.call_task("server_listed"), host::Json(true)) << c.address;
            EXPECT_EQ(setup_records(log), std::vector<std::string> {written}) << c.address;
        }
        EXPECT_EQ(listed_servers(rig.own), (std::vector<std::pair<std::string, std::string>> {{"Vashmorrow", c.ip}}));
        auto const before = stamp(rig.own / "servers.dat");
        testing_support::CapturedLog log;
        EXPECT_EQ(h.call_task("server_listed"), host::Json(true)) << c.address << ": already listed";
        EXPECT_EQ(setup_records(log), std::vector<std::string> {}) << c.address;
        EXPECT_EQ(stamp(rig.own / "servers.dat"), before) << c.address;
    }
}

TEST(SetupCommands, ServerListedLeavesAListItCannotReadAndSaysSo)
{
    Rig rig;
    write_server_file(rig, "10.0.0.5");
    rig.record("2026-12-17T08:00:00.000Z", true);
    testing_support::write_bytes(rig.own / "servers.dat", "not a list of servers");
    auto const before = stamp(rig.own / "servers.dat");
    Harness h;
    testing_support::CapturedLog log;
    EXPECT_EQ(h.call_task("server_listed", "setup"), host::Json(false));
    EXPECT_EQ(setup_records(log),
        std::vector<std::string> {"WARN setup: the multiplayer list was left alone: the game's server list could not be "
                                  "read, so it was left as it is"});
    EXPECT_EQ(stamp(rig.own / "servers.dat"), before);
}

std::size_t changed_events(testing_support::FakeHost& host)
{
    std::lock_guard guard(host.lock);
    std::size_t n = 0;
    for (auto const& event : host.events) n += event.label == "panel" && event.name == "setup://changed";
    return n;
}

std::string const options_name = "options.txt";
std::string const sodium_name = "config/sodium-options.json";
std::string const iris_name = "config/iris.properties";
std::string const dh_name = "config/DistantHorizons.toml";
std::string const player_options = "version:4671\nrenderDistance:2\nfov:0.25\n";

// An installation set up once, with the player's settings as the game saved them.
void set_up_installation(Rig& rig)
{
    rig.record("2026-12-17T08:00:00.000Z", true);
    testing_support::write_bytes(rig.own / options_name, player_options);
    testing_support::write_bytes(rig.own / sodium_name, R"({"window":{"fullscreen":true}})");
    testing_support::write_bytes(rig.own / iris_name, "colorSpace=SRGB\n");
}

std::optional<std::string> recorded_preset(Rig const& rig) { return mc::read_setup_state(rig.own).value().preset; }

TEST(SetupCommands, RefusalsComeInTheirOrderAndTheGuardsLeaveNoTrace)
{
    struct Case {
        char const* name;
        char const* command;
        host::Json args;
        char const* label;
        std::string text;
        bool work_ran; // a refusal of the work still tells the panel
    };
    std::string const only_setup(app::only_setup_window_text);
    Case const cases[] {
        {"no preset, from the panel", "preset_apply", host::Json::object(), "panel",
            "missing argument `preset` for preset_apply", false},
        {"a number for the preset", "preset_apply", {{"preset", 5}}, "setup",
            "invalid argument `preset` for preset_apply: expected a text", false},
        {"a null preset", "preset_apply", {{"preset", nullptr}}, "setup",
            "invalid argument `preset` for preset_apply: expected a text", false},
        {"preset_apply from the panel", "preset_apply", {{"preset", "quality"}}, "panel", only_setup, false},
        {"preset_reset from the panel", "preset_reset", host::Json::object(), "panel", only_setup, false},
        {"keys_take from the panel", "keys_take", host::Json::object(), "panel", only_setup, false},
        {"keys_take from a window named Setup", "keys_take", host::Json::object(), "Setup", only_setup, false},
        {"a preset in the wrong case", "preset_apply", {{"preset", "Quality"}}, "setup",
            std::string(app::not_a_preset_text), true},
        {"an empty preset", "preset_apply", {{"preset", ""}}, "setup", std::string(app::not_a_preset_text), true},
        {"keys_take before any setup", "keys_take", host::Json::object(), "setup",
            std::string(app::run_setup_first_text), true},
    };
    for (auto const& c : cases) {
        Rig rig;
        testing_support::write_bytes(rig.own / options_name, player_options);
        Harness h;
        testing_support::CapturedLog log;
        auto answer = h.invoke(c.command, c.args, c.label);
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(*answer, std::unexpected(c.text)) << c.name;
        EXPECT_FALSE(h.app.setup_busy) << c.name;
        EXPECT_EQ(changed_events(h.host), c.work_ran ? 1u : 0u) << c.name;
        EXPECT_EQ(setup_records(log), std::vector<std::string> {}) << c.name;
        EXPECT_EQ(testing_support::read_bytes(rig.own / options_name), player_options) << c.name;
        EXPECT_FALSE(fs::exists(rig.own / "setup-state.json")) << c.name;
    }
}

TEST(SetupCommands, WhileAnotherGuardedCommandWorksEachIsRefusedAtOnce)
{
    Rig rig;
    Harness h;
    h.app.setup_busy = true;
    for (auto command : {"preset_apply", "preset_reset", "keys_take"}) {
        EXPECT_EQ(h.invoke(command, {{"preset", "quality"}}),
            Harness::Answer(std::unexpected(std::string(app::setup_at_work_text))))
            << command;
        EXPECT_TRUE(h.app.setup_busy) << command << ": the holder keeps the flag";
    }
    EXPECT_EQ(changed_events(h.host), 0u);
}

TEST(SetupCommands, NoFoldersAndARunningGameAreRefusedBeforeAnyFile)
{
    for (auto command : {"preset_apply", "preset_reset", "keys_take"}) {
        Rig rig;
        rig.forget_folders();
        Harness h;
        auto answer = h.invoke(command, {{"preset", "quality"}});
        EXPECT_EQ(answer, Harness::Answer(std::unexpected(std::string(app::no_game_folder_text)))) << command;
    }
    Rig rig;
    set_up_installation(rig);
    RunningGame game(rig);
    Harness h;
    testing_support::CapturedLog log;
    struct Case {
        char const* command;
        host::Json args;
    };
    // The game is asked first: a running game is reported before an unknown preset.
    Case const cases[] {{"preset_apply", {{"preset", "Quality"}}}, {"preset_apply", {{"preset", "quality"}}},
        {"preset_reset", host::Json::object()}, {"keys_take", host::Json::object()}};
    for (auto const& c : cases) {
        auto answer = h.invoke(c.command, c.args);
        EXPECT_EQ(answer, Harness::Answer(std::unexpected(std::string(app::close_game_text)))) << c.command;
        EXPECT_FALSE(h.app.setup_busy);
    }
    EXPECT_EQ(changed_events(h.host), std::size(cases));
    EXPECT_EQ(testing_support::read_bytes(rig.own / options_name), player_options);
    EXPECT_EQ(recorded_preset(rig), "recommended");
    EXPECT_EQ(setup_records(log), std::vector<std::string> {});
}

TEST(SetupCommands, PresetAppliedAndResetAcrossTheFilesItOwns)
{
    struct Case {
        char const* name;
        bool shader_pack;
        char const* iris_after_quality;
        char const* files_hold; // without shaders the files read as the recommended preset
    };
    Case const cases[] {
        {"with the pack's shader pack", true, "colorSpace=SRGB\nenableShaders=true\nshaderPack=shade.zip\n", "quality"},
        {"without a shader pack", false, "colorSpace=SRGB\nenableShaders=false\n", "recommended"},
    };
    for (auto const& c : cases) {
        Rig rig;
        if (!c.shader_pack) {
            std::erase_if(rig.files, [](auto const& file) { return file.path.starts_with("shaderpacks/"); });
            rig.write_pack("1");
        }
        set_up_installation(rig);
        Harness h;
        testing_support::CapturedLog log;
        auto applied = h.invoke("preset_apply", {{"preset", "quality"}});
        ASSERT_TRUE(applied && *applied) << c.name << ": " << (applied ? applied->error() : "");
        EXPECT_EQ((**applied)["chosen"], "quality") << c.name;
        EXPECT_EQ((**applied)["preset"], c.files_hold) << c.name;
        EXPECT_EQ((**applied)["working"], false) << c.name;
        EXPECT_EQ(recorded_preset(rig), "quality") << c.name;
        auto options = testing_support::read_bytes(rig.own / options_name);
        EXPECT_EQ(mc::option_value(options, "renderDistance"), "12") << c.name;
        EXPECT_EQ(mc::option_value(options, "maxFps"), std::to_string(app::frame_cap_from_display())) << c.name;
        EXPECT_EQ(testing_support::read_bytes(rig.own / iris_name), c.iris_after_quality) << c.name;
        EXPECT_NE(testing_support::read_bytes(rig.own / sodium_name).find("\"quality\""), std::string::npos) << c.name;
        EXPECT_FALSE(fs::exists(rig.own / dh_name)) << c.name;

        auto reset = h.invoke("preset_reset");
        ASSERT_TRUE(reset && *reset) << c.name << ": " << (reset ? reset->error() : "");
        EXPECT_EQ((**reset)["chosen"], nullptr) << c.name;
        EXPECT_EQ(recorded_preset(rig), std::nullopt) << c.name;
        EXPECT_EQ(testing_support::read_bytes(rig.own / options_name),
            "version:4671\nfov:0.25\ngraphicsPreset:\"fancy\"\n") << c.name;
        EXPECT_EQ(testing_support::read_bytes(rig.own / iris_name), "colorSpace=SRGB\n") << c.name;
        EXPECT_EQ(testing_support::read_bytes(rig.own / sodium_name), "{\n  \"window\": {\n    \"fullscreen\": true\n  }\n}\n")
            << c.name;
        EXPECT_FALSE(fs::exists(rig.own / dh_name)) << c.name << ": an absent file stays absent";
        EXPECT_EQ(changed_events(h.host), 2u) << c.name;
        EXPECT_EQ(setup_records(log), std::vector<std::string> {}) << c.name;
    }
}

TEST(SetupCommands, OptionsLeftAloneFailTheCommandOtherFilesOnlyWarn)
{
    std::string const unwritable = "it could not be changed. If it is write-protected, take that off and try again";
    std::string const not_understood = "could not be understood, so it was left as it is";
    {
        // Tests run as root, which no file mode stops: a folder in the way of the temporary file does.
        Rig rig;
        set_up_installation(rig);
        testing_support::write_bytes(rig.own / "options.txt.setup-tmp" / "blocker", "x");
        Harness h;
        testing_support::CapturedLog log;
        auto answer = h.invoke("preset_apply", {{"preset", "quality"}});
        EXPECT_EQ(answer, Harness::Answer(std::unexpected(
                              "The game's settings were not changed: could not be changed. If it is write-protected, "
                              "take that off and try again")));
        EXPECT_EQ(setup_records(log), std::vector<std::string> {"WARN setup: options.txt was left alone: " + unwritable});
        EXPECT_EQ(testing_support::read_bytes(rig.own / options_name), player_options);
        EXPECT_NE(testing_support::read_bytes(rig.own / sodium_name).find("\"quality\""), std::string::npos)
            << "the other files are still written";
        EXPECT_EQ(recorded_preset(rig), "recommended");
        EXPECT_EQ(changed_events(h.host), 1u);
    }
    {
        Rig rig;
        set_up_installation(rig);
        testing_support::write_bytes(rig.own / sodium_name, "{\"quality\": {}, // the player's note\n}");
        Harness h;
        testing_support::CapturedLog log;
        auto answer = h.invoke("preset_apply", {{"preset", "performance"}});
        ASSERT_TRUE(answer && *answer) << (answer ? answer->error() : "");
        EXPECT_EQ(setup_records(log),
            std::vector<std::string> {"WARN setup: config/sodium-options.json was left alone: " + not_understood});
        EXPECT_EQ(recorded_preset(rig), "performance");
    }
}

TEST(SetupCommands, SettingsNotChangedMessageTakesTheLastOptionsReason)
{
    struct Case {
        std::vector<mc::LeftFile> left;
        std::optional<std::string> text;
    };
    Case const cases[] {
        {{}, std::nullopt},
        {{{"config/iris.properties", "it could not be changed"}}, std::nullopt},
        {{{"options.txt", "it could not be changed"}}, "The game's settings were not changed: could not be changed"},
        {{{"options.txt", "could not be understood"}}, "The game's settings were not changed: could not be understood"},
        {{{"options.txt", "items"}}, "The game's settings were not changed: items"},
        {{{"options.txt", "first"}, {"config/iris.properties", "x"}, {"options.txt", "it second"}},
            "The game's settings were not changed: second"},
        {{{"Options.txt", "it x"}}, std::nullopt},
    };
    for (auto const& c : cases) {
        testing_support::CapturedLog log;
        EXPECT_EQ(app::settings_not_changed_message(mc::EditOutcome {{}, c.left}), c.text);
        std::vector<std::string> warnings;
        for (auto const& left : c.left) warnings.push_back("WARN setup: " + left.name + " was left alone: " + left.reason);
        EXPECT_EQ(setup_records(log), warnings);
    }
}

TEST(SetupCommands, KeysTakenOnceThenAgainWithoutARewrite)
{
    auto const game_keys = app::load_owner_settings().keys.game;
    std::size_t const listed = mc::key_layout_changes(game_keys).size();
    ASSERT_GT(listed, 0u);
    Rig rig;
    rig.record("2026-12-17T08:00:00.000Z", true);
    Harness h;
    EXPECT_EQ(h.invoke("keys_take"), Harness::Answer(std::unexpected(std::string(app::game_never_saved_text))))
        << "a setup whose game never started has no options.txt";
    testing_support::write_bytes(rig.own / options_name, "renderDistance:8\n");
    EXPECT_EQ(h.invoke("keys_take"), Harness::Answer(std::unexpected(std::string(app::game_never_saved_text))))
        << "an options.txt without its version line";

    auto state = mc::read_setup_state(rig.own).value();
    state.game_keys = false;
    ASSERT_TRUE(mc::write_setup_state(rig.own, state));
    testing_support::write_bytes(rig.own / options_name, "version:4671\nkey_key.sprint:key.keyboard.left.control\n");
    {
        testing_support::CapturedLog log;
        auto answer = h.invoke("keys_take");
        ASSERT_TRUE(answer && *answer) << (answer ? answer->error() : "");
        EXPECT_EQ(setup_records(log), std::vector<std::string> {fmt::format(
                                          "INFO setup: the server's key layout was taken, {} of the listed keys changed", listed)});
    }
    auto const options = testing_support::read_bytes(rig.own / options_name);
    EXPECT_EQ(mc::option_value(options, "key_key.sprint"), "key.keyboard.r");
    EXPECT_EQ(mc::read_setup_state(rig.own).value().game_keys, true);

    state = mc::read_setup_state(rig.own).value();
    state.game_keys = false;
    ASSERT_TRUE(mc::write_setup_state(rig.own, state));
    auto const before = stamp(rig.own / options_name);
    testing_support::CapturedLog log;
    auto again = h.invoke("keys_take");
    ASSERT_TRUE(again && *again) << (again ? again->error() : "");
    EXPECT_EQ(setup_records(log),
        std::vector<std::string> {"INFO setup: the server's key layout was taken, 0 of the listed keys changed"});
    EXPECT_EQ(stamp(rig.own / options_name), before) << "an equal text is not written";
    EXPECT_EQ(mc::read_setup_state(rig.own).value().game_keys, true);
    EXPECT_EQ(changed_events(h.host), 4u);
}

}
