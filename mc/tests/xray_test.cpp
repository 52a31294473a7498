/*
 * Judges whole packs by the verdict that inspect_resource_pack returns, built once as an archive
 * and once as a folder from the same entry list. A verdict combines what the name or description
 * says, which plain blocks can be seen through and how many ores are drawn regardless of their
 * surroundings. The later tests take apart the text side: finding the word in a name, flattening a
 * description to plain text, and telling letters from other characters. The last one covers
 * choosing a numbered name for a moved pack.
 */
#include "mc/xray.hpp"

#include "text/unicode.hpp"
#include "mc/xray_blocks.hpp"
#include "pack_fixtures.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

using pack_fixtures::Entries;
using testing_support::TempDir;
using testing_support::write_bytes;

namespace fs = std::filesystem;

namespace mc {

// GoogleTest finds this function through the namespace of its argument, so it has to live in mc
// beside the type. Without it a failed comparison would print raw bytes.
void PrintTo(XrayVerdict const& v, std::ostream* os)
{
    *os << "{named " << v.named << ", see_through [";
    for (auto const& b : v.see_through)
        *os << b << " ";
    *os << "], ores " << v.ores << ", score " << v.score << "}";
}

}

namespace {

std::string const textures = "assets/minecraft/textures/block/";
std::string const models = "assets/minecraft/models/block/";

// A fully transparent texture, since the last argument is an alpha of 0.
std::string clear_png() { return pack_fixtures::rgba_png(16, 16, 0); }

// Three ore models whose faces are drawn whatever surrounds them.
Entries glowing_ores()
{
    Entries entries;
    // The false passed to cube_model leaves the faces unculled, so they are drawn even when a
    // neighbouring block covers them.
    for (auto ore : { "diamond_ore", "iron_ore", "deepslate_gold_ore" })
        entries.emplace_back(models + ore + ".json", pack_fixtures::cube_model(std::string("block/") + ore, false));
    return entries;
}

// Puts pack.mcmeta at the front, and one case below relies on that by skipping the first entry to
// get a pack without it. The list is taken by value, so the caller's entries stay unchanged.
Entries with_meta(Entries entries, std::string const& meta = pack_fixtures::pack_meta())
{
    entries.insert(entries.begin(), { "pack.mcmeta", meta });
    return entries;
}

void write_folder(fs::path const& root, Entries const& entries)
{
    for (auto const& [name, bytes] : entries)
        write_bytes(root / name, bytes);
}

}

