/*
 * Writes an installation's memory setting into the launcher's list and works on the Java arguments
 * that carry it. set_game_memory holds the settings lock while it prepares the new text in memory,
 * writes it and reads it back, so a list that cannot be parsed stops the work before a write.
 * Members of the entry that are not set here are carried over. The argument functions at the end
 * only handle text and touch no file.
 */
#include "mc/memory.hpp"

#include "text/json.hpp"
#include "mc/safe_write.hpp"
#include "text/unicode.hpp"

#include <limits>

namespace mc {

namespace {

constexpr std::uint64_t gibibyte = std::uint64_t(1) << 30;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One hook for the whole process, created on first use and empty until it is set, which is why
// write_one tests it before the call.
std::function<void(os::Path const&)>& read_back_hook()
{
    static std::function<void(os::Path const&)> hook;
    return hook;
}

LauncherError launcher_error(LauncherError::Kind kind, std::string detail) { return LauncherError { kind, std::move(detail) }; }

// The launcher's own line ends are kept: a list it saved with "\r\n" is written back with them.
std::string with_line_ends_of(std::string_view old_text, std::string text)
{
    // A single "\r\n" in the old text decides for the whole new text, so a list with mixed line
    // ends comes back with "\r\n" throughout.
    if (old_text.find("\r\n") == std::string_view::npos)
        return text;
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    return crlf;
}

// One list ready to be written. old_text holds the exact text that was read: it shows whether
// there is a change at all, and it is what goes back if the write does not hold.
struct Prepared {
    os::Path path;
    std::string old_text;
    std::string new_text;
};

// Reads and builds only; the file itself is not changed here.
std::expected<Prepared, LauncherError> prepare(os::Path const& path, ProfileUpdate const& update)
{
    auto old_text = read_profiles_text(path);
    if (!old_text)
        return std::unexpected(old_text.error());
    auto root = parse_profiles_tree(*old_text, ByteOrderMark::Skipped);
    if (!root || root->empty())
        return std::unexpected(launcher_error(LauncherError::Kind::Unreadable, os::path_to_utf8(path.filename())));

    auto& profiles = (*root)["profiles"];
    auto entry = profiles.find(update.key);
    // The old entry is moved out, edited and put back under the same key at the end, so members
    // not named below survive. An entry that is no object is replaced by a new one.
    auto profile = entry != profiles.end() && entry->is_object() ? std::move(*entry) : nlohmann::json::object();

    // Name, creation time and icon are filled in only when missing, blank or not a string, so the
    // player's own choices stay.
    if (!non_blank_member(profile, "name"))
        profile["name"] = update.name;
    if (!non_blank_member(profile, "created"))
        profile["created"] = update.time;
    if (!non_blank_member(profile, "icon"))
        profile["icon"] = update.icon.value_or("Furnace");
    // merge_java_args returns a string of its own, so the view into the old value is no longer
    // needed when that value is replaced.
    profile["javaArgs"] = merge_java_args(non_blank_member(profile, "javaArgs"), update.memoryGb);
    profile["type"] = "custom";
    profile["lastVersionId"] = update.lastVersionId;
    profile["gameDir"] = os::path_to_utf8(update.gameDir);
    // last_used_installation compares these texts, so a newer time here also makes it prefer this
    // entry.
    profile["lastUsed"] = update.time;
    profiles[update.key] = std::move(profile);

    auto new_text = with_line_ends_of(*old_text, text::dump_json(*root, 2));
    return Prepared { path, std::move(*old_text), std::move(new_text) };
}

// Returns true when the file was written and read back intact, false when the text was already the
// same and no write was needed.
std::expected<bool, LauncherError> write_one(Prepared const& file, std::string_view key)
{
    if (file.new_text == file.old_text)
        return false;
    auto name = os::path_to_utf8(file.path.filename());
    auto written = write_settings_file(file.path, name, file.old_text, file.new_text, LatestBackup::Yes);
    if (!written)
        return std::unexpected(launcher_error(LauncherError::Kind::Unchangeable, std::move(written.error())));

    // The launcher may be started by the player right now and rewrite its list: make sure ours stuck.
    if (read_back_hook())
        read_back_hook()(file.path);
    auto back = read_profiles_text(file.path);
    // Equal bytes alone are not enough: the entry must also be found again under its key with a
    // usable version id.
    if (back && *back == file.new_text && parse_launcher_profiles(*back, key))
        return true;
    // The old text goes back only over our own: a list the launcher wrote meanwhile is the launcher's and
    // stays. Putting it back goes through the same temporary file and rename, so a failure half way can
    // never leave the player's list cut off. The backups already hold the old text.
    if (back && *back == file.new_text)
        (void)write_settings_file(file.path, name, std::nullopt, file.old_text);
    // Reported whether or not putting the old text back worked, as that result is dropped above.
    return std::unexpected(launcher_error(LauncherError::Kind::NotKept, std::move(name)));
}

}

std::expected<std::vector<os::Path>, LauncherError> set_game_memory(os::Path const& game, ProfileUpdate const& update)
{
    // Held until the function returns, so it covers the reading, the writing and the check
    // afterwards.
    auto lock = lock_settings_files();
    auto paths = launcher_profiles_path(game);
    if (paths.empty())
        return std::unexpected(launcher_error(LauncherError::Kind::NotRun, std::string(launcher_profiles_name)));

    // All texts are prepared before the first write, so a failure in prepare leaves the disk as it
    // was.
    std::vector<Prepared> files;
    for (auto const& path : paths) {
        auto prepared = prepare(path, update);
        if (!prepared)
            return std::unexpected(std::move(prepared.error()));
        files.push_back(std::move(*prepared));
    }

    std::vector<os::Path> written;
    for (auto const& file : files) {
        auto changed = write_one(file, update.key);
        if (!changed)
            return std::unexpected(std::move(changed.error()));
        if (*changed)
            written.push_back(file.path);
    }
    // An empty vector means success with nothing to change.
    return written;
}

void set_read_back_hook_for_testing(std::function<void(os::Path const&)> hook) { read_back_hook() = std::move(hook); }

std::string merge_java_args(std::optional<std::string_view> old_args, std::uint64_t memoryGb)
{
    // args below holds views of this string, so it has to live until the arguments are joined.
    std::string const memory = "-Xmx" + std::to_string(memoryGb) + "G";
    auto old = old_args ? text::trim(*old_args) : std::string_view();
    // The garbage collector arguments are added only when there were no arguments; a player's own
    // set is not extended with them.
    if (old.empty())
        return memory + " " + std::string(garbage_collector_args);

    // Capped instead of multiplied when the product would not fit in 64 bits, since a wrapped
    // limit would drop valid "-Xms" values.
    std::uint64_t const limit = memoryGb > std::numeric_limits<std::uint64_t>::max() / gibibyte
        ? std::numeric_limits<std::uint64_t>::max()
        : memoryGb * gibibyte;
    std::vector<std::string_view> args;
    bool has_memory = false;
    for (auto arg : text::split_white_space(old)) {
        // The first "-Xmx" is replaced where it stands and later ones are dropped: with 4 GB,
        // "-Xmx2G -Da=1 -Xmx3G" becomes "-Xmx4G -Da=1".
        if (arg.starts_with("-Xmx")) {
            if (!has_memory)
                args.push_back(memory);
            has_memory = true;
            continue;
        }
        if (arg.starts_with("-Xms")) {
            // An initial size above the new maximum would stop the game from starting at all.
            auto size = parse_memory_size(arg.substr(4));
            // With 4 GB, "-Xms512M" stays and "-Xms6G" goes. A size that cannot be read is dropped
            // too.
            if (size && *size <= limit)
                args.push_back(arg);
            continue;
        }
        args.push_back(arg);
    }
    if (!has_memory)
        args.insert(args.begin(), memory);

    std::string merged;
    for (auto arg : args) {
        if (!merged.empty())
            merged += ' ';
        merged += arg;
    }
    return merged;
}

// Takes digits and at most one unit letter in either case, with units in steps of 1024: "512M" is
// 512 << 20, or 536870912. A sign, a space or a second letter gives nothing.
std::optional<std::uint64_t> parse_memory_size(std::string_view text)
{
    std::size_t digits = 0;
    std::uint64_t n = 0;
    for (; digits < text.size() && is_digit(text[digits]); ++digits) {
        auto digit = static_cast<std::uint64_t>(text[digits] - '0');
        // Tested before the step, because unsigned arithmetic would wrap silently: n * 10 + digit
        // fits exactly when n is at most (max - digit) / 10.
        if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::nullopt;
        n = n * 10 + digit;
    }
    if (digits == 0)
        return std::nullopt;
    auto unit = text.substr(digits);
    if (unit.empty())
        return n;
    if (unit.size() != 1)
        return std::nullopt;
    int shift = 0;
    switch (unit[0]) {
    case 'k':
    case 'K':
        shift = 10;
        break;
    case 'm':
    case 'M':
        shift = 20;
        break;
    case 'g':
    case 'G':
        shift = 30;
        break;
    case 't':
    case 'T':
        shift = 40;
        break;
    default:
        return std::nullopt;
    }
    // The shift would push high bits out: "17179869184G" is 2^34 << 30, one past the largest
    // 64-bit value.
    if (n > (std::numeric_limits<std::uint64_t>::max() >> shift))
        return std::nullopt;
    return n << shift;
}

// Searches from the end because Java goes by the last "-Xmx"; one with an unreadable size is
// passed over. The result is rounded down, so "-Xmx1536M" gives 1 and "-Xmx512M" gives 0, which is
// not the same as nothing.
std::optional<std::uint64_t> java_args_memory_gb(std::string_view args)
{
    auto pieces = text::split_white_space(args);
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        if (!it->starts_with("-Xmx"))
            continue;
        if (auto size = parse_memory_size(it->substr(4)))
            return *size / gibibyte;
    }
    return std::nullopt;
}

}
