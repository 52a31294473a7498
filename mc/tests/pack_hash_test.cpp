#include "mc/pack.hpp"

#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;
using State = mc::PackFileState;

namespace {

mc::PackFile pack_file(std::string path, std::string_view bytes)
{
    return { std::move(path), mc::file_sha512(bytes), "https://cdn.modrinth.com/x", bytes.size() };
}

}

TEST(PackHash, Sha512IsLowerCaseHexInByteOrder)
{
    EXPECT_EQ(mc::file_sha512(""),
        "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e");
    EXPECT_EQ(mc::file_sha512("abc"),
        "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
}

TEST(PackHash, FileMatchesOnlyTheWholeFileWithItsSizeAndHash)
{
    TempDir dir;
    // More than one read block, so the hash is carried across blocks.
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 131 + i / 7);
    write_bytes(dir / "big.jar", bytes);
    auto const sha = mc::file_sha512(bytes);

    EXPECT_TRUE(mc::file_matches(dir / "big.jar", bytes.size(), sha));
    EXPECT_FALSE(mc::file_matches(dir / "big.jar", bytes.size() - 1, sha));
    EXPECT_FALSE(mc::file_matches(dir / "big.jar", bytes.size(), mc::file_sha512("other")));
    EXPECT_FALSE(mc::file_matches(dir / "big.jar", bytes.size(), std::string(sha.size(), 'a')));
    EXPECT_FALSE(mc::file_matches(dir / "missing.jar", bytes.size(), sha));
    std::filesystem::create_directory(dir / "folder.jar");
    EXPECT_FALSE(mc::file_matches(dir / "folder.jar", 0, mc::file_sha512("")));

#ifndef _WIN32
    std::filesystem::create_symlink(dir / "big.jar", dir / "link.jar"); // (the Windows C++ library makes no links)
    EXPECT_TRUE(mc::file_matches(dir / "link.jar", bytes.size(), sha));
#endif
}

TEST(PackHash, BytesMatchOnlyAWholeRead)
{
    EXPECT_TRUE(mc::bytes_match_sha512(std::string("abc"), mc::file_sha512("abc")));
    EXPECT_FALSE(mc::bytes_match_sha512(std::string("abd"), mc::file_sha512("abc")));
    EXPECT_FALSE(mc::bytes_match_sha512(std::unexpected(mc::ReadError { mc::ReadProblem::TooBig, {} }), mc::file_sha512("")));
}

TEST(PackHash, WhereAPackFileStands)
{
    TempDir own;
    auto const jar = pack_file("mods/a.jar", "mod bytes");
    EXPECT_EQ(mc::pack_file_state(own.path(), jar), State::Missing);

    write_bytes(own / "mods/a.jar.disabled", "mod bytes");
    EXPECT_EQ(mc::pack_file_state(own.path(), jar), State::Disabled);

    write_bytes(own / "mods/a.jar", "the player's own");
    EXPECT_EQ(mc::pack_file_state(own.path(), jar), State::Disabled);

    write_bytes(own / "mods/a.jar", "mod bytes");
    EXPECT_EQ(mc::pack_file_state(own.path(), jar), State::Present);

    std::filesystem::remove(own / "mods/a.jar");
    write_bytes(own / "mods/a.jar.disabled", "mod bytez");
    EXPECT_EQ(mc::pack_file_state(own.path(), jar), State::Missing);
}

// A pack file that did not come through a checked index names places outside the installation folder;
// the test must not read them, so a file there with the expected bytes never counts as present.
TEST(PackHash, NeverLooksOutsideTheInstallationFolder)
{
    TempDir root;
    auto const own = root / "inst";
    std::filesystem::create_directories(own / "mods");
    std::string_view const bytes = "outside";
    write_bytes(root / "x.jar", bytes);
    write_bytes(root / "x.jar.disabled", bytes);

    std::string const paths[] = { "mods/../../x.jar", "mods/../../x.jar.disabled", "mods/..\\..\\x.jar", "../x.jar",
        (root / "x.jar").string(), "resourcepacks/../../x.jar:stream", "mods/CON.jar" };
    for (auto const& path : paths) {
        EXPECT_EQ(mc::pack_file_state(own, pack_file(path, bytes)), State::Missing) << path;
    }
    EXPECT_EQ(read_bytes(root / "x.jar"), bytes);
    EXPECT_EQ(read_bytes(root / "x.jar.disabled"), bytes);
}

