/*
 * Brings an owner's key binds, resource packs, shader settings and configuration files into a
 * player's folder. Binds and packs become options.txt pairs, which write_key_binds only builds and
 * take_key_layout also writes; files are created where none exists yet. The tables of game and mod
 * keys decide which keys are shown and in which order. A game bind equal to the game's standard
 * key counts as no change throughout. What compare_key_layout and key_layout_changes list leaves
 * out the toolbar keys, although the writing functions take them along.
 */
#include "mc/owner_apply.hpp"

#include "mc/fabric.hpp"
#include "mc/files.hpp"
#include "mc/safe_write.hpp"
#include "mc/setup_state.hpp"
#include "text/unicode.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace mc {

namespace {

// `standard` has two uses: a server bind equal to it is skipped, and it stands for the player's
// current key when options.txt has no line for `id`.
struct GameKey {
    std::string_view id;
    std::string_view standard;
    std::string_view label;
};

// The game's own keys that the setup knows, in the order the player sees them.
constexpr std::array<GameKey, 39> game_keys { {
    { "key.attack", "key.mouse.left", "Attack" },
    { "key.use", "key.mouse.right", "Use item" },
    { "key.forward", "key.keyboard.w", "Walk forward" },
    { "key.left", "key.keyboard.a", "Walk left" },
    { "key.back", "key.keyboard.s", "Walk back" },
    { "key.right", "key.keyboard.d", "Walk right" },
    { "key.jump", "key.keyboard.space", "Jump" },
    { "key.sneak", "key.keyboard.left.shift", "Sneak" },
    { "key.sprint", "key.keyboard.left.control", "Sprint" },
    { "key.drop", "key.keyboard.q", "Drop item" },
    { "key.inventory", "key.keyboard.e", "Inventory" },
    { "key.chat", "key.keyboard.t", "Chat" },
    { "key.playerlist", "key.keyboard.tab", "Player list" },
    { "key.pickItem", "key.mouse.middle", "Pick block" },
    { "key.command", "key.keyboard.slash", "Command" },
    { "key.friends", "key.keyboard.o", "Friends" },
    { "key.socialInteractions", "key.keyboard.p", "Social interactions" },
    { "key.toggleGui", "key.keyboard.f1", "Hide the interface" },
    { "key.toggleSpectatorShaderEffects", "key.keyboard.f4", "Spectator effects" },
    { "key.screenshot", "key.keyboard.f2", "Screenshot" },
    { "key.togglePerspective", "key.keyboard.f5", "Change the view" },
    { "key.smoothCamera", "key.keyboard.unknown", "Cinematic camera" },
    { "key.fullscreen", "key.keyboard.f11", "Full screen" },
    { "key.spectatorOutlines", "key.keyboard.unknown", "Highlight players" },
    { "key.spectatorHotbar", "key.mouse.middle", "Spectator hotbar" },
    { "key.swapOffhand", "key.keyboard.f", "Swap hands" },
    { "key.saveToolbarActivator", "key.keyboard.c", "Save a toolbar" },
    { "key.loadToolbarActivator", "key.keyboard.x", "Load a toolbar" },
    { "key.advancements", "key.keyboard.l", "Advancements" },
    { "key.quickActions", "key.keyboard.g", "Quick actions" },
    { "key.hotbar.1", "key.keyboard.1", "Hotbar slot 1" },
    { "key.hotbar.2", "key.keyboard.2", "Hotbar slot 2" },
    { "key.hotbar.3", "key.keyboard.3", "Hotbar slot 3" },
    { "key.hotbar.4", "key.keyboard.4", "Hotbar slot 4" },
    { "key.hotbar.5", "key.keyboard.5", "Hotbar slot 5" },
    { "key.hotbar.6", "key.keyboard.6", "Hotbar slot 6" },
    { "key.hotbar.7", "key.keyboard.7", "Hotbar slot 7" },
    { "key.hotbar.8", "key.keyboard.8", "Hotbar slot 8" },
    { "key.hotbar.9", "key.keyboard.9", "Hotbar slot 9" },
} };

// Has no standard key, unlike GameKey. When options.txt gives no current key, the server's own
// bind is shown.
struct ModKey {
    std::string_view id;
    std::string_view label;
};

// The mods' keys that the setup shows.
constexpr std::array<ModKey, 4> mod_keys { {
    { "zoomify.key.zoom", "Zoom" },
    { "key.journeymap.map_toggle_alt", "Map" },
    { "key.voice_chat", "Voice chat menu" },
    { "key.push_to_talk", "Push to talk" },
} };

constexpr std::string_view options_key_prefix = "key_";
constexpr std::string_view file_pack_prefix = "file/";

// The toolbar keys are taken with the server's layout but never listed to the player.
bool is_toolbar_key(std::string_view id)
{
    return id == "key.saveToolbarActivator" || id == "key.loadToolbarActivator";
}

// With duplicate names the first bind wins. The pointer leads into the given vector and is null
// when the name is missing.
Bind const* first_bind(std::vector<Bind> const& binds, std::string_view id)
{
    auto found = std::find_if(binds.begin(), binds.end(), [&](Bind const& bind) { return bind.name == id; });
    return found == binds.end() ? nullptr : &*found;
}

// "key.attack" becomes "key_key.attack", the form in which options.txt names a bind.
std::string options_key(std::string_view name) { return std::string(options_key_prefix) + std::string(name); }

// The suffix follows the full pack name, extension included, so each pack file has its own
// settings file beside it.
std::string shader_options_path(std::string_view pack_name)
{
    return std::string(shader_pack_folder) + "/" + std::string(pack_name) + std::string(shader_options_suffix);
}

// The key lines of an options text, each key with the value of its last line (the one the game reads),
// untrimmed. The text is gone through once, however many keys are looked up.
class KeyLines {
public:
    explicit KeyLines(std::string_view options_text)
        : m_lines(split_settings_lines(options_text))
    {
        for (auto const& line : m_lines.lines) {
            auto key = option_line_key(line.content);
            // Other options are passed over. A later line with the same key replaces the earlier
            // value in the map.
            if (key && key->starts_with(options_key_prefix))
                m_values[std::string(*key)] = *option_line_value(line.content);
        }
    }
    // Not copyable, because the values are views into the strings held by m_lines. A copied map
    // would still point into the lines of the source.
    KeyLines(KeyLines const&) = delete;
    KeyLines& operator=(KeyLines const&) = delete;

