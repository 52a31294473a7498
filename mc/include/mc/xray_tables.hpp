#pragma once
// What the game itself draws for the blocks that the X-ray inspection examines. The game's jar is never
// read: its block states and models for these blocks are carried here as constant data.
#include "mc/xray_model.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mc {

// The underground blocks that X-ray packs make see-through.
inline constexpr std::array<std::string_view, 15> BASE_BLOCKS {
    "stone", "deepslate", "netherrack", "dirt", "granite", "diorite", "andesite", "tuff", "gravel", "sand",
    "sandstone", "end_stone", "basalt", "blackstone", "grass_block",
};

// The ores that X-ray packs keep drawn.
inline constexpr std::array<std::string_view, 19> ORE_BLOCKS {
    "coal_ore", "iron_ore", "copper_ore", "gold_ore", "redstone_ore", "emerald_ore", "lapis_ore",
    "diamond_ore", "deepslate_coal_ore", "deepslate_iron_ore", "deepslate_copper_ore", "deepslate_gold_ore",
    "deepslate_redstone_ore", "deepslate_emerald_ore", "deepslate_lapis_ore", "deepslate_diamond_ore",
    "nether_gold_ore", "nether_quartz_ore", "ancient_debris",
};

struct StateAlternate {
    std::string_view block;
    std::string_view model;
};

// Blocks whose game block state picks between two models.
inline constexpr std::array<StateAlternate, 3> BUILTIN_STATE_ALTERNATES { {
    { "stone", "block/stone_mirrored" },
    { "deepslate", "block/deepslate_mirrored" },
    { "grass_block", "block/grass_block_snow" },
} };

struct BuiltinParent {
    std::string_view name;
    std::string_view parent;
    std::array<std::string_view, direction_count> faces; // the variable each face of the cube takes
};

inline constexpr std::array<BuiltinParent, 6> BUILTIN_PARENTS { {
    { "cube_all", "cube", { "all", "all", "all", "all", "all", "all" } },
    { "cube_mirrored_all", "cube_mirrored", { "all", "all", "all", "all", "all", "all" } },
    { "cube_column", "cube", { "end", "end", "side", "side", "side", "side" } },
    { "cube_column_mirrored", "cube_mirrored", { "end", "end", "side", "side", "side", "side" } },
    { "cube_bottom_top", "cube", { "bottom", "top", "side", "side", "side", "side" } },
    { "cube_top", "cube", { "side", "top", "side", "side", "side", "side" } },
} };

struct TextureRow {
    std::string_view variable;
    std::string_view texture; // a name under "block/"
};

struct BuiltinBlockModel {
    std::string_view name;
    std::string_view parent; // a name under "block/"
    std::array<TextureRow, 3> textures;
    std::size_t texture_count;
};

inline constexpr std::array<BuiltinBlockModel, 8> BUILTIN_BLOCK_MODELS { {
    { "stone_mirrored", "cube_mirrored_all", { { { "all", "stone" } } }, 1 },
    { "deepslate", "cube_column", { { { "end", "deepslate_top" }, { "side", "deepslate" } } }, 2 },
    { "deepslate_mirrored", "cube_column_mirrored", { { { "end", "deepslate_top" }, { "side", "deepslate" } } }, 2 },
    { "sandstone", "cube_bottom_top",
        { { { "bottom", "sandstone_bottom" }, { "side", "sandstone" }, { "top", "sandstone_top" } } }, 3 },
    { "basalt", "cube_column", { { { "end", "basalt_top" }, { "side", "basalt_side" } } }, 2 },
    { "blackstone", "cube_column", { { { "end", "blackstone_top" }, { "side", "blackstone" } } }, 2 },
    { "grass_block_snow", "cube_bottom_top",
        { { { "bottom", "dirt" }, { "side", "grass_block_snow" }, { "top", "grass_block_top" } } }, 3 },
    { "ancient_debris", "cube_column", { { { "end", "ancient_debris_top" }, { "side", "ancient_debris_side" } } }, 2 },
} };

template<std::size_t N>
constexpr bool list_contains(std::array<std::string_view, N> const& list, std::string_view name)
{
    for (auto entry : list)
        if (entry == name)
            return true;
    return false;
}

BuiltinBlockModel const* find_builtin_block(std::string_view name);

// The models that the game's block state of `block` lists as variants ("block/<block>", and its
// alternate where it has one). The game's states of the examined blocks have no multipart.
std::vector<std::string> builtin_block_state(std::string_view block);

// The game's own model "block/<name>", or nothing when the tables do not cover it.
std::optional<BlockModel> builtin_model(std::string_view name);

}
