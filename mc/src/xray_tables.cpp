/*
 * Turns constant name tables into block models. A caller asks builtin_block_state for the model
 * names of a block and builtin_model for the model behind a name, given without its "block/"
 * folder. builtin_model tries its cases in a fixed order, from models that draw nothing to plain
 * one-texture cubes, and the first match wins. Repeated table names are refused at compile time,
 * because a model lookup stops at the first matching row.
 */
#include "mc/xray_tables.hpp"

#include <algorithm>

namespace mc {

namespace {

constexpr bool unique_names(auto const& table, auto name_of)
{
    for (std::size_t i = 0; i < table.size(); ++i)
        for (std::size_t j = i + 1; j < table.size(); ++j)
            if (name_of(table[i]) == name_of(table[j]))
                return false;
    return true;
}

constexpr auto same = [](std::string_view s) { return s; };
constexpr auto named = [](auto const& row) { return row.name; };
static_assert(unique_names(BASE_BLOCKS, same));
static_assert(unique_names(ORE_BLOCKS, same));
static_assert(unique_names(BUILTIN_PARENTS, named));
static_assert(unique_names(BUILTIN_BLOCK_MODELS, named));
// Unique by block, not by model: a block gets at most one alternate, while two blocks may share
// the same one.
static_assert(unique_names(BUILTIN_STATE_ALTERNATES, [](StateAlternate const& row) { return row.block; }));

// The models the game draws as nothing at all.
constexpr std::array<std::string_view, 7> EMPTY_MODELS {
    "air", "glass", "light", "barrier", "tinted_glass", "moving_piston", "structure_void",
};

bool is_drawn_as_nothing(std::string_view name)
{
    if (list_contains(EMPTY_MODELS, name) || name.ends_with("_stained_glass"))
        return true;
    // The light block's levels are "light_00" to "light_15"; the check takes any two digits.
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    // The length is tested first so that name[6] and name[7] exist: "light_07" passes, while the
    // seven characters of "light_7" stop at the size.
    return name.size() == 8 && name.starts_with("light_") && is_digit(name[6]) && is_digit(name[7]);
}

std::string in_block_folder(std::string_view name) { return "block/" + std::string(name); }

// A 16 x 16 x 16 element whose faces each take "#<variable>" and hide against a solid neighbour;
// an empty variable leaves that face out.
ModelElement full_cube_element(std::array<std::string_view, direction_count> const& variables)
{
    ModelElement element;
    element.size_x = element.size_y = element.size_z = 16;
    // The index picks both the variable and the Direction, so callers must list variables in the
    // order of that enum.
    for (std::size_t d = 0; d < direction_count; ++d)
        if (!variables[d].empty())
            element.faces.push_back({ "#" + std::string(variables[d]), static_cast<Direction>(d), true });
    return element;
}

BlockModel builtin_parent_textures(BuiltinParent const& row)
{
    BlockModel model;
    model.parent = in_block_folder(row.parent);
    // The values are references, not textures: a face entry "side" is stored as "#side", which a
    // child model resolves by defining "side". Elements stay unset here.
    for (std::size_t d = 0; d < direction_count; ++d)
        model.textures.emplace(direction_names[d], "#" + std::string(row.faces[d]));
    return model;
}

BlockModel builtin_block_textures(BuiltinBlockModel const& row)
{
    BlockModel model;
    model.parent = in_block_folder(row.parent);
    for (std::size_t i = 0; i < row.texture_count; ++i)
        model.textures.emplace(row.textures[i].variable, in_block_folder(row.textures[i].texture));
    return model;
}

BlockModel cube_all_model(std::string_view name)
{
    BlockModel model;
    model.parent = "block/cube_all";
    model.textures.emplace("all", in_block_folder(name));
    return model;
}

}

// The pointer leads into the constant table, so the caller must not free it; null means no such
// row.
BuiltinBlockModel const* find_builtin_block(std::string_view name)
{
    auto it = std::find_if(BUILTIN_BLOCK_MODELS.begin(), BUILTIN_BLOCK_MODELS.end(),
        [&](BuiltinBlockModel const& row) { return row.name == name; });
    return it == BUILTIN_BLOCK_MODELS.end() ? nullptr : &*it;
}

std::vector<std::string> builtin_block_state(std::string_view block)
{
    // The block's own model comes first, even for a name no table knows; row.model is added as it
    // stands, without the folder prefix.
    std::vector<std::string> models { in_block_folder(block) };
    for (auto const& row : BUILTIN_STATE_ALTERNATES)
        if (row.block == block)
            models.emplace_back(row.model);
    return models;
}

std::optional<BlockModel> builtin_model(std::string_view name)
{
    if (is_drawn_as_nothing(name)) {
        BlockModel model;
        // The list is present but empty, which says there is nothing to draw. Left unset, the
        // model would look like those that only name a parent.
        model.elements.emplace();
        return model;
    }
    if (name == "cube" || name == "cube_mirrored") {
        BlockModel model;
        if (name == "cube")
            model.parent = "block/block";
        model.elements.emplace();
        model.elements->push_back(full_cube_element(direction_names));
        return model;
    }
    if (name == "block")
        return BlockModel {};
    if (name == "grass_block") {
        BlockModel model;
        model.parent = "block/block";
        model.textures = {
            { "bottom", "block/dirt" },
            { "top", "block/grass_block_top" },
            { "side", "block/grass_block_side" },
            { "overlay", "block/grass_block_side_overlay" },
        };
        model.elements.emplace();
        model.elements->push_back(full_cube_element({ "bottom", "top", "side", "side", "side", "side" }));
        // A second cube of the same size carries the overlay on the four sides; the empty names
        // leave out bottom and top.
        model.elements->push_back(full_cube_element({ "", "", "overlay", "overlay", "overlay", "overlay" }));
        return model;
    }
    for (auto const& row : BUILTIN_PARENTS)
        if (row.name == name)
            return builtin_parent_textures(row);
    if (auto const* row = find_builtin_block(name))
        return builtin_block_textures(*row);
    // Tried last, so a name that also has a row of its own gets that row's textures instead of one
    // texture on all faces.
    if (list_contains(BASE_BLOCKS, name) || list_contains(ORE_BLOCKS, name))
        return cube_all_model(name);
    return std::nullopt;
}

}
