/*
 * Runs mod metadata built in memory through the checks of a mods folder and compares the findings
 * with exact text. The helpers build a ModInfo from a file name and a few fields, facts()
 * describes the installation, and shown() flattens the resulting problems into one string. Because
 * that string holds level, title, fix text and mod names in order, a change in wording, sorting or
 * merging shows up as a failed comparison. Smaller tests pin down the naming and list helpers
 * whose words turn up again inside those findings.
 */
#include "mc/check.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using mc::LoaderKind;
using mc::ModInfo;
using mc::Problem;
using Kind = mc::ModMeta::Kind;

namespace {

constexpr auto Stops = mc::ProblemLevel::Stops;
constexpr auto Warns = mc::ProblemLevel::Warns;

// No file is opened: only the name, the switched-off flag and the kind are set. A Broken or Forge
// entry therefore carries no name or id of its own, and findings call it by its file name.
ModInfo jar(std::string file, Kind kind)
{
    ModInfo mod;
    mod.file_name = std::move(file);
    // Reads mod.file_name and not the parameter, which has just been moved from. The match is
    // case-sensitive: a.jar.disabled counts as switched off, x.jar.DISABLED does not.
    mod.disabled = mod.file_name.ends_with(".disabled");
    mod.meta.kind = kind;
    return mod;
}

// Each entry of depends pairs an id with version requirements. An empty list accepts whatever
// version is there, and several requirements are alternatives of which one is enough: {">=0.17",
// "<1"} accepts loader 0.16.10 through its second entry.
ModInfo fabric(std::string file, std::string id, std::string name, std::string version,
    std::vector<mc::ModDependency> depends = {})
{
    ModInfo mod = jar(std::move(file), Kind::Fabric);
    mod.meta.fabric.id = std::move(id);
    mod.meta.fabric.name = std::move(name);
    mod.meta.fabric.version = std::move(version);
    mod.meta.fabric.depends = std::move(depends);
    return mod;
}

// Takes the mod by value and returns it, so calls can be nested:
// with_conflicts(with_breaks(fabric(...), ...), ...) gives one mod both lists. An earlier breaks
// list is replaced, not extended.
ModInfo with_breaks(ModInfo mod, std::vector<mc::ModDependency> breaks)
{
    mod.meta.fabric.breaks = std::move(breaks);
    return mod;
}

// Differs from with_breaks in the severity the tests expect: a match in conflicts is a warning, a
// match in breaks has level Stops.
ModInfo with_conflicts(ModInfo mod, std::vector<mc::ModDependency> conflicts)
{
    mod.meta.fabric.conflicts = std::move(conflicts);
    return mod;
}

// The expected texts are built on these defaults, so changing one breaks cases that never mention
// it: Java >=22 fails against 21, and loader >=0.16.11 fails against 0.16.10. Passing std::nullopt
// marks a fact as unknown, and the checks that need it are then expected to stay silent.
mc::InstallationFacts facts(LoaderKind loader, std::optional<std::string> game = "1.21.4",
    std::optional<std::string> fabric_loader = "0.16.10", std::optional<std::uint32_t> java = 21)
{
    // The game and loader versions have the same type and are passed by position, so swapping them
    // would still compile.
    return mc::InstallationFacts{loader, std::move(game), std::move(fabric_loader), java};
}

// Gives one line per problem in the form "level | title | fix | [mods]", in the order received. No
// problems give an empty string, which is how the tables below say that nothing should be found.
std::string shown(std::vector<Problem> const& problems)
{
    std::string out;
    for (auto const& p : problems) {
        out += std::string(mc::problem_level_text(p.level)) + " | " + p.title + " | " + p.fix + " | [";
        // The separator goes in front of every name but the first, so a problem that names no mods
        // ends in [].
        for (std::size_t i = 0; i < p.mods.size(); ++i)
            out += (i ? ", " : "") + p.mods[i];
        out += "]\n";
    }
    return out;
}

// Version 0.6.0 lies below the 0.7.x that Iris Shaders asks for in WorkedExamples, which produces
// the version finding there.
const ModInfo sodium = fabric("sodium-0.6.0.jar", "sodium", "Sodium", "0.6.0");
const ModInfo iris = fabric("iris.jar", "iris", "Iris Shaders", "1.8.0", {{"sodium", {"0.7.x"}}});

}

