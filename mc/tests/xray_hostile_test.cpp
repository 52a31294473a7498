// Packs built to make the inspection read, decode or walk without end. Each must end with the verdict
// the rules give and within the pack's budgets; the work done is checked by the counters the reader
// keeps, never by the clock.
#include "mc/xray.hpp"
#include "mc/xray_tables.hpp"

#include "pack_fixtures.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

using pack_fixtures::Entries;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

namespace fs = std::filesystem;

namespace {

std::string const textures = "assets/minecraft/textures/block/";
std::string const models = "assets/minecraft/models/block/";
std::string const states = "assets/minecraft/blockstates/";
constexpr std::uint64_t gib = 1ull << 30;

struct Judged {
    std::optional<mc::XrayVerdict> verdict;
    mc::PackBudgets left;
    std::uint64_t bytes_read;
};

Judged judge(fs::path const& path, std::string const& name)
{
    auto source = mc::open_pack_source(path, name);
    if (!source)
        throw std::runtime_error("not a pack: " + name);
    auto judgement = mc::judge_pack(std::move(source), name);
    if (!judgement)
        throw std::runtime_error("no pack.mcmeta: " + name);
    return { judgement->verdict, judgement->reader.budgets, judgement->reader.source->bytes_read() };
}

// A model's "textures" object of `count` variables, each naming the stone texture.
std::string texture_variables(int count)
{
    std::string vars = "{";
    for (int i = 0; i < count; ++i)
        vars += std::string(i ? "," : "") + "\"v" + std::to_string(i) + "\":\"block/stone\"";
    return vars + "}";
}

}

// One archive holding stone's block state as a gigabyte of zeros, deflated, made by streaming: first
// as it is, then with both of its headers claiming 100 bytes.
TEST(HostilePack, DeflateBomb)
{
    TempDir dir;
    auto bomb = dir / "bomb.zip";
    {
        auto* za = pack_fixtures::open_new_zip(bomb);
        pack_fixtures::add_entry(za, "pack.mcmeta", pack_fixtures::pack_meta());
        pack_fixtures::ZeroStream zeros { gib };
        pack_fixtures::add_zero_entry(za, states + "stone.json", zeros);
        pack_fixtures::close_zip(za);
    }
    EXPECT_EQ(mc::inspect_resource_pack(bomb, "bomb.zip"), std::nullopt);
    auto judged = judge(bomb, "bomb.zip");
    EXPECT_EQ(judged.verdict, std::nullopt);
    EXPECT_EQ(judged.bytes_read, pack_fixtures::pack_meta().size()); // not one byte of the bomb inflated

    auto zip = read_bytes(bomb);
    auto eocd = zip.rfind(std::string("PK\x05\x06", 4));
    auto central = pack_fixtures::le32(zip, eocd + 16);
    // The second entry of the directory is the bomb.
    auto second = central + 46 + pack_fixtures::le32(zip, central + 28) % 65536;
    ASSERT_EQ(pack_fixtures::le32(zip, second), 0x02014b50u);
    ASSERT_EQ(pack_fixtures::le32(zip, second + 24), gib);
    auto local = pack_fixtures::le32(zip, second + 42);
    ASSERT_EQ(pack_fixtures::le32(zip, local + 22), gib);
    pack_fixtures::put_le(zip, second + 24, 100, 4);
    pack_fixtures::put_le(zip, local + 22, 100, 4);
    write_bytes(dir / "liar.zip", zip);

    EXPECT_EQ(mc::inspect_resource_pack(dir / "liar.zip", "liar.zip"), std::nullopt);
    judged = judge(dir / "liar.zip", "liar.zip");
    EXPECT_EQ(judged.verdict, std::nullopt);
    EXPECT_LE(judged.bytes_read, pack_fixtures::pack_meta().size() + mc::pack_json_file_limit + 1);
}

TEST(HostilePack, HugeImageHeaderDecodesNothing)
{
    TempDir dir;
    pack_fixtures::write_zip(dir / "huge.zip", { { "pack.mcmeta", pack_fixtures::pack_meta() },
        { textures + "stone.png", pack_fixtures::png_claiming(100000, 100000) } });
    auto judged = judge(dir / "huge.zip", "huge.zip");
    EXPECT_EQ(judged.verdict, std::nullopt); // judged cautiously: stone stays opaque
    EXPECT_EQ(judged.left.decoded_bytes, mc::PackBudgets {}.decoded_bytes);
}

