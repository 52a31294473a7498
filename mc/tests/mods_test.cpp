/*
 * Exercises the mod jar reader against real archives built in memory: how a mods folder is
 * scanned, which loader a jar is for, how its metadata is parsed, and how far jars inside jars are
 * followed. Helpers nest: fabric_jar adds metadata to the entries it is given, make_jar turns
 * entries into zip bytes, and read_bytes_as_jar writes those bytes into a temporary folder and
 * runs the reader on them. A jar's bytes can be an entry of another jar, which is how the nested
 * cases are made. The later tests hand in a NestedJarBudget and check its counters afterwards,
 * since the reader charges its work to it.
 */
#include "mc/mods.hpp"

#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using Kind = mc::ModMeta::Kind;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

namespace {

enum class Method { Deflate, Store };

// One file to put in a test jar. The bytes are deflated unless a case asks for Store, so most
// lists can leave the method out.
struct JarEntry {
    std::string name;
    std::string bytes;
    Method method = Method::Deflate;
};

// A real archive made by libzip's writer, in memory.
std::string make_jar(std::vector<JarEntry> const& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    // A growable buffer with no initial data, which the archive is written into instead of a file.
    // This function returns a string, so only EXPECT macros can be used here: the ASSERT ones
    // return void.
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    EXPECT_NE(target, nullptr);
    // Opening the archive hands it one reference to target, which zip_close drops. This second
    // reference keeps the buffer alive so that it can be read back below.
    zip_source_keep(target);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr);
    for (auto const& e : entries) {
        // The last argument, 0, means libzip neither copies nor frees the bytes. Compression
        // happens in zip_close, so entries must stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, e.bytes.data(), e.bytes.size(), 0);
        zip_int64_t index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        EXPECT_GE(index, 0) << e.name;
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
            e.method == Method::Store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    // The archive is written here. Before this call the buffer holds nothing to read, so the open,
    // stat and read steps have to come after it.
    EXPECT_EQ(zip_close(archive), 0);
    zip_stat_t st;
    zip_stat_init(&st);
    EXPECT_EQ(zip_source_open(target), 0);
    EXPECT_EQ(zip_source_stat(target, &st), 0);
    std::string bytes(st.size, '\0');
    EXPECT_EQ(zip_source_read(target, bytes.data(), st.size), static_cast<zip_int64_t>(st.size));
    zip_source_close(target);
    // Drops the reference taken by zip_source_keep, the last one left after zip_close.
    zip_source_free(target);
    zip_error_fini(&error);
    return bytes;
}

std::string fabric_json(std::string const& id, std::vector<std::string> const& jars = {})
{
    // With no jars given, the "jars" key is left out altogether. Otherwise the first push_back
    // turns the missing value into an array, and each path becomes an object such as {"file":
    // "a.jar"}.
    nlohmann::json value { { "schemaVersion", 1 }, { "id", id }, { "version", "1.0" } };
    for (auto const& jar : jars)
        value["jars"].push_back({ { "file", jar } });
    return value.dump();
}

// Makes a jar whose fabric.mod.json names each entry of more that ends in ".jar", so a nested jar
// is listed just by being added. Tests that need a jar present but unlisted, listed but absent, or
// without this metadata call make_jar directly.
std::string fabric_jar(std::string const& id, std::vector<JarEntry> more = {})
{
    std::vector<std::string> names;
    for (auto const& e : more) {
        if (e.name.ends_with(".jar"))
            names.push_back(e.name);
    }
    // The names are gathered before this insert, and the metadata becomes the first entry of the
    // archive.
    more.insert(more.begin(), JarEntry { "fabric.mod.json", fabric_json(id, names) });
    return make_jar(more);
}

// Each call overwrites mod.jar in dir, so one TempDir can serve several reads in turn. Pass a
// budget to start from chosen counters or to look at them afterwards; without one the
// three-argument overload is used.
mc::ModInfo read_bytes_as_jar(TempDir const& dir, std::string const& bytes, mc::NestedJarBudget* budget = nullptr)
{
    auto path = dir / "mod.jar";
    write_bytes(path, bytes);
    if (budget)
        return mc::read_mod_jar(path, "mod.jar", false, *budget);
    return mc::read_mod_jar(path, "mod.jar", false);
}

// Reduces a list of metadata to its ids in the same order, so a test can compare both content and
// order at once.
std::vector<std::string> ids(std::vector<mc::FabricMeta> const& list)
{
    std::vector<std::string> out;
    for (auto const& m : list)
        out.push_back(m.id);
    return out;
}

// Rewrites the uncompressed size the archive states for one entry, in its local header and in the
// central directory, leaving the data as it is: the archive then lies about how much the entry holds.
void state_uncompressed_size(std::string& zip, std::string_view name, std::uint32_t size)
{
    // Reads a two-byte little-endian number, as zip headers store them. The casts to unsigned char
    // keep bytes above 0x7F from turning negative.
    auto u16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(zip[at]) | (static_cast<unsigned char>(zip[at + 1]) << 8));
    };
    int patched = 0;
    auto patch = [&](std::string_view signature, std::size_t size_at, std::size_t name_length_at, std::size_t name_at) {
        // The signature bytes could also turn up inside compressed data, so a hit counts only if
        // the entry name is found at its place behind it.
        for (auto pos = zip.find(signature); pos != std::string::npos; pos = zip.find(signature, pos + 4)) {
            if (zip.compare(pos + name_at, u16(pos + name_length_at), name) != 0 || u16(pos + name_length_at) != name.size())
                continue;
            // Writes the size lowest byte first: 1000 is 0x3E8, so the four bytes become E8 03 00
            // 00.
            for (int i = 0; i < 4; ++i)
                zip[pos + size_at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
            ++patched;
        }
    };
    // Offsets of the uncompressed size, the name length and the name, counted from the signature.
    // They differ between the local header and the central directory record.
    patch(std::string_view("PK\x03\x04", 4), 22, 26, 30);
    patch(std::string_view("PK\x01\x02", 4), 24, 28, 46);
    // One hit in each of the two places. Fewer would leave the headers disagreeing or the archive
    // still honest, and the tests using it would prove nothing.
    ASSERT_EQ(patched, 2);
}

}