TEST(XrayVerdict, PacksJudgedByTheirBlocksAndName)
{
    struct Case {
        char const* what;
        std::string name;
        Entries entries;
        std::optional<mc::XrayVerdict> verdict;
    };
    // Deepslate needs both textures cleared, because its ends and its sides use different ones.
    Entries key_blocks = with_meta({ { textures + "stone.png", clear_png() }, { textures + "deepslate.png", clear_png() },
        { textures + "deepslate_top.png", clear_png() } });
    Entries two_plain = with_meta({ { textures + "dirt.png", clear_png() }, { textures + "gravel.png", clear_png() } });
    Entries three_plain = two_plain;
    three_plain.emplace_back(textures + "sand.png", clear_png());
    Entries everything = key_blocks;
    for (auto const& e : glowing_ores())
        everything.push_back(e);
    everything.emplace_back(textures + "netherrack.png", clear_png());

    // The verdict for key_blocks, also used below for packs whose name keeps them from being
    // opened as archives but not from being read as folders.
    auto const caves = mc::XrayVerdict { false, { "stone", "deepslate" }, 0, 3 };
    // Neither the name nor the ores are enough alone, but together they score 3. The see-through
    // stone and deepslate also score 3, and the case with everything adds up to 6, where
    // netherrack joins the list without raising the score. Two plain blocks give no verdict and
    // three do.
    std::vector<Case> cases {
        { "plain pack", "Faithful.zip", with_meta({}), std::nullopt },
        { "plain pack with its own opaque stone", "Plain.zip", with_meta({ { textures + "stone.png", pack_fixtures::rgb_png(16, 16) } }), std::nullopt },
        { "stone and deepslate see-through", "Caves.zip", key_blocks, caves },
        { "two plain blocks see-through", "Soft.zip", two_plain, std::nullopt },
        { "three plain blocks see-through", "Soft.zip", three_plain, mc::XrayVerdict { false, { "dirt", "gravel", "sand" }, 0, 3 } },
        { "named only", "XRay Ultimate.zip", with_meta({}), std::nullopt },
        { "ores only", "Shiny Ores.zip", with_meta(glowing_ores()), std::nullopt },
        { "named, ores glowing", "XRay Ultimate.zip", with_meta(glowing_ores()), mc::XrayVerdict { true, {}, 3, 3 } },
        { "named by its description", "Ores.zip", with_meta(glowing_ores(), pack_fixtures::pack_meta(R"({"text":"","extra":[{"text":"§bX-Ray"}]})")), mc::XrayVerdict { true, {}, 3, 3 } },
        { "named by a fallback", "Ores.zip", with_meta(glowing_ores(), pack_fixtures::pack_meta(R"({"translate":"pack.key","fallback":"Xray pack"})")), mc::XrayVerdict { true, {}, 3, 3 } },
        { "denies it by name", "Anti-XRay.zip", with_meta(glowing_ores()), std::nullopt },
        { "everything", "x-ray.zip", everything, mc::XrayVerdict { true, { "stone", "deepslate", "netherrack" }, 3, 6 } },
        { "no pack.mcmeta", "XRay.zip", Entries(key_blocks.begin() + 1, key_blocks.end()), std::nullopt },
        { "pack.mcmeta not JSON", "XRay.zip", with_meta({ { textures + "stone.png", clear_png() } }, "{\"pack\":"), std::nullopt },
        { "no pack object", "XRay.zip", with_meta({ { textures + "stone.png", clear_png() } }, R"({"pack":"x"})"), std::nullopt },
        { "pack.mcmeta not an object", "XRay.zip", with_meta({ { textures + "stone.png", clear_png() } }, "[]"), std::nullopt },
        { "pack.mcmeta too big", "XRay.zip", with_meta({ { textures + "stone.png", clear_png() } }, pack_fixtures::pack_meta() + std::string(1 << 20, ' ')), std::nullopt },
        { "upper-case extension", "Pack.ZIP", key_blocks, std::nullopt },
        { "not a .zip", "pack.zip.txt", key_blocks, std::nullopt },
    };
    TempDir dir;
    int n = 0;
    for (auto const& c : cases) {
        // Names such as Soft.zip and XRay.zip repeat among the cases, so a numbered folder keeps
        // the packs from overwriting each other.
        auto folder = dir / std::to_string(n++);
        fs::create_directories(folder);
        auto zip = folder / c.name;
        pack_fixtures::write_zip(zip, c.entries);
        EXPECT_EQ(mc::inspect_resource_pack(zip, c.name), c.verdict) << c.what << " (zip)";

        // The same pack as a folder; a folder is judged whatever its name ends with, so the packs whose
        // names keep them from being opened as archives (both hold key_blocks) are flagged as folders.
        auto root = folder / ("folder-" + c.name);
        fs::create_directories(root);
        write_folder(root, c.entries);
        // The comparison is case-sensitive, so Pack.ZIP takes the second branch and is expected to
        // be flagged as a folder.
        auto folder_verdict = c.name.ends_with(".zip") ? c.verdict : caves;
        // The case's own name is passed and not the folder's, so the name is judged exactly as it
        // was for the archive.
        EXPECT_EQ(mc::inspect_resource_pack(root, c.name), folder_verdict) << c.what << " (folder)";
    }
}

