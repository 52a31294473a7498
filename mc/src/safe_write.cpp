// portable: built and tested for Windows too
#include "mc/safe_write.hpp"

#include "mc/files.hpp"
#include "mc/text.hpp"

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

// The backup is written beside its name and renamed into place without replacing, so a crash half way
// never leaves a cut-off backup that later runs would keep for good in place of the player's file.
std::expected<BackupMade, os::Error> make_backup(os::Path const& backup, std::string_view previous)
{
    if (os::is_plain_file(backup))
        return BackupMade::No; // the backup of the first change stays as it is
    os::Path const temp = append_to_file_name(backup, temp_suffix);
    auto written = [&]() -> std::expected<void, os::Error> {
        auto file = os::File::open(temp, os::File::Mode::Truncate);
        if (!file)
            return std::unexpected(file.error());
        return write_flushed(*file, previous);
    }();
    if (written)
        written = os::rename_no_replace(temp, backup);
    if (written)
        return BackupMade::Yes;
    (void)os::remove_file(temp);
    if (written.error().kind != os::ErrorKind::AlreadyExists)
        return std::unexpected(written.error());
    if (os::is_plain_file(backup))
        return BackupMade::No; // made by someone else in between
    // A folder or a link has the name: creating it anew gives the system's own words for that.
    auto in_the_way = os::File::open(backup, os::File::Mode::CreateNew);
    return std::unexpected(in_the_way ? written.error() : in_the_way.error());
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
        auto made = make_backup(backup, *previous);
        if (!made)
            return std::unexpected(failure(name, made.error()));
        backup_made = *made;
        if (latest == LatestBackup::Yes) {
            // Only a convenience for the player; a failure here must not stop the change.
            auto latest_path = append_to_file_name(path, latest_backup_suffix);
            if (auto file = os::File::open(latest_path, os::File::Mode::Truncate))
                (void)write_flushed(*file, *previous);
        }
    }

    os::Path const temp = append_to_file_name(path, temp_suffix);
    auto written = [&]() -> std::expected<void, os::Error> {
        auto file = os::File::open(temp, os::File::Mode::Truncate);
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
