/*
 * Builds the program's context from the app configuration: the text is parsed as JSON, its name,
 * version and identifier are taken out, and they are returned with the whole configuration and a
 * pointer to the asset table. The first check that fails gives an error text and no context.
 */
#include "app/app_context.hpp"

#include "app/asset_table.hpp"
#include "app_config_file.hpp"
#include "text/json.hpp"

namespace app {

std::expected<AppContext, std::string> build_app_context()
{
    auto config = text::parse_ordered_json(app_config_file(), text::DuplicateKeys::Refused);
    if (!config || !config->is_object()) return std::unexpected(std::string("the app configuration is not readable"));
    auto text = [&](char const* key) -> std::string {
        auto it = config->find(key);
        return it != config->end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    AppContext context {*config, text("productName"), text("version"), text("identifier"), &asset_table()};
    // A member that is absent or not a string arrives here as an empty text, so this check refuses
    // both.
    if (context.product_name.empty() || context.app_version.empty() || context.identifier != identifier)
        return std::unexpected(std::string("the app configuration lacks its name, version or identifier"));
    if (asset_table().entries.empty()) return std::unexpected(std::string("the asset table is empty"));
    return context;
}

}
