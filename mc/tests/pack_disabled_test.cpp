#include "mc/pack.hpp"

#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

namespace {

// Real jars from the carried sample pack, each with its own Fabric id.
std::string sample_jar(int number)
{
    char name[64];
    std::snprintf(name, sizeof name, "sample-pack/mods/sample-mod-%02d-1.%d.0.jar", number, number);
    return read_bytes(os::path_from_utf8(PANEL_RESOURCES_DIR) / name);
}

mc::PackIndex new_pack(std::vector<std::string> const& paths)
{
    mc::PackIndex index;
    for (auto const& path : paths)
        index.files.push_back({ path, std::string(128, 'a'), "https://cdn.modrinth.com/x", 1 });
    return index;
}

}

TEST(PackDisabled, ReadsTheIdOfAFabricJarOnly)
{
    TempDir dir;
    write_bytes(dir / "a.jar.disabled", sample_jar(3));
    write_bytes(dir / "b.jar", "not a zip");
    EXPECT_EQ(mc::read_mod_id(dir / "a.jar.disabled"), "sample_mod_03");
    EXPECT_EQ(mc::read_mod_id(dir / "b.jar"), std::nullopt);
    EXPECT_EQ(mc::read_mod_id(dir / "missing.jar"), std::nullopt);
}

TEST(PackDisabled, FindsTheModsThePlayerSwitchedOff)
{
    TempDir root;
    auto const own = root / "inst";
    std::string const one = sample_jar(1), two = sample_jar(2), four = sample_jar(4), five = sample_jar(5);
    write_bytes(own / "mods/one.jar.disabled", one);      // switched off: found
    write_bytes(own / "mods/two.jar.disabled", two);      // still in the new pack: passed over
    write_bytes(own / "mods/three.jar.disabled", "edit"); // other bytes than were placed: passed over
    write_bytes(own / "mods/four.jar", four);             // not switched off: passed over
    write_bytes(own / "mods/five.jar.disabled", five);    // found, after one
    // A tampered record points outside the folder at a file with the bytes it names: never read.
    write_bytes(root / "x.jar.disabled", one);

    std::vector<mc::Owned> const owned = {
        { "mods/one.jar", mc::file_sha512(one) },
        { "mods/../../x.jar", mc::file_sha512(one) },
        { "mods/TWO.jar", mc::file_sha512(two) },
        { "mods/three.jar", mc::file_sha512(sample_jar(3)) },
        { "mods/four.jar", mc::file_sha512(four) },
        { "resourcepacks/one.jar", mc::file_sha512(one) },
        { "mods/five.jar", mc::file_sha512(five) },
    };
    auto ids = mc::find_disabled_copies(owned, new_pack({ "mods/two.jar", "mods/new.jar" }), own);
    EXPECT_EQ(ids, (std::vector<std::string> { "sample_mod_01", "sample_mod_05" }));
    EXPECT_EQ(read_bytes(root / "x.jar.disabled"), one);
}