TEST(ModsFolder, ScanTakesJarsAndSwitchedOffJarsOnly)
{
    TempDir dir;
    // All the files share these valid bytes, apart from notes.txt, so c.zip can only be left out
    // because of its name.
    std::string const jar = fabric_jar("a");
    write_bytes(dir / "a.JAR", jar);
    write_bytes(dir / "b.jar.DISABLED", jar);
    write_bytes(dir / "c.zip", jar);
    write_bytes(dir / "notes.txt", "x");
    // A folder and a link, both with a fitting name: neither may be listed, even though the link
    // leads to a readable jar.
    std::filesystem::create_directories(dir / "d.jar");
#ifndef _WIN32
    std::filesystem::create_symlink(dir / "a.JAR", dir / "e.jar"); // (the Windows C++ library makes no links)
#endif

    auto listing = mc::list_mods_folder(dir.path());
    ASSERT_TRUE(listing) << listing.error().text;
    std::vector<mc::ModInfo> found;
    // Each call gives the next mod, and a false result marks the end.
    while (auto info = mc::scan_mods_folder(*listing))
        found.push_back(std::move(*info));
    // Folder order is up to the file system, so the results are sorted before they are compared by
    // position.
    std::sort(found.begin(), found.end(), [](auto const& x, auto const& y) { return x.file_name < y.file_name; });

    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].file_name, "a.JAR");
    EXPECT_FALSE(found[0].disabled);
    EXPECT_EQ(found[0].path, dir / "a.JAR");
    EXPECT_EQ(found[1].file_name, "b.jar.DISABLED");
    EXPECT_TRUE(found[1].disabled);
    for (auto const& info : found) {
        EXPECT_EQ(info.meta.kind, Kind::Fabric);
        EXPECT_EQ(info.meta.fabric.id, "a");
    }
    EXPECT_FALSE(mc::scan_mods_folder(*listing)) << "the end stays the end";
}

