/*
 * Works out how much of a block's sides a pack would draw solid, and how much of it stays visible,
 * by going from block state file to models to textures. read_block_states gathers model names,
 * inspect_block_models walks each parent chain, and texture measures are weighted by face area.
 * Parsed models and measures are cached in the PackReader, whose budgets shrink over the whole
 * pack, so the result for one block can depend on what was read before it. An empty optional means
 * the look could not be determined and is passed up unchanged, so callers must not read it as
 * transparent.
 */
#include "mc/xray_blocks.hpp"

#include "text/unicode.hpp"
#include "mc/xray_tables.hpp"
#include "mc/xray_texture.hpp"

#include <algorithm>
#include <cmath>

namespace mc {

namespace {

// Coordinates run 16 units to a block, so a full side is 256. A face of 16 by 8 covers 128 / 256 =
// 0.5 of it.
constexpr double side_area = 16.0 * 16.0;

bool is_location_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// These parts end up in file names, so empty parts, "." and anything containing ".." are refused;
// even "a..b" fails.
bool is_location_part(std::string_view part)
{
    return !part.empty() && part != "." && part.find("..") == std::string_view::npos
        && std::all_of(part.begin(), part.end(), is_location_char);
}

template<std::size_t N>
double mean(std::array<double, N> const& values)
{
    double sum = 0;
    for (double v : values)
        sum += v;
    return sum / static_cast<double>(N);
}

std::optional<double> axis_value(nlohmann::json const& v)
{
    if (!v.is_number())
        return std::nullopt;
    double d = v.get<double>();
    // Elements may reach one block beyond the unit cube on either side. NaN would pass both
    // comparisons, which is why isfinite is tested as well.
    if (!std::isfinite(d) || d < -16 || d > 32)
        return std::nullopt;
    return d;
}

std::optional<std::array<double, 3>> read_point(nlohmann::json const& element, char const* key)
{
    auto it = element.find(key);
    if (it == element.end() || !it->is_array() || it->size() != 3)
        return std::nullopt;
    std::array<double, 3> point;
    for (std::size_t i = 0; i < 3; ++i) {
        auto v = axis_value((*it)[i]);
        if (!v)
            return std::nullopt;
        point[i] = *v;
    }
    return point;
}

// Uses the two sizes that span the face. A flat element with size_y 0 therefore has a full top and
// bottom but no area on its four sides.
double face_area(ModelElement const& element, Direction direction)
{
    switch (direction) {
    case Direction::Down:
    case Direction::Up:
        return element.size_x * element.size_z;
    case Direction::North:
    case Direction::South:
        return element.size_x * element.size_y;
    case Direction::West:
    case Direction::East:
        return element.size_y * element.size_z;
    }
    return 0;
}

// The texture a face shows, following "#" references through the chain's texture variables.
std::optional<TextureMeasure> face_texture(PackReader& reader, std::map<std::string, std::string> const& variables,
    std::string const& texture)
{
    // Points at a string owned by the face or by the variables map, so neither may change while
    // the references are followed.
    std::string const* reference = &texture;
    for (std::size_t steps = 0; reference->starts_with('#'); ++steps) {
        // Ends loops such as "#a" naming itself, which would otherwise never reach a real texture.
        if (steps == texture_reference_limit)
            return std::nullopt;
        auto it = variables.find(reference->substr(1));
        if (it == variables.end())
            return opaque_measure; // the game draws its opaque "missing" pattern
        reference = &it->second;
    }
    auto location = parse_resource_location(*reference);
    if (!location)
        return std::nullopt;
    return texture_measure(reader, *location);
}

// The model for a key, read once per pack.
std::optional<BlockModel> const& cached_model(PackReader& reader, std::string const& key, ResourceLocation const& at)
{
    auto it = reader.models.find(key);
    // A failed model is cached as an empty optional, so a hit may still mean "unreadable", and the
    // file is not tried again.
    if (it != reader.models.end())
        return it->second;
    std::optional<BlockModel> model;
    // Once the cache has reached its limit, a new model is not read at all and is recorded as
    // unreadable, which leaves the blocks using it undetermined.
    if (reader.models.size() < pack_model_cache_limit) {
        auto bytes = read_pack_file(reader, "assets/" + at.name_space + "/models/" + at.path + ".json", PackFileKind::Json);
        // A file that was found but refused arrives as an empty string, not as an empty optional.
        // It fails to parse here and does not fall back to the built-in model, which stands in
        // only for files the pack lacks.
        if (bytes)
            model = read_model_file(*bytes);
        else if (at.name_space == "minecraft" && at.path.starts_with("block/"))
            model = builtin_model(std::string_view(at.path).substr(6));
    }
    return reader.models.emplace(key, std::move(model)).first->second;
}

}

// Splits at the first colon and defaults the namespace: "block/stone" becomes minecraft and
// "block/stone". A second colon stays in the path, where the character check refuses it.
std::optional<ResourceLocation> parse_resource_location(std::string_view text)
{
    ResourceLocation location { "minecraft", std::string(text) };
    if (auto colon = text.find(':'); colon != std::string_view::npos) {
        location.name_space = text.substr(0, colon);
        location.path = text.substr(colon + 1);
    }
    if (!is_location_part(location.name_space))
        return std::nullopt;
    std::string_view path = location.path;
    // Checks the path one part at a time, so a doubled, leading or trailing slash shows up as an
    // empty part and is refused.
    for (;;) {
        auto slash = path.find('/');
        if (!is_location_part(path.substr(0, slash)))
            return std::nullopt;
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return location;
}

// Accepts one model entry or an array of alternatives and returns the distinct names in order of
// first appearance. One bad entry fails the whole value, and an empty array is a failure too.
std::optional<std::vector<std::string>> read_model_refs(nlohmann::json const& value, std::uint32_t& budget)
{
    if (value.is_array() && value.empty())
        return std::nullopt;
    std::vector<std::string> models;
    auto take = [&](nlohmann::json const& entry) {
        if (budget == 0)
            return false;
        // Charged before the entry is examined, so duplicates and malformed entries use up the
        // budget as well.
        --budget;
        if (!entry.is_object())
            return false;
        auto model = entry.find("model");
        if (model == entry.end() || !model->is_string())
            return false;
        auto const& name = model->get_ref<std::string const&>();
        if (std::find(models.begin(), models.end(), name) == models.end())
            models.push_back(name);
        return true;
    };
    if (value.is_array()) {
        for (auto const& entry : value)
            if (!take(entry))
                return std::nullopt;
    } else if (!take(value)) {
        return std::nullopt;
    }
    return models;
}

// All or nothing: one malformed element or face rejects the list. An empty array is valid and
// gives an empty list, which differs from a model having no elements.
std::optional<std::vector<ModelElement>> read_model_elements(nlohmann::json const& elements)
{
    std::vector<ModelElement> out;
    for (auto const& element : elements) {
        if (!element.is_object())
            return std::nullopt;
        auto from = read_point(element, "from");
        auto to = read_point(element, "to");
        auto faces = element.find("faces");
        if (!from || !to || faces == element.end() || !faces->is_object() || faces->empty())
            return std::nullopt;
        ModelElement parsed;
        // Only the extents are kept, so "from" and "to" may be given in either order and the
        // element's position plays no part in the measures.
        parsed.size_x = std::fabs((*to)[0] - (*from)[0]);
        parsed.size_y = std::fabs((*to)[1] - (*from)[1]);
        parsed.size_z = std::fabs((*to)[2] - (*from)[2]);
        for (auto const& [name, face] : faces->items()) {
            // The position of the match is cast to Direction below, so direction_names must stay
            // in the order of that enum.
            auto known = std::find_if(direction_names.begin(), direction_names.end(),
                [&](std::string_view n) { return text::equals_ascii_case_insensitive(name, n); });
            if (known == direction_names.end() || !face.is_object())
                return std::nullopt;
            auto texture = face.find("texture");
            if (texture == face.end() || !texture->is_string())
                return std::nullopt;
            // Only the presence of "cullface" counts; which side it names is not examined.
            parsed.faces.push_back({ texture->get<std::string>(),
                static_cast<Direction>(known - direction_names.begin()), face.contains("cullface") });
        }
        out.push_back(std::move(parsed));
    }
    return out;
}

std::optional<BlockModel> read_model_file(std::string_view bytes)
{
    auto json = parse_pack_json(bytes);
    if (!json || !json->is_object())
        return std::nullopt;
    // Models built by a mod's model loader are drawn by code, not by this file.
    if (json->contains("loader") || json->contains("fabric:type"))
        return std::nullopt;
    BlockModel model;
    // Lets inspect_block_models report pack_supplied for a block even when its block state file is
    // the game's own.
    model.from_pack = true;
    if (auto parent = json->find("parent"); parent != json->end()) {
        if (!parent->is_string())
            return std::nullopt;
        model.parent = parent->get<std::string>();
    }
    if (auto textures = json->find("textures"); textures != json->end()) {
        if (!textures->is_object())
            return std::nullopt;
        for (auto const& [variable, value] : textures->items()) {
            if (value.is_string()) {
                model.textures.emplace(variable, value.get<std::string>());
            } else if (value.is_object()) {
                auto sprite = value.find("sprite");
                // A sprite that is itself a "#" reference is not stored, so the variable stays
                // unset here and a parent's value can still fill it.
                if (sprite != value.end() && sprite->is_string() && !sprite->get_ref<std::string const&>().starts_with('#'))
                    model.textures.emplace(variable, sprite->get<std::string>());
            }
        }
    }
    if (auto elements = json->find("elements"); elements != json->end()) {
        // The count is tested before any element is parsed, so an oversized list costs no parsing
        // work here.
        if (!elements->is_array() || elements->size() > model_element_limit)
            return std::nullopt;
        auto parsed = read_model_elements(*elements);
        if (!parsed)
            return std::nullopt;
        // Set even for an empty list, and an empty list still overrides the elements of a parent.
        model.elements = std::move(*parsed);
    }
    return model;
}

TextureMeasure texture_measure(PackReader& reader, ResourceLocation const& texture)
{
    auto file = "assets/" + texture.name_space + "/textures/" + texture.path + ".png";
    if (auto it = reader.textures.find(file); it != reader.textures.end())
        return it->second;
    // This value stands when the texture cache is full: the file is then not read, and the result
    // is stored under its name like any other.
    TextureMeasure measure = cautious_measure;
    if (reader.textures.size() < pack_texture_cache_limit) {
        auto bytes = read_pack_file(reader, file, PackFileKind::Image);
        // A texture the pack lacks is the game's own, taken as opaque.
        measure = bytes ? measure_texture_bytes(*bytes, reader.budgets.decoded_bytes) : opaque_measure;
    }
    reader.textures.emplace(std::move(file), measure);
    return measure;
}

// Follows one model through its parents, then adds up its faces. Returns the opaque share of each
// direction, from 0 to 1, and merges visibility and pack origin into acc, which the caller shares
// across all models of a block.
std::optional<std::array<double, direction_count>> inspect_block_models(PackReader& reader, std::string_view model,
    ModelAccumulator& acc)
{
    std::vector<std::string> visited;
    std::map<std::string, std::string> variables;
    std::vector<ModelElement> const* elements = nullptr;
    bool any_from_pack = false;

    std::string name(model);
    for (;;) {
        auto location = parse_resource_location(name);
        if (!location)
            return std::nullopt;
        // The key always carries its namespace, so "block/stone" and "minecraft:block/stone" share
        // a cache entry and are recognised as the same link in a cycle.
        auto key = location->name_space + ":" + location->path;
        // The size is tested before the model is added, so a chain may hold model_chain_limit + 1
        // models; one more, or a repeat, fails.
        if (visited.size() > model_chain_limit || std::find(visited.begin(), visited.end(), key) != visited.end())
            return std::nullopt;
        // The chain ends here without a lookup. If no earlier model brought elements, nothing is
        // drawn and every share stays 0.
        if (key == "minecraft:builtin/generated")
            break;
        auto const& found = cached_model(reader, key, *location);
        if (!found)
            return std::nullopt;
        // Charged on cached models too, because each walk goes over their textures again. A model
        // with 2 textures and one element of 6 faces costs 1 + 2 + 6 = 9.
        std::uint64_t cost = 1 + found->textures.size();
        if (found->elements)
            for (auto const& element : *found->elements)
                cost += element.faces.size();
        if (!charge_budget(reader.budgets.lookups, cost))
            return std::nullopt;
        any_from_pack = any_from_pack || found->from_pack;
        for (auto const& [variable, reference] : found->textures)
            variables.emplace(variable, reference); // a model nearer the start of the chain has it already
        // The elements nearest the start of the chain win outright and are never merged with a
        // parent's. Textures differ: they are gathered from the whole chain, so faces can be
        // resolved only after the walk has ended.
        if (!elements && found->elements)
            elements = &*found->elements; // cached models stay put for the pack's whole inspection
        visited.push_back(std::move(key));
        if (!found->parent)
            break;
        name = *found->parent;
    }

    acc.pack_supplied = acc.pack_supplied || any_from_pack;
    std::array<double, direction_count> coverage {};
    std::array<double, direction_count> visible {};
    if (elements) {
        for (auto const& element : *elements) {
            // Resolving faces is charged separately from the walk, since every model that inherits
            // these elements resolves them anew with its own variables.
            if (!charge_budget(reader.budgets.lookups, element.faces.size()))
                return std::nullopt;
            for (auto const& face : element.faces) {
                auto measure = face_texture(reader, variables, face.texture);
                if (!measure)
                    return std::nullopt;
                auto d = static_cast<std::size_t>(face.direction);
                double area = face_area(element, face.direction);
                // A full 256 unit face whose texture is a quarter opaque adds 64, which becomes
                // 0.25 below.
                coverage[d] += area * measure->opaque;
                // A face with "cullface" is dropped against a solid neighbour, so only the others
                // count towards what shows while the block is buried.
                if (!face.culled)
                    visible[d] += area * measure->visible;
            }
        }
    }
    // Faces of several elements can overlap or lie behind one another, so their sum may pass a
    // full side and is capped at 1.
    for (std::size_t d = 0; d < direction_count; ++d) {
        coverage[d] = std::min(coverage[d] / side_area, 1.0);
        visible[d] = std::min(visible[d] / side_area, 1.0);
    }
    // The least visible model decides, so a single ordinary variant keeps the whole block from
    // counting as visible.
    acc.visibility = std::min(acc.visibility, mean(visible));
    return coverage;
}

// Collects the models a block can use, then combines their coverage into one opacity. "variants"
// are alternatives, of which the most solid counts; "multipart" entries are drawn together, so
// their coverage is added up.
std::optional<BlockAppearance> read_block_states(PackReader& reader, std::string_view block)
{
    std::vector<std::string> variants;
    std::vector<std::vector<std::string>> groups;
    ModelAccumulator acc;

    auto bytes = read_pack_file(reader, "assets/minecraft/blockstates/" + std::string(block) + ".json", PackFileKind::Json);
    if (!bytes) {
        // pack_supplied is not set on this path, but it can still become true if one of these
        // models, or a parent, comes from the pack.
        variants = builtin_block_state(block);
    } else {
        acc.pack_supplied = true;
        auto json = parse_pack_json(*bytes);
        if (!json || !json->is_object())
            return std::nullopt;
        // One allowance for the whole file, used up by "variants" first and then by "multipart".
        std::uint32_t budget = block_state_reference_limit;
        if (auto found = json->find("variants"); found != json->end()) {
            if (!found->is_object())
                return std::nullopt;
            for (auto const& value : *found) {
                auto refs = read_model_refs(value, budget);
                if (!refs)
                    return std::nullopt;
                for (auto& ref : *refs)
                    if (std::find(variants.begin(), variants.end(), ref) == variants.end())
                        variants.push_back(std::move(ref));
            }
        }
        if (auto found = json->find("multipart"); found != json->end()) {
            if (!found->is_array())
                return std::nullopt;
            for (auto const& part : *found) {
                if (!part.is_object())
                    return std::nullopt;
                auto apply = part.find("apply");
                if (apply == part.end())
                    return std::nullopt;
                auto refs = read_model_refs(*apply, budget);
                if (!refs)
                    return std::nullopt;
                groups.push_back(std::move(*refs)); // conditions are not looked at: every part counts as drawn
            }
        }
        // A file that names no models would otherwise come out with opacity 0 and look
        // see-through.
        if (variants.empty() && groups.empty())
            return std::nullopt;
    }

    double opacity = 0;
    for (auto const& model : variants) {
        auto coverage = inspect_block_models(reader, model, acc);
        if (!coverage)
            return std::nullopt;
        // With variants at 0.1 and 1.0 the block gets 1.0, so it is see-through only if all its
        // variants are.
        opacity = std::max(opacity, mean(*coverage));
    }
    if (!groups.empty()) {
        std::array<double, direction_count> sums {};
        for (auto const& group : groups) {
            // The models of one part are alternatives, so the best coverage per direction stands
            // for the part, even if different models supply it.
            std::array<double, direction_count> best {};
            for (auto const& model : group) {
                auto coverage = inspect_block_models(reader, model, acc);
                if (!coverage)
                    return std::nullopt;
                for (std::size_t d = 0; d < direction_count; ++d)
                    best[d] = std::max(best[d], (*coverage)[d]);
            }
            for (std::size_t d = 0; d < direction_count; ++d)
                sums[d] += best[d];
        }
        // Capped per direction before averaging, so excess on one side cannot make up for a gap on
        // another: 0.5 and 0.75 on the north side count as 1, not 1.25.
        for (auto& sum : sums)
            sum = std::min(sum, 1.0);
        opacity = std::max(opacity, mean(sums));
    }
    return BlockAppearance { opacity, acc.visibility, acc.pack_supplied };
}

}