TEST(ModsCheckWords, DisplayAndFriendlyNames)
{
    // The display name is the mod's name, then its id when the name is empty, then the file name
    // when both are.
    EXPECT_EQ(mc::mod_display_name(fabric("a.jar", "sodium", "Sodium", "1")), "Sodium");
    EXPECT_EQ(mc::mod_display_name(fabric("a.jar", "sodium", "", "1")), "sodium");
    // File names lose .disabled and .jar, even when repeated: x.jar.jar.disabled.disabled becomes
    // x. Only the lower-case endings are cut, so Foo.JAR stays whole.
    EXPECT_EQ(mc::mod_display_name(fabric("a.jar.disabled", "", "", "1")), "a");
    EXPECT_EQ(mc::mod_display_name(jar("Foo.JAR", Kind::Forge)), "Foo.JAR");
    EXPECT_EQ(mc::mod_display_name(jar("x.jar.jar.disabled.disabled", Kind::NoMetadata)), "x");
    EXPECT_EQ(mc::mod_display_name(jar("x.jar.DISABLED", Kind::Quilt)), "x.jar.DISABLED");

    struct Case {
        std::string_view id, name;
    };
    // Some ids have a fixed spelling, matched exactly: fabric-api gives "Fabric API", while
    // fabric_api falls through to the general rule and gives "Fabric Api". That rule splits at -
    // and _, drops empty words and raises only the first letter of each word, so --a__bC- becomes
    // "A BC". Letters beyond ASCII count too, and one may grow: a leading ß turns into SS.
    for (auto [id, name] : std::vector<Case>{
             {"fabric", "Fabric API"}, {"fabric-api", "Fabric API"}, {"modmenu", "Mod Menu"},
             {"cloth-config", "Cloth Config"}, {"cloth-config2", "Cloth Config"},
             {"yet_another_config_lib_v3", "YetAnotherConfigLib"}, {"sodium-extra", "Sodium Extra"},
             {"fabric_api", "Fabric Api"}, {"--a__bC-", "A BC"}, {"", ""}, {"-_", ""},
             {"\xC3\x9F" "x", "SSx"}, {"\xC3\xA9t\xC3\xA9", "\xC3\x89t\xC3\xA9"}, {"FABRIC", "FABRIC"}})
        EXPECT_EQ(mc::friendly_mod_name(id), name) << id;
}

TEST(ModsCheckWords, AlternativesAndLists)
{
    // Strings in the list are alternatives joined by "or", while terms inside one string must hold
    // together and are joined by a comma. "<0.2 >0.1-" thus reads "older than 0.2, newer than
    // 0.1", without the trailing dash. A blank string means the same as no requirement.
    std::vector<std::string> none, blank{"  "}, two{">=0.130.0", "<0.2 >0.1-"};
    EXPECT_EQ(mc::join_alternatives(none), "any version");
    EXPECT_EQ(mc::join_alternatives(blank), "any version");
    EXPECT_EQ(mc::join_alternatives(two), "0.130.0 or newer or older than 0.2, newer than 0.1");

    // At most two names are written out and the rest are counted: five names leave 5 - 2 = 3 more.
    // Three names already give "and 1 more" instead of the third name.
    std::vector<std::string> five{"Sodium", "Iris", "Lithium", "Indium", "Zoomify"};
    EXPECT_EQ(mc::list_in_words(std::span(five).first(0)), "");
    EXPECT_EQ(mc::list_in_words(std::span(five).first(1)), "Sodium");
    EXPECT_EQ(mc::list_in_words(std::span(five).first(2)), "Sodium and Iris");
    EXPECT_EQ(mc::list_in_words(std::span(five).first(3)), "Sodium, Iris and 1 more");
    EXPECT_EQ(mc::list_in_words(five), "Sodium, Iris and 3 more");
    EXPECT_EQ(mc::problem_level_text(Stops), "stops");
    EXPECT_EQ(mc::problem_level_text(Warns), "warns");
}