TEST(ModJar, WhichLoaderTheJarIsFor)
{
    std::string const pad(mc::mod_json_limit, ' ');
    std::string const json = fabric_json("m");
    // The JSON filled up with blanks to the limit: n bytes of JSON plus limit - n blanks. Blanks
    // after a JSON value are legal, so size alone decides the cases built from it.
    std::string const exactly_limit = json + pad.substr(json.size());
    ASSERT_EQ(exactly_limit.size(), mc::mod_json_limit);

    struct Case {
        char const* what;
        std::vector<JarEntry> entries;
        Kind kind;
    };
    // Fabric wins over Quilt, and NeoForge over Forge, whatever the order of entries. Quilt and
    // Forge files count by being there, even when empty. "Fabric.mod.json" with a capital does not
    // count. A fabric.mod.json over the limit is treated as absent, so the next loader is tried,
    // but one that is read and cannot be parsed ends the search as Broken, even with a Quilt file
    // beside it.
    std::vector<Case> const cases {
        { "fabric and quilt", { { "quilt.mod.json", "{}" }, { "fabric.mod.json", json } }, Kind::Fabric },
        { "fabric stored", { { "fabric.mod.json", json, Method::Store } }, Kind::Fabric },
        { "quilt only", { { "quilt.mod.json", "{}" } }, Kind::Quilt },
        { "forge and neoforge", { { "META-INF/mods.toml", "" }, { "META-INF/neoforge.mods.toml", "" } }, Kind::NeoForge },
        { "forge toml", { { "META-INF/mods.toml", "modLoader=\"javafml\"" } }, Kind::Forge },
        { "mcmod.info only", { { "mcmod.info", "[]" } }, Kind::Forge },
        { "none of the five", { { "com/example/Mod.class", "\xca\xfe\xba\xbe" }, { "Fabric.mod.json", json } },
            Kind::NoMetadata },
        { "fabric.mod.json of exactly 1 MiB", { { "fabric.mod.json", exactly_limit } }, Kind::Fabric },
        { "fabric.mod.json one byte over 1 MiB", { { "fabric.mod.json", exactly_limit + " " } }, Kind::NoMetadata },
        { "too big fabric.mod.json, quilt beside it",
            { { "fabric.mod.json", exactly_limit + std::string(mc::mod_json_limit, ' ') }, { "quilt.mod.json", "{}" } },
            Kind::Quilt },
        { "fabric.mod.json that is not JSON", { { "fabric.mod.json", "{\"id\": " }, { "quilt.mod.json", "{}" } },
            Kind::Broken },
        { "fabric.mod.json nested too deep", { { "fabric.mod.json", std::string(200, '[') + std::string(200, ']') } },
            Kind::Broken },
        { "fabric.mod.json that is empty", { { "fabric.mod.json", "" } }, Kind::Broken },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        auto info = read_bytes_as_jar(dir, make_jar(c.entries));
        EXPECT_EQ(info.meta.kind, c.kind);
        EXPECT_EQ(info.file_name, "mod.jar");
        // Each Fabric case holds the JSON made for "m", so the id shows that the metadata was
        // parsed and not merely found.
        if (c.kind == Kind::Fabric) {
            EXPECT_EQ(info.meta.fabric.id, "m");
        }
    }
}

TEST(ModJar, FilesThatAreNoArchiveAreBroken)
{
    std::string const jar = fabric_jar("m");
    std::vector<std::pair<char const*, std::string>> const cases {
        { "a text file", "this is not an archive\n" },
        { "an empty file", "" },
        { "an archive cut short", jar.substr(0, jar.size() / 2) },
    };
    for (auto const& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        TempDir dir;
        auto info = read_bytes_as_jar(dir, bytes);
        EXPECT_EQ(info.meta.kind, Kind::Broken);
        EXPECT_TRUE(info.nested.empty());
    }
    TempDir dir;
    // A folder and a missing path must also come back as a Broken result, so a caller gets a
    // ModInfo for them like for any other file.
    std::filesystem::create_directories(dir / "folder.jar");
    EXPECT_EQ(mc::read_mod_jar(dir / "folder.jar", "folder.jar", false).meta.kind, Kind::Broken);
    EXPECT_EQ(mc::read_mod_jar(dir / "missing.jar", "missing.jar", true).meta.kind, Kind::Broken);
}

