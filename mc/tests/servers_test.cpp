/*
 * Tests how `mc::list_our_server` puts one server into the game's `servers.dat`, and the tag
 * reader, writer and string conversion beneath it. Small helpers build files byte by byte,
 * independently of the code under test, so that a mistake shared by reader and writer cannot hide.
 * A typical test writes such a file into its own temporary folder, makes the call, then checks the
 * result, the file and the backup beside it. The recurring rule is that a refused or needless
 * change leaves the file's bytes alone and makes no backup.
 */
#include "mc/servers.hpp"

#include "mc/safe_write.hpp"

#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <string>
#include <vector>

using mc::NbtType;
using mc::ServersChange;
using Kind = mc::ServersError::Kind;
using testing_support::path_exists;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

namespace {

// Small writers of the binary tag format, so fixtures read as the file they make.
std::string be(std::uint64_t value, int width)
{
    std::string out;
    // The test compares before it decrements, so the body sees `width - 1` down to 0.
    for (int i = width; i-- > 0;)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

// The two-byte prefix counts bytes, not characters, and the text goes in unconverted: callers pass
// the modified UTF-8 they want in the file.
std::string str(std::string_view text) { return be(text.size(), 2) + std::string(text); }

// Nothing checks that the payload fits the type, which lets the malformed fixtures below use the
// same helper.
std::string tag(NbtType type, std::string_view name, std::string const& payload)
{
    return std::string(1, static_cast<char>(type)) + str(name) + payload;
}

// Payload of a compound: its named entries followed by the zero byte that ends it. The end byte is
// built by count, because a plain "\0" literal would add nothing.
std::string body(std::initializer_list<std::string> entries)
{
    std::string out;
    for (auto const& e : entries)
        out += e;
    return out + std::string(1, '\0');
}

// List items carry neither type nor name of their own, so the element type is stated once, ahead
// of a four-byte count, and the payloads follow bare.
std::string list(NbtType element, std::vector<std::string> const& payloads)
{
    std::string out(1, static_cast<char>(element));
    out += be(payloads.size(), 4);
    for (auto const& p : payloads)
        out += p;
    return out;
}

// A whole file is one named compound, 0x0a being the compound's type byte. The name is usually
// empty but still takes its two length bytes.
std::string file(std::initializer_list<std::string> entries, std::string_view root_name = "")
{
    return "\x0a" + str(root_name) + body(entries);
}

// A server is a list item, so this is a bare compound payload. The fields in `more` come after
// "name" and "ip", which matters where a repeated field is decided by its last occurrence.
std::string server(std::string_view name, std::string_view ip, std::initializer_list<std::string> more = {})
{
    std::string out = tag(NbtType::String, "name", str(name)) + tag(NbtType::String, "ip", str(ip));
    for (auto const& e : more)
        out += e;
    return out + std::string(1, '\0');
}

std::string servers_file(std::vector<std::string> const& servers)
{
    return file({ tag(NbtType::List, "servers", list(NbtType::Compound, servers)) });
}

// Returns a reference into `root`, which must therefore outlive it. It stops at the first
// "servers" entry, and the static empty list gives the reference something lasting to point to
// when there is none.
std::vector<mc::NbtValue> const& servers_of(mc::NbtRoot const& root)
{
    for (auto const& e : root.body) {
        if (e.name == "servers")
            return e.value.items;
    }
    static std::vector<mc::NbtValue> const none;
    return none;
}

mc::ServerEntry const ours { "Vashmorrow", "play.vashmorrow.net" };

}

TEST(ServersDat, NewFileHasExactlyTheExpectedBytes)
{
    TempDir dir;
    // Neither level of this path exists yet, so the call has to create both folders before it can
    // write.
    auto folder = dir / "own/deeper";
    auto result = mc::list_our_server(folder, { "  Vashmorrow ", " play.example.net:25570\t" });
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, ServersChange::Written);

