#pragma once
// Opens an address or a folder in the user's default application, without a shell in between.
#include <expected>
#include <string>

namespace host {

std::expected<void, std::string> open_with_default_app(std::string const& url_or_folder);

}
