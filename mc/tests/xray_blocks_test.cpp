/*
 * Checks how a block's opacity and visibility are worked out from the block states, models and
 * textures of a resource pack. Each test puts small files into a FolderPack, takes a reader from
 * it and asks read_block_states about a block, or inspect_block_models when the area of each side
 * matters. An empty result means undetermined, which is a different answer from opaque. The reader
 * keeps the models and textures it has met, so calls on one reader share those caches, and the
 * later tests pin down the limits on chains, references and cache sizes.
 */
#include "mc/xray_blocks.hpp"

#include "pack_fixtures.hpp"

#include <gtest/gtest.h>

using pack_fixtures::cube_model;
using pack_fixtures::FolderPack;

namespace {

// These prefixes make full paths inside the pack. The reader's texture cache is keyed by such a
// path, while its model cache uses names such as minecraft:block/x.
std::string const state_dir = "assets/minecraft/blockstates/";
std::string const model_dir = "assets/minecraft/models/";
std::string const texture_dir = "assets/minecraft/textures/";

// The arguments are pasted in as raw JSON, so callers supply the brackets, braces and quotes
// themselves.
std::string element(std::string const& from, std::string const& to, std::string const& faces)
{
    return R"({"from":)" + from + R"(,"to":)" + to + R"(,"faces":)" + faces + "}";
}

// With the default textures, a face that uses "#a" names an undefined variable. That counts as
// drawn and fully opaque, which lets tests about shape do without image files.
std::string model_with(std::string const& elements, std::string const& textures = "{}")
{
    return R"({"textures":)" + textures + R"(,"elements":[)" + elements + "]}";
}

}

TEST(BlockAppearance, TexturesReplacedByThePack)
{
    struct Case {
        char const* what;
        std::string stone_png;
        double opacity;
    };
    // Only the texture comes from the pack here, while the state and model are the game's own,
    // hence pack_supplied stays false. The mixed image has 128 of its 256 pixels transparent,
    // which gives 0.5. A file that is not an image counts as opaque, so a broken texture does not
    // make stone look see-through.
    for (auto const& c : std::vector<Case> {
             { "fully transparent", pack_fixtures::rgba_png(16, 16, 0), 0.0 },
             { "half the pixels transparent", pack_fixtures::mixed_png(16, 16, 128), 0.5 },
             { "opaque without alpha", pack_fixtures::rgb_png(16, 16), 1.0 },
             { "not an image", "garbage", 1.0 },
         }) {
        FolderPack pack;
        pack.add(texture_dir + "block/stone.png", c.stone_png);
        auto reader = pack.reader();
        auto look = mc::read_block_states(reader, "stone");
        ASSERT_TRUE(look) << c.what;
        EXPECT_NEAR(look->opacity, c.opacity, 1e-9) << c.what; // both variants use the texture
        EXPECT_FALSE(look->pack_supplied) << c.what;
        EXPECT_EQ(look->visibility, 0.0) << c.what;
    }
}