    // The length is passed explicitly here and below because these literals hold zero bytes, at
    // which a plain conversion to a string would stop. These three bytes are the root compound's
    // type and its empty name.
    std::string expected = std::string("\x0a\x00\x00", 3);
    // A list tag whose name is 7 bytes long, then element type 0x0a for compounds and a count of
    // 1.
    expected += std::string("\x09\x00\x07", 3) + "servers" + std::string("\x0a\x00\x00\x00\x01", 5);
    expected += std::string("\x08\x00\x04", 3) + "name" + std::string("\x00\x0a", 2) + "Vashmorrow";
    // The address is stored trimmed: 0x16 is 22, the length of "play.example.net:25570" without
    // the blank and tab passed in.
    expected += std::string("\x08\x00\x02", 3) + "ip" + std::string("\x00\x16", 2) + "play.example.net:25570";
    // The first zero byte ends the server's compound, the second the root.
    expected += std::string("\x00\x00", 2);
    EXPECT_EQ(read_bytes(folder / "servers.dat"), expected);
    // A backup holds the bytes of a file that was there before, and here there was none.
    EXPECT_FALSE(path_exists(folder / "servers.dat.setup-backup"));
    EXPECT_FALSE(path_exists(folder / "servers.dat.setup-tmp"));
}

TEST(ServersDat, EverythingTheGameKeepsSurvivesAndASecondCallWritesNothing)
{
    // A list as the game leaves it, with fields and root entries this program knows nothing about,
    // one of every tag type, and a root with a name of its own.
    std::string const extras = tag(NbtType::Byte, "acceptTextures", "\x01")
        + tag(NbtType::String, "icon", str("iVBORw0KGgo="))
        + tag(NbtType::Short, "s", be(0x1234, 2)) + tag(NbtType::Int, "i", be(0xDEADBEEF, 4))
        + tag(NbtType::Long, "l", be(0x0102030405060708ULL, 8))
        + tag(NbtType::Float, "nan", be(0x7FC00001, 4)) // a NaN with payload must keep its bits
        + tag(NbtType::Double, "d", be(0x8000000000000000ULL, 8)) // -0.0
        + tag(NbtType::ByteArray, "ba", be(3, 4) + "xyz") + tag(NbtType::IntArray, "ia", be(1, 4) + be(7, 4))
        + tag(NbtType::LongArray, "la", be(1, 4) + be(9, 8))
        + tag(NbtType::List, "nested", list(NbtType::List, { list(NbtType::End, {}), list(NbtType::Int, { be(5, 4) }) }))
        + tag(NbtType::Compound, "more", body({ tag(NbtType::String, "k", str("v")) }));
    // The "Dup" server holds two "name" fields, so a tree that stored fields by unique key would
    // lose one and fail the comparisons below.
    std::string const old = file(
        {
            tag(NbtType::Int, "version", be(3, 4)),
            tag(NbtType::List, "servers",
                list(NbtType::Compound,
                    {
                        server("Home", "192.168.1.20", { extras }),
                        server("Caf\xc3\xa9 \xed\xa0\xbd\xed\xb8\x80", "[::1]:25570"), // U+1F600 as surrogates
                        server("Dup", "dup.example", { tag(NbtType::String, "name", str("Dup again")) }),
                    })),
            tag(NbtType::String, "trailer", str("kept")),
        },
        "root name");

    // The plain round trip is settled first. If it failed, the later differences could not be put
    // down to the added server.
    auto before = mc::read_servers_dat(old);
    ASSERT_TRUE(before);
    ASSERT_EQ(mc::write_nbt_root(*before), old) << "an unchanged tree must write back byte for byte";

    TempDir dir;
    write_bytes(dir / "servers.dat", old);
    auto first = mc::list_our_server(dir.path(), ours);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, ServersChange::Written);
    std::string const once = read_bytes(dir / "servers.dat");
    EXPECT_EQ(read_bytes(dir / "servers.dat.setup-backup"), old);

    auto after = mc::read_servers_dat(once);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->name, "root name");
    // The new server goes inside the existing list, so the number of root entries stays the same.
    ASSERT_EQ(after->body.size(), before->body.size());
    auto const& old_servers = servers_of(*before);
    auto const& new_servers = servers_of(*after);
    ASSERT_EQ(new_servers.size(), old_servers.size() + 1);
    // A new entry is put at the front, which moves each old server from index `i` to `i + 1`.
    EXPECT_EQ(mc::nbt_string_field(new_servers[0].entries, "name"), "Vashmorrow");
    EXPECT_EQ(mc::nbt_string_field(new_servers[0].entries, "ip"), "play.vashmorrow.net");
    for (std::size_t i = 0; i < old_servers.size(); ++i)
        EXPECT_EQ(new_servers[i + 1], old_servers[i]) << "server " << i;
    for (std::size_t i = 0; i < before->body.size(); ++i) {
        EXPECT_EQ(after->body[i].name, before->body[i].name);
        // The "servers" value has grown by one item and was compared above, so here only its name
        // and position are checked.
        if (before->body[i].name != "servers") {
            EXPECT_EQ(after->body[i].value, before->body[i].value);
        }
    }

    // The player changes the file by hand; the second call with the same entry leaves it and the
    // first backup alone.
    auto second = mc::list_our_server(dir.path(), ours);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, ServersChange::Unchanged);
    EXPECT_EQ(read_bytes(dir / "servers.dat"), once);
    // A backup taken again by the second call would hold `once`, and the player's original list
    // would be lost.
    EXPECT_EQ(read_bytes(dir / "servers.dat.setup-backup"), old);
}