TEST(ModsCheck, WorkedExamples)
{
    // Both Iris Shaders and Mod Menu ask for the absent fabric-api, which must become one finding
    // naming both. The two Entity Culling jars share an id, which makes them copies whatever their
    // versions are.
    std::vector<ModInfo> mods{
        fabric("iris.jar", "iris", "Iris Shaders", "1.8.0", {{"fabric-api", {">=0.130.0"}}, {"sodium", {"0.7.x"}}}),
        fabric("modmenu.jar", "modmenu", "Mod Menu", "13.0.0", {{"fabric-api", {">=0.130.0"}}}),
        sodium,
        fabric("entityculling-1.8.2.jar", "entityculling", "Entity Culling", "1.8.2"),
        fabric("entityculling-1.8.3.jar", "entityculling", "Entity Culling", "1.8.3"),
    };
    // Findings that stop the game come before warnings, and titles decide the order within a
    // level: "Fabric API..." sorts before "Iris Shaders...".
    EXPECT_EQ(shown(mc::check_mods(mods, facts(LoaderKind::Fabric))),
        "stops | Fabric API is missing | Needed by Iris Shaders and Mod Menu. Add version 0.130.0 or newer to the "
        "mods folder. | [Iris Shaders, Mod Menu]\n"
        "stops | Iris Shaders needs Sodium 0.7.x, but 0.6.0 is installed | Update Sodium or Iris Shaders so the "
        "versions fit each other. | [Iris Shaders, Sodium]\n"
        "warns | Entity Culling is in the folder 2 times | Keep the newest and remove the rest: "
        "entityculling-1.8.2.jar, entityculling-1.8.3.jar. | [Entity Culling]\n");
}

