/*
 * Reads and writes the setup's record of what it installed, as a JSON file in its own folder.
 * Parsing goes through small typed readers, and one wrong type or unexpected path rejects the
 * whole record instead of giving part of it. `load_setup_state` separates a failed read from a
 * record that is absent or unusable, while `read_setup_state` treats them alike. The keys written
 * by `format_setup_state` must match those read by `parse_setup_state`.
 */
#include "mc/setup_state.hpp"

#include "mc/files.hpp"
#include "text/json.hpp"
#include "mc/pack.hpp"
#include "mc/safe_write.hpp"

namespace mc {

namespace {

using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

// Each reader leaves the target alone when the key is absent and answers false for a wrong type.
bool read_text(Json const& object, char const* key, std::string& out)
{
    auto it = object.find(key);
    if (it == object.end())
        return true;
    if (!it->is_string())
        return false;
    out = it->get<std::string>();
    return true;
}

// Unlike `read_text`, this takes null as absent, because the writer stores an empty optional as
// null.
bool read_optional_text(Json const& object, char const* key, std::optional<std::string>& out)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    if (!it->is_string())
        return false;
    out = it->get<std::string>();
    return true;
}

bool read_flag(Json const& object, char const* key, bool& out)
{
    auto it = object.find(key);
    if (it == object.end())
        return true;
    if (!it->is_boolean())
        return false;
    out = it->get<bool>();
    return true;
}

bool read_optional_flag(Json const& object, char const* key, std::optional<bool>& out)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    if (!it->is_boolean())
        return false;
    out = it->get<bool>();
    return true;
}

// A list whose entries `read_one` turns into values; absent is empty.
template<class T, class ReadOne>
bool read_list(Json const& object, char const* key, std::vector<T>& out, ReadOne read_one)
{
    auto it = object.find(key);
    if (it == object.end())
        return true;
    if (!it->is_array())
        return false;
    // One bad entry fails the whole list. Entries read before it stay in `out`, so the caller must
    // throw the result away on false.
    for (auto const& entry : *it) {
        T value {};
        if (!read_one(entry, value))
            return false;
        out.push_back(std::move(value));
    }
    return true;
}

// The readers accept an absent key, so the `contains` checks are what makes both fields required.
bool read_owned(Json const& entry, Owned& owned)
{
    return entry.is_object() && entry.contains("path") && entry.contains("sha512") && read_text(entry, "path", owned.path)
        && read_text(entry, "sha512", owned.sha512);
}

// `from` is required. `to` may be absent or null and then stays empty.
bool read_renamed(Json const& entry, Renamed& renamed)
{
    return entry.is_object() && entry.contains("from") && read_text(entry, "from", renamed.from)
        && read_optional_text(entry, "to", renamed.to);
}

bool read_string(Json const& entry, std::string& out)
{
    if (!entry.is_string())
        return false;
    out = entry.get<std::string>();
    return true;
}

bool is_pack_path(std::string_view path) { return classify_pack_path(path).has_value(); }

// Every path the record holds came from a checked pack index. One that could not have is a tampered
// record, and a later run must not be led by it to read or remove anything outside the pack's folders.
bool paths_are_pack_paths(State const& state)
{
    for (auto const& owned : state.files) {
        if (!is_pack_path(owned.path))
            return false;
    }
    for (auto const& renamed : state.renamed) {
        if (!is_pack_path(renamed.from) || (renamed.to && !is_pack_path(*renamed.to)))
            return false;
    }
    // `added` holds bare names, so the folder is put in front before the check.
    for (auto const& name : state.added) {
        if (!is_pack_path("resourcepacks/" + name))
            return false;
    }
    for (auto const& path : state.left) {
        if (!is_pack_path(path))
            return false;
    }
    return true;
}

// Writes an explicit null, so the key is present in the file even when there is no value.
Ordered optional_value(std::optional<std::string> const& text) { return text ? Ordered(*text) : Ordered(nullptr); }

}

