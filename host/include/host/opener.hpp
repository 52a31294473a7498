#pragma once
// Opens an address or a folder in the user's default application, without a shell in between.
#include <expected>
#include <string>

namespace host {

// Windows: only an http or https address without blanks or control characters, or the absolute path of
// an existing folder, is handed to the shell, which would otherwise run any program or address scheme it
// is given; anything else fails with not_web_address_or_folder_text.
std::expected<void, std::string> open_with_default_app(std::string const& url_or_folder);

#ifdef _WIN32
inline constexpr char const* not_web_address_or_folder_text = "it is neither a web address nor a folder";

enum class OpenTarget { WebAddress, Folder };
// What open_with_default_app would hand to the shell, or why it would not.
std::expected<OpenTarget, std::string> open_target(std::string const& url_or_folder);
#endif

}
