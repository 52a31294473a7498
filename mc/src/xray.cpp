/*
 * Judges whether a resource pack looks built for x-ray, from its name or description and from how
 * its block models would be drawn. A folder or zip becomes a PackSource, its root pack.mcmeta is
 * parsed, and the block tables are then read through one PackReader whose caches and budgets are
 * shared from block to block. The signals add up to a score, and a verdict is set only when that
 * reaches flagged_score. An empty result from judge_pack means the pack could not be judged, while
 * a judgement with no verdict means it was judged and not flagged; inspect_resource_pack returns
 * empty for both.
 */
#include "mc/xray.hpp"

#include "text/unicode.hpp"
#include "mc/xray_blocks.hpp"
#include "mc/xray_tables.hpp"

#include <algorithm>
#include <array>

namespace mc {

namespace {

// A single see-through block from this list flags a pack; other blocks need more than two.
constexpr std::array<std::string_view, 3> KEY_BLOCKS { "netherrack", "deepslate", "stone" };
// Compared with whole, already lowercased words, so entries must be lowercase: "no xray" is
// cancelled, "nano xray" is not.
constexpr std::array<std::u32string_view, 6> cancel_before { U"anti", U"fake", U"no", U"non", U"not", U"without" };
constexpr std::array<std::u32string_view, 2> cancel_after { U"free", U"proof" };

bool is_letter(char32_t c) { return text::is_alphabetic(c); }
bool is_separator(char32_t c) { return c == U' ' || c == U'-' || c == U'_'; }

// An undecodable byte becomes one replacement character and is stepped over, so bad input still
// yields text that can be indexed by code point.
std::u32string code_points(std::string_view utf8)
{
    std::u32string out;
    while (!utf8.empty()) {
        auto d = text::decode_utf8(utf8);
        if (!d) {
            out.push_back(text::replacement_character);
            utf8.remove_prefix(1);
            continue;
        }
        out.push_back(d->code_point);
        utf8.remove_prefix(d->length);
    }
    return out;
}

template<std::size_t N>
bool is_one_of(std::u32string_view word, std::array<std::u32string_view, N> const& words)
{
    return std::find(words.begin(), words.end(), word) != words.end();
}

void append_plain(nlohmann::json const& value, std::string& out)
{
    if (value.is_string()) {
        out += value.get_ref<std::string const&>();
    } else if (value.is_array()) {
        for (auto const& element : value)
            append_plain(element, out);
    } else if (value.is_object()) {
        // The first non-empty string wins, so an empty "text" falls through to "fallback". "extra"
        // is appended afterwards in either case: {"text":"X","extra":["-Ray"]} gives "X-Ray".
        for (auto key : { "text", "fallback", "translate" }) {
            auto it = value.find(key);
            if (it != value.end() && it->is_string() && !it->get_ref<std::string const&>().empty()) {
                out += it->get_ref<std::string const&>();
                break;
            }
        }
        if (auto extra = value.find("extra"); extra != value.end())
            append_plain(*extra, out);
    }
}

}

bool mentions_xray(std::string_view text)
{
    // The game's formatting sign takes the character after it along: "§6X-Ray§r" reads "X-Ray".
    std::string kept;
    auto all = code_points(text);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i] == U'\u00A7') {
            ++i;
            continue;
        }
        text::append_utf8(kept, all[i]);
    }
    // Lowercasing can change the number of code points, so the text is decoded again and the
    // indexes below refer only to this result.
    auto s = code_points(text::to_lower(kept));
    auto n = s.size();

    for (std::size_t i = 0; i < n; ++i) {
        if (s[i] != U'x')
            continue;
        // At most one separator may stand inside the word: "xray" and "x_ray" match, "x--ray" does
        // not.
        std::size_t r = i + 1;
        if (r < n && is_separator(s[r]))
            ++r;
        if (r + 3 > n || s.compare(r, 3, U"ray") != 0)
            continue;
        if (i > 0 && is_letter(s[i - 1]))
            continue;
        std::size_t after = r + 3;
        // Longer words and possessives such as "xrays" or "xray's" are not mentions.
        if (after < n && (is_letter(s[after]) || s[after] == U'\'' || s[after] == U'\u2019'))
            continue;

        // Finds the word just before. In "anti-xray" the x is at 5, end becomes 4 and begin 0,
        // giving "anti". After two separators the word is empty and cancels nothing.
        std::size_t end = i;
        if (end > 0 && is_separator(s[end - 1]))
            --end;
        std::size_t begin = end;
        while (begin > 0 && is_letter(s[begin - 1]))
            --begin;
        if (is_one_of(std::u32string_view(s).substr(begin, end - begin), cancel_before))
            continue;

        std::size_t start = after;
        if (start < n && is_separator(s[start]))
            ++start;
        std::size_t stop = start;
        while (stop < n && is_letter(s[stop]))
            ++stop;
        // A cancelled mention only moves the search on, so "no xray, xray" still matches at its
        // second mention.
        if (is_one_of(std::u32string_view(s).substr(start, stop - start), cancel_after))
            continue;
        return true;
    }
    return false;
}

