/*
 * Checks the built-in tables that stand in for the game's own models and block states when a pack
 * does not supply them. The first tests look at single table entries, which name a parent without
 * following it. The later ones run read_block_states over a nearly empty pack, so that parents,
 * texture references and variants are resolved together. That call also fills reader.models with
 * the models it met, which some tests inspect afterwards.
 */
#include "mc/xray_blocks.hpp"
#include "mc/xray_tables.hpp"

#include "pack_fixtures.hpp"

#include <gtest/gtest.h>

using pack_fixtures::FolderPack;

namespace {

// Keeps the order of the face list, so comparing the result checks the order of the faces as well
// as their textures.
std::vector<std::string> face_textures(mc::ModelElement const& element)
{
    std::vector<std::string> out;
    for (auto const& face : element.faces)
        out.push_back(face.texture);
    return out;
}

}

TEST(BuiltinTables, StoneResolvesThroughCubeAllCubeAndBlock)
{
    auto stone = mc::builtin_model("stone");
    ASSERT_TRUE(stone);
    EXPECT_EQ(stone->parent, "block/cube_all");
    EXPECT_EQ(stone->textures, (std::map<std::string, std::string> { { "all", "block/stone" } }));
    EXPECT_FALSE(stone->elements);
    EXPECT_FALSE(stone->from_pack);

    auto cube_all = mc::builtin_model("cube_all");
    ASSERT_TRUE(cube_all);
    EXPECT_EQ(cube_all->parent, "block/cube");
    EXPECT_EQ(cube_all->textures.size(), 6u);
    // A leading # refers to a texture key that a more derived model sets. Stone sets all to
    // block/stone, so north ends up as block/stone through this entry.
    EXPECT_EQ(cube_all->textures.at("north"), "#all");

    auto cube = mc::builtin_model("cube");
    ASSERT_TRUE(cube && cube->elements);
    EXPECT_EQ(cube->parent, "block/block");
    ASSERT_EQ(cube->elements->size(), 1u);
    auto const& element = cube->elements->front();
    EXPECT_EQ(face_textures(element), (std::vector<std::string> { "#down", "#up", "#north", "#south", "#west", "#east" }));
    // The position of a face in the full cube equals the number of its direction, so the list runs
    // down, up, north, south, west, east.
    for (std::size_t d = 0; d < element.faces.size(); ++d) {
        EXPECT_TRUE(element.faces[d].culled);
        EXPECT_EQ(static_cast<std::size_t>(element.faces[d].direction), d);
    }
    // Sixteen units along each axis make a full block, a volume of 4096.
    EXPECT_EQ(element.size_x * element.size_y * element.size_z, 16.0 * 16 * 16);

    auto block = mc::builtin_model("block");
    ASSERT_TRUE(block);
    EXPECT_FALSE(block->parent);
    EXPECT_FALSE(block->elements);

    // The mirrored cube carries its own element and has no parent, unlike cube, which has an
    // element and also names block/block.
    auto mirrored = mc::builtin_model("cube_mirrored");
    ASSERT_TRUE(mirrored && mirrored->elements);
    EXPECT_FALSE(mirrored->parent);
    EXPECT_EQ(mirrored->elements->size(), 1u);
}

TEST(BuiltinTables, StatesListTheAlternateModel)
{
    // Both models can be drawn for the same block, so judging stone by the first one alone would
    // miss the other.
    EXPECT_EQ(mc::builtin_block_state("stone"), (std::vector<std::string> { "block/stone", "block/stone_mirrored" }));
    EXPECT_EQ(mc::builtin_block_state("grass_block"), (std::vector<std::string> { "block/grass_block", "block/grass_block_snow" }));
    EXPECT_EQ(mc::builtin_block_state("coal_ore"), (std::vector<std::string> { "block/coal_ore" }));
}

TEST(BuiltinTables, BlockModelRowsComeBeforeTheCubeAllFallback)
{
    // Deepslate has a row of its own with separate end and side textures. If the general cube_all
    // rule were tried first, it would answer with a single texture and hide this row.
    auto deepslate = mc::builtin_model("deepslate");
    ASSERT_TRUE(deepslate);
    EXPECT_EQ(deepslate->parent, "block/cube_column");
    EXPECT_EQ(deepslate->textures, (std::map<std::string, std::string> { { "end", "block/deepslate_top" }, { "side", "block/deepslate" } }));
    auto column = mc::builtin_model("cube_column");
    ASSERT_TRUE(column);
    EXPECT_EQ(column->textures.at("down"), "#end");
    EXPECT_EQ(column->textures.at("up"), "#end");
    EXPECT_EQ(column->textures.at("west"), "#side");
    auto top = mc::builtin_model("cube_top");
    ASSERT_TRUE(top);
    // In cube_top the bottom takes the side texture and the top alone differs, whereas cube_column
    // shares one texture between both ends.
    EXPECT_EQ(top->textures.at("down"), "#side");
    EXPECT_EQ(top->textures.at("up"), "#top");
    auto debris = mc::builtin_model("ancient_debris");
    ASSERT_TRUE(debris);
    EXPECT_EQ(debris->textures.at("side"), "block/ancient_debris_side");
}

