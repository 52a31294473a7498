/*
 * Exercises how files are read out of a resource pack, first from a folder or an archive directly,
 * then through a reader that adds overlay prefixes and budgets. The tests build real packs in a
 * temporary directory, some with header bytes altered afterwards, and compare what comes back. Two
 * kinds of failure are kept apart throughout: no value means the name was not found, while an
 * empty string means it was found but could not be used, or that a budget was spent. A PackReader
 * carries its budgets from one read to the next, so the order of reads within a test decides the
 * expected remainders.
 */
#include "mc/xray_pack.hpp"

#include "pack_fixtures.hpp"
#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>


using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

namespace fs = std::filesystem;

namespace {

// Resolves links in the temporary path so that the root handed to the folder reader is a canonical
// one. The folder has to exist by then, because canonical throws for a path it cannot find.
fs::path real(fs::path const& p) { return fs::canonical(p); }

// The default prefix list holds one empty prefix, which stands for the root of the pack. An
// archive source that failed to open arrives here as null and is stored as it is, so a test using
// one checks reader.source before reading.
mc::PackReader reader_over(std::unique_ptr<mc::PackSource> source, std::vector<std::string> prefixes = { "" },
    mc::PackBudgets budgets = {})
{
    mc::PackReader reader;
    reader.prefixes = std::move(prefixes);
    reader.source = std::move(source);
    reader.budgets = budgets;
    return reader;
}

// Passes the file size along with the open file because a ZIP directory is located from the end of
// the file. An archive that cannot be opened for reading gives no count.
std::optional<std::uint64_t> entry_count(fs::path const& path)
{
    auto file = os::File::open(path, os::File::Mode::Read);
    if (!file)
        return std::nullopt;
    return mc::zip_directory_entry_count(*file, fs::file_size(path));
}

// Where the central directory's record of the first entry and the entry's own header start.
struct EntryHeaders {
    std::size_t central;
    std::size_t local;
};

// Follows the archive's own offsets: the last end record holds the start of the central directory
// at byte 16, and a central record holds the position of its local header at byte 42. This needs a
// complete archive without ZIP64 offsets, which the small fixtures are.
EntryHeaders first_entry_headers(std::string const& zip)
{
    auto eocd = zip.rfind(std::string("PK\x05\x06", 4));
    auto central = pack_fixtures::le32(zip, eocd + 16);
    return { central, pack_fixtures::le32(zip, central + 42) };
}

}

TEST(FolderPackFile, NamesThatCouldLeaveThePackAreAbsent)
{
    TempDir dir;
    write_bytes(dir / "pack/assets/a.json", "{}");
    write_bytes(dir / "pack/b.json", "{}");
    write_bytes(dir / "outside.json", "{}");
    auto root = real(dir / "pack");
    // A plain name has to succeed first, otherwise the absences below could come from a broken
    // fixture and prove nothing.
    ASSERT_TRUE(mc::read_folder_pack_file(root, "assets/a.json", 100));
    // Several of these would reach an existing file if handed straight to the file system, such as
    // assets/../b.json. The last name differs in case alone and must be absent even where the file
    // system ignores case.
    for (auto name : { "", "/assets/a.json", "assets//a.json", "assets/a.json/", "./assets/a.json", "assets/./a.json",
             "assets/../b.json", "../outside.json", "assets\\a.json", "c:/outside.json", "assets/a.json:stream",
             "assets", ".", "..", "Assets/a.json" })
        EXPECT_FALSE(mc::read_folder_pack_file(root, name, 100)) << name;
    // The explicit length 9 keeps the NUL and the two characters after it in the name. Treated as
    // a C string it would shrink to b.json, which exists.
    EXPECT_FALSE(mc::read_folder_pack_file(root, std::string("b.json\0/x", 9), 100));
}