    // Returns a copy, so the result may outlive this object.
    std::optional<std::string> value(std::string_view id) const
    {
        auto found = m_values.find(options_key(id));
        if (found == m_values.end())
            return std::nullopt;
        return std::string(found->second);
    }

private:
    // Owns the text that the views in m_values point into, so it must not change once the
    // constructor has filled the map.
    SettingsLines m_lines;
    std::unordered_map<std::string, std::string_view> m_values;
};

// Keeps the id beside the row shown to the player, because callers need it to build the options
// key or to filter out toolbar keys.
struct KeyRow {
    std::string_view id;
    KeyNow key;
};

// The server's game keys that differ from the defaults, each beside the player's current key.
std::vector<KeyRow> key_rows(std::vector<Bind> const& game, std::string_view options_text)
{
    KeyLines const current(options_text);
    std::vector<KeyRow> rows;
    for (auto const& row : game_keys) {
        Bind const* bind = first_bind(game, row.id);
        if (!bind || bind->key == row.standard)
            continue;
        // If the server puts key.jump on key.keyboard.v and the player's text has no such line,
        // the row says that jump is to be V and is now the space bar.
        rows.push_back({ row.id,
            { std::string(row.label), bind->key, current.value(row.id).value_or(std::string(row.standard)) } });
    }
    return rows;
}

// The mod keys the server binds, each with the key options.txt holds now when its text is given.
std::vector<ModKeyRow> mod_key_rows(std::vector<Bind> const& mods, std::optional<std::string_view> options_text)
{
    std::optional<KeyLines> current;
    if (options_text)
        current.emplace(*options_text);
    std::vector<ModKeyRow> rows;
    for (auto const& row : mod_keys) {
        Bind const* bind = first_bind(mods, row.id);
        // A mod key that the server leaves unbound has nothing to show, though write_key_binds
        // still writes it.
        if (!bind || bind->key == unbound_key)
            continue;
        std::optional<std::string> now = current ? current->value(row.id) : std::nullopt;
        // A key absent from options.txt, or no text at all, falls back on the server's bind.
        rows.push_back({ std::string(row.label), now.value_or(bind->key) });
    }
    return rows;
}

// The owner's files never replace one that exists: the player's own file at the same place always wins.
std::expected<Created, os::Error> create_new_file(os::Path const& path, std::string_view text)
{
    // The parent folders must exist before the file can be created; a failure here is returned as
    // the file's own.
    if (auto made = os::create_folders(path.parent_path()); !made)
        return std::unexpected(made.error());
    return create_file_once(path, text);
}

// A failure is noted under the relative path and does not stop the caller, so one file that cannot
// be written does not hold up the rest.
void create_listing_failure(
    os::Path const& own, std::string_view relative, std::string_view text, std::vector<UnwrittenFile>& unwritten)
{
    auto created = create_new_file(game_path(own, relative), text);
    if (!created)
        unwritten.push_back({ std::string(relative), created.error().text });
}

}