// Each row runs one call against a prepared file. The rows show the order of the search: a visible
// entry with the address, compared without regard to ASCII case or outer blanks, means nothing to
// do; failing that, a visible entry with the name gets the new address where it stands; failing
// that, a new entry goes first.
TEST(ServersDat, PuttingTheServerIntoLists)
{
    std::string const hidden_byte = tag(NbtType::Byte, "hidden", "\x01");
    struct Case {
        char const* what;
        std::string file;
        Kind error; // Io stands for "no error" here
        ServersChange change;
        std::vector<std::pair<std::string, std::string>> expected; // (name, ip) of every item after
    };
    // An entry counts as hidden when its last "hidden" field is a number whose low byte is not
    // zero. The short 0x0100 has the bytes 01 00, so its low byte is 0 and the entry stays
    // visible. An empty list may have another element type and is still filled, whereas a list
    // that holds strings is refused.
    std::vector<Case> const cases {
        { "address differing only in ASCII case is listed already",
            servers_file({ server("Other name", " PLAY.VashMorrow.NET ") }), Kind::Io, ServersChange::Unchanged,
            { { "Other name", " PLAY.VashMorrow.NET " } } },
        { "same name, other address: the address is brought up to date in place",
            servers_file({ server("A", "a.example"), server("Vashmorrow", "old.example"), server("B", "b.example") }),
            Kind::Io, ServersChange::Written,
            { { "A", "a.example" }, { "Vashmorrow", "play.vashmorrow.net" }, { "B", "b.example" } } },
        { "the only entry with the address is hidden: a new one goes first",
            servers_file({ server("Vashmorrow", "play.vashmorrow.net", { hidden_byte }) }), Kind::Io,
            ServersChange::Written, { { "Vashmorrow", "play.vashmorrow.net" }, { "Vashmorrow", "play.vashmorrow.net" } } },
        { "a hidden field that is a string does not hide",
            servers_file({ server("X", "play.vashmorrow.net", { tag(NbtType::String, "hidden", str("1")) }) }),
            Kind::Io, ServersChange::Unchanged, { { "X", "play.vashmorrow.net" } } },
        { "a hidden short whose low byte is zero does not hide",
            servers_file({ server("X", "play.vashmorrow.net", { tag(NbtType::Short, "hidden", be(0x0100, 2)) }) }),
            Kind::Io, ServersChange::Unchanged, { { "X", "play.vashmorrow.net" } } },
        { "the last hidden field decides",
            servers_file({ server("X", "play.vashmorrow.net", { hidden_byte, tag(NbtType::Long, "hidden", be(0, 8)) }) }),
            Kind::Io, ServersChange::Unchanged, { { "X", "play.vashmorrow.net" } } },
        { "empty list of element type 0", file({ tag(NbtType::List, "servers", list(NbtType::End, {})) }), Kind::Io,
            ServersChange::Written, { { "Vashmorrow", "play.vashmorrow.net" } } },
        { "empty list of element type 8", file({ tag(NbtType::List, "servers", list(NbtType::String, {})) }),
            Kind::Io, ServersChange::Written, { { "Vashmorrow", "play.vashmorrow.net" } } },
        { "no servers entry at all", file({ tag(NbtType::Int, "other", be(1, 4)) }), Kind::Io,
            ServersChange::Written, { { "Vashmorrow", "play.vashmorrow.net" } } },
        { "servers is a string", file({ tag(NbtType::String, "servers", str("x")) }), Kind::Unreadable,
            ServersChange::Unchanged, {} },
        { "servers is a list of strings", file({ tag(NbtType::List, "servers", list(NbtType::String, { str("x") })) }),
            Kind::Unreadable, ServersChange::Unchanged, {} },
        { "the last servers entry counts",
            file({ tag(NbtType::List, "servers", list(NbtType::Compound, { server("A", "a") })),
                tag(NbtType::String, "servers", str("x")) }),
            Kind::Unreadable, ServersChange::Unchanged, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_bytes(dir / "servers.dat", c.file);
        auto result = mc::list_our_server(dir.path(), ours);
        // Rows that expect a refusal end here: the file must keep its bytes, and there must be no
        // backup, since nothing was about to be replaced.
        if (c.error != Kind::Io) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().kind, c.error);
            EXPECT_EQ(read_bytes(dir / "servers.dat"), c.file);
            EXPECT_FALSE(path_exists(dir / "servers.dat.setup-backup"));
            continue;
        }
        ASSERT_TRUE(result) << mc::servers_error_text(result.error());
        EXPECT_EQ(*result, c.change);
        auto root = mc::read_servers_dat(read_bytes(dir / "servers.dat"));
        ASSERT_TRUE(root);
        std::vector<std::pair<std::string, std::string>> got;
        // Both fields are dereferenced unchecked, so a fixture that reaches this point needs a
        // string "name" and "ip" in every server.
        for (auto const& item : servers_of(*root))
            got.emplace_back(*mc::nbt_string_field(item.entries, "name"), *mc::nbt_string_field(item.entries, "ip"));
        EXPECT_EQ(got, c.expected);
        if (c.change == ServersChange::Unchanged) {
            // The raw bytes are compared as well as the parsed names, since writing an equal tree
            // again would still count as touching the file.
            EXPECT_EQ(read_bytes(dir / "servers.dat"), c.file);
            EXPECT_FALSE(path_exists(dir / "servers.dat.setup-backup"));
        } else {
            EXPECT_EQ(read_bytes(dir / "servers.dat.setup-backup"), c.file);
        }
    }
}

