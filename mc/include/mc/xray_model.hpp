#pragma once
// The shapes that the X-ray inspection reads from a resource pack's block models and textures, shared by
// the built-in tables, the pack reader's caches and the block appearance analysis.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mc {

// Face directions in the order the game lists them; the value indexes the six per-direction sums.
enum class Direction : std::uint8_t { Down, Up, North, South, West, East };
inline constexpr std::size_t direction_count = 6;
// Their names in model files, in the same order.
inline constexpr std::array<std::string_view, direction_count> direction_names {
    "down", "up", "north", "south", "west", "east",
};

struct ModelFace {
    std::string texture; // as written: a texture name, or "#" and a texture variable
    Direction direction;
    bool culled; // the face names a neighbour it is hidden against
};

struct ModelElement {
    std::vector<ModelFace> faces;
    double size_x = 0, size_y = 0, size_z = 0;
};

struct BlockModel {
    std::optional<std::string> parent;
    std::map<std::string, std::string> textures; // variable -> texture name or "#variable"
    // None: the model takes its parent's elements; an empty list: it draws nothing.
    std::optional<std::vector<ModelElement>> elements;
    bool from_pack = false;
};

// How much of a texture is drawn: the mean alpha of the whole image, or the cautious values where it
// cannot be judged.
struct TextureMeasure {
    double visible = 1;
    double opaque = 1;
};

// Where a texture cannot be judged: it never makes a block look see-through nor an ore look visible.
inline constexpr TextureMeasure cautious_measure { 0, 1 };
// A texture drawn whole: the game's own, or its placeholder for a missing one.
inline constexpr TextureMeasure opaque_measure { 1, 1 };

}
