// The mods checker on real mods folders: jar files written by libzip, read back by the folder scan, the
// way the mods report hands them over. What the jars' metadata says, and how the scan names and switches
// off files, must reach the findings unchanged.
#include "mc/check.hpp"
#include "mc/mods.hpp"

#include "pack_fixtures.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace mc {

// A failing row shows its findings as the player would read them.
void PrintTo(Problem const& p, std::ostream* out)
{
    *out << problem_level_text(p.level) << " | " << p.title << " | " << p.fix << " | [";
    // The separator goes before every name but the first, so two mods print as [A, Bee] and an
    // empty list as [].
    for (std::size_t i = 0; i < p.mods.size(); ++i)
        *out << (i ? ", " : "") << p.mods[i];
    *out << "]";
}

}

namespace {

using mc::LoaderKind;
using mc::Problem;
using pack_fixtures::Entries;
using testing_support::TempDir;

// In the table below, Stops goes with missing mods, versions that do not fit, damaged jars and
// "breaks". Warns goes with duplicates, jars for another loader, a missing loader and "conflicts".
constexpr auto Stops = mc::ProblemLevel::Stops;
constexpr auto Warns = mc::ProblemLevel::Warns;

// One file of a mods folder: an archive with these entries, or, when `bytes` is set, no archive at all.
struct ModFile {
    // The file name with its extension, as bytes. Outside Windows one row uses a name that is not
    // valid UTF-8.
    std::string name;
    Entries entries;
    // Set but empty is not the same as unset: it would write an empty file, where unset writes an
    // archive. When it is set, entries are ignored.
    std::optional<std::string> bytes;
};

// The JSON is stored as given, without a check, so a row can pass text that breaks off, as
// Half.jar does. Further entries, such as nested jars, go in `more`.
ModFile fabric(std::string name, std::string mod_json, Entries more = {})
{
    more.insert(more.begin(), {"fabric.mod.json", std::move(mod_json)});
    return ModFile{std::move(name), std::move(more), std::nullopt};
}

// The entry has no content, so a finding about such a jar can rest on nothing but the entry's path
// and the file name. That is why create.jar is expected to be reported as "create".
ModFile holding(std::string name, std::string entry)
{
    return ModFile{std::move(name), {{std::move(entry), ""}}, std::nullopt};
}

ModFile not_an_archive(std::string name)
{
    // Plain text has none of the records a zip needs, so opening it as an archive fails. The rows
    // expect this to be reported as damage, unless the file is switched off.
    return ModFile{std::move(name), {}, "this is no archive\n"};
}

// The bytes of a jar, to nest inside another.
std::string jar_bytes(Entries const& entries)
{
    // The fixture writes to a path, so the archive takes a detour through a file. Its bytes are
    // copied into the result before the scratch folder goes out of scope.
    TempDir scratch;
    pack_fixtures::write_zip(scratch / "nested.jar", entries);
    return testing_support::read_bytes(scratch / "nested.jar");
}

// Writes the files into a fresh mods folder and reads it back as the mods report does: every record the
// scan gives, in file-name order.
std::vector<mc::ModInfo> scanned(std::vector<ModFile> const& files)
{
    // The folder lives only until this function returns, while the check runs afterwards. The
    // findings must therefore come from what the records already hold, not from another look at
    // the files.
    TempDir dir;
    for (auto const& file : files) {
        // The conversion is explicit because a path built from a plain string on Windows would be
        // read in the system's code page and could garble "café".
        auto path = dir.path() / os::path_from_utf8(file.name);
        if (file.bytes)
            testing_support::write_bytes(path, *file.bytes);
        else
            pack_fixtures::write_zip(path, file.entries);
    }
    auto listing = mc::list_mods_folder(dir.path());
    // EXPECT is used because gtest's ASSERT macros need a function that returns void. The test
    // goes on after a failed listing, so the loop below has to cope with one.
    EXPECT_TRUE(listing) << listing.error().text;
    std::vector<mc::ModInfo> mods;
    // Each call gives one record, and nullopt ends the loop. A failed listing gives nullopt at
    // once, so the result is empty and the row fails on its file count instead of reading a
    // listing that is not there.
    while (auto mod = listing ? mc::scan_mods_folder(*listing) : std::nullopt)
        mods.push_back(std::move(*mod));
    // The order in which a folder lists its files differs between systems; sorting gives the check
    // the same input everywhere.
    std::ranges::sort(mods, {}, &mc::ModInfo::file_name);
    return mods;
}

// The rows choose their requirements around these defaults: Java ">=22" fails against 21, Fabric
// Loader ">=0.17" against 0.16.10, and Minecraft ">=1.21" is met by 1.21.4. A nullopt stands for
// an installation that does not state the version, and the row that uses it expects no finding
// even for requirements the defaults would fail.
mc::InstallationFacts facts(LoaderKind loader, std::optional<std::string> game = "1.21.4",
    std::optional<std::string> fabric_loader = "0.16.10", std::optional<std::uint32_t> java = 21)
{
    return mc::InstallationFacts{loader, std::move(game), std::move(fabric_loader), java};
}

// The advice knows two families only: the Quilt row expects this Fabric text, and the NeoForge row
// expects the Forge text below.
std::string const fabric_build_fix = "It will not load. Get the Fabric build of it, or remove it.";
std::string const forge_build_fix = "It will not load. Get the Forge build of it, or remove it.";
std::string const damaged_fix = "Download it again and replace the file.";

}

