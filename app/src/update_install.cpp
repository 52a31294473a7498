// portable: built and tested for Windows too
#include "app/update_install.hpp"

#include "text/unicode.hpp"
#include "os/files.hpp"

#include <zip.h>

#include <array>
#include <memory>
#include <vector>

#ifndef _WIN32
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace app {
namespace {

// Bytes handled per round in the copy and check loops below. The buffer lives on the heap in a
// vector, so a piece this large does not strain the stack.
constexpr std::size_t copy_piece = 1024 * 1024;

std::string system_text(os::Error const& error) { return error.text; }

struct ZipCloser {
    // Closes without writing anything back, which suits an archive opened with ZIP_RDONLY.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

std::string_view base_name(std::string_view name)
{
    // Both separators count, whichever the archive's maker used: "bin/setup.exe" and
    // "bin\setup.exe" both give "setup.exe". A folder entry ending in a slash gives an empty name,
    // which is_installer_name refuses.
    auto slash = name.find_last_of("/\\");
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

bool is_installer_name(std::string_view name)
{
    auto lower = text::ascii_lower(name);
    // More than four characters, so a bare ".exe" with nothing before the dot is refused while
    // "a.exe" passes.
    return lower.size() > 4 && (lower.ends_with(".exe") || lower.ends_with(".msi"));
}

void probe_at(InstallProbe const& probe, InstallStep step)
{
    // An empty probe is allowed and skipped.
    if (probe) probe(step);
}

}

// Decides by the leading bytes alone, never by a file name. Each indexed test checks the length
// first, so a short or empty view falls through to Unknown.
UpdateFileKind update_file_kind(std::string_view b)
{
    if (b.size() >= 4 && b[0] == 'P' && b[1] == 'K'
        && ((b[2] == 3 && b[3] == 4) || (b[2] == 5 && b[3] == 6) || (b[2] == 7 && b[3] == 8)))
        return UpdateFileKind::Zip;
    if (b.size() >= 2 && b[0] == 'M' && b[1] == 'Z') return UpdateFileKind::Exe;
    if (b.starts_with(std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))) return UpdateFileKind::Msi;
    // The literal is split because a hex escape takes every hex digit that follows: joined up, the
    // E would be read as part of the escape.
    if (b.starts_with("\x7F" "ELF")) return UpdateFileKind::Elf;
    return UpdateFileKind::Unknown;
}

// Takes the first entry whose base name looks like an installer, writes it into the folder under
// that base name and ignores the rest. The contents are not examined here, so the caller must
// check the archive's signature before and the file's kind after. When a write fails, the partial
// file stays in the folder, which the caller owns.
std::expected<std::filesystem::path, std::string> take_installer_from_archive(std::filesystem::path const& archive,
    std::filesystem::path const& folder)
{
    int error = 0;
    std::unique_ptr<zip_t, ZipCloser> zip(zip_open(os::path_to_utf8(archive).c_str(), ZIP_RDONLY, &error));
    if (!zip) {
        zip_error_t why;
        zip_error_init_with_code(&why, error);
        // The message is copied into a string first, because zip_error_fini releases what
        // zip_error_strerror returned.
        std::string text = std::string("the archive cannot be read: ") + zip_error_strerror(&why);
        zip_error_fini(&why);
        return std::unexpected(text);
    }
    zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        // The name belongs to the archive, and the view made from it below stays valid only while
        // the archive is open.
        char const* raw = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!raw) continue;
        std::string_view name = base_name(raw);
        if (!is_installer_name(name) || name.find('\0') != std::string_view::npos) continue;
        // Declared after the archive, so it is destroyed first: an entry must be closed before its
        // archive goes.
        std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(i), 0));
        if (!entry) return std::unexpected(std::string("the installer in the archive cannot be read"));
        auto target = folder / os::path_from_utf8(name);
        auto file = os::File::open(target, os::File::Mode::CreateNew);
        if (!file) return std::unexpected("the installer cannot be written: " + system_text(file.error()));
        std::vector<char> buffer(copy_piece);
        while (true) {
            zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
            if (n < 0) return std::unexpected(std::string("the installer in the archive cannot be read"));
            if (n == 0) break;
            if (auto written = file->write_all(std::string_view(buffer.data(), static_cast<std::size_t>(n))); !written)
                return std::unexpected("the installer cannot be written: " + system_text(written.error()));
        }
        // Flush and close are checked too, since a write error may show up only there; the path is
        // returned only once the file is complete and no longer held open.
        if (auto flushed = file->flush(); !flushed)
            return std::unexpected("the installer cannot be written: " + system_text(flushed.error()));
        if (auto closed = file->close(); !closed)
            return std::unexpected("the installer cannot be written: " + system_text(closed.error()));
        return target;
    }
    return std::unexpected(std::string(not_in_archive_text));
}