// Either mark is enough. A record with a `doneAt` but no `setUpOnce` counts, and one saved midway
// through a first run has neither.
bool counts_as_set_up(std::optional<State> const& state) { return state && (state->set_up_once || !state->done_at.empty()); }

std::optional<State> parse_setup_state(std::string_view text)
{
    // Refusing duplicate keys means no value can quietly replace an earlier one under the same
    // name.
    auto parsed = text::parse_json(text, text::DuplicateKeys::Refused);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    Json const& root = *parsed;
    State state;
    // The chain stops at the first wrong type. Missing keys keep their defaults, so "{}" parses to
    // an empty state, and unknown keys are ignored.
    bool const whole = read_text(root, "packName", state.pack_name) && read_text(root, "packVersion", state.pack_version)
        && read_text(root, "game", state.game) && read_text(root, "loader", state.loader)
        && read_optional_text(root, "preset", state.preset) && read_list(root, "files", state.files, read_owned)
        && read_text(root, "doneAt", state.done_at) && read_flag(root, "setUpOnce", state.set_up_once)
        && read_optional_flag(root, "gameKeys", state.game_keys) && read_list(root, "renamed", state.renamed, read_renamed)
        && read_list(root, "added", state.added, read_string) && read_list(root, "left", state.left, read_string);
    // The paths are checked only after every field has been read, and a single bad one drops the
    // record.
    if (!whole || !paths_are_pack_paths(state))
        return std::nullopt;
    return state;
}

std::string format_setup_state(State const& state)
{
    Ordered files = Ordered::array();
    // A braced list of pairs that start with a string becomes a JSON object here, not an array.
    for (auto const& owned : state.files)
        files.push_back(Ordered { { "path", owned.path }, { "sha512", owned.sha512 } });
    Ordered renamed = Ordered::array();
    for (auto const& entry : state.renamed)
        renamed.push_back(Ordered { { "from", entry.from }, { "to", optional_value(entry.to) } });

    // The ordered type keeps the keys in the order they are set, so the same state gives the same
    // layout each time.
    Ordered root = Ordered::object();
    root["packName"] = state.pack_name;
    root["packVersion"] = state.pack_version;
    root["game"] = state.game;
    root["loader"] = state.loader;
    root["preset"] = optional_value(state.preset);
    root["files"] = std::move(files);
    root["doneAt"] = state.done_at;
    root["setUpOnce"] = state.set_up_once;
    root["gameKeys"] = state.game_keys ? Ordered(*state.game_keys) : Ordered(nullptr);
    root["renamed"] = std::move(renamed);
    root["added"] = state.added;
    root["left"] = state.left;
    return text::dump_json(root, 2);
}

// An error means the read itself failed. An empty optional means there is no usable record: the
// file was not read for another reason, or its text was refused by the parser.
std::expected<std::optional<State>, std::string> load_setup_state(os::Path const& own)
{
    auto bytes = read_file_limited(own / os::path_from_utf8(setup_state_file_name), setup_state_limit);
    if (!bytes) {
        // Kept apart because `run_setup` would otherwise take a disk fault for a first run and
        // write a new record over the old one.
        if (bytes.error().problem == ReadProblem::Failed)
            return std::unexpected(std::string(setup_state_file_name) + " could not be read: " + bytes.error().text
                + ". Check the disk and try again");
        return std::nullopt;
    }
    return parse_setup_state(*bytes);
}

// For callers that need no reason: a failed read looks the same as no record.
std::optional<State> read_setup_state(os::Path const& own)
{
    auto loaded = load_setup_state(own);
    return loaded ? std::move(*loaded) : std::nullopt;
}

std::expected<void, std::string> write_setup_state(os::Path const& own, State const& state)
{
    // No backup: the file is the setup's own, and the previous record stays until the rename.
    return write_settings_file(own / os::path_from_utf8(setup_state_file_name), setup_state_file_name, std::nullopt,
        format_setup_state(state));
}

}