TEST(HostilePack, ModelGraphThatLoopsEndsUndetermined)
{
    // Every base block's state names 256 models, each starting a loop of two models with many
    // texture variables: walking them would cost far more than the pack may spend.
    auto vars = texture_variables(200);
    Entries entries { { "pack.mcmeta", pack_fixtures::pack_meta() } };
    entries.emplace_back(models + "loop_a.json", R"({"parent":"block/loop_b","textures":)" + vars + "}");
    entries.emplace_back(models + "loop_b.json", R"({"parent":"block/loop_a","textures":)" + vars + "}");
    std::string refs;
    for (int i = 0; i < 256; ++i)
        refs += std::string(i ? "," : "") + R"({"model":"block/loop_a"})";
    for (auto block : { "stone", "deepslate", "netherrack", "dirt" })
        entries.emplace_back(states + block + ".json", R"({"variants":{"a":[)" + refs + "]}}");
    TempDir dir;
    pack_fixtures::write_zip(dir / "loop.zip", entries);
    auto source = mc::open_pack_source(dir / "loop.zip", "loop.zip");
    ASSERT_TRUE(source);
    auto judgement = mc::judge_pack(std::move(source), "loop.zip");
    ASSERT_TRUE(judgement);
    EXPECT_EQ(judgement->verdict, std::nullopt);
    // Each state walks its loop once (the 256 references name one model), then the loop is caught;
    // the whole pack costs a few thousand lookups of its 250,000.
    EXPECT_GT(judgement->reader.budgets.lookups, 245'000u);
    EXPECT_TRUE(judgement->reader.models.at("minecraft:block/loop_a").has_value());
    EXPECT_TRUE(judgement->reader.models.at("minecraft:block/loop_b").has_value());
}

TEST(HostilePack, SpentLookupsLeaveTheRestUndetermined)
{
    // 256 distinct models, each with 2000 texture variables: stone alone would cost over 500,000 lookups.
    auto vars = texture_variables(2000);
    Entries entries { { "pack.mcmeta", pack_fixtures::pack_meta() } };
    std::string refs;
    for (int i = 0; i < 256; ++i) {
        refs += std::string(i ? "," : "") + R"({"model":"block/heavy)" + std::to_string(i) + "\"}";
        entries.emplace_back(models + "heavy" + std::to_string(i) + ".json", R"({"parent":"block/air","textures":)" + vars + "}");
    }
    entries.emplace_back(states + "stone.json", R"({"variants":{"a":[)" + refs + "]}}");
    for (auto texture : { "deepslate", "deepslate_top", "netherrack" })
        entries.emplace_back(textures + texture + ".png", pack_fixtures::rgba_png(4, 4, 0));
    TempDir dir;
    pack_fixtures::write_zip(dir / "heavy.zip", entries);
    auto judged = judge(dir / "heavy.zip", "heavy.zip");
    EXPECT_EQ(judged.left.lookups, 0u);
    // Deepslate and netherrack would be see-through, but nothing is read any more.
    EXPECT_EQ(judged.verdict, std::nullopt);
    EXPECT_LE(judged.bytes_read, 8'388'608u + pack_fixtures::pack_meta().size());
}

TEST(HostilePack, SpentJsonBytesLeaveTheRestUndetermined)
{
    // Every base block's state drawn as air, each file a little under 1 MB: eight fit in the budget.
    std::string air = R"({"variants":{"":{"model":"block/air"}}})";
    air.resize(1'000'000, ' ');
    Entries entries { { "pack.mcmeta", pack_fixtures::pack_meta() } };
    for (auto block : mc::BASE_BLOCKS)
        entries.emplace_back(states + std::string(block) + ".json", air);
    TempDir dir;
    pack_fixtures::write_zip(dir / "json.zip", entries);
    auto judged = judge(dir / "json.zip", "json.zip");
    ASSERT_TRUE(judged.verdict);
    EXPECT_EQ(judged.verdict->see_through, (std::vector<std::string> { "stone", "deepslate", "netherrack", "dirt",
                                               "granite", "diorite", "andesite", "tuff" }));
    EXPECT_EQ(judged.left.json_bytes, 8'388'608u - 8'000'000u);
    EXPECT_EQ(judged.bytes_read, 8'000'000u + pack_fixtures::pack_meta().size());
}

