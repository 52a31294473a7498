// The launcher's list of installations on any bytes, read by every reader and rewritten by the writer in
// a folder of its own. Nothing may crash; a list that is refused stays byte for byte as it was; a list
// that is written keeps every key and value outside the setup's profile and reads back with that profile.
// The Java arguments of any profile, merged, carry exactly the memory asked for.
#include "text/json.hpp"
#include "mc/launcher.hpp"
#include "mc/memory.hpp"
#include "mc/safe_write.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

os::Path const& game_folder()
{
    static os::Path const folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("fuzz_launcher_profiles." + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

void put(os::Path const& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string get(os::Path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void check_java_args(std::string_view args)
{
    check(mc::java_args_memory_gb(mc::merge_java_args(args, 4)) == 4u);
    if (auto gb = mc::java_args_memory_gb(args))
        check(*gb <= UINT64_MAX >> 30);
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    (void)mc::classify_version_id(text);
    (void)mc::parse_memory_size(text);
    check_java_args(text);

    auto tree = mc::parse_profiles_tree(text, mc::ByteOrderMark::Skipped);
    if (tree) {
        for (auto const& [key, profile] : (*tree)["profiles"].items()) {
            auto parsed = mc::parse_launcher_profiles(text, key);
            if (!parsed)
                continue;
            check(!parsed->lastVersionId.empty());
            (void)mc::classify_version_id(parsed->lastVersionId);
            if (parsed->javaArgs)
                check_java_args(*parsed->javaArgs);
        }
    }

    auto const& game = game_folder();
    auto list = game / "launcher_profiles.json";
    for (auto suffix : { ".setup-backup", ".setup-backup-latest" }) {
        std::error_code ec;
        std::filesystem::remove(mc::append_to_file_name(list, suffix), ec);
    }
    put(list, text);
    (void)mc::last_used_installation(game);

    mc::ProfileUpdate update;
    update.key = "vashmorrow";
    update.name = "Vashmorrow";
    update.lastVersionId = "fabric-loader-0.20.1-26.3";
    update.gameDir = game / "own";
    update.time = "2026-03-01T09:30:00.000Z";
    update.memoryGb = 4;
    auto written = mc::set_game_memory(game, update);
    if (!written) {
        check(get(list) == text);
        check(written.error().kind != mc::LauncherError::Kind::NotKept);
        return 0;
    }
    check(tree && !tree->empty());
    auto after = text::parse_json(get(list));
    check(after.has_value());
    auto profile = mc::parse_launcher_profiles(get(list), update.key);
    check(profile && profile->lastVersionId == update.lastVersionId);
    check(mc::java_args_memory_gb(profile->javaArgs.value_or("")) == 4u);
    (*after)["profiles"].erase(update.key);
    (*tree)["profiles"].erase(update.key);
    check(*after == *tree);
    return 0;
}