// Each row is a whole mods folder with an installation and the full list of findings, so it fails
// for a finding too many as well as for one that is missing.
TEST(ModsCheckOfAFolder, FindingsOfInstallations)
{
    // Built from the inside out, since a jar must be complete before its bytes can be an entry of
    // another. A later row puts this one into fabric-api.jar, so fabric-deep 2.0.0 sits two levels
    // down and must still satisfy ">=2". For fabric-rendering-v1 and its alias frv1 that row
    // expects the title to name the outer mod, Fabric API, but to give the nested version, 5.0.0.
    std::string const rendering = jar_bytes({{"fabric.mod.json",
                                                 R"({"id":"fabric-rendering-v1","version":"5.0.0","provides":["frv1"],
                                                     "jars":[{"file":"META-INF/jars/deep.jar"}]})"},
        {"META-INF/jars/deep.jar", jar_bytes({{"fabric.mod.json", R"({"id":"fabric-deep","version":"2.0.0"})"}})}});
    // Copies made here share id and name and differ in version and file name, which is what makes
    // them duplicates. The raw string is closed and reopened around the version with the JSON
    // quotes left inside: "1.8.3" gives entityculling-1.8.3.jar, whose JSON ends in
    // "version":"1.8.3"}.
    auto culling = [](std::string version) {
        return fabric("entityculling-" + version + ".jar",
            R"({"schemaVersion":1,"id":"entityculling","name":"Entity Culling","version":")" + version + R"("})");
    };
    // There is no "name" in this JSON, so the findings are expected to show the id. Four such mods
    // fold into one finding, while the single mod Jay gets a finding of its own in another row.
    auto for_old_game = [](std::string id) {
        // Versions in an array are alternatives, and one match is enough. 1.21.4 is neither of
        // these two, so the mod does not fit, whereas fits.jar's [">=0.17","<1"] accepts loader
        // 0.16.10 through its second entry.
        return fabric(id + ".jar", R"({"id":")" + id + R"(","version":"1","depends":{"minecraft":["1.20.1","1.20.2"]}})");
    };
#ifdef _WIN32
    // Windows keeps names as UTF-16, so a name that is no text at all cannot be made with these files.
    std::string const bad_name = "caf\xC3\xA9.jar";
    // This name is valid UTF-8, so it must come back unchanged.
    std::string const shown_bad_name = "caf\xC3\xA9";
#else
    // A lone E9 byte opens a longer UTF-8 sequence, but a dot follows, so the name is not valid
    // UTF-8. The file must still be found and reported.
    std::string const bad_name = "caf\xE9.jar";
    // EF BF BD is U+FFFD, the replacement character, which is expected in place of the one bad
    // byte.
    std::string const shown_bad_name = "caf\xEF\xBF\xBD";