// What an earlier run placed is never larger than a pack file may be: a larger file is not the one,
// whatever its bytes, and is passed over without being read.
TEST(PackHash, PlacedBytesAreOnlyAPlainFileWithinThePackFileLimit)
{
    TempDir dir;
    write_bytes(dir / "a.jar", "mod bytes");
    EXPECT_TRUE(mc::holds_placed_bytes(dir / "a.jar", mc::file_sha512("mod bytes")));
    EXPECT_FALSE(mc::holds_placed_bytes(dir / "a.jar", mc::file_sha512("mod bytez")));
    EXPECT_FALSE(mc::holds_placed_bytes(dir / "missing.jar", mc::file_sha512("")));
    std::filesystem::create_directory(dir / "folder.jar");
    EXPECT_FALSE(mc::holds_placed_bytes(dir / "folder.jar", mc::file_sha512("")));

    // A sparse file of zeros one byte over the limit, with the hash of exactly those bytes.
    auto const over = mc::pack_file_size_limit + 1;
    write_bytes(dir / "huge.jar", "");
    std::filesystem::resize_file(dir / "huge.jar", over);
    mc::Sha512Stream zeros;
    std::string const block(1 << 20, '\0');
    for (std::uint64_t left = over; left > 0; left -= std::min<std::uint64_t>(left, block.size()))
        zeros.update(std::string_view(block).substr(0, std::min<std::uint64_t>(left, block.size())));
    auto const sha = zeros.hex();
    ASSERT_TRUE(mc::file_matches(dir / "huge.jar", over, sha));
    EXPECT_FALSE(mc::holds_placed_bytes(dir / "huge.jar", sha));
}

namespace {

// The file's time moved to a moment long past, as for a file the player has had for a while.
std::filesystem::file_time_type make_old(std::filesystem::path const& path)
{
    auto const then = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(path, then);
    return std::filesystem::last_write_time(path);
}

}

// A status poll reads a pack file again whenever it may differ from the one read before: another file
// under the name, another size or time, or a write within the file system's time step of the last read.
TEST(PackHash, TheMemoReadsAFileAgainWheneverItMayHaveChanged)
{
    TempDir own;
    auto const jar = pack_file("mods/a.jar", "mod bytes");
    auto const path = own / "mods/a.jar";
    mc::PackHashMemo memo;
    auto state = [&] { return mc::pack_file_state(own.path(), jar, memo); };

    write_bytes(path, "mod bytes");
    auto const old_time = make_old(path);
    EXPECT_EQ(state(), State::Present);
    EXPECT_EQ(state(), State::Present);
    EXPECT_EQ(memo.files_read(), 1u) << "an unchanged file is read once";

    // Same name, size, time and file: nothing kept tells the bytes apart, which shows the hash is reused.
    write_bytes(path, "mod bytez");
    std::filesystem::last_write_time(path, old_time);
    EXPECT_EQ(state(), State::Present);
    EXPECT_EQ(memo.files_read(), 1u);

    struct Change {
        char const* what;
        std::function<void()> make;
        State expected;
        std::uint64_t reads; // a file of another size is not read at all
    };
    Change const changes[] = {
        {"a later time", [&] { std::filesystem::last_write_time(path, old_time + std::chrono::seconds(1)); }, State::Missing, 1},
        {"another file with the old time", [&] {
             write_bytes(own / "mods/new", "mod bytes");
             std::filesystem::last_write_time(own / "mods/new", old_time);
             std::filesystem::rename(own / "mods/new", path);
         }, State::Present, 1},
        {"another size", [&] {
             write_bytes(path, "mod bytes!");
             std::filesystem::last_write_time(path, old_time);
         }, State::Missing, 0},
        {"the pack's bytes back, just written", [&] { write_bytes(path, "mod bytes"); }, State::Present, 1},
        // Written again within the same time step as the read before: nothing but the bytes differ.
        {"a second write within one time step", [&] {
             auto const step = std::filesystem::last_write_time(path);
             write_bytes(path, "mod bytez");
             std::filesystem::last_write_time(path, step);
         }, State::Missing, 1},
    };
    auto reads = memo.files_read();
    for (auto const& change : changes) {
        change.make();
        EXPECT_EQ(state(), change.expected) << change.what;
        EXPECT_EQ(memo.files_read(), reads + change.reads) << change.what;
        reads = memo.files_read();
    }

    std::filesystem::remove(path);
    EXPECT_EQ(state(), State::Missing);
    write_bytes(path, "mod bytes");
    std::filesystem::last_write_time(path, old_time);
    EXPECT_EQ(state(), State::Present) << "a file where none was is read";
}

// Status reads and a setup run share the memo from several threads at once.
TEST(PackHash, TheMemoServesSeveralThreadsAtOnce)
{
    TempDir own;
    std::vector<mc::PackFile> files;
    for (int i = 0; i < 4; ++i) {
        auto const bytes = "mod " + std::to_string(i);
        files.push_back(pack_file("mods/m" + std::to_string(i) + ".jar", bytes));
        write_bytes(own / files.back().path, bytes);
        make_old(own / files.back().path);
    }
    mc::PackHashMemo memo;
    std::atomic<int> present = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 25; ++round)
                for (auto const& file : files)
                    if (mc::pack_file_state(own.path(), file, memo) == State::Present) ++present;
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(present.load(), 4 * 25 * 4);
    EXPECT_LE(memo.files_read(), 4u * 4u);
}