// Streams the file through a SignatureCheck, so a file of 2.5 MiB takes at most a few updates and
// then one finish. An empty file is still checked, as an empty message.
std::expected<void, std::string> check_file_signature(std::filesystem::path const& path, MinisignKey const& key,
    MinisignSignature const& signature)
{
    auto file = os::File::open(path, os::File::Mode::Read);
    if (!file) return std::unexpected("the update cannot be read: " + system_text(file.error()));
    SignatureCheck check(key, signature);
    std::vector<char> buffer(copy_piece);
    while (true) {
        auto n = file->read(buffer);
        if (!n) return std::unexpected("the update cannot be read: " + system_text(n.error()));
        if (*n == 0) break;
        check.update(std::string_view(buffer.data(), *n));
    }
    return check.finish();
}

// Used both to name the temporary copy and to find stale ones, so the two cannot drift apart. For
// a program "panel" it gives ".panel.update-".
std::string swap_prefix(std::filesystem::path const& program)
{
    return "." + os::path_to_utf8(program.filename()) + ".update-";
}

#ifndef _WIN32

// Copies the update beside the program, checks that copy and renames it over the program. Until
// the rename, any failure leaves the old program untouched and Cleanup removes the copy. The copy
// must be in the same folder, because rename works only within one file system.
std::expected<void, std::string> swap_program(std::filesystem::path const& program, std::filesystem::path const& file,
    MinisignKey const& key, MinisignSignature const& signature, InstallProbe const& probe)
{
    auto folder = program.parent_path();
    auto prefix = swap_prefix(program);
    // Reads errno when called, so it must come straight after the failing call, before anything
    // else can change it.
    auto why = [](std::string_view what) { return std::unexpected(std::string(what) + ": " + std::strerror(errno)); };

    std::error_code ec;
    // Removes copies left by a run that ended before its cleanup. Failures are ignored, as mkstemp
    // picks an unused name anyway.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ignored;
        if (os::path_to_utf8(it->path().filename()).starts_with(prefix)) std::filesystem::remove(it->path(), ignored);
    }
    probe_at(probe, InstallStep::Cleared);

    auto source = os::File::open(file, os::File::Mode::Read);
    if (!source) return std::unexpected("the update cannot be read: " + source.error().text);
    std::string temp_text = os::path_to_utf8(folder / (prefix + "XXXXXX"));
    // mkstemp replaces the six X characters in place, so it needs a writable buffer with a closing
    // null.
    std::vector<char> temp_name(temp_text.begin(), temp_text.end());
    temp_name.push_back('\0');
    int fd = mkstemp(temp_name.data());
    if (fd < 0) return why("the new program cannot be written beside the old one");
    std::filesystem::path temp(temp_name.data());
    struct Cleanup {
        // A reference, so that setting fd to -1 after the explicit close below stops the
        // destructor from closing the number a second time.
        int& fd;
        std::filesystem::path const& temp;
        bool keep = false;
        ~Cleanup()
        {
            if (fd >= 0) ::close(fd);
            if (!keep) ::unlink(temp.c_str());
        }
    } cleanup {fd, temp};

    std::vector<char> buffer(copy_piece);
    while (true) {
        auto n = source->read(buffer);
        if (!n) return std::unexpected("the update cannot be read: " + n.error().text);
        if (*n == 0) break;
        for (std::size_t done = 0; done < *n;) {
            // write may take less than asked: if 4096 of 10000 bytes go out, the next round starts
            // at 4096 with 5904 left. An interrupted call is simply repeated.
            ssize_t wrote = ::write(fd, buffer.data() + done, *n - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) return why("the new program cannot be written");
            done += static_cast<std::size_t>(wrote);
        }
    }
    probe_at(probe, InstallStep::Written);
    // The data must reach the disk before the rename, or a crash could leave the program's name on
    // an incomplete file.
    if (::fsync(fd) != 0) return why("the new program cannot be flushed to disk");
    probe_at(probe, InstallStep::Flushed);
    // mkstemp creates the file readable and writable by its owner only, so the run permission has
    // to be added.
    if (::fchmod(fd, 0755) != 0) return why("the new program cannot be made executable");
    probe_at(probe, InstallStep::Executable);
    ::close(fd);
    fd = -1;

    // What is checked is the copy that will run, read back from the disk.
    std::array<char, 4> head {};
    if (auto copy = os::File::open(temp, os::File::Mode::Read); !copy || !copy->read(head))
        return std::unexpected(std::string("the new program cannot be read back"));
    if (update_file_kind(std::string_view(head.data(), head.size())) != UpdateFileKind::Elf)
        return std::unexpected(std::string(invalid_format_text));
    if (auto checked = check_file_signature(temp, key, signature); !checked) return checked;
    probe_at(probe, InstallStep::Checked);

    // Replaces the name in one step: anyone opening the program gets either the old file or the
    // new one, and a running process keeps the old one.
    if (::rename(temp.c_str(), program.c_str()) != 0) return why("the new program cannot take the old one's place");
    // The temporary name no longer exists, so there is nothing left to unlink.
    cleanup.keep = true;
    probe_at(probe, InstallStep::Renamed);
    // Flushing the folder makes the rename itself last through a crash. A failure here is not
    // reported, because the new program is already in place.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    probe_at(probe, InstallStep::FolderFlushed);
    return {};
}

#endif

}