TEST(XrayVerdict, OverlaysAndFallbacks)
{
    // The search order from this list is newer/, new/, then the root. The middle entry is skipped
    // because it is not a plain folder name.
    std::string overlays = R"(,"overlays":{"entries":[{"directory":"new"},{"directory":"../up"},{"directory":"newer"}]})";
    struct Case {
        char const* what;
        Entries entries;
        bool flagged;
    };
    // Stone is see-through when both of its models are, so clearing stone_mirrored alone changes
    // nothing. In the case replacing both, stone inherits the empty element list of
    // stone_mirrored. An oversized block state in the first place hides the root's copy, and the
    // game's own state is used instead.
    for (auto const& c : std::vector<Case> {
             { "see-through only in a listed overlay", with_meta({ { "newer/" + textures + "stone.png", clear_png() } }, pack_fixtures::pack_meta("\"p\"", overlays)), true },
             { "an opaque copy in a later-listed overlay wins", with_meta({ { "new/" + textures + "stone.png", clear_png() }, { "newer/" + textures + "stone.png", pack_fixtures::rgb_png(4, 4) } }, pack_fixtures::pack_meta("\"p\"", overlays)), false },
             { "a too-big copy in the first place found hides a usable one", with_meta({ { "newer/assets/minecraft/blockstates/stone.json", std::string(2 << 20, ' ') }, { "assets/minecraft/blockstates/stone.json", R"({"variants":{"":{"model":"block/air"}}})" } }, pack_fixtures::pack_meta("\"p\"", overlays)), false },
             { "an overlay that is not listed is not read", with_meta({ { "other/" + textures + "stone.png", clear_png() } }, pack_fixtures::pack_meta("\"p\"", overlays)), false },
             { "the game's model stands in for the pack's missing one", with_meta({ { models + "stone_mirrored.json", R"({"elements":[]})" } }), false },
             { "a block state drawing stone as air", with_meta({ { "assets/minecraft/blockstates/stone.json", R"({"variants":{"":{"model":"block/air"}}})" } }), true },
             { "both stone models replaced", with_meta({ { models + "stone_mirrored.json", R"({"elements":[]})" }, { models + "stone.json", R"({"parent":"block/stone_mirrored"})" } }), true },
             { "a block state naming new models", with_meta({ { "assets/minecraft/blockstates/stone.json", R"({"variants":{"":{"model":"mine:stone_clear"}}})" }, { "assets/mine/models/stone_clear.json", pack_fixtures::cube_model("mine:glass", true) }, { "assets/mine/textures/glass.png", clear_png() } }), true },
         }) {
        TempDir dir;
        auto zip = dir / "pack.zip";
        pack_fixtures::write_zip(zip, c.entries);
        auto verdict = mc::inspect_resource_pack(zip, "pack.zip");
        EXPECT_EQ(verdict.has_value(), c.flagged) << c.what;
        // Stone is the one block these packs alter, so a second name in the list would mean the
        // change had spread to another block.
        if (verdict)
            EXPECT_EQ(verdict->see_through, std::vector<std::string> { "stone" }) << c.what;
    }
}

TEST(XrayVerdict, FolderPacksAreOpenedByTheirRealPath)
{
    TempDir dir;
    write_folder(dir / "real", with_meta({ { textures + "stone.png", clear_png() } }));
#ifdef _WIN32
    fs::create_directories(dir / "linked"); // the Windows C++ library makes no links: a copy stands in
    write_folder(dir / "linked", with_meta({ { textures + "stone.png", clear_png() } }));
#else
    fs::create_directory_symlink(dir / "real", dir / "linked");
#endif
    fs::create_directories(dir / "empty");
    write_bytes(dir / "file.txt", "x");
    // Stone alone is enough for a score of 3, without deepslate.
    auto expected = mc::XrayVerdict { false, { "stone" }, 0, 3 };
    EXPECT_EQ(mc::inspect_resource_pack(dir / "linked", "linked"), expected);
    // An empty folder can be opened but holds no pack.mcmeta, so it gets no verdict.
    EXPECT_EQ(mc::inspect_resource_pack(dir / "empty", "empty"), std::nullopt);
    EXPECT_EQ(mc::inspect_resource_pack(dir / "file.txt", "file.txt"), std::nullopt);
    EXPECT_EQ(mc::inspect_resource_pack(dir / "missing.zip", "missing.zip"), std::nullopt);
}

