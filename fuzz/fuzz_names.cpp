// The name tests on any bytes: a name that passes never becomes more than one path component, never
// climbs out of its folder, and a pack file name never carries a settings separator.
#include "mc/safe_write.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    if (mc::is_safe_name(text)) {
        auto path = os::path_from_utf8(text);
        if (path.has_parent_path() || path.has_root_path() || path != path.filename() || text.find("..") != text.npos
            || text.size() > 100)
            std::abort();
    }
    if (mc::is_pack_file_name(text)) {
        for (char c : std::string_view("=,:/\\\"\r\n\t"))
            if (text.find(c) != text.npos)
                std::abort();
        if (os::path_from_utf8(text).has_parent_path())
            std::abort();
    }
    return 0;
}