#ifndef _WIN32
// Links and pipes are made the POSIX way.
TEST(FolderPackFile, LinksCountOnlyInsideThePack)
{
    TempDir dir;
    write_bytes(dir / "pack/real.json", "inside");
    write_bytes(dir / "secret.json", "outside");
    write_bytes(dir / "packs-other/x.json", "neighbour");
    fs::create_symlink(dir / "secret.json", dir / "pack/out.json");
    fs::create_symlink("real.json", dir / "pack/in.json");
    // This link leads to the parent of the pack, so up/secret.json leaves the pack through a
    // folder in the middle of the path and not through its last part.
    fs::create_directory_symlink(dir.path(), dir / "pack/up");
    // A device that supplies endless zeros: a reader that followed the link and read to the end
    // would not finish.
    fs::create_symlink("/dev/zero", dir / "pack/zero.json");
    fs::create_symlink(dir / "pack/missing.json", dir / "pack/dangling.json");
    // A folder whose name begins like the pack's must not count as inside it.
    fs::create_symlink(dir / "packs-other/x.json", dir / "pack/neighbour.json");
    auto root = real(dir / "pack");

    EXPECT_EQ(mc::read_folder_pack_file(root, "in.json", 100), "inside");
    EXPECT_FALSE(mc::read_folder_pack_file(root, "out.json", 100));
    EXPECT_FALSE(mc::read_folder_pack_file(root, "up/secret.json", 100));
    EXPECT_FALSE(mc::read_folder_pack_file(root, "zero.json", 100));
    EXPECT_FALSE(mc::read_folder_pack_file(root, "dangling.json", 100));
    EXPECT_FALSE(mc::read_folder_pack_file(root, "neighbour.json", 100));
}
#endif

TEST(FolderPackFile, SizesAndThingsThatAreNotFiles)
{
    TempDir dir;
    write_bytes(dir / "pack/ten.json", "0123456789");
    fs::create_directories(dir / "pack/folder.json");
#ifndef _WIN32
    // Opening a pipe for reading normally waits for a writer, and there is none here, so a reader
    // that opened it would hang the test.
    ASSERT_EQ(::mkfifo((dir / "pack/pipe.json").c_str(), 0600), 0);
#endif
    auto root = real(dir / "pack");

    EXPECT_EQ(mc::read_folder_pack_file(root, "ten.json", 10), "0123456789");
    // The limit is inclusive: ten bytes pass with a limit of 10, and with 9 the file is reported
    // as present but empty, not cut to nine bytes.
    EXPECT_EQ(mc::read_folder_pack_file(root, "ten.json", 9), "");
    EXPECT_FALSE(mc::read_folder_pack_file(root, "folder.json", 100));
#ifndef _WIN32
    EXPECT_EQ(mc::read_folder_pack_file(root, "pipe.json", 100), ""); // there, but never opened
#endif
    EXPECT_FALSE(mc::read_folder_pack_file(root, "nothing.json", 100));
}

TEST(ArchivePackFile, ExactNamesDeclaredSizesAndEncryption)
{
    TempDir dir;
    auto path = dir / "pack.zip";
    std::string secret = "{\"secret\":true}";
    {
        auto* za = pack_fixtures::open_new_zip(path);
        pack_fixtures::add_entry(za, "pack.mcmeta", pack_fixtures::pack_meta());
        pack_fixtures::add_entry(za, "assets/Big.json", std::string(2000, ' '));
        // The index returned for the entry is what the encryption call needs, and it has to be
        // applied before the archive is closed and written.
        auto index = pack_fixtures::add_entry(za, "assets/secret.json", secret);
        ASSERT_EQ(zip_file_set_encryption(za, static_cast<zip_uint64_t>(index), ZIP_EM_TRAD_PKWARE, "password"), 0);
        pack_fixtures::add_entry(za, "assets/empty.json", "");
        pack_fixtures::close_zip(za);
    }
    auto source = mc::ArchivePackSource::open(path);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->read("pack.mcmeta", 1000), pack_fixtures::pack_meta());
    EXPECT_FALSE(source->read("PACK.MCMETA", 1000));
    EXPECT_FALSE(source->read("/pack.mcmeta", 1000));
    EXPECT_EQ(source->read("assets/Big.json", 2000), std::string(2000, ' '));
    EXPECT_EQ(source->read("assets/Big.json", 1999), "");
    // The limit of 5000 is well above the 2000 bytes stored, so the absence can come from nothing
    // but the lower-case b.
    EXPECT_FALSE(source->read("assets/big.json", 5000));
    EXPECT_EQ(source->read("assets/secret.json", 1000), "");
    EXPECT_EQ(source->read("assets/empty.json", 1000), "");
    // Length 13 covers the eleven characters of pack.mcmeta, the NUL and the x, so the name as a
    // whole matches no entry.
    EXPECT_FALSE(source->read(std::string("pack.mcmeta\0x", 13), 1000));
}

