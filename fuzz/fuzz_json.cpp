// The JSON reader on any bytes: no crash, and whatever it accepts is written back as text that reads
// back to the same value.
#include "text/json.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

template<class Json>
void check(std::string_view text, text::DuplicateKeys duplicates)
{
    auto value = text::parse_json_as<Json>(text, duplicates);
    if (!value)
        return;
    auto again = text::parse_json_as<Json>(text::dump_json(*value), duplicates);
    if (!again || *again != *value)
        std::abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    check<nlohmann::json>(text, text::DuplicateKeys::Allowed);
    check<nlohmann::ordered_json>(text, text::DuplicateKeys::Refused);
    return 0;
}
