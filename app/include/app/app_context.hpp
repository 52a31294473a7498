#pragma once
// What the program carries to describe itself: the app configuration and the page's asset table.
#include "host/asset_table.hpp"

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace app {

// The identifier names the single-instance lock, which is taken before the configuration is read.
inline constexpr char const* identifier = "com.ostrafel.vashmorrow";

struct AppContext {
    nlohmann::ordered_json config; // the app configuration file as carried
    std::string product_name;
    std::string app_version;
    std::string identifier;
    host::AssetTable const* assets = nullptr;
};

// Reads the carried configuration; fails only when the build carried a broken one.
std::expected<AppContext, std::string> build_app_context();

}