// Both signs are needed: the folder alone would also match packs that are not carried, and the
// prefix alone would match carried files of other kinds.
bool is_carried_resource_pack(PackFile const& file)
{
    return pack_path_folder(file.path) == resource_pack_folder && file.url.starts_with(carried_prefix);
}

// Builds the pairs without writing them. Mod binds are always included, game binds only when the
// player takes the server's layout.
std::vector<OptionPair> write_key_binds(
    OwnerSettings const& owner, bool take_server_layout, std::vector<std::string> const& pack_entries)
{
    std::vector<OptionPair> pairs;
    // Unbound mod keys are written too: that takes a mod's own default key off.
    for (auto const& bind : owner.keys.mods)
        pairs.emplace_back(options_key(bind.name), bind.key);
    if (take_server_layout) {
        for (auto const& row : game_keys) {
            Bind const* bind = first_bind(owner.keys.game, row.id);
            // Walking the table and not the owner's list leaves out game keys the setup does not
            // know, and gives one pair at most for each key.
            if (bind && bind->key != row.standard)
                pairs.emplace_back(options_key(bind->name), bind->key);
        }
    }

    // The owner's order comes first, and entries of the pack that are not listed yet follow. The
    // owner's A, B with the pack's B, C gives A, B, C.
    std::vector<std::string> packs = owner.resource_packs;
    for (auto const& entry : pack_entries)
        if (std::find(packs.begin(), packs.end(), entry) == packs.end())
            packs.push_back(entry);
    // With no packs at all the pair is left out, since an empty list would wipe the player's own.
    if (!packs.empty())
        pairs.emplace_back("resourcePacks", format_pack_list(packs));
    return pairs;
}

// Turns each pack file in the resource pack folder into the form options.txt uses, such as
// "file/A.zip". Names that is_pack_file_name refuses are passed over.
std::vector<std::string> pack_resource_entries(PackIndex const& pack)
{
    std::vector<std::string> entries;
    for (auto const& file : pack.files) {
        if (pack_path_folder(file.path) != resource_pack_folder)
            continue;
        std::string_view name = pack_path_file_name(file.path);
        if (is_pack_file_name(name))
            entries.push_back(std::string(file_pack_prefix) + std::string(name));
    }
    return entries;
}

std::vector<UnwrittenFile> write_shader_settings(
    os::Path const& own, OwnerSettings const& owner, std::optional<std::string_view> shader_pack)
{
    std::vector<UnwrittenFile> unwritten;
    // The path is checked again right before it is joined to the player's folder. A path that
    // fails is skipped and does not appear among the unwritten files.
    for (auto const& file : owner.files)
        if (is_settings_path(file.path))
            create_listing_failure(own, file.path, file.text, unwritten);
    // The shader's settings file is named after the pack, so without a usable pack name there is
    // nowhere to put it.
    if (owner.shader && shader_pack && is_pack_file_name(*shader_pack))
        create_listing_failure(own, shader_options_path(*shader_pack), *owner.shader, unwritten);
    return unwritten;
}

// Gives a renamed shader pack the settings of its old name. The player's old file comes first and
// the owner's settings are used only when that file is missing or unusable.
void carry_shader_options(os::Path const& own, std::string_view old_name, std::optional<std::string_view> new_name,
    std::optional<std::string_view> owner_shader)
{
    // Both names become parts of a path, so both must be valid file names. Equal names would make
    // source and target the same file.
    if (!new_name || !is_pack_file_name(*new_name) || !is_pack_file_name(old_name) || *new_name == old_name)
        return;
    std::optional<std::string> text;
    os::Path const old_path = game_path(own, shader_options_path(old_name));
    if (os::is_plain_file(old_path)) {
        // A file over the limit, unreadable or not valid UTF-8 counts as missing, which leaves the
        // owner's settings as the next choice.
        auto read = read_file_limited(old_path, shader_options_limit);
        if (read && text::is_valid_utf8(*read))
            text = std::move(*read);
    }
    if (!text && owner_shader)
        text = std::string(*owner_shader);
    // Settings already stored under the new name stay. The result is dropped, so a failed copy is
    // not reported to the caller.
    if (text)
        (void)create_new_file(game_path(own, shader_options_path(*new_name)), *text);
}