TEST(XrayVerdict, NamesThatMentionXray)
{
    // The last name sits in this list but is expected to fail, since a letter of another script
    // right before the X makes it part of a longer word. Freedom does not count as the denial
    // "free", because that has to be a whole word, and "not" is no denial either.
    for (auto text : { "XRay", "x-ray pack", "X_RAY", "§6X-Ray§r Pack", "Pack 2 xray", "not an xray", "X-Ray Freedom",
             "[xray]", "Ultimate X ray", "ХX-ray" /* Cyrillic Kha is a letter */ })
        EXPECT_EQ(mc::mentions_xray(text), std::string_view(text) != "ХX-ray") << text;
    // The refusals come from a denying word before or after, a letter touching either end, or two
    // separators between x and ray. In §xray the section sign takes the x as a formatting code,
    // which leaves ray.
    for (auto text : { "Anti-XRay", "No X-Ray", "Fake X Ray", "Xray-Free", "X-Ray Proof", "Xrays", "X-Ray's", "Boxray",
             "xrayed", "X-Ray’s", "éxray", "x--ray", "x ray_proof", "§xray", "", "Faithful 32x" })
        EXPECT_FALSE(mc::mentions_xray(text)) << text;
}

TEST(XrayVerdict, PlainTextOfDescriptions)
{
    struct Case {
        char const* json;
        char const* plain;
    };
    // A non-empty text wins over fallback and translate, and fallback wins over the translation
    // key. Whatever is chosen, extra is appended: t, e and s give tes. A text that is not a string
    // is ignored while its extra still counts, and bare numbers, booleans and null give nothing.
    for (auto c : std::vector<Case> {
             { R"("plain")", "plain" },
             { R"(["a", {"text":"b"}, ["c"]])", "abc" },
             { R"({"translate":"pack.x","fallback":"X-Ray"})", "X-Ray" },
             { R"({"text":"","translate":"key"})", "key" },
             { R"({"text":"t","fallback":"f","extra":[{"text":"e"},"s"]})", "tes" },
             { R"({"text":"","extra":[{"text":"xray"}]})", "xray" },
             { R"({"text":5,"extra":{"text":"x"}})", "x" },
             { "null", "" },
             { "12", "" },
             { "true", "" },
         }) {
        auto value = mc::parse_pack_json(c.json);
        ASSERT_TRUE(value) << c.json;
        EXPECT_EQ(mc::text_component_plain(*value), c.plain) << c.json;
    }
    // The deepest description the JSON reader accepts is read without trouble.
    std::string deep(127, '[');
    deep += "\"xray\"" + std::string(127, ']');
    auto value = mc::parse_pack_json(deep);
    ASSERT_TRUE(value);
    EXPECT_EQ(mc::text_component_plain(*value), "xray");
    // This input must come back as a parse failure instead of exhausting the stack through 200,000
    // nested levels.
    EXPECT_FALSE(mc::parse_pack_json(std::string(200'000, '[')));
}

TEST(XrayVerdict, LettersOfEveryScript)
{
    // The list includes letters without case, such as 中, and a title-case one, ǅ, so a test for
    // upper or lower case alone would not pass.
    for (char32_t c : { U'a', U'Z', U'é', U'Ж', U'中', U'ß', U'ǅ' })
        EXPECT_TRUE(text::is_alphabetic(c)) << std::uint32_t(c);
    for (char32_t c : { U'1', U' ', U'-', U'_', U'\'', U'’', U'§', U'🙂' })
        EXPECT_FALSE(text::is_alphabetic(c)) << std::uint32_t(c);
}

TEST(XrayVerdict, MovedPackNames)
{
    TempDir dir;
    write_bytes(dir / "Pack (2).zip", "x");
#ifdef _WIN32
    write_bytes(dir / "Pack (4).zip", "x"); // the Windows C++ library makes no links
#else
    fs::create_symlink(dir / "nowhere", dir / "Pack (4).zip"); // a broken link still takes the name
#endif
    // A taken number gives no name, and the function does not move on to the next free one by
    // itself.
    EXPECT_EQ(mc::moved_pack_name(dir.path(), "Pack", ".zip", 2), std::nullopt);
    EXPECT_EQ(mc::moved_pack_name(dir.path(), "Pack", ".zip", 3), dir / "Pack (3).zip");
    // An ordinary existence check follows the link and would report this name as free, so the
    // directory entry itself has to be examined.
    EXPECT_EQ(mc::moved_pack_name(dir.path(), "Pack", ".zip", 4), std::nullopt);
    // With an empty extension the number ends the name, which is the form a folder pack needs.
    EXPECT_EQ(mc::moved_pack_name(dir.path(), "Folder Pack", "", 12), dir / "Folder Pack (12)");
}