TEST(ModJar, HandWrittenMetadataIsReadLeniently)
{
    struct Case {
        char const* what;
        std::string json;
        // False means the jar must come out as Broken; name is then not looked at.
        bool read;
        std::string name;
    };
    // The raw tab comes out as one blank, and the stray byte E9 as U+FFFD, which is EF BF BD in
    // UTF-8. Byte order marks are skipped only at the very start, so one after a blank is an
    // error. Leniency ends there: a trailing comma still fails.
    std::vector<Case> const cases {
        { "raw line break and tab inside a string", "{\"id\":\"m\",\"name\":\"My\tMod\",\"description\":\"one\r\ntwo\"}",
            true, "My Mod" },
        { "two byte order marks", "\xEF\xBB\xBF\xEF\xBB\xBF{\"id\":\"m\",\"name\":\"Marked\"}", true, "Marked" },
        { "invalid UTF-8 inside a string", "{\"id\":\"m\",\"name\":\"Caf\xE9\"}", true, "Caf\xEF\xBF\xBD" },
        { "a byte order mark after blanks", " \xEF\xBB\xBF{\"id\":\"m\"}", false, "" },
        { "a trailing comma", "{\"id\":\"m\",}", false, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        auto info = read_bytes_as_jar(dir, make_jar({ { "fabric.mod.json", c.json } }));
        if (!c.read) {
            EXPECT_EQ(info.meta.kind, Kind::Broken);
            continue;
        }
        ASSERT_EQ(info.meta.kind, Kind::Fabric);
        EXPECT_EQ(info.meta.fabric.id, "m");
        EXPECT_EQ(info.meta.fabric.name, c.name);
    }
}

TEST(ModJar, FieldsOfTheMetadata)
{
    struct Case {
        char const* json;
        char const* environment;
    };
    // A missing, blank or non-string environment falls back to "*", and other values lose the
    // blanks around them.
    std::vector<Case> const environments {
        { R"({})", "*" },
        { R"({"environment": "  "})", "*" },
        { R"({"environment": 1})", "*" },
        { R"({"environment": " client "})", "client" },
        { R"({"environment": "*"})", "*" },
    };
    for (auto const& c : environments)
        EXPECT_EQ(mc::read_mod_fields(*text::parse_json(c.json)).environment, c.environment) << c.json;

    auto meta = mc::read_mod_fields(*text::parse_json(R"({
        "id": "  sodium\u2003", "name": 5, "version": " 0.6.0 ",
        "provides": ["a", 2, " b "],
        "depends": {"minecraft": ">=1.21", "fabric-api": ["*", ">=0.100"], "java": 21, " z": {}},
        "breaks": {"optifabric": "*"},
        "conflicts": []
    })"));
    EXPECT_EQ(meta.id, "sodium");
    EXPECT_EQ(meta.name, "");
    EXPECT_EQ(meta.version, "0.6.0");
    // The number is dropped, and unlike id and version the strings here keep their blanks.
    EXPECT_EQ(meta.provides, (std::vector<std::string> { "a", " b " }));
    // Sorted by key, not in the order written. A single string becomes a list of one, while a
    // value that is neither a string nor a list keeps its dependency with no version ranges.
    std::vector<mc::ModDependency> const depends {
        { " z", {} },
        { "fabric-api", { "*", ">=0.100" } },
        { "java", {} },
        { "minecraft", { ">=1.21" } },
    };
    EXPECT_EQ(meta.depends, depends);
    EXPECT_EQ(meta.breaks, (std::vector<mc::ModDependency> { { "optifabric", { "*" } } }));
    EXPECT_TRUE(meta.conflicts.empty());

    // A value with no fields to read, even one that is not an object, gives the same result as a
    // default FabricMeta.
    for (char const* not_fields : { "[]", "\"text\"", "{}", "null" }) {
        auto empty = mc::read_mod_fields(*text::parse_json(not_fields));
        EXPECT_EQ(empty, mc::FabricMeta {}) << not_fields;
        EXPECT_EQ(empty.environment, "*");
    }
    EXPECT_TRUE(mc::collect_dependencies(*text::parse_json(R"({"depends": "x"})"), "depends").empty());
}

TEST(NestedJars, ReadThreeLevelsDeepInDepthFirstOrder)
{
    // level 4 is inside level 3 and must not be read; "plain" has no fabric.mod.json, so neither it nor
    // the jar inside it counts; "junk.jar" is no archive; "gone.jar" is named but missing.
    std::string const level4 = fabric_jar("level4");
    std::string const level3 = fabric_jar("level3", { { "META-INF/jars/level4.jar", level4 } });
    std::string const level2 = fabric_jar("level2", { { "META-INF/jars/level3.jar", level3, Method::Store } });
    std::string const sibling = fabric_jar("sibling");
    std::string const hidden = fabric_jar("inside-plain");
    // Built without fabric.mod.json, so its inner jar is there but must not be reached.
    std::string const plain = make_jar({ { "META-INF/jars/inside-plain.jar", hidden }, { "quilt.mod.json", "{}" } });
    std::string const level1 = fabric_jar("level1", { { "META-INF/jars/level2.jar", level2 } });
    // Written by hand because fabric_json makes only well-formed lists. The items with no "file",
    // with a number as "file", and the bare 7 must be skipped without stopping the ones after
    // them.
    nlohmann::json outer { { "id", "outer" },
        { "jars",
            { { { "file", "META-INF/jars/plain.jar" } }, { { "file", "META-INF/jars/level1.jar" } },
                { { "file", "META-INF/jars/gone.jar" } }, { { "file", "junk.jar" } }, { { "nofile", "x" } }, 7,
                { { "file", 5 } }, { { "file", "META-INF/jars/sibling.jar" } } } } };
    std::string const mod = make_jar({
        { "fabric.mod.json", outer.dump() },
        { "META-INF/jars/plain.jar", plain },
        { "META-INF/jars/level1.jar", level1, Method::Store },
        { "junk.jar", "not a zip" },
        { "META-INF/jars/sibling.jar", sibling },
    });

    TempDir dir;
    mc::NestedJarBudget budget;
    auto info = read_bytes_as_jar(dir, mod, &budget);
    ASSERT_EQ(info.meta.kind, Kind::Fabric);
    EXPECT_EQ(info.meta.fabric.id, "outer");
    // Everything below level1 comes before sibling, though both are listed by the same jar.
    EXPECT_EQ(ids(info.nested), (std::vector<std::string> { "level1", "level2", "level3", "sibling" }));
    // A jar that is opened in vain still counts, as plain and junk do. The missing gone.jar, the
    // malformed items and the unreached level4 do not.
    EXPECT_EQ(budget.jars_read, 6u) << "plain, level1, level2, level3, junk, sibling";
    EXPECT_FALSE(budget.spent);

    // The same jar read from memory below the mod's own jar follows one level less.
    auto jar = mc::JarArchive::open_memory(level1);
    ASSERT_TRUE(jar);
    mc::NestedJarBudget fresh;
    // The 1 says how deep this jar already sits, so two more levels are read and level4 stays out
    // again.
    auto below = mc::read_nested_jars(*jar, 1, fresh);
    EXPECT_EQ(below.meta.fabric.id, "level1");
    EXPECT_EQ(ids(below.nested), (std::vector<std::string> { "level2", "level3" }));
}

TEST(NestedJars, AJarListingThousandsOfJarsStopsAtTheBudget)
{
    std::string const inner = fabric_jar("inner");
    nlohmann::json outer { { "id", "outer" } };
    // The same entry named over and over: repeats are not merged, and each one is read and counted
    // until the budget stops the list.
    for (int i = 0; i < 5000; ++i)
        outer["jars"].push_back({ { "file", "inner.jar" } });
    TempDir dir;
    mc::NestedJarBudget budget;
    auto info = read_bytes_as_jar(dir, make_jar({ { "fabric.mod.json", outer.dump() }, { "inner.jar", inner } }), &budget);
    ASSERT_EQ(info.meta.kind, Kind::Fabric);
    EXPECT_EQ(info.nested.size(), mc::nested_jar_count_budget);
    EXPECT_EQ(budget.jars_read, mc::nested_jar_count_budget);
    EXPECT_TRUE(budget.spent);
}

TEST(NestedJars, InflatedBytesStopAtTheBudget)
{
    // A budget nearly spent by earlier jars: one more nested jar fits, the next one does not.
    std::string const inner = fabric_jar("inner", { { "data.bin", std::string(40'000, 'x'), Method::Store } });
    std::string const mod = make_jar({ { "fabric.mod.json", fabric_json("outer", { "a.jar", "b.jar", "c.jar" }) },
        { "a.jar", inner, Method::Store }, { "b.jar", inner, Method::Store }, { "c.jar", inner, Method::Store } });
    TempDir dir;
    mc::NestedJarBudget budget;
    // Leaves room for one inner and 1,000 bytes more. After a.jar far less than another inner is
    // left, so b.jar does not fit.
    budget.bytes_inflated = mc::nested_jar_bytes_budget - inner.size() - 1000;
    auto info = read_bytes_as_jar(dir, mod, &budget);
    EXPECT_EQ(ids(info.nested), (std::vector<std::string> { "inner" }));
    // A jar turned away for lack of bytes is not counted as read, and c.jar is not tried after it.
    EXPECT_EQ(budget.jars_read, 1u);
    EXPECT_TRUE(budget.spent);
    EXPECT_LE(budget.bytes_inflated, mc::nested_jar_bytes_budget);
}

TEST(NestedJars, AnEntryThatInflatesPastItsStatedSizeIsPassedOver)
{
    // 4 MiB that the archive says are 1,000 bytes: the read stops a byte past that.
    std::string mod = make_jar({ { "fabric.mod.json", std::string(4 << 20, ' ') } });
    state_uncompressed_size(mod, "fabric.mod.json", 1000);
    auto jar = mc::JarArchive::open_memory(mod);
    ASSERT_TRUE(jar);
    // The count is filled in even when the read fails, which is how the test sees how early it
    // stopped.
    std::uint64_t inflated = 0;
    EXPECT_FALSE(mc::read_zip_entry_limited(*jar, "fabric.mod.json", mc::mod_json_limit, &inflated));
    EXPECT_LE(inflated, 1001u);
    TempDir dir;
    // An entry with a false size is treated like an absent one, so the jar has no metadata instead
    // of being Broken.
    EXPECT_EQ(read_bytes_as_jar(dir, mod).meta.kind, Kind::NoMetadata);

    // A mod jar naming such a nested jar thousands of times: every read stops early, and the count
    // budget ends the list.
    nlohmann::json outer { { "id", "outer" } };
    for (int i = 0; i < 3000; ++i)
        outer["jars"].push_back({ { "file", "bomb.jar" } });
    std::string bombs = make_jar({ { "fabric.mod.json", outer.dump() }, { "bomb.jar", std::string(4 << 20, '\0') } });
    // Only the nested jar's size is falsified. The outer fabric.mod.json stays readable, so the
    // list of 3,000 names is really walked.
    state_uncompressed_size(bombs, "bomb.jar", 1000);
    mc::NestedJarBudget budget;
    auto info = read_bytes_as_jar(dir, bombs, &budget);
    ASSERT_EQ(info.meta.kind, Kind::Fabric);
    EXPECT_TRUE(info.nested.empty());
    // Failed reads use up the count as well; otherwise a list of such entries would be walked to
    // its end.
    EXPECT_EQ(budget.jars_read, mc::nested_jar_count_budget);
    EXPECT_LE(budget.bytes_inflated, mc::nested_jar_count_budget * 1001);
    EXPECT_TRUE(budget.spent);
}

TEST(ZipEntry, ReadWithinItsLimit)
{
    std::string const data(5000, 'd');
    auto jar = mc::JarArchive::open_memory(
        make_jar({ { "stored.bin", data, Method::Store }, { "deflated.bin", data }, { "empty", "" } }));
    ASSERT_TRUE(jar);
    for (char const* name : { "stored.bin", "deflated.bin" }) {
        std::uint64_t inflated = 0;
        // The limit is inclusive: 5,000 bytes pass at 5000 and fail at 4999, whether the entry is
        // stored or deflated.
        EXPECT_EQ(mc::read_zip_entry_limited(*jar, name, 5000, &inflated), data) << name;
        EXPECT_EQ(inflated, 5000u);
        EXPECT_FALSE(mc::read_zip_entry_limited(*jar, name, 4999)) << name;
    }
    // An empty entry fits a limit of 0 and gives an empty string, which is distinct from a failed
    // read.
    EXPECT_EQ(mc::read_zip_entry_limited(*jar, "empty", 0), "");
    EXPECT_FALSE(mc::read_zip_entry_limited(*jar, "STORED.BIN", 10'000));
    // Twelve bytes with a NUL inside. Cut at the NUL, as a C string would be, the name would match
    // stored.bin, so the whole name has to be compared.
    EXPECT_FALSE(mc::read_zip_entry_limited(*jar, std::string("stored.bin\0x", 12), 10'000));
    EXPECT_FALSE(mc::JarArchive::open_memory(""));
    // The bytes start with the signature of a zip end record but hold no valid record, so the
    // signature alone must not be enough to open an archive.
    EXPECT_FALSE(mc::JarArchive::open_memory("PK\x05\x06 not really"));
}
