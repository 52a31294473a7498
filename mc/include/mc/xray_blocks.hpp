#pragma once
// How one block looks with a resource pack applied, measured from the pack's block state, its block
// models and their textures, with the game's own models standing in for what the pack lacks. The
// measures are approximations from geometry and mean texture alpha, not a renderer; whatever cannot be
// settled within the pack's limits leaves the block undetermined.
#include "mc/xray_model.hpp"
#include "mc/xray_pack.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mc {

inline constexpr std::uint32_t block_state_reference_limit = 256;
inline constexpr std::size_t model_chain_limit = 32;     // keys visited before one more is refused
inline constexpr std::size_t texture_reference_limit = 32; // "#" steps per face
inline constexpr std::size_t model_element_limit = 4096;

struct BlockAppearance {
    double opacity = 0;    // the share of the block's outer surface covered by opaque pixels
    double visibility = 1; // the share drawn on faces that are not hidden against a solid neighbour
    bool pack_supplied = false;
};

struct ResourceLocation {
    std::string name_space;
    std::string path;
};

// "namespace:path", or a bare path in the "minecraft" namespace; lower-case ASCII letters, digits,
// "-", "." and "_" only, and no empty, "." or ".." parts.
std::optional<ResourceLocation> parse_resource_location(std::string_view text);

// The model names of one block state value (an object, or a non-empty array of them), each lowering
// `budget` by one; nothing when the shape is wrong or the budget runs out.
std::optional<std::vector<std::string>> read_model_refs(nlohmann::json const& value, std::uint32_t& budget);

// The elements of a model file; nothing when any element breaks a rule.
std::optional<std::vector<ModelElement>> read_model_elements(nlohmann::json const& elements);

// A model file from the pack; nothing when the model cannot be analysed.
std::optional<BlockModel> read_model_file(std::string_view bytes);

struct ModelAccumulator {
    double visibility = 1;
    bool pack_supplied = false;
};

// The coverage of each of the six sides (each at most 1) by the model `model` and its parents; nothing
// when the chain or a texture cannot be settled. Lowers the accumulator's visibility.
std::optional<std::array<double, direction_count>> inspect_block_models(PackReader& reader, std::string_view model,
    ModelAccumulator& acc);

// The measure of a texture by its name, from the reader's cache or the pack.
TextureMeasure texture_measure(PackReader& reader, ResourceLocation const& texture);

// How the block named `block` (without a namespace) looks; nothing when undetermined.
std::optional<BlockAppearance> read_block_states(PackReader& reader, std::string_view block);

}