TEST(ServersDat, UpdatedAddressKeepsTheEntrysOtherFieldsAndTypes)
{
    // The last "ip" is replaced whatever its type, and an entry without one gets it at its end.
    mc::NbtCompound root;
    auto servers = mc::NbtValue::list(NbtType::Compound);
    // A number's value is kept as its raw big-endian bytes in `raw`, the same form it has in the
    // file.
    mc::NbtValue int_ip;
    int_ip.type = NbtType::Int;
    int_ip.raw = be(7, 4);
    auto with_int_ip = mc::NbtValue::compound();
    // Two "ip" fields of different types stand at index 0 and 3, so the checks can tell which one
    // was replaced.
    with_int_ip.entries = { { "ip", mc::NbtValue::string("first") }, { "name", mc::NbtValue::string("Vashmorrow") },
        { "icon", mc::NbtValue::string("abc") }, { "ip", int_ip } };
    auto without_ip = mc::NbtValue::compound();
    without_ip.entries = { { "name", mc::NbtValue::string("Other") } };
    servers.items = { with_int_ip, without_ip };
    root.push_back({ "servers", servers });

    // This works on the tree in memory, with no file involved. The name matches but no address
    // does, so the existing entry is updated.
    ASSERT_EQ(mc::put_server_entry(root, "Vashmorrow", "new.example"), ServersChange::Written);
    auto const& first = root[0].value.items[0].entries;
    ASSERT_EQ(first.size(), 4u);
    // The earlier "ip" keeps its old value, as only the last one counts.
    EXPECT_EQ(first[0].value.raw, "first");
    EXPECT_EQ(first[2].value.raw, "abc");
    // The type has to change along with the value: text left under the integer type would be
    // written as a broken tag.
    EXPECT_EQ(first[3].value.type, NbtType::String);
    EXPECT_EQ(first[3].value.raw, "new.example");

    ASSERT_EQ(mc::put_server_entry(root, "Other", "other.example"), ServersChange::Written);
    auto const& second = root[0].value.items[1].entries;
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1].name, "ip");
    EXPECT_EQ(second[1].value.raw, "other.example");
    // Both calls updated an entry in place, so the list has not grown.
    EXPECT_EQ(root[0].value.items.size(), 2u);
}