// Runs one coal_ore per row through small variations of state and model files. Malformed or
// unsupported input must end as undetermined rather than as a guessed opacity, while a missing
// texture variable is still a known result, since it is drawn.
TEST(BlockAppearance, StateAndModelShapes)
{
    struct Case {
        char const* what;
        std::string state;                                   // coal_ore's block state, empty for the game's own
        std::vector<std::pair<std::string, std::string>> models; // model path (under models/) -> file
        std::optional<double> opacity;                       // nothing: undetermined
        // Compared only in rows that expect an opacity, so undetermined rows can leave it at 0.
        double visibility = 0;
    };
    // No file for this texture is added to the pack, and the faces still count as opaque. The flag
    // chooses whether faces carry a cullface: without one they stay visible (1), with one they do
    // not (0).
    std::string const opaque_cube = cube_model("block/coal_ore", false);
    // In the row on side names, a full cube has faces on up and down alone. Each has area 1 and
    // the other four sides have 0, so the mean over six sides is 2/6 for both opacity and
    // visibility.
    std::vector<Case> cases {
        { "empty elements", R"({"variants":{"":{"model":"block/empty"}}})", { { "block/empty", R"({"elements":[]})" } }, 0.0, 0 },
        { "ore faces without cullface", "", { { "block/coal_ore", opaque_cube } }, 1.0, 1 },
        { "ore faces with cullface", "", { { "block/coal_ore", cube_model("block/coal_ore", true) } }, 1.0, 0 },
        { "missing texture variable counts as drawn", "", { { "block/coal_ore", cube_model("#nowhere", false) } }, 1.0, 1 },
        { "variants {}", R"({"variants":{}})", {}, std::nullopt },
        { "variants not an object", R"({"variants":[]})", {}, std::nullopt },
        { "multipart not an array", R"({"multipart":{}})", {}, std::nullopt },
        { "multipart part without apply", R"({"multipart":[{"when":{}}]})", {}, std::nullopt },
        { "empty model list", R"({"variants":{"":[]}})", {}, std::nullopt },
        { "model not a text", R"({"variants":{"":{"model":3}}})", {}, std::nullopt },
        { "state not an object", R"([])", {}, std::nullopt },
        { "state not JSON", R"({"variants":)", {}, std::nullopt },
        { "model with a loader", "", { { "block/coal_ore", R"({"loader":"x","elements":[]})" } }, std::nullopt },
        { "model with fabric:type", "", { { "block/coal_ore", R"({"fabric:type":null})" } }, std::nullopt },
        { "upper-case texture", "", { { "block/coal_ore", cube_model("block/Coal_ore", false) } }, std::nullopt },
        { "empty texture reference", "", { { "block/coal_ore", cube_model("", false) } }, std::nullopt },
        { "model is its own parent", "", { { "block/coal_ore", R"({"parent":"minecraft:block/coal_ore"})" } }, std::nullopt },
        { "parent not a text", "", { { "block/coal_ore", R"({"parent":["block/cube"]})" } }, std::nullopt },
        { "textures not an object", "", { { "block/coal_ore", R"({"textures":"x","elements":[]})" } }, std::nullopt },
        { "model not covered by the game's tables", R"({"variants":{"":{"model":"block/oak_planks"}}})", {}, std::nullopt },
        { "model of another namespace missing", R"({"variants":{"":{"model":"mod:block/x"}}})", {}, std::nullopt },
        { "coordinates out of range", "", { { "block/coal_ore", model_with(element("[0,0,0]", "[16,16,33]", R"({"up":{"texture":"#a"}})")) } }, std::nullopt },
        { "face of an unknown side", "", { { "block/coal_ore", model_with(element("[0,0,0]", "[16,16,16]", R"({"top":{"texture":"#a"}})")) } }, std::nullopt },
        { "element without faces", "", { { "block/coal_ore", model_with(element("[0,0,0]", "[16,16,16]", "{}")) } }, std::nullopt },
        { "face without texture", "", { { "block/coal_ore", model_with(element("[0,0,0]", "[16,16,16]", R"({"up":{}})")) } }, std::nullopt },
        { "side names in any case", "", { { "block/coal_ore", model_with(element("[0,0,0]", "[16,16,16]", R"({"UP":{"texture":"#a"},"Down":{"texture":"#a"}})")) } }, 2.0 / 6, 2.0 / 6 },
        { "generated items end the chain", "", { { "block/coal_ore", R"({"parent":"builtin/generated"})" } }, 0.0, 0 },
        { "sprite objects give a texture", "", { { "block/coal_ore", model_with(element("[0,0,0]", "[16,16,16]", R"({"up":{"texture":"#a"}})"), R"({"a":{"sprite":"block/clear"}})") } }, 0.0, 0 },
    };
    for (auto const& c : cases) {
        FolderPack pack;
        // Without a state file the game's own state applies, and it leads to the coal_ore model
        // that the row replaces.
        if (!c.state.empty())
            pack.add(state_dir + "coal_ore.json", c.state);
        for (auto const& [path, file] : c.models)
            pack.add(model_dir + path + ".json", file);
        // Present in each pack, but needed just by the row on sprite objects, where it brings the
        // opacity to 0.
        pack.add(texture_dir + "block/clear.png", pack_fixtures::rgba_png(4, 4, 0));
        auto reader = pack.reader();
        auto look = mc::read_block_states(reader, "coal_ore");
        // Must come before the checks below: once both sides agree, a present look guarantees that
        // c.opacity can be dereferenced.
        ASSERT_EQ(look.has_value(), c.opacity.has_value()) << c.what;
        if (look) {
            EXPECT_NEAR(look->opacity, *c.opacity, 1e-9) << c.what;
            EXPECT_NEAR(look->visibility, c.visibility, 1e-9) << c.what;
            EXPECT_TRUE(look->pack_supplied) << c.what;
        }
    }
}

TEST(BlockAppearance, FaceAreasFollowTheElementsSize)
{
    FolderPack pack;
    std::string all_faces = R"({"down":{"texture":"#a"},"up":{"texture":"#a"},"north":{"texture":"#a"},)"
                            R"("south":{"texture":"#a"},"west":{"texture":"#a"},"east":{"texture":"#a"}})";
    pack.add(model_dir + "block/slab.json", model_with(element("[0,0,0]", "[16,8,16]", all_faces)));
    pack.add(model_dir + "block/wall.json", model_with(element("[0,0,0]", "[16,16,8]", all_faces)));
    // The same box as the slab with its two corners swapped.
    pack.add(model_dir + "block/flipped.json", model_with(element("[16,8,16]", "[0,0,0]", all_faces)));
    auto reader = pack.reader();
    // Shared by the three inspections below, so it gathers their results: pack_supplied and the
    // lowest visibility are read from it at the end.
    mc::ModelAccumulator acc;
    auto slab = mc::inspect_block_models(reader, "block/slab", acc);
    ASSERT_TRUE(slab);
    // The sides come in the order down, up, north, south, west, east. Down and up measure 16 x 16
    // of 256, which is 1, and the others 16 x 8, which is 0.5. These fractions are exact in a
    // double, so plain equality works.
    EXPECT_EQ(*slab, (std::array<double, 6> { 1, 1, 0.5, 0.5, 0.5, 0.5 }));
    EXPECT_EQ(mc::inspect_block_models(reader, "block/flipped", acc), slab); // sizes are absolute differences
    auto wall = mc::inspect_block_models(reader, "block/wall", acc);
    ASSERT_TRUE(wall);
    // The wall is 8 deep, so north and south are the full sides and the other four are halved.
    EXPECT_EQ(*wall, (std::array<double, 6> { 0.5, 0.5, 1, 1, 0.5, 0.5 }));
    EXPECT_TRUE(acc.pack_supplied);
    // Slab and wall both have areas that add up to 4, so each has a mean of 4/6.
    EXPECT_NEAR(acc.visibility, 4.0 / 6, 1e-9); // the slab's faces are drawn on every side, the lowest mean wins
}

TEST(BlockAppearance, MultipartPartsStackAndAlternativesTakeTheMostOpaque)
{
    FolderPack pack;
    // Makes a plate with no thickness, 16 wide and 8 high, facing north at depth z. It covers half
    // of the north side and nothing else.
    auto half_north = [](std::string const& z) {
        return model_with(element("[0,0," + z + "]", "[16,8," + z + "]", R"({"north":{"texture":"#a"}})"));
    };
    pack.add(model_dir + "block/half_a.json", half_north("0"));
    pack.add(model_dir + "block/half_b.json", half_north("4"));
    pack.add(model_dir + "block/nothing.json", R"({"elements":[]})");
    // The second part counts even though it has a "when" condition. Of its two alternatives the
    // more opaque half_b is taken, and its 0.5 is added to the 0.5 of half_a, so north reaches 1
    // and the mean is 1/6.
    pack.add(state_dir + "stone.json", R"({"multipart":[{"apply":{"model":"block/half_a"}},)"
                                        R"({"when":{"x":"y"},"apply":[{"model":"block/nothing"},{"model":"block/half_b"}]}]})");
    pack.add(state_dir + "dirt.json", R"({"multipart":[{"apply":{"model":"block/half_a"}}]})");
    auto reader = pack.reader();
    auto stone = mc::read_block_states(reader, "stone");
    ASSERT_TRUE(stone);
    EXPECT_NEAR(stone->opacity, 1.0 / 6, 1e-9); // north covered fully by two halves
    auto dirt = mc::read_block_states(reader, "dirt");
    ASSERT_TRUE(dirt);
    EXPECT_NEAR(dirt->opacity, 0.5 / 6, 1e-9);
}

TEST(BlockAppearance, ChainAndReferenceLimits)
{
    // A chain of n models, each the parent of the one before; the last holds a full cube of "#t0".
    auto chain = [](FolderPack& pack, int n) {
        // The names run from m0 to m(n-1), and m0 is the one coal_ore names as its parent.
        for (int i = 0; i < n; ++i) {
            auto name = model_dir + "block/m" + std::to_string(i) + ".json";
            if (i + 1 < n)
                pack.add(name, R"({"parent":"block/m)" + std::to_string(i + 1) + "\"}");
            else
                pack.add(name, cube_model("#t0", false));
        }
    };
    // Texture variables t0 -> t1 -> ... -> t<steps>, the last naming a transparent texture.
    auto references = [](int steps) {
        std::string textures = "{";
        for (int i = 0; i < steps; ++i)
            textures += "\"t" + std::to_string(i) + "\":\"#t" + std::to_string(i + 1) + "\",";
        return textures + "\"t" + std::to_string(steps) + "\":\"block/clear\"}";
    };
    // Each pair of rows sits on either side of one limit, with the other value kept small so that
    // it cannot be the cause.
    struct Case {
        char const* what;
        int models;
        int steps;
        bool determined;
    };
    for (auto c : std::vector<Case> {
             { "33 models", 32, 0, true }, // coal_ore's own model begins the chain
             { "34 models", 33, 0, false },
             { "31 further references", 1, 31, true },
             { "32 further references", 1, 32, false },
         }) {
        FolderPack pack;
        chain(pack, c.models);
        // The variables are defined in the first model while the face using "#t0" is in the last,
        // so they have to be resolved across the whole chain. With 31 steps, t0 leads through t1
        // and onwards to t31, which names the texture.
        pack.add(model_dir + "block/coal_ore.json", R"({"parent":"block/m0","textures":)" + references(c.steps) + "}");
        pack.add(texture_dir + "block/clear.png", pack_fixtures::rgba_png(2, 2, 0));
        auto reader = pack.reader();
        auto look = mc::read_block_states(reader, "coal_ore");
        EXPECT_EQ(look.has_value(), c.determined) << c.what;
        // An opacity of 0 shows that the transparent texture was really reached; a reference given
        // up as missing would count as opaque.
        if (look)
            EXPECT_EQ(look->opacity, 0.0) << c.what;
    }

    FolderPack loop;
    // The variables a and b point at each other, but no face of the parent uses them, so this loop
    // does no harm.
    loop.add(model_dir + "block/coal_ore.json", R"({"textures":{"a":"#b","b":"#a"},"parent":"block/cube_all"})");
    loop.add(model_dir + "block/iron_ore.json", R"({"parent":"block/gold_ore"})");
    loop.add(model_dir + "block/gold_ore.json", R"({"parent":"block/iron_ore"})");
    auto reader = loop.reader();
    EXPECT_TRUE(mc::read_block_states(reader, "coal_ore")); // "all" is not defined: drawn as missing
    // Here the cube's faces do use "#a", and following it never arrives at a texture, so the block
    // is undetermined. The textures object is spliced in at index 1, just behind the opening
    // brace, and ends with a comma to join what follows. The file is added before this reader is
    // first asked about the block.
    loop.add(model_dir + "block/redstone_ore.json", cube_model("#a", false).insert(1, R"("textures":{"a":"#b","b":"#a"},)"));
    EXPECT_FALSE(mc::read_block_states(reader, "redstone_ore"));
    EXPECT_FALSE(mc::read_block_states(reader, "iron_ore"));
    // Asks from the other end of the loop, after the iron_ore call has already walked it; the
    // answer must not depend on where the walk starts.
    EXPECT_FALSE(mc::read_block_states(reader, "gold_ore"));
}

TEST(BlockAppearance, ReferenceBudgetOfOneStateFile)
{
    // The references all name one model, so it is references that are counted, not distinct
    // models.
    auto state_with = [](int refs) {
        std::string list;
        for (int i = 0; i < refs; ++i)
            list += std::string(i ? "," : "") + R"({"model":"block/stone"})";
        return R"({"variants":{"a":[)" + list + "]}}";
    };
    FolderPack pack;
    pack.add(state_dir + "stone.json", state_with(256));
    pack.add(state_dir + "dirt.json", state_with(257));
    auto reader = pack.reader();
    EXPECT_TRUE(mc::read_block_states(reader, "stone"));
    // One reference too many makes the whole state undetermined; the first 256 are not used on
    // their own.
    EXPECT_FALSE(mc::read_block_states(reader, "dirt"));
}

TEST(BlockAppearance, CachesAreCappedAndBounded)
{
    // 520 one-face elements, each with a texture of its own: past 512 textures the rest are judged
    // cautiously without being read.
    std::string elements;
    for (int i = 0; i < 520; ++i)
        elements += std::string(i ? "," : "") + element("[0,0,0]", "[1,1,1]", R"({"up":{"texture":"block/t)" + std::to_string(i) + "\"}}");
    FolderPack pack;
    pack.add(model_dir + "block/coal_ore.json", model_with(elements));
    auto reader = pack.reader();
    // Passing the texture limit still leaves the block determined, unlike passing the model limit
    // below.
    ASSERT_TRUE(mc::read_block_states(reader, "coal_ore"));
    // Textures past the limit get an entry too, holding the cautious values, so the cache has 520
    // entries rather than 512.
    EXPECT_EQ(reader.textures.size(), 520u);
    auto first = reader.textures.at(texture_dir + "block/t0.png");
    auto late = reader.textures.at(texture_dir + "block/t519.png");
    EXPECT_EQ(first.visible, 1.0);
    // The cautious entry is opaque for the opacity and not visible for the visibility, so an
    // unread texture cannot make a block look more like a see-through or exposed one.
    EXPECT_EQ(late.visible, 0.0);
    EXPECT_EQ(late.opaque, 1.0);

    // 8 variants of 32 model chains of 8 models, and one chain one longer: the model after the 2048th
    // is never read.
    FolderPack many;
    std::string variants;
    // 8 variants of 32 references make 256, exactly what one state file may hold, so the reference
    // budget is not what stops this walk. 8 x 32 x 8 gives 2048 models, and the longer last chain
    // adds one more.
    for (int v = 0; v < 8; ++v) {
        std::string refs;
        for (int i = 0; i < 32; ++i) {
            auto name = "block/v" + std::to_string(v) + "_" + std::to_string(i);
            refs += std::string(i ? "," : "") + R"({"model":")" + name + "\"}";
            int length = v == 7 && i == 31 ? 9 : 8;
            for (int k = 0; k < length; ++k) {
                // The first model of a chain has the bare name and the later ones a suffix from _1
                // on, so the longer chain ends at block/v7_31_8.
                auto model = name + (k ? "_" + std::to_string(k) : "");
                auto parent = name + "_" + std::to_string(k + 1);
                many.add(model_dir + model + ".json", k + 1 < length ? R"({"parent":")" + parent + "\"}" : R"({"elements":[]})");
            }
        }
        variants += std::string(v ? "," : "") + "\"v" + std::to_string(v) + "\":[" + refs + "]";
    }
    many.add(state_dir + "stone.json", "{\"variants\":{" + variants + "}}");
    auto many_reader = many.reader();
    EXPECT_FALSE(mc::read_block_states(many_reader, "stone"));
    // The refused model gets an entry as well, an empty one, which accounts for the one above the
    // limit.
    EXPECT_EQ(many_reader.models.size(), mc::pack_model_cache_limit + 1);
    // This is the 2048th only because variants and references are walked in the order written,
    // which puts chain v7_31 last.
    EXPECT_TRUE(many_reader.models.at("minecraft:block/v7_31_7").has_value()); // the 2048th
    EXPECT_FALSE(many_reader.models.at("minecraft:block/v7_31_8").has_value());
}