TEST(ArchivePackFile, DamagedDataGivesEmptyBytes)
{
    TempDir dir;
    auto path = dir / "pack.zip";
    std::string text(5000, 'a');
    pack_fixtures::write_zip(path, { { "a.json", text } });
    auto zip = read_bytes(path);
    auto headers = first_entry_headers(zip);
    // Change the checksum recorded in both headers: the data no longer matches it.
    pack_fixtures::put_le(zip, headers.central + 16, pack_fixtures::le32(zip, headers.central + 16) ^ 1, 4);
    // The checksum sits at byte 16 of the central record and byte 14 of the local header. Flipping
    // the same bit in both keeps the headers in agreement, so the mismatch shows up when the data
    // itself is checked.
    pack_fixtures::put_le(zip, headers.local + 14, pack_fixtures::le32(zip, headers.local + 14) ^ 1, 4);
    write_bytes(path, zip);
    auto source = mc::ArchivePackSource::open(path);
    ASSERT_TRUE(source);
    // The limit is twice the 5000 stored bytes, which rules out size as the reason for the empty
    // result.
    EXPECT_EQ(source->read("a.json", 10000), "");
}

TEST(ArchivePackFile, EntryLargerThanDeclaredIsCutAndCharged)
{
    TempDir dir;
    auto path = dir / "pack.zip";
    pack_fixtures::write_zip(path, { { "a.json", std::string(3 << 20, ' ') } });
    auto zip = read_bytes(path);
    auto headers = first_entry_headers(zip);
    // Bytes 24 of the central record and 22 of the local header hold the uncompressed size. Both
    // now claim 100 bytes for 3 MiB of spaces, so a check of the declared size lets the entry
    // through and the cut has to happen while inflating.
    pack_fixtures::put_le(zip, headers.central + 24, 100, 4);
    pack_fixtures::put_le(zip, headers.local + 22, 100, 4);
    write_bytes(path, zip);

    auto reader = reader_over(mc::ArchivePackSource::open(path));
    ASSERT_TRUE(reader.source);
    EXPECT_EQ(mc::read_pack_file(reader, "a.json", mc::PackFileKind::Json), "");
    // Reading stopped one byte past the cap, and what was inflated counts against the pack.
    EXPECT_EQ(reader.source->bytes_read(), mc::pack_json_file_limit + 1);
    // The JSON budget starts at 8 MiB and loses the cap plus the one byte that revealed the
    // excess, although the caller received no data.
    EXPECT_EQ(reader.budgets.json_bytes, 8'388'608u - mc::pack_json_file_limit - 1);
}

TEST(ArchivePackFile, NotAnArchiveIsNotOpened)
{
    TempDir dir;
    // The text is longer than the 22 bytes of a minimal end record, so it has to be refused for
    // its content and not for its length.
    write_bytes(dir / "text.zip", "this is not an archive at all, only some text that is long enough");
    write_bytes(dir / "empty.zip", "");
    fs::create_directories(dir / "folder.zip");
    EXPECT_FALSE(mc::ArchivePackSource::open(dir / "text.zip"));
    EXPECT_FALSE(mc::ArchivePackSource::open(dir / "empty.zip"));
    EXPECT_FALSE(mc::ArchivePackSource::open(dir / "folder.zip"));
    EXPECT_FALSE(mc::ArchivePackSource::open(dir / "missing.zip"));
}