TEST(BuiltinTables, GrassBlockHasItsOverlayElement)
{
    auto grass = mc::builtin_model("grass_block");
    ASSERT_TRUE(grass && grass->elements);
    ASSERT_EQ(grass->elements->size(), 2u);
    EXPECT_EQ(face_textures((*grass->elements)[0]), (std::vector<std::string> { "#bottom", "#top", "#side", "#side", "#side", "#side" }));
    // The overlay covers the four sides and has no face for up or down, which is why its list
    // begins at north.
    EXPECT_EQ(face_textures((*grass->elements)[1]), (std::vector<std::string> { "#overlay", "#overlay", "#overlay", "#overlay" }));
    EXPECT_EQ((*grass->elements)[1].faces.front().direction, mc::Direction::North);
    EXPECT_EQ(grass->textures.at("overlay"), "block/grass_block_side_overlay");
}

TEST(BuiltinTables, ModelsDrawnAsNothingAndModelsNotCovered)
{
    struct Case {
        char const* name;
        bool covered;
        bool empty;
    };
    // A light level is written with exactly two digits: light_07 is covered, while light_7 and
    // light_007 are not. Names are compared with their case, so Stone is unknown although stone is
    // covered.
    for (auto c : std::vector<Case> {
             { "air", true, true },
             { "glass", true, true },
             { "tinted_glass", true, true },
             { "white_stained_glass", true, true },
             { "_stained_glass", true, true },
             { "light", true, true },
             { "light_07", true, true },
             { "light_15", true, true },
             { "light_7", false, false },
             { "light_007", false, false },
             { "light_ab", false, false },
             { "oak_planks", false, false },
             { "Stone", false, false },
             { "stone", true, false },
             { "nether_quartz_ore", true, false },
         }) {
        auto model = mc::builtin_model(c.name);
        EXPECT_EQ(model.has_value(), c.covered) << c.name;
        // A model drawn as nothing has an element list that is present and empty. An absent list
        // would mean something else, as it does for stone, whose elements come from a parent.
        if (model && c.empty) {
            EXPECT_FALSE(model->parent) << c.name;
            EXPECT_TRUE(model->textures.empty()) << c.name;
            ASSERT_TRUE(model->elements) << c.name;
            EXPECT_TRUE(model->elements->empty()) << c.name;
        }
    }
}

// Every examined block must resolve through the tables alone; a typo in a row would leave it undetermined.
TEST(BuiltinTables, EveryExaminedBlockResolvesWithoutAnyPackFile)
{
    // Nothing is added to this pack, so a result can come from the tables alone.
    FolderPack pack;
    auto reader = pack.reader();
    auto check = [&](std::string_view block) {
        auto look = mc::read_block_states(reader, block);
        ASSERT_TRUE(look) << block;
        EXPECT_DOUBLE_EQ(look->opacity, 1.0) << block;
        EXPECT_DOUBLE_EQ(look->visibility, 0.0) << block;
        EXPECT_FALSE(look->pack_supplied) << block;
    };
    for (auto block : mc::BASE_BLOCKS)
        check(block);
    for (auto block : mc::ORE_BLOCKS)
        check(block);
    // These models are not requested directly. They have to be in the map because the loops above
    // met them while resolving blocks, so this check must come after the loops and use the same
    // reader.
    for (auto key : { "minecraft:block/stone", "minecraft:block/stone_mirrored", "minecraft:block/cube_all",
             "minecraft:block/cube_mirrored_all", "minecraft:block/cube", "minecraft:block/cube_mirrored",
             "minecraft:block/block", "minecraft:block/sandstone", "minecraft:block/cube_bottom_top" }) {
        ASSERT_TRUE(reader.models.contains(key)) << key;
        EXPECT_TRUE(reader.models.at(key).has_value()) << key;
    }
}

TEST(BuiltinTables, DeepslateShowsItsTopOnlyOnTheEnds)
{
    FolderPack pack;
    // The pack replaces the end texture alone, and the sides keep counting as the game's opaque
    // texture.
    pack.add("assets/minecraft/textures/block/deepslate_top.png", pack_fixtures::rgba_png(4, 4, 0));
    auto reader = pack.reader();
    auto look = mc::read_block_states(reader, "deepslate");
    ASSERT_TRUE(look);
    // Four of six faces are opaque, which gives about 0.667.
    EXPECT_NEAR(look->opacity, 4.0 / 6, 1e-9); // both variants: transparent down and up, opaque sides
}

TEST(BuiltinTables, APackModelReplacesOnlyItsOwnVariant)
{
    FolderPack pack;
    pack.add("assets/minecraft/models/block/stone.json", R"({"elements":[]})");
    auto reader = pack.reader();
    auto look = mc::read_block_states(reader, "stone");
    ASSERT_TRUE(look);
    // One variant is empty and the other is a full cube. The result is the opacity of the more
    // solid one and not their average of 0.5.
    EXPECT_DOUBLE_EQ(look->opacity, 1.0); // block/stone_mirrored is still the game's full cube
    EXPECT_TRUE(look->pack_supplied);
    EXPECT_FALSE(reader.models.at("minecraft:block/stone_mirrored")->from_pack);
}
