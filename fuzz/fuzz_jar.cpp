// The mod jar reader on any bytes, as an archive held in memory: no crash, no unbounded work, and the
// budget of nested jars is never overrun.
#include "mc/mods.hpp"
#include "text/unicode.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string bytes(reinterpret_cast<char const*>(data), size);

    // The same bytes as a metadata file written by hand.
    if (auto value = mc::parse_mod_json_lenient(text::utf8_lossy(bytes)))
        (void)mc::read_mod_fields(*value);

    auto jar = mc::JarArchive::open_memory(std::move(bytes));
    if (!jar)
        return 0;
    mc::NestedJarBudget budget;
    auto found = mc::read_nested_jars(*jar, 0, budget);
    if (budget.jars_read > mc::nested_jar_count_budget || budget.bytes_inflated > mc::nested_jar_bytes_budget)
        std::abort();
    if (found.meta.kind != mc::ModMeta::Kind::Fabric && !found.nested.empty())
        std::abort();
    return 0;
}