TEST(ArchivePackFile, DirectoryEntryCountIsReadBeforeOpening)
{
    TempDir dir;
    auto small = dir / "small.zip";
    pack_fixtures::write_zip(small, { { "a", "1" }, { "b", "2" }, { "c", "3" } });
    EXPECT_EQ(entry_count(small), 3u);

    // More entries than the classic record can count: the archive reader writes the ZIP64 record.
    auto many = dir / "many.zip";
    {
        auto* za = pack_fixtures::open_new_zip(many);
        std::string nothing;
        // The classic end record counts entries in 16 bits, so it stops at 65,535 and 70,000
        // entries go past it.
        for (int i = 0; i < 70'000; ++i) {
            auto index = pack_fixtures::add_entry(za, "f" + std::to_string(i), nothing, true);
            zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        }
        pack_fixtures::close_zip(za);
    }
    EXPECT_EQ(entry_count(many), 70'000u);
    EXPECT_TRUE(mc::ArchivePackSource::open(many));

    // A directory that claims one entry more than allowed is not opened, whatever it really holds.
    auto claimed = dir / "claimed.zip";
    // The archive still holds three entries and its directory claims 500,001, which shows that the
    // claim alone decides.
    write_bytes(claimed, pack_fixtures::claim_entries(read_bytes(small), 500'001));
    EXPECT_EQ(entry_count(claimed), 500'001u);
    EXPECT_FALSE(mc::ArchivePackSource::open(claimed));
}

TEST(PackFile, OverlaysAreSearchedLastListedFirstAndTheFirstHitWins)
{
    TempDir dir;
    write_bytes(dir / "pack/A/only-a.json", "from A");
    write_bytes(dir / "pack/B/both.json", std::string(2 << 20, ' ')); // too big for a JSON file
    write_bytes(dir / "pack/A/both.json", "from A");
    write_bytes(dir / "pack/both.json", "from root");
    write_bytes(dir / "pack/root.json", "from root");
    auto meta = mc::parse_pack_json(R"({"pack":{},"overlays":{"entries":[{"directory":"A"},{"directory":"B"}]}})");
    ASSERT_TRUE(meta);
    // Overlays are listed as A, B and searched as B, A, with the root of the pack last.
    auto prefixes = mc::overlay_prefixes(*meta);
    EXPECT_EQ(prefixes, (std::vector<std::string> { "B/", "A/", "" }));

    auto reader = reader_over(std::make_unique<mc::FolderPackSource>(real(dir / "pack")), prefixes);
    // The 2 MiB copy in B is the first hit and ends the search even though it is unusable. Falling
    // through to the next place would have returned "from A".
    EXPECT_EQ(mc::read_pack_file(reader, "both.json", mc::PackFileKind::Json), "");
    EXPECT_EQ(mc::read_pack_file(reader, "only-a.json", mc::PackFileKind::Json), "from A");
    EXPECT_EQ(mc::read_pack_file(reader, "root.json", mc::PackFileKind::Json), "from root");
    EXPECT_FALSE(mc::read_pack_file(reader, "none.json", mc::PackFileKind::Json));
    EXPECT_EQ(reader.budgets.lookups, 250'000u - 4 * 3); // every read pays for all three places
}

TEST(PackFile, OverlayEntriesThatAreNotPlainFolderNamesAreSkippedButCounted)
{
    auto prefixes_of = [](std::string const& entries) {
        auto meta = mc::parse_pack_json(R"({"overlays":{"entries":[)" + entries + "]}}");
        // The marker turns a typing error in a test's JSON into a readable mismatch instead of
        // access to an empty optional.
        return meta ? mc::overlay_prefixes(*meta) : std::vector<std::string> { "not JSON" };
    };
    // One name survives out of nine entries: single dots, digits, underscores and hyphens pass,
    // while a..b is dropped for its double dot. Entries without a text directory are passed over
    // without spoiling the rest of the list.
    EXPECT_EQ(prefixes_of(R"({"directory":".."},{"directory":"."},{"directory":"a/b"},{"directory":""},)"
                          R"({"directory":"a..b"},{"directory":7},{"formats":1},"x",{"directory":"ok_1.2-x"})"),
        (std::vector<std::string> { "ok_1.2-x/", "" }));
    std::string entries;
    for (int i = 0; i < 32; ++i)
        entries += R"({"directory":"../x"},)";
    // The 32 bad entries use up the places that are looked at, so the valid 33rd is ignored.
    EXPECT_EQ(prefixes_of(entries + R"({"directory":"late"})"), (std::vector<std::string> { "" }));
    EXPECT_EQ(prefixes_of(R"({"directory":"Überlay"})"), (std::vector<std::string> { "" }));
    auto not_object = mc::parse_pack_json(R"({"overlays":[{"directory":"a"}]})");
    EXPECT_EQ(mc::overlay_prefixes(*not_object), (std::vector<std::string> { "" }));
}

TEST(PackFile, SizeCapsAndByteBudgets)
{
    TempDir dir;
    std::string two_mib(2 << 20, 'x');
    write_bytes(dir / "pack/big.json", two_mib);
    write_bytes(dir / "pack/big.png", two_mib);
    write_bytes(dir / "pack/small.json", "12345");
    auto reader = reader_over(std::make_unique<mc::FolderPackSource>(real(dir / "pack")));
    EXPECT_EQ(mc::read_pack_file(reader, "big.json", mc::PackFileKind::Json), "");
    EXPECT_EQ(mc::read_pack_file(reader, "big.png", mc::PackFileKind::Image), two_mib);
    EXPECT_EQ(reader.budgets.image_bytes, 67'108'864u - two_mib.size());
    // A JSON file refused for its size costs nothing, and the image read before this was charged
    // to its own budget.
    EXPECT_EQ(reader.budgets.json_bytes, 8'388'608u);

    // A budget smaller than a file caps that file; once spent, every file is too big.
    reader.budgets.json_bytes = 7;
    // Five bytes fit into the seven left and leave 2. The same file then no longer fits, so the
    // second read comes back empty.
    EXPECT_EQ(mc::read_pack_file(reader, "small.json", mc::PackFileKind::Json), "12345");
    EXPECT_EQ(reader.budgets.json_bytes, 2u);
    EXPECT_EQ(mc::read_pack_file(reader, "small.json", mc::PackFileKind::Json), "");
    reader.budgets.image_bytes = 0;
    EXPECT_EQ(mc::read_pack_file(reader, "big.png", mc::PackFileKind::Image), "");
}

TEST(PackFile, SpentLookupsMakeEveryReadEmpty)
{
    TempDir dir;
    write_bytes(dir / "pack/a.json", "{}");
    mc::PackBudgets budgets;
    // With two prefixes a read costs 2 lookups, so the budget goes from 5 to 3 to 1. The third
    // read cannot pay, which sets the budget to 0 and gives an empty result.
    budgets.lookups = 5;
    auto reader = reader_over(std::make_unique<mc::FolderPackSource>(real(dir / "pack")), { "o/", "" }, budgets);
    EXPECT_EQ(mc::read_pack_file(reader, "a.json", mc::PackFileKind::Json), "{}");
    EXPECT_EQ(mc::read_pack_file(reader, "a.json", mc::PackFileKind::Json), "{}");
    EXPECT_EQ(reader.budgets.lookups, 1u);
    EXPECT_EQ(mc::read_pack_file(reader, "a.json", mc::PackFileKind::Json), "");
    EXPECT_EQ(reader.budgets.lookups, 0u);
    // Once lookups are spent, a name that exists nowhere also reads as empty instead of absent,
    // since no place is searched.
    EXPECT_EQ(mc::read_pack_file(reader, "missing.json", mc::PackFileKind::Json), "");
}

TEST(PackJson, LenientReading)
{
    struct Case {
        std::string bytes;
        bool parses;
    };
    // Repeated byte order marks, raw control characters inside strings and bytes that are not
    // UTF-8 are tolerated. A second value, a number beyond the range of a double and input with no
    // value at all are refused.
    for (auto const& c : std::vector<Case> {
             { "\xEF\xBB\xBF\xEF\xBB\xBF{\"a\":\"line\nbreak\"}", true },
             { "{\"a\":\"tab\there\"}\r\n", true },
             { "  [1, 2]  ", true },
             { "{\"name\":\"caf\xE9\"}", true },
             { "{} {}", false },
             { "{\"a\":1e400}", false },
             { "", false },
             { "\xEF\xBB\xBF", false },
         }) {
        EXPECT_EQ(mc::parse_pack_json(c.bytes).has_value(), c.parses) << c.bytes;
    }
    EXPECT_EQ(mc::parse_pack_json("{\"a\":\"line\nbreak\"}")->at("a"), "line break");
    // The lone byte E9 is not valid UTF-8 and becomes U+FFFD, whose encoding is EF BF BD.
    EXPECT_EQ(mc::parse_pack_json("{\"name\":\"caf\xE9\"}")->at("name"), "caf\xEF\xBF\xBD");
}

TEST(PackBudget, NeverGoesBelowZero)
{
    std::uint64_t budget = 5;
    EXPECT_TRUE(mc::charge_budget(budget, 5));
    EXPECT_EQ(budget, 0u);
    budget = 4;
    // A charge of 5 against 4 fails and still empties the budget, so a later smaller charge cannot
    // succeed with what was left.
    EXPECT_FALSE(mc::charge_budget(budget, 5));
    EXPECT_EQ(budget, 0u);
    budget = 4;
    // The budget is unsigned, so a plain 4 minus 9 would wrap round to a huge allowance.
    mc::spend_budget(budget, 9);
    EXPECT_EQ(budget, 0u);
}
