#pragma once
// The owner's settings: the key layout, resource packs, shader options and mod configuration files that
// the community's server is played with, carried inside the program as one JSON text. They are checked
// against fixed limits before anything may use them; a set that breaks one is left out whole.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mc {

// One key of options.txt: `name` without its "key_" prefix, `key` such as "key.keyboard.g".
struct Bind {
    std::string name;
    std::string key;

    bool operator==(Bind const&) const = default;
};

struct Keys {
    std::vector<Bind> game; // the game's own keys
    std::vector<Bind> mods; // keys of mods

    bool operator==(Keys const&) const = default;
};

// A mod's configuration file, placed only where the installation has none.
struct SettingsFile {
    std::string path; // relative to the installation folder, "/"-separated
    std::string text; // the whole content

    bool operator==(SettingsFile const&) const = default;
};

struct OwnerSettings {
    std::string taken; // where the settings were taken from; never checked
    Keys keys;
    std::vector<std::string> resource_packs; // entries of the game's resource pack list
    std::optional<std::string> shader;       // the shader pack's option text
    std::vector<SettingsFile> files;

    bool operator==(OwnerSettings const&) const = default;
};

// The checked settings of one carried JSON text, or the failure text ("settings: ...").
std::expected<OwnerSettings, std::string> read_owner_settings(std::string_view text);

// Whether a settings file may be placed at `path`: under "config/" or "journeymap/config/", with a
// settings file's ending, short, and made only of safe parts.
bool is_settings_path(std::string_view path);

}