// Compares the server's layout with the standard keys alone, so it needs no player's folder. Each
// row holds the label, the server's key and the standard key.
std::vector<KeyChange> key_layout_changes(std::vector<Bind> const& game)
{
    std::vector<KeyChange> rows;
    for (auto const& row : game_keys) {
        Bind const* bind = first_bind(game, row.id);
        if (bind && bind->key != row.standard && !is_toolbar_key(row.id))
            rows.push_back({ std::string(row.label), bind->key, std::string(row.standard) });
    }
    return rows;
}

// Without an options text each row shows the key the server binds.
std::vector<ModKeyRow> server_mod_keys(std::vector<Bind> const& mods) { return mod_key_rows(mods, std::nullopt); }

std::vector<ModKeyRow> current_mod_keys(std::vector<Bind> const& mods, std::string_view options_text)
{
    return mod_key_rows(mods, options_text);
}

// Gives nothing when options.txt cannot be read or has no usable version line. write_option_pairs
// could not write the keys into such a file either, so there is no choice to offer.
std::optional<std::vector<KeyNow>> compare_key_layout(os::Path const& own, std::vector<Bind> const& game)
{
    auto text = read_options_text(own);
    if (!text || !options_data_version(split_settings_lines(*text)))
        return std::nullopt;
    std::vector<KeyNow> rows;
    for (auto& row : key_rows(game, *text))
        if (!is_toolbar_key(row.id))
            rows.push_back(std::move(row.key));
    return rows;
}

// Writes only the server's keys that differ from what the player has now. An absent options.txt is
// no error and gives an empty outcome, while unusable content and a failed read stay apart as
// Unreadable and Io.
std::expected<EditOutcome, OptionsError> take_key_layout(os::Path const& own, std::vector<Bind> const& game)
{
    SettingsRead read = read_options_file(own);
    switch (read.kind) {
    case SettingsRead::Kind::Absent:
        return EditOutcome {};
    case SettingsRead::Kind::Unusable:
        return std::unexpected(OptionsError { OptionsError::Kind::Unreadable, std::move(read.value) });
    case SettingsRead::Kind::Failed:
        return std::unexpected(OptionsError { OptionsError::Kind::Io, std::move(read.value) });
    case SettingsRead::Kind::Text:
        break;
    }
    std::vector<OptionPair> pairs;
    // Toolbar keys are included here, although compare_key_layout does not list them.
    for (auto const& row : key_rows(game, read.value))
        if (row.key.now != row.key.key)
            pairs.emplace_back(options_key(row.id), row.key.key);
    // When the player already has every key, the file is not touched.
    if (pairs.empty())
        return EditOutcome {};
    // The pairs are applied to the text handed to the edit there, not to the one read above.
    return write_option_pairs(own, std::move(pairs));
}

void record_game_keys(os::Path const& own)
{
    auto lock = lock_settings_files();
    auto state = read_setup_state(own);
    // An unreadable state is left as it is, as a new one would drop whatever else it records.
    if (!state)
        return;
    state->game_keys = true;
    (void)write_setup_state(own, *state);
}

// Lists carried packs in the player's options again. The file is looked for under look_in, while
// the options changed are those under own, so the two may be different folders.
std::vector<std::string> readd_carried_packs(
    std::span<PackFile const> files, std::string_view folder_name, os::Path const& look_in, os::Path const& own)
{
    std::vector<std::string> readded;
    for (auto const& file : files) {
        if (pack_path_folder(file.path) != folder_name || !file.url.starts_with(carried_prefix))
            continue;
        // A pack whose file is not there is skipped, so that the options do not name a missing
        // file.
        if (!os::is_plain_file(game_path(look_in, file.path)))
            continue;
        std::string_view name = pack_path_file_name(file.path);
        // Takes the settings lock once for each pack. Packs that were listed before, or could not
        // be written, do not appear in the result.
        if (add_resource_pack(own, name))
            readded.emplace_back(name);
    }
    return readded;
}

}