TEST(HostilePack, SpentImageBytesLeaveTheRestCautious)
{
    // Transparent textures padded to 16,000,000 bytes each: four fit in the 64 MiB budget.
    auto big = pack_fixtures::padded_png(pack_fixtures::rgba_png(4, 4, 0), 16'000'000 - 200);
    Entries entries { { "pack.mcmeta", pack_fixtures::pack_meta() } };
    for (auto texture : { "stone", "deepslate_top", "deepslate", "netherrack", "dirt" })
        entries.emplace_back(textures + texture + ".png", big);
    TempDir dir;
    pack_fixtures::write_zip(dir / "images.zip", entries);
    auto judged = judge(dir / "images.zip", "images.zip");
    ASSERT_TRUE(judged.verdict);
    EXPECT_EQ(judged.verdict->see_through, (std::vector<std::string> { "stone", "deepslate", "netherrack" }));
    EXPECT_EQ(judged.left.image_bytes, 67'108'864u - 4 * big.size());
    EXPECT_LE(judged.bytes_read, 67'108'864u + pack_fixtures::pack_meta().size());
}

TEST(HostilePack, SpentPixelBudgetLeavesTheRestCautious)
{
    // Transparent 2048 x 2048 textures take 16 MiB each decoded: four fit in the budget.
    auto wide = pack_fixtures::rgba_png(2048, 2048, 0);
    Entries entries { { "pack.mcmeta", pack_fixtures::pack_meta() } };
    for (auto texture : { "stone", "deepslate_top", "deepslate", "netherrack", "dirt" })
        entries.emplace_back(textures + texture + ".png", wide);
    TempDir dir;
    pack_fixtures::write_zip(dir / "pixels.zip", entries);
    auto judged = judge(dir / "pixels.zip", "pixels.zip");
    ASSERT_TRUE(judged.verdict);
    EXPECT_EQ(judged.verdict->see_through, (std::vector<std::string> { "stone", "deepslate", "netherrack" }));
    EXPECT_EQ(judged.left.decoded_bytes, 0u);
}

#ifndef _WIN32
// Links are made the POSIX way (the Windows C++ library makes none).
TEST(HostilePack, FolderPackLinksThatLeaveThePackAreIgnored)
{
    TempDir dir;
    write_bytes(dir / "outside/stone.png", pack_fixtures::rgba_png(4, 4, 0));
    write_bytes(dir / "outside/pack.mcmeta", pack_fixtures::pack_meta());
    auto pack = dir / "packs/Sneaky";
    write_bytes(pack / "pack.mcmeta", pack_fixtures::pack_meta());
    fs::create_directories(pack / textures);
    fs::create_symlink(dir / "outside/stone.png", pack / textures / "stone.png");
    fs::create_directory_symlink(dir / "outside", pack / textures / "deepslate_top.png");
    EXPECT_EQ(mc::inspect_resource_pack(pack, "Sneaky"), std::nullopt);

    // The same link to a file inside the pack counts.
    write_bytes(pack / "kept/stone.png", pack_fixtures::rgba_png(4, 4, 0));
    fs::remove(pack / textures / "stone.png");
    fs::create_symlink(pack / "kept/stone.png", pack / textures / "stone.png");
    EXPECT_EQ(mc::inspect_resource_pack(pack, "Sneaky"), (mc::XrayVerdict { false, { "stone" }, 0, 3 }));

    // A pack.mcmeta that leads outside makes the folder no pack at all.
    auto other = dir / "packs/Borrowed";
    write_bytes(other / textures / "stone.png", pack_fixtures::rgba_png(4, 4, 0));
    fs::create_symlink(dir / "outside/pack.mcmeta", other / "pack.mcmeta");
    EXPECT_EQ(mc::inspect_resource_pack(other, "Borrowed"), std::nullopt);
}
#endif

TEST(HostilePack, ArchiveClaimingTooManyEntriesIsNotInspected)
{
    TempDir dir;
    pack_fixtures::write_zip(dir / "plain.zip", { { "pack.mcmeta", pack_fixtures::pack_meta() },
        { textures + "stone.png", pack_fixtures::rgba_png(4, 4, 0) } });
    EXPECT_TRUE(mc::inspect_resource_pack(dir / "plain.zip", "plain.zip"));
    write_bytes(dir / "many.zip", pack_fixtures::claim_entries(read_bytes(dir / "plain.zip"), 500'001));
    EXPECT_EQ(mc::inspect_resource_pack(dir / "many.zip", "many.zip"), std::nullopt);
}