std::string text_component_plain(nlohmann::json const& value)
{
    std::string out;
    append_plain(value, out);
    return out;
}

// Builds one numbered name, such as "Pack (2).zip", and returns it only if nothing has that name;
// trying another n is left to the caller.
std::optional<os::Path> moved_pack_name(os::Path const& folder, std::string_view stem, std::string_view extension,
    std::uint32_t n)
{
    auto candidate = folder / os::path_from_utf8(std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension));
    if (!os::name_kind(candidate))
        return candidate;
    return std::nullopt;
}

std::unique_ptr<PackSource> open_pack_source(os::Path const& path, std::string_view name)
{
    auto info = os::file_info(path);
    if (!info)
        return nullptr;
    if (info->kind == os::FileKind::Directory) {
        auto canonical = os::canonical_path(path);
        if (!canonical)
            return nullptr;
        // FolderPackSource compares the canonical path of each file with this root part by part,
        // so the root has to be canonical too.
        auto root = std::move(*canonical);
        auto root_info = os::file_info(root);
        auto meta = os::file_info(root / "pack.mcmeta");
        if (!root_info || root_info->kind != os::FileKind::Directory || !meta || meta->kind != os::FileKind::Regular)
            return nullptr;
        return std::make_unique<FolderPackSource>(std::move(root));
    }
    // The record read above already followed links; the archive checks the file it opens once more.
    if (!name.ends_with(".zip") || info->kind != os::FileKind::Regular || info->size > zip_pack_limit)
        return nullptr;
    return ArchivePackSource::open(path);
}

std::optional<PackJudgement> judge_pack(std::unique_ptr<PackSource> source, std::string_view name)
{
    // "pack.mcmeta" is read from the root itself, before any overlay exists and outside every budget.
    auto meta_bytes = source->read("pack.mcmeta", pack_meta_limit);
    if (!meta_bytes)
        return std::nullopt;
    auto meta = parse_pack_json(*meta_bytes);
    if (!meta || !meta->is_object())
        return std::nullopt;
    auto pack = meta->find("pack");
    if (pack == meta->end() || !pack->is_object())
        return std::nullopt;

    PackJudgement judgement;
    auto& reader = judgement.reader;
    reader.prefixes = overlay_prefixes(*meta);
    reader.source = std::move(source);

    std::vector<std::string> see_through;
    // A block whose look cannot be worked out is left out of the count instead of being taken as
    // see-through.
    for (auto block : BASE_BLOCKS) {
        auto look = read_block_states(reader, block);
        if (look && look->opacity < see_through_opacity)
            see_through.emplace_back(block);
    }
    std::uint64_t ores = 0;
    for (auto block : ORE_BLOCKS) {
        auto look = read_block_states(reader, block);
        // The game's own ore models must not earn points, hence the pack_supplied test.
        if (look && look->pack_supplied && look->visibility >= visible_ore)
            ++ores;
    }

    std::string_view stem = name;
    if (stem.ends_with(".zip"))
        stem.remove_suffix(4);
    bool named = mentions_xray(stem);
    if (!named) {
        // The description is consulted only when the name did not match. A missing one becomes
        // JSON null, which yields empty text and no match.
        auto description = pack->find("description");
        named = mentions_xray(text_component_plain(description == pack->end() ? nlohmann::json() : *description));
    }

    bool flagged_by_blocks = see_through.size() > 2
        || std::any_of(see_through.begin(), see_through.end(), [](std::string const& b) { return list_contains(KEY_BLOCKS, b); });
    // Scores run from 0 to 6. A telling name plus three visible ores gives 1 + 2 = 3, as much as
    // see-through blocks alone.
    std::uint32_t score = (named ? 1 : 0) + (ores >= 3 ? 2 : 0) + (flagged_by_blocks ? 3 : 0);
    if (score >= flagged_score)
        judgement.verdict = XrayVerdict { named, std::move(see_through), ores, score };
    return judgement;
}

std::optional<XrayVerdict> inspect_resource_pack(os::Path const& path, std::string_view name)
{
    auto source = open_pack_source(path, name);
    if (!source)
        return std::nullopt;
    auto judgement = judge_pack(std::move(source), name);
    if (!judgement)
        return std::nullopt;
    return std::move(judgement->verdict);
}

}