TEST(ServersDat, EntriesThatCannotGoIntoTheList)
{
    // 200 bytes is the longest address accepted. One more letter is refused, while the row with a
    // tab and a space around the 200 passes because trimming comes before the length check.
    std::string const two_hundred(200, 'a');
    struct Case {
        std::string name, ip;
        bool accepted;
    };
    std::vector<Case> const cases {
        { "Vashmorrow", "play\nexample", false },
        { "Vash\tmorrow", "play.example", false },
        { "Vash\xc2\x85morrow", "play.example", false }, // U+0085, a C1 control
        { "Vash\x7fmorrow", "play.example", false },
        { "Vashmorrow", two_hundred + "b", false },
        { "  ", "play.example", false },
        { "Vashmorrow", "", false },
        { "Vash\xffmorrow", "play.example", false }, // not UTF-8
        { "  Vashmorrow\r\n", "\t" + two_hundred + " ", true }, // blanks around are trimmed first
        { "Vash\xc2\xa0morrow", two_hundred, true }, // a no-break space inside is fine
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name + " / " + c.ip);
        TempDir dir;
        // The folder starts empty, so a `servers.dat` found afterwards can only come from this
        // call.
        auto result = mc::list_our_server(dir.path(), { c.name, c.ip });
        if (c.accepted) {
            EXPECT_TRUE(result);
            EXPECT_TRUE(path_exists(dir / "servers.dat"));
        } else {
            // A bad entry is reported by its own kind, with one message for all causes, and no
            // list file is created.
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().kind, Kind::BadEntry);
            EXPECT_EQ(mc::servers_error_text(result.error()),
                "the server's name or address is empty, too long or has a line break in it");
            EXPECT_FALSE(path_exists(dir / "servers.dat"));
        }
    }
}

TEST(ServersDat, FilesThatAreNotAListAreLeftAsTheyAre)
{
    std::string const good = servers_file({ server("A", "a.example") });
    // Built with an empty array first to measure the bytes around the padding: 3 for the root's
    // start, 10 for the array tag and 1 for the end, 14 in all. The count takes four bytes
    // whatever its value, so adding `pad` bytes of content lengthens the file by exactly `pad`.
    std::string too_big = file({ tag(NbtType::ByteArray, "pad", be(0, 4)) });
    // Pad the byte array so the whole file is one byte over the limit.
    std::size_t const pad = mc::servers_file_limit + 1 - too_big.size();
    too_big = file({ tag(NbtType::ByteArray, "pad", be(pad, 4) + std::string(pad, 'x')) });
    ASSERT_EQ(too_big.size(), mc::servers_file_limit + 1);

    // An existing file of no bytes is refused like a damaged one; only a missing file is treated
    // as a fresh start. The third row drops the root's end byte, and the fourth swaps the compound
    // type for the list type.
    std::vector<std::pair<char const*, std::string>> const cases {
        { "one byte after the root", good + std::string(1, '\0') },
        { "4 MiB and one byte", too_big },
        { "cut short", good.substr(0, good.size() - 1) },
        { "root is not a compound", "\x09" + good.substr(1) },
        { "empty file", "" },
    };
    for (auto const& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        TempDir dir;
        write_bytes(dir / "servers.dat", bytes);
        auto result = mc::list_our_server(dir.path(), ours);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, Kind::Unreadable);
        EXPECT_EQ(mc::servers_error_text(result.error()),
            "the game's server list could not be read, so it was left as it is");
        EXPECT_EQ(read_bytes(dir / "servers.dat"), bytes);
        EXPECT_FALSE(path_exists(dir / "servers.dat.setup-backup"));
    }

    // A file of exactly the limit is read.
    std::size_t const fit = pad - 1;
    std::string const at_limit = file({ tag(NbtType::ByteArray, "pad", be(fit, 4) + std::string(fit, 'x')) });
    ASSERT_EQ(at_limit.size(), mc::servers_file_limit);
    TempDir dir;
    write_bytes(dir / "servers.dat", at_limit);
    // The size limit holds for the result too: one more server would make the file too big to be
    // read back, so the call refuses and leaves the bytes as they were.
    auto grown = mc::list_our_server(dir.path(), ours);
    ASSERT_FALSE(grown) << "the list would grow past 4 MiB";
    EXPECT_EQ(grown.error().kind, Kind::Unreadable);
    EXPECT_EQ(read_bytes(dir / "servers.dat"), at_limit);
}

