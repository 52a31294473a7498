#include "mc/safe_write.hpp"

#include "mc/files.hpp"
#include "text/unicode.hpp"

namespace mc {

namespace {

std::string failure(std::string_view name, os::Error const& error)
{
    std::string text(name);
    text += ": ";
    text += error.text;
    return text;
}

// Creates the file, writes all of the bytes and forces them to disk. On a failure the file is closed and
// the caller decides what to remove.
std::expected<void, os::Error> write_flushed(os::File& file, std::string_view bytes)
{
    if (auto w = file.write_all(bytes); !w)
        return w;
    if (auto f = file.flush(); !f)
        return f;
    return file.close();
}

enum class BackupMade { No, Yes };

// Side files sit in the player's folder, where anything may stand at their names: whatever is there is
// removed, never written through, and the file is made anew, so a link planted there cannot send the
// bytes elsewhere.
std::expected<os::File, os::Error> open_side_file(os::Path const& path)
{
    (void)os::remove_file(path);
    return os::File::open(path, os::File::Mode::CreateNew);
}

}

os::Path append_to_file_name(os::Path const& path, std::string_view suffix)
{
    os::Path result = path;
    result += os::path_from_utf8(suffix);
    return result;
}

SettingsRead read_settings_file(os::Path const& path, std::string_view name)
{
    using Kind = SettingsRead::Kind;
    auto bytes = read_file_limited(path, settings_file_limit);
    if (!bytes) {
        switch (bytes.error().problem) {
        case ReadProblem::Missing:
            return { Kind::Absent, {} };
        case ReadProblem::NotPlain:
        case ReadProblem::TooBig:
            return { Kind::Unusable, std::string(name) };
        case ReadProblem::Failed:
            return { Kind::Failed, std::string(name) + ": " + bytes.error().text };
        }
    }
    if (!text::is_valid_utf8(*bytes))
        return { Kind::Unusable, std::string(name) };
    return { Kind::Text, std::move(*bytes) };
}

std::expected<void, std::string> write_settings_file(os::Path const& path, std::string_view name,
    std::optional<std::string_view> previous, std::string_view content, LatestBackup latest)
{
    if (path.has_parent_path()) {
        if (auto made = os::create_folders(path.parent_path()); !made)
            return std::unexpected(failure(name, made.error()));
    }

    auto backup_made = BackupMade::No;
    os::Path const backup = append_to_file_name(path, backup_suffix);
    if (previous) {
        // The backup of the first change stays as it is.
        auto made = create_file_once(backup, *previous);
        if (!made)
            return std::unexpected(failure(name, made.error()));
        backup_made = *made == Created::Yes ? BackupMade::Yes : BackupMade::No;
        if (latest == LatestBackup::Yes) {
            // Only a convenience for the player; a failure here must not stop the change.
            auto latest_path = append_to_file_name(path, latest_backup_suffix);
            if (auto file = open_side_file(latest_path))
                (void)write_flushed(*file, *previous);
        }
    }

    os::Path const temp = append_to_file_name(path, temp_suffix);
    auto written = [&]() -> std::expected<void, os::Error> {
        auto file = open_side_file(temp);
        if (!file)
            return std::unexpected(file.error());
        if (auto w = write_flushed(*file, content); !w)
            return w;
        return os::replace_file(temp, path);
    }();
    if (!written) {
        (void)os::remove_file(temp);
        if (backup_made == BackupMade::Yes)
            (void)os::remove_file(backup);
        return std::unexpected(failure(name, written.error()));
    }
    return {};
}

std::expected<Created, os::Error> create_file_once(os::Path const& path, std::string_view text)
{
    if (os::is_plain_file(path))
        return Created::Existed;
    os::Path const side = append_to_file_name(path, temp_suffix);
    auto written = [&]() -> std::expected<void, os::Error> {
        auto file = open_side_file(side);
        if (!file)
            return std::unexpected(file.error());
        return write_flushed(*file, text);
    }();
    if (written)
        written = os::rename_no_replace(side, path);
    if (written)
        return Created::Yes;
    (void)os::remove_file(side);
    if (written.error().kind != os::ErrorKind::AlreadyExists)
        return std::unexpected(written.error());
    if (os::is_plain_file(path))
        return Created::Existed; // made by someone else in between
    // A folder or a link has the name: creating it anew gives the system's own words for that.
    auto in_the_way = os::File::open(path, os::File::Mode::CreateNew);
    if (!in_the_way)
        return std::unexpected(in_the_way.error());
    // What stood in the way went meanwhile: the empty file just made must not pass for a kept one.
    (void)in_the_way->close();
    (void)os::remove_file(path);
    return std::unexpected(written.error());
}

std::unique_lock<std::mutex> lock_settings_files()
{
    static std::mutex mutex;
    return std::unique_lock<std::mutex>(mutex);
}

bool is_safe_name(std::string_view text)
{
    if (text.empty() || text.size() > 100 || text.find("..") != std::string_view::npos || text.front() == '.')
        return false;
    for (char c : text) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-'
            || c == '.' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

bool is_pack_file_name(std::string_view text)
{
    if (text.empty() || text.front() == ' ' || text.back() == ' ')
        return false;
    if (text.find_first_not_of('.') == std::string_view::npos)
        return false;
    for (char c : text) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!ok && std::string_view(" ()+-.[]_").find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

}
