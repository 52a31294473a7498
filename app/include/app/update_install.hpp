#pragma once
// Putting a verified release in place: the kind of file by its first bytes, the installer taken out of
// an archive, and the start of the installer or the swap of the program.
#include "app/update_minisign.hpp"
#include "app/updater.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace app {

enum class UpdateFileKind { Zip, Exe, Msi, Elf, Unknown };

inline constexpr std::string_view invalid_format_text = "invalid updater binary format";
inline constexpr std::string_view not_in_archive_text = "binary for the current target not found in the archive";

UpdateFileKind update_file_kind(std::string_view first_bytes);

// Takes the first .exe or .msi of the archive into `folder` under its base name alone, so that no name in
// the archive reaches outside the folder.
std::expected<std::filesystem::path, std::string> take_installer_from_archive(std::filesystem::path const& archive,
    std::filesystem::path const& folder);

// Reads a file through the signature check.
std::expected<void, std::string> check_file_signature(std::filesystem::path const& file, MinisignKey const& key,
    MinisignSignature const& signature);

// Replaces `program` by the verified file so that its path never holds a partial or non-executable file:
// a copy beside it under a temporary name, flushed, made executable, checked again, renamed over it, and
// the folder flushed. Copies that an interrupted install left are removed first.
std::expected<void, std::string> swap_program(std::filesystem::path const& program, std::filesystem::path const& file,
    MinisignKey const& key, MinisignSignature const& signature, InstallProbe const& probe = {});

// Where swap_program leaves its temporary copy of `program`, before the random part.
std::string swap_prefix(std::filesystem::path const& program);

}
