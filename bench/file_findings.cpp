// What the installation library finds in files, one line per finding, the same on every system, so that
// bench/both_builds.sh can compare the Linux and the Windows build (and sha512sum and Python's zipfile)
// line for line:
//   file_findings <file>...
// For every file: its size and SHA-512, read as the setup reads pack files. For a .jar or .zip that opens
// as an archive: each entry in the directory's order with its size and the SHA-512 of its bytes, as the
// jar reader inflates them. For a .jar: the mod metadata the mods report shows. For a .zip: the X-ray
// verdict. Names are printed as the archive reader decodes them (UTF-8).
#include "mc/mods.hpp"
#include "mc/pack.hpp"
#include "mc/xray.hpp"

#include <zip.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

std::string file_line(os::Path const& path)
{
    auto file = os::File::open(path, os::File::Mode::Read);
    if (!file)
        return "unreadable";
    mc::Sha512Stream hash;
    std::uint64_t size = 0;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        auto n = file->read(buffer);
        if (!n)
            return "unreadable";
        if (*n == 0)
            break;
        hash.update(std::string_view(buffer.data(), *n));
        size += *n;
    }
    return "size " + std::to_string(size) + " sha512 " + hash.hex();
}

void print_entries(os::Path const& path)
{
    auto jar = mc::JarArchive::open_file(path);
    if (!jar) {
        std::printf("  archive: none\n");
        return;
    }
    auto count = zip_get_num_entries(jar->handle(), 0);
    std::printf("  archive: %lld entries\n", static_cast<long long>(count));
    std::vector<char> buffer(1 << 16);
    for (zip_int64_t i = 0; i < count; ++i) {
        auto index = static_cast<zip_uint64_t>(i);
        char const* name = zip_get_name(jar->handle(), index, 0);
        zip_file_t* entry = zip_fopen_index(jar->handle(), index, 0);
        if (!name || !entry) {
            std::printf("  entry %s: unreadable\n", name ? name : "?");
            continue;
        }
        mc::Sha512Stream hash;
        std::uint64_t size = 0;
        bool ok = true;
        for (;;) {
            auto n = zip_fread(entry, buffer.data(), buffer.size());
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0)
                break;
            hash.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
            size += static_cast<std::uint64_t>(n);
        }
        zip_fclose(entry);
        if (ok)
            std::printf("  entry %s: size %llu sha512 %s\n", name, static_cast<unsigned long long>(size), hash.hex().c_str());
        else
            std::printf("  entry %s: damaged\n", name);
    }
}

char const* kind_name(mc::ModMeta::Kind kind)
{
    switch (kind) {
    case mc::ModMeta::Kind::Fabric: return "Fabric";
    case mc::ModMeta::Kind::Quilt: return "Quilt";
    case mc::ModMeta::Kind::NeoForge: return "NeoForge";
    case mc::ModMeta::Kind::Forge: return "Forge";
    case mc::ModMeta::Kind::NoMetadata: return "NoMetadata";
    case mc::ModMeta::Kind::Broken: return "Broken";
    }
    return "?";
}

void print_mod(os::Path const& path, std::string const& name)
{
    auto info = mc::read_mod_jar(path, name, false);
    std::printf("  mod: %s", kind_name(info.meta.kind));
    if (info.meta.kind == mc::ModMeta::Kind::Fabric)
        std::printf(" id %s version %s", info.meta.fabric.id.c_str(), info.meta.fabric.version.c_str());
    for (auto const& nested : info.nested)
        std::printf(" nested %s %s", nested.id.c_str(), nested.version.c_str());
    std::printf("\n");
}

void print_xray(os::Path const& path, std::string const& name)
{
    auto verdict = mc::inspect_resource_pack(path, name);
    if (!verdict) {
        std::printf("  xray: none\n");
        return;
    }
    std::printf("  xray: score %u named %d ores %llu see-through", verdict->score, verdict->named ? 1 : 0,
        static_cast<unsigned long long>(verdict->ores));
    for (auto const& block : verdict->see_through)
        std::printf(" %s", block.c_str());
    std::printf("\n");
}

int run(std::vector<std::string> const& arguments)
{
    for (auto const& argument : arguments) {
        auto const path = os::path_from_utf8(argument);
        auto const name = os::path_to_utf8(path.filename());
        std::printf("%s: %s\n", name.c_str(), file_line(path).c_str());
        if (name.ends_with(".jar") || name.ends_with(".zip"))
            print_entries(path);
        if (name.ends_with(".jar"))
            print_mod(path, name);
        if (name.ends_with(".zip"))
            print_xray(path, name);
    }
    return 0;
}

}

#ifdef _WIN32
// Wide arguments, so that names outside the local code page arrive whole; output as UTF-8 bytes.
int wmain(int argc, wchar_t** argv)
{
    _setmode(_fileno(stdout), _O_BINARY); // line ends as on Linux
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(os::path_to_utf8(os::Path(argv[i])));
    return run(arguments);
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