// Declared sizes must be checked against the bytes that remain before they are used. The integer
// array claims 0x7FFFFFFF items of four bytes, about 8 GiB, with only a few bytes behind it, and
// 0xFFFFFFFF is -1 as a signed count. End tags have no payload, so a list of them with a count of
// 1 cannot be caught by length and needs its own rule.
TEST(ServersDat, ReaderRefusesMalformedTags)
{
    std::string const i32_max = be(0x7FFFFFFF, 4);
    std::vector<std::pair<char const*, std::string>> const cases {
        { "tag type 13", file({ tag(static_cast<NbtType>(13), "x", "") }) },
        { "negative array count", file({ tag(NbtType::ByteArray, "x", be(0xFFFFFFFF, 4)) }) },
        { "array longer than the data", file({ tag(NbtType::IntArray, "x", i32_max + "abcd") }) },
        { "list count beyond the data", file({ tag(NbtType::List, "x", std::string(1, 10) + i32_max) }) },
        { "list of end tags with items", file({ tag(NbtType::List, "x", std::string(1, 0) + be(1, 4)) }) },
        { "list element type 13", file({ tag(NbtType::List, "x", std::string(1, 13) + be(0, 4)) }) },
        { "string longer than the data", file({ tag(NbtType::String, "x", be(50, 2) + "short") }) },
        { "name longer than the data", "\x0a" + be(9, 2) + "ab" },
        { "compound without its end", "\x0a" + str("") + tag(NbtType::Int, "x", be(1, 4)) },
    };
    for (auto const& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(mc::read_servers_dat(bytes));
    }
}

TEST(ServersDat, NestingLimit)
{
    // Compounds nested `depth` deep under the root, the deepest one empty.
    auto nested = [](int depth) {
        std::string inner = std::string(1, '\0');
        for (int i = 1; i < depth; ++i)
            inner = tag(NbtType::Compound, "c", inner) + std::string(1, '\0');
        return "\x0a" + str("") + tag(NbtType::Compound, "c", inner) + std::string(1, '\0');
    };
    // Lists need the same limit, as they can nest without any compound between them. The innermost
    // is an empty list of end tags, and each turn makes the previous list the single item of a new
    // one.
    auto as_lists = [](int depth) {
        std::string inner = list(NbtType::End, {});
        for (int i = 1; i < depth; ++i)
            inner = list(NbtType::List, { inner });
        return "\x0a" + str("") + tag(NbtType::List, "l", inner) + std::string(1, '\0');
    };
    // The root is not counted in `depth`: 63 levels below it are accepted, and 64 are refused for
    // both shapes.
    for (int depth : { 62, 63 }) {
        auto bytes = nested(depth);
        auto root = mc::read_servers_dat(bytes);
        ASSERT_TRUE(root) << depth;
        EXPECT_EQ(mc::write_nbt_root(*root), bytes);
        EXPECT_TRUE(mc::read_servers_dat(as_lists(depth))) << depth;
    }
    EXPECT_FALSE(mc::read_servers_dat(nested(64)));
    EXPECT_FALSE(mc::read_servers_dat(as_lists(64)));
}