TEST(ModsCheck, FindingsOfInstallations)
{
    // The empty name makes findings use the id. Asking for 1.20.1 against the default game version
    // 1.21.4 gives each such mod a mismatch: up to three are reported one by one, while four
    // collapse into a single finding that lists them in folder order.
    auto mc_mod = [](std::string id) {
        return fabric(id + ".jar", id, "", "1.0", {{"minecraft", {"1.20.1"}}});
    };
    // A jar inside this one offers fabric-rendering-v1 and, through provides, frv1. Requirements
    // on either are tested against the nested version 5.0.0, not the host's 0.140.0, but the
    // finding names the host, because that is the file a player can replace.
    ModInfo nested_host = fabric("api.jar", "fabric-api", "Fabric API", "0.140.0");
    nested_host.nested.push_back(mc::FabricMeta{.id = "fabric-rendering-v1", .version = "5.0.0", .provides = {"frv1"}});
    // An id listed in provides carries the host's own version, so ^3.0.0 on legacy-kontra is
    // tested against 2.0.0 and fails.
    ModInfo provides_host = fabric("kontra.jar", "kontra", "Kontra", "2.0.0");
    provides_host.meta.fabric.provides = {"legacy-kontra"};
    // Its dependency on "absent" would be reported for an ordinary mod. The server environment
    // must suppress that, and also the warning about an installation without a loader.
    ModInfo server_only = fabric("srv.jar", "srv", "Server Thing", "1", {{"absent", {}}});
    server_only.meta.fabric.environment = "server";

    // One folder and installation with the whole output expected for it. An unexpected extra
    // finding fails the case just as a lost one does.
    struct Case {
        std::string_view label;
        // The order matters: copies are listed in this order and named after the first one, so
        // b.jar with no name makes the finding say "x" although a.jar calls itself "Ex".
        std::vector<ModInfo> mods;
        // The loader decides which checks run. Quilt is treated like Fabric, and NeoForge like
        // Forge. With NoLoader, active Fabric mods give one general warning in place of missing
        // dependencies, though damaged files and copies are still reported. With Unknown, kinds
        // and the game and loader versions are not judged, but missing mods are.
        mc::InstallationFacts installation;
        std::string expected;
    };
    // Several cases guard against false alarms. A provider whose version cannot be read ("beta
    // build") counts as fitting, and one fitting provider is enough: p1 at version 1 fails >=2, p2
    // at version 2 passes. In breaks, an empty list hits every version, while {"c", {"<2"}} hits
    // Sea 1.5 but not C 2. A mod never clashes with itself or with one of the same display name.
    // Equal findings appear once, yet two copies that miss the same mod are both counted, giving
    // "M and M".
    std::vector<Case> cases{
        {"nothing", {}, facts(LoaderKind::Fabric), ""},
        {"only switched off", {jar("broken.jar.disabled", Kind::Broken),
             fabric("a.jar.disabled", "a", "", "1", {{"absent", {}}})}, facts(LoaderKind::NoLoader), ""},
        {"damaged", {jar("broken.jar", Kind::Broken)}, facts(LoaderKind::NoLoader),
            "stops | broken.jar is damaged and cannot be read | Download it again and replace the file. | [broken]\n"},
        {"forge in quilt", {jar("Create.jar", Kind::Forge), jar("neo.jar", Kind::NeoForge)}, facts(LoaderKind::Quilt),
            "warns | Create is made for Forge, not for Fabric | It will not load. Get the Fabric build of it, or "
            "remove it. | [Create]\n"
            "warns | neo is made for Forge, not for Fabric | It will not load. Get the Fabric build of it, or remove "
            "it. | [neo]\n"},
        {"quilt in neoforge", {jar("qsl.jar", Kind::Quilt), fabric("f.jar", "f", "Eff", "1")},
            facts(LoaderKind::NeoForge),
            "warns | Eff is made for Fabric, not for Forge | It will not load. Get the Forge build of it, or remove "
            "it. | [Eff]\n"
            "warns | qsl is made for Fabric, not for Forge | It will not load. Get the Forge build of it, or remove "
            "it. | [qsl]\n"},
        {"other kinds pass in plain and unknown",
            {jar("forge.jar", Kind::Forge), jar("plain.jar", Kind::NoMetadata), jar("q.jar", Kind::Quilt)},
            facts(LoaderKind::NoLoader), ""},
        {"unknown loader lets kinds pass", {jar("forge.jar", Kind::Forge)}, facts(LoaderKind::Unknown), ""},
        {"no loader", {fabric("a.jar", "a", "A", "1", {{"absent", {}}})}, facts(LoaderKind::NoLoader),
            "warns | This installation has no mod loader | None of these mods will load. Pick a Fabric installation "
            "in the launcher. | []\n"},
        {"server only mod", {server_only}, facts(LoaderKind::NoLoader), ""},
        {"server only mod asks for nothing", {server_only}, facts(LoaderKind::Fabric), ""},
        {"copies named by the first", {fabric("b.jar", "x", "", "2"), fabric("a.jar", "x", "Ex", "1"),
             fabric("c.jar", "x", "", "3")}, facts(LoaderKind::NoLoader),
            "warns | This installation has no mod loader | None of these mods will load. Pick a Fabric installation "
            "in the launcher. | []\n"
            "warns | x is in the folder 3 times | Keep the newest and remove the rest: b.jar, a.jar, c.jar. | [x]\n"},
        {"java too old", {fabric("j.jar", "j", "Jay", "1", {{"java", {">=22"}}})}, facts(LoaderKind::Fabric),
            "stops | Jay is made for Java 22 or newer, this installation has 21 | This installation's Java is too old "
            "for Jay. Use a newer game version, or remove the mod. | [Jay]\n"},
        {"java unknown", {fabric("j.jar", "j", "Jay", "1", {{"java", {">=22"}}})},
            facts(LoaderKind::Fabric, "1.21.4", "0.16.10", std::nullopt), ""},
        {"loader too old, both spellings",
            {fabric("l.jar", "l", "Ell", "1", {{"fabric-loader", {">=0.17"}}, {"fabricloader", {">=0.16.11", ">0.99"}}})},
            facts(LoaderKind::Fabric),
            "stops | Ell is made for Fabric Loader 0.16.11 or newer or newer than 0.99, this installation has 0.16.10 "
            "| Update Fabric Loader for this installation (run the Fabric installer again). | [Ell]\n"
            "stops | Ell is made for Fabric Loader 0.17 or newer, this installation has 0.16.10 | Update Fabric Loader "
            "for this installation (run the Fabric installer again). | [Ell]\n"},
        {"one requirement of several holds", {fabric("l.jar", "l", "Ell", "1", {{"fabricloader", {">=0.17", "<1"}}})},
            facts(LoaderKind::Quilt), ""},
        {"subjects untested with unknown loader",
            {fabric("l.jar", "l", "Ell", "1", {{"fabricloader", {">=0.17"}}, {"minecraft", {"1.20"}}})},
            facts(LoaderKind::Unknown), ""},
        {"subjects with no requirement", {fabric("l.jar", "l", "Ell", "1", {{"minecraft", {}}, {"java", {}}})},
            facts(LoaderKind::Fabric), ""},
        {"game version unknown", {mc_mod("a")}, facts(LoaderKind::Fabric, std::nullopt), ""},
        {"three for another game version", {mc_mod("a"), mc_mod("b"), mc_mod("c")}, facts(LoaderKind::Fabric),
            "stops | a is made for Minecraft 1.20.1, this installation has 1.21.4 | Get the build of a for Minecraft "
            "1.21.4, or remove it. | [a]\n"
            "stops | b is made for Minecraft 1.20.1, this installation has 1.21.4 | Get the build of b for Minecraft "
            "1.21.4, or remove it. | [b]\n"
            "stops | c is made for Minecraft 1.20.1, this installation has 1.21.4 | Get the build of c for Minecraft "
            "1.21.4, or remove it. | [c]\n"},
        {"four for another game version", {mc_mod("d"), mc_mod("b"), mc_mod("c"), mc_mod("a")},
            facts(LoaderKind::Quilt),
            "stops | 4 mods are made for another Minecraft version than 1.21.4 | These mods belong to another "
            "installation. Pick that one in the launcher, or swap the mods for builds made for this version. | [d, b, "
            "c, a]\n"},
        {"ignored dependencies", {fabric("a.jar", "a", "A", "1",
             {{"mixinextras", {">=9"}}, {"quilt_base", {}}, {"quilt_loader", {"*"}}})}, facts(LoaderKind::Fabric), ""},
        {"missing with any version", {fabric("a.jar", "a", "A", "1", {{"cloth-config2", {" * "}}}),
             fabric("b.jar", "b", "B", "1", {{"cloth-config2", {}}})}, facts(LoaderKind::Unknown),
            "stops | Cloth Config is missing | Needed by A and B. Add it to the mods folder. | [A, B]\n"},
        {"missing by three, texts once",
            {fabric("a.jar", "a", "A", "1", {{"my_lib", {">=2", "*"}}}),
             fabric("b.jar", "b", "B", "1", {{"my_lib", {">=2"}}}),
             fabric("c.jar", "c", "C", "1", {{"my_lib", {"<4"}}})}, facts(LoaderKind::Fabric),
            "stops | My Lib is missing | Needed by A, B and 1 more. Add version 2 or newer or older than 4 to the mods "
            "folder. | [A, B, C]\n"},
        {"provider version unreadable", {fabric("a.jar", "a", "A", "1", {{"p", {">=2"}}}),
             fabric("p.jar", "p", "P", "beta build")}, facts(LoaderKind::Fabric), ""},
        {"provider without requirement", {fabric("a.jar", "a", "A", "1", {{"p", {}}}), fabric("p.jar", "p", "P", "1")},
            facts(LoaderKind::Fabric), ""},
        {"second provider fits", {fabric("a.jar", "a", "A", "1", {{"p", {">=2"}}}), fabric("p1.jar", "p", "P", "1"),
             fabric("p2.jar", "p", "P2", "2")}, facts(LoaderKind::Fabric),
            "warns | P is in the folder 2 times | Keep the newest and remove the rest: p1.jar, p2.jar. | [P]\n"},
        {"provided and nested ids", {fabric("a.jar", "a", "A", "1",
             {{"fabric-rendering-v1", {">=6"}}, {"frv1", {"<5"}}, {"legacy-kontra", {"^3.0.0"}}}),
             nested_host, provides_host}, facts(LoaderKind::Fabric),
            "stops | A needs Fabric API 6 or newer, but 5.0.0 is installed | Update Fabric API or A so the versions fit "
            "each other. | [A, Fabric API]\n"
            "stops | A needs Fabric API older than 5, but 5.0.0 is installed | Update Fabric API or A so the versions "
            "fit each other. | [A, Fabric API]\n"
            "stops | A needs Kontra 3.0.0 or a later fix of it, but 2.0.0 is installed | Update Kontra or A so the "
            "versions fit each other. | [A, Kontra]\n"},
        {"breaks and conflicts",
            {with_conflicts(with_breaks(fabric("a.jar", "a", "A", "1"), {{"b", {}}, {"c", {"<2"}}, {"d", {"<1"}}}),
                 {{"e", {}}, {"f", {"nonsense"}}}),
             fabric("b.jar", "b", "Bee", "3"), fabric("c1.jar", "c", "C", "2"), fabric("c2.jar", "c", "Sea", "1.5"),
             fabric("d.jar", "d", "Dee", "1"), fabric("e.jar", "e", "Eee", "x"), fabric("f.jar", "f", "Eff", "1")},
            facts(LoaderKind::Fabric),
            "stops | A does not work with Bee 3 | Remove one of the two, or look for a version of Bee that A "
            "accepts. | [A, Bee]\n"
            "stops | A does not work with Sea 1.5 | Remove one of the two, or look for a version of Sea that A "
            "accepts. | [A, Sea]\n"
            "warns | A and Eee get along badly | The game starts, but expect glitches. Remove one if something looks "
            "wrong. | [A, Eee]\n"
            "warns | C is in the folder 2 times | Keep the newest and remove the rest: c1.jar, c2.jar. | [C]\n"},
        {"breaks itself", {with_breaks(fabric("a.jar", "a", "A", "1"), {{"a", {}}}),
             with_conflicts(fabric("b.jar", "b", "Same", "1"), {{"c", {}}}), fabric("c.jar", "c", "Same", "1")},
            facts(LoaderKind::Fabric), ""},
        {"two copies with the same failure once",
            {fabric("a1.jar", "a", "A", "1", {{"p", {">=2"}}}), fabric("a2.jar", "a", "A", "1", {{"p", {">=2"}}}),
             fabric("p.jar", "p", "P", "1"), fabric("m1.jar", "m", "M", "1", {{"gone", {}}}),
             fabric("m2.jar", "m", "M", "1", {{"gone", {}}})}, facts(LoaderKind::Fabric),
            "stops | A needs P 2 or newer, but 1 is installed | Update P or A so the versions fit each other. | [A, "
            "P]\n"
            "stops | Gone is missing | Needed by M and M. Add it to the mods folder. | [M, M]\n"
            "warns | A is in the folder 2 times | Keep the newest and remove the rest: a1.jar, a2.jar. | [A]\n"
            "warns | M is in the folder 2 times | Keep the newest and remove the rest: m1.jar, m2.jar. | [M]\n"},
        {"byte order of titles", {jar("zeta.jar", Kind::Broken), jar("Zeta.jar", Kind::Broken),
             jar("alpha.jar", Kind::Forge), jar("Beta.jar", Kind::Forge)}, facts(LoaderKind::Fabric),
            "stops | Zeta.jar is damaged and cannot be read | Download it again and replace the file. | [Zeta]\n"
            "stops | zeta.jar is damaged and cannot be read | Download it again and replace the file. | [zeta]\n"
            "warns | Beta is made for Forge, not for Fabric | It will not load. Get the Fabric build of it, or remove "
            "it. | [Beta]\n"
            "warns | alpha is made for Forge, not for Fabric | It will not load. Get the Fabric build of it, or remove "
            "it. | [alpha]\n"},
    };
    // EXPECT_EQ lets the loop go on after a failure, so one run reports every failing case by its
    // label. The last case shows that titles sort by bytes: Zeta comes before zeta, and Beta
    // before alpha.
    for (auto const& c : cases)
        EXPECT_EQ(shown(mc::check_mods(c.mods, c.installation)), c.expected) << c.label;
}

// Gives every field a value that differs from the defaults in facts(), so a field that was not
// carried over cannot pass by chance.
TEST(ModsCheck, FactsComeFromTheInstallation)
{
    mc::Installation installation;
    installation.loader = LoaderKind::Quilt;
    installation.gameVersion = "1.21.1";
    installation.loaderVersion = "0.26.0";
    installation.javaMajor = 17;
    auto f = mc::installation_facts(installation);
    EXPECT_EQ(f.loader, LoaderKind::Quilt);
    EXPECT_EQ(f.gameVersion, "1.21.1");
    EXPECT_EQ(f.loaderVersion, "0.26.0");
    EXPECT_EQ(f.javaMajor, 17u);
}