#endif

    struct Case {
        // Names the row in the output of a failure.
        char const* label;
        // The order given here must not matter: one row lists d, b, c, a and expects the mods as
        // a, b, c, d.
        std::vector<ModFile> files;
        mc::InstallationFacts installation;
        // The order counts: Stops come before Warns, and within a level the titles go by byte
        // value, capitals first, so "Neo" stands ahead of "create". An empty list means that
        // nothing may be reported.
        std::vector<Problem> expected;
    };
    // Many rows also hold something that must stay silent. A switched-off jar counts neither as a
    // copy nor as damaged, whether its ending is ".disabled" or ".DISABLED", and plain.jar, with
    // no loader's metadata, is left alone. Ids such as mixinextras and quilt_base are not reported
    // as missing, and the version "beta build" does not fail ">=2". Requirements of "*" or 7 ask
    // for the mod but add no version to the advice, so "my_lib" yields just "2 or newer or older
    // than 4".
    std::vector<Case> const cases{
        {"the worked examples, beside a switched-off third copy",
            {fabric("iris.jar", R"({"id":"iris","name":"Iris Shaders","version":"1.8.0",
                                    "depends":{"fabric-api":">=0.130.0","sodium":"0.7.x"}})"),
                fabric("modmenu.jar",
                    R"({"id":"modmenu","name":"Mod Menu","version":"13.0.0","depends":{"fabric-api":[">=0.130.0"]}})"),
                fabric("sodium-0.6.0.jar", R"({"id":"sodium","name":"Sodium","version":"0.6.0"})"), culling("1.8.3"),
                culling("1.8.2"), fabric("entityculling-1.8.1.jar.DISABLED", R"({"id":"entityculling"})")},
            facts(LoaderKind::Fabric),
            {{Stops, "Fabric API is missing",
                 "Needed by Iris Shaders and Mod Menu. Add version 0.130.0 or newer to the mods folder.",
                 {"Iris Shaders", "Mod Menu"}},
                {Stops, "Iris Shaders needs Sodium 0.7.x, but 0.6.0 is installed",
                    "Update Sodium or Iris Shaders so the versions fit each other.", {"Iris Shaders", "Sodium"}},
                {Warns, "Entity Culling is in the folder 2 times",
                    "Keep the newest and remove the rest: entityculling-1.8.2.jar, entityculling-1.8.3.jar.",
                    {"Entity Culling"}}}},
        {"damaged jars, and what a plain installation lets pass",
            {not_an_archive("broken.jar"), fabric("Half.jar", R"({"id": )"), not_an_archive(bad_name),
                not_an_archive("old.jar.disabled"), holding("forge.jar", "META-INF/mods.toml"),
                holding("plain.jar", "com/example/Mod.class"), holding("quilted.jar", "quilt.mod.json")},
            facts(LoaderKind::NoLoader),
            {{Stops, "Half.jar is damaged and cannot be read", damaged_fix, {"Half"}},
                {Stops, "broken.jar is damaged and cannot be read", damaged_fix, {"broken"}},
                {Stops, shown_bad_name + ".jar is damaged and cannot be read", damaged_fix, {shown_bad_name}}}},
        {"Forge jars in a Quilt installation",
            {holding("create.jar", "META-INF/mods.toml"),
                ModFile{"Neo.jar", {{"META-INF/mods.toml", ""}, {"META-INF/neoforge.mods.toml", ""}}, std::nullopt},
                holding("old-forge.jar", "mcmod.info"), holding("plain.jar", "com/example/Mod.class"),
                holding("quilted.jar", "quilt.mod.json")},
            facts(LoaderKind::Quilt),
            {{Warns, "Neo is made for Forge, not for Fabric", fabric_build_fix, {"Neo"}},
                {Warns, "create is made for Forge, not for Fabric", fabric_build_fix, {"create"}},
                {Warns, "old-forge is made for Forge, not for Fabric", fabric_build_fix, {"old-forge"}}}},
        {"Fabric jars in a NeoForge installation, their dependencies unread",
            {fabric("lithium.jar", R"({"id":"lithium","name":"Lithium","version":"0.14.0","depends":{"gone":"*"}})"),
                holding("qsl.jar", "quilt.mod.json"), holding("neo.jar", "META-INF/neoforge.mods.toml")},
            facts(LoaderKind::NeoForge),
            {{Warns, "Lithium is made for Fabric, not for Forge",
                 forge_build_fix, {"Lithium"}},
                {Warns, "qsl is made for Fabric, not for Forge",
                    forge_build_fix, {"qsl"}}}},
        {"a Fabric mod without a mod loader",
            {fabric("sodium.jar", R"({"id":"sodium","version":"0.6.0","depends":{"gone":"*"}})"),
                holding("forge.jar", "META-INF/mods.toml")},
            facts(LoaderKind::NoLoader),
            {{Warns, "This installation has no mod loader",
                "None of these mods will load. Pick a Fabric installation in the launcher.", {}}}},
        {"a server-only mod alone without a mod loader",
            {fabric("srv.jar", R"({"id":"srv","environment":" server ","depends":{"gone":"*"}})")},
            facts(LoaderKind::NoLoader), {}},
        {"a server-only mod asks for nothing",
            {fabric("srv.jar", R"({"id":"srv","environment":"server","depends":{"gone":"*","minecraft":"1.0"}})")},
            facts(LoaderKind::Fabric), {}},
        {"the installation's loader, Java and game too old",
            {fabric("jay.jar", R"({"id":"jay","name":"Jay","version":"1",
                                   "depends":{"java":">=22","fabricloader":">=0.17","minecraft":"1.20.1"}})"),
                fabric("fits.jar", R"({"id":"fits","version":"1","depends":{"fabric-loader":[">=0.17","<1"],
                                       "minecraft":">=1.21","java":">=17","mixinextras":">=99","quilt_base":"1",
                                       "quilt_loader":"*"}})")},
            facts(LoaderKind::Fabric),
            {{Stops, "Jay is made for Fabric Loader 0.17 or newer, this installation has 0.16.10",
                 "Update Fabric Loader for this installation (run the Fabric installer again).", {"Jay"}},
                {Stops, "Jay is made for Java 22 or newer, this installation has 21",
                    "This installation's Java is too old for Jay. Use a newer game version, or remove the mod.",
                    {"Jay"}},
                {Stops, "Jay is made for Minecraft 1.20.1, this installation has 1.21.4",
                    "Get the build of Jay for Minecraft 1.21.4, or remove it.", {"Jay"}}}},
        {"versions of an installation that does not say them",
            {fabric("jay.jar", R"({"id":"jay","version":"1","depends":{"java":">=22","fabricloader":">=0.17",
                                                                         "minecraft":"1.20.1"}})")},
            facts(LoaderKind::Fabric, std::nullopt, std::nullopt, std::nullopt), {}},
        {"four mods for another game version",
            {for_old_game("d"), for_old_game("b"), for_old_game("c"), for_old_game("a")}, facts(LoaderKind::Quilt),
            {{Stops, "4 mods are made for another Minecraft version than 1.21.4",
                "These mods belong to another installation. Pick that one in the launcher, or swap the mods for "
                "builds made for this version.",
                {"a", "b", "c", "d"}}}},
        {"an unknown loader: dependencies checked, the installation's versions not",
            {fabric("a.jar", R"({"id":"a","name":"A","depends":{"minecraft":"1.0","java":">=99","gone":"*"}})")},
            facts(LoaderKind::Unknown),
            {{Stops, "Gone is missing", "Needed by A. Add it to the mods folder.", {"A"}}}},
        {"ids provided and brought by nested jars",
            {fabric("fabric-api.jar",
                 R"({"id":"fabric-api","name":"Fabric API","version":"0.140.0",
                     "jars":[{"file":"META-INF/jars/fabric-rendering-v1.jar"}]})",
                 {{"META-INF/jars/fabric-rendering-v1.jar", rendering}}),
                fabric("kontra.jar", R"({"id":"kontra","name":"Kontra","version":"2.0.0","provides":["legacy-kontra"]})"),
                fabric("beta.jar", R"({"id":"beta","version":"beta build"})"),
                fabric("a.jar", R"({"id":"a","name":"A","version":"1","depends":{"fabric-rendering-v1":">=6",
                                    "frv1":"<5","legacy-kontra":"^3.0.0","fabric-deep":">=2","fabric-api":"*",
                                    "beta":">=2"}})")},
            facts(LoaderKind::Fabric),
            {{Stops, "A needs Fabric API 6 or newer, but 5.0.0 is installed",
                 "Update Fabric API or A so the versions fit each other.", {"A", "Fabric API"}},
                {Stops, "A needs Fabric API older than 5, but 5.0.0 is installed",
                    "Update Fabric API or A so the versions fit each other.", {"A", "Fabric API"}},
                {Stops, "A needs Kontra 3.0.0 or a later fix of it, but 2.0.0 is installed",
                    "Update Kontra or A so the versions fit each other.", {"A", "Kontra"}}}},
        {"missing mods, each requirement text once",
            {fabric("a.jar", R"({"id":"a","name":"A","depends":{"my_lib":[">=2","*"],"cloth-config2":" * "}})"),
                fabric("b.jar", R"({"id":"b","name":"B","depends":{"my_lib":">=2","cloth-config2":7}})"),
                fabric("c.jar", R"({"id":"c","name":"C","depends":{"my_lib":"<4"}})")},
            facts(LoaderKind::Fabric),
            {{Stops, "Cloth Config is missing", "Needed by A and B. Add it to the mods folder.", {"A", "B"}},
                {Stops, "My Lib is missing",
                    "Needed by A, B and 1 more. Add version 2 or newer or older than 4 to the mods folder.",
                    {"A", "B", "C"}}}},
        {"breaks and conflicts",
            {fabric("a.jar", R"({"id":"a","name":"A","version":"1","breaks":{"a":"*","b":"*","d":"<1"},
                                 "conflicts":{"c":[]}})"),
                fabric("b.jar", R"({"id":"b","name":"Bee","version":"3"})"),
                fabric("c.jar", R"({"id":"c","name":"Sea","version":"1.5"})"),
                fabric("d.jar", R"({"id":"d","name":"Dee","version":"1"})")},
            facts(LoaderKind::Fabric),
            {{Stops, "A does not work with Bee 3", "Remove one of the two, or look for a version of Bee that A accepts.",
                 {"A", "Bee"}},
                {Warns, "A and Sea get along badly",
                    "The game starts, but expect glitches. Remove one if something looks wrong.", {"A", "Sea"}}}},
        {"two copies failing alike, reported once",
            {fabric("m-1.jar", R"({"id":"m","name":"M","version":"1","depends":{"p":">=2"}})"),
                fabric("m-2.jar", R"({"id":"m","name":"M","version":"1","depends":{"p":">=2"}})"),
                fabric("p.jar", R"({"id":"p","name":"P","version":"1"})")},
            facts(LoaderKind::Fabric),
            {{Stops, "M needs P 2 or newer, but 1 is installed", "Update P or M so the versions fit each other.",
                 {"M", "P"}},
                {Warns, "M is in the folder 2 times", "Keep the newest and remove the rest: m-1.jar, m-2.jar.",
                    {"M"}}}},
    };
    for (auto const& c : cases) {
        // The loop goes on after a failing row, so the trace is what tells the rows apart in the
        // output.
        SCOPED_TRACE(c.label);
        auto mods = scanned(c.files);
        // Damaged and switched-off files give a record too, so the counts must match. A mismatch
        // here points at the scan, not at the rules of the check.
        EXPECT_EQ(mods.size(), c.files.size()) << "every file is a mod file of the folder";
        EXPECT_EQ(mc::check_mods(mods, c.installation), c.expected);
    }
}