TEST(ServersDat, ModifiedUtf8BothWays)
{
    struct Case {
        std::string text, modified;
    };
    // Modified UTF-8 differs in two places: a zero character becomes C0 80, and a character above
    // U+FFFF becomes two surrogates of three bytes each. U+1F600 splits into D83D and DE00, hence
    // ED A0 BD and ED B8 80. The literal before "b" is split because b is a hex digit and would be
    // read as part of the escape.
    std::vector<Case> const cases {
        { "plain", "plain" },
        { std::string("a\0b", 3), "a\xc0\x80" "b" },
        { "\xc3\xa9", "\xc3\xa9" },
        { "\xe2\x82\xac", "\xe2\x82\xac" },
        { "\xf0\x9f\x98\x80", "\xed\xa0\xbd\xed\xb8\x80" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(mc::to_modified_utf8(c.text), c.modified);
        // The tree holds strings in their file form, and `nbt_string_field` converts on reading,
        // so this checks the way back to ordinary UTF-8.
        mc::NbtCompound compound { { "f", mc::NbtValue::string(c.modified) } };
        EXPECT_EQ(mc::nbt_string_field(compound, "f"), c.text);
    }

    // Lenient decoding: a four-byte UTF-8 sequence is taken, malformed bytes and lone surrogates are not.
    std::vector<std::pair<std::string, std::string>> const lenient {
        { "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80" },
        { "a\xff" "b", "a\xef\xbf\xbd" "b" },
        { "\xed\xa0\xbd!", "\xef\xbf\xbd!" },
        { "\xc3", "\xef\xbf\xbd" },
    };
    for (auto const& [raw, text] : lenient) {
        mc::NbtCompound compound { { "f", mc::NbtValue::string(raw) } };
        EXPECT_EQ(mc::nbt_string_field(compound, "f"), text);
    }
    mc::NbtCompound not_string { { "f", mc::NbtValue::compound() } };
    // A field of another type and a missing field give the same empty result, so callers cannot
    // tell them apart.
    EXPECT_FALSE(mc::nbt_string_field(not_string, "f"));
    EXPECT_FALSE(mc::nbt_string_field(not_string, "g"));
}

TEST(ServersDat, FailuresToReadOrWriteAreReportedAndChangeNothing)
{
    {
        TempDir dir;
        // A folder under the list's name exists but cannot be read as a file, so it must not be
        // mistaken for a missing list.
        std::filesystem::create_directories(dir / "servers.dat");
        auto result = mc::list_our_server(dir.path(), ours);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, Kind::Io);
        // `rfind` with position 0 tests for a prefix. The rest of the message is left open because
        // it may depend on the system.
        EXPECT_EQ(result.error().message.rfind("servers.dat: ", 0), 0u) << result.error().message;
        EXPECT_EQ(mc::servers_error_text(result.error()), result.error().message);
    }
#ifndef _WIN32
    {
        // A pipe in place of the list is reported, never opened: opening it would wait for a writer.
        TempDir dir;
        // If the pipe could not be made, the call would find no list at all and the checks would
        // test something else, so the test stops here.
        ASSERT_EQ(::mkfifo((dir / "servers.dat").c_str(), 0600), 0);
        auto result = mc::list_our_server(dir.path(), ours);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, Kind::Io);
        EXPECT_EQ(result.error().message, "servers.dat: it is not a file");
    }
#endif
    {
        TempDir dir;
        write_bytes(dir / "plain", "a file where the folder should be");
        // A folder cannot be created beneath a plain file, so the failure comes before the list is
        // reached and the message names the folder instead.
        auto result = mc::list_our_server(dir / "plain/own", ours);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, Kind::Io);
        EXPECT_EQ(result.error().message.rfind("the game folder: ", 0), 0u) << result.error().message;
    }
    {
        // The temporary file cannot be made: the list stays, and no backup of this call is left.
        TempDir dir;
        std::string const old = servers_file({ server("A", "a.example") });
        write_bytes(dir / "servers.dat", old);
        // The file inside turns the temporary file's name into a folder that is not empty, so it
        // can neither be opened for writing nor removed as a plain file.
        write_bytes(dir / "servers.dat.setup-tmp/in-the-way", "x");
        auto result = mc::list_our_server(dir.path(), ours);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, Kind::Io);
        EXPECT_EQ(result.error().message.rfind("servers.dat: ", 0), 0u) << result.error().message;
        // Writing goes to the temporary name first, which is why a failure there leaves the real
        // list whole.
        EXPECT_EQ(read_bytes(dir / "servers.dat"), old);
        EXPECT_FALSE(path_exists(dir / "servers.dat.setup-backup"));
    }
}
