// portable: built and tested for Windows too
#include "mc/presets.hpp"

#include "mc/graphics_mods.hpp"

#include <string>
#include <vector>

namespace mc {

namespace {

// The change operations follow one contract: a text out is the file's new content, nothing leaves it.
ChangeResult text_of(std::string text) { return std::optional<std::string>(std::move(text)); }

ChangeResult text_of(std::expected<std::string, OptionsError> text)
{
    if (!text)
        return std::unexpected(std::move(text.error()));
    return std::optional<std::string>(std::move(*text));
}

}

EditOutcome apply_preset(os::Path const& folder, Preset preset, std::string_view game_version,
    std::optional<std::string_view> shader_pack, std::uint32_t frame_cap)
{
    std::int32_t const data_version = data_version_of_game(game_version);
    Shaders const shaders = preset == Preset::Quality && shader_pack ? Shaders::On : Shaders::Off;
    std::vector<SettingsEdit> edits {
        { "options.txt",
            [&](std::optional<std::string_view> current) {
                return text_of(write_options_preset(current, preset, data_version, frame_cap));
            } },
        { std::string(sodium_options_name),
            [](std::optional<std::string_view> current) { return text_of(write_sodium_preset(current)); } },
        { std::string(iris_properties_name),
            [&](std::optional<std::string_view> current) {
                return text_of(write_iris_preset(current, shaders, shader_pack));
            } },
        // Only players who installed the mod have its file; the preset never creates it.
        { std::string(distant_horizons_name),
            [&](std::optional<std::string_view> current) -> ChangeResult {
                if (!current)
                    return std::nullopt;
                return text_of(write_dh_preset(*current, preset));
            } },
    };
    return apply_file_edits(folder, edits);
}

EditOutcome reset_preset(os::Path const& folder, std::optional<std::string_view> shader_pack)
{
    // A reset only ever takes lines out, so a file that does not exist stays that way.
    auto existing = [](auto reset) {
        return [reset](std::optional<std::string_view> current) -> ChangeResult {
            if (!current)
                return std::nullopt;
            return text_of(reset(*current));
        };
    };
    std::vector<SettingsEdit> edits {
        { "options.txt", existing([](std::string_view text) { return reset_options_preset(text); }) },
        { std::string(sodium_options_name), existing([](std::string_view text) { return reset_sodium_preset(text); }) },
        { std::string(iris_properties_name),
            existing([shader_pack](std::string_view text) { return reset_iris_preset(text, shader_pack); }) },
        { std::string(distant_horizons_name), existing([](std::string_view text) { return reset_dh_preset(text); }) },
    };
    return apply_file_edits(folder, edits);
}

}
