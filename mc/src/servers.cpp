/*
 * Puts one server into the servers.dat of a game folder. list_our_server reads the file,
 * read_servers_dat turns its bytes into a tree, put_server_entry edits the tree, and
 * write_nbt_root makes the bytes that write_settings_file stores. Numbers and arrays stay in the
 * tree as their raw big-endian bytes, strings as undecoded modified UTF-8, and entries keep their
 * order and repeated names, so whatever is not edited is written back as it was read. Parsing
 * moves a shared NbtReader forward, and a failure at any depth gives up the whole parse.
 */
#include "mc/servers.hpp"

#include "mc/files.hpp"
#include "mc/safe_write.hpp"
#include "text/unicode.hpp"

#include <array>
#include <utility>

namespace mc {

namespace {

constexpr std::string_view servers_name = "servers.dat";

// Type 0 closes a compound and is dealt with before this test, so it does not count as valid here.
bool valid_type(std::uint8_t type) { return type >= 1 && type <= 12; }

// Fixed payload sizes of the numbers, and of one element of the arrays.
std::size_t number_size(NbtType type)
{
    switch (type) {
    case NbtType::Byte:
        return 1;
    case NbtType::Short:
        return 2;
    case NbtType::Int:
    case NbtType::Float:
        return 4;
    case NbtType::Long:
    case NbtType::Double:
        return 8;
    default:
        return 0;
    }
}

// The fewest bytes one list item of each element type can take, so a count can be tested against the
// bytes that are left before anything is allocated for the items.
constexpr std::array<std::size_t, 13> least_item_size { 1, 1, 2, 4, 8, 4, 8, 4, 2, 5, 1, 4, 4 };

// The bounds check behind the other read helpers: it gives a view into the reader's data and moves
// past it, or gives nullopt and leaves the position alone.
std::optional<std::string_view> take(NbtReader& reader, std::size_t count)
{
    if (reader.left() < count)
        return std::nullopt;
    auto bytes = reader.data.substr(reader.pos, count);
    reader.pos += count;
    return bytes;
}

// The first byte is the most significant, so 01 02 gives 258. The width must be at most 4, or the
// upper bytes are shifted out of the result.
std::optional<std::uint32_t> take_unsigned(NbtReader& reader, std::size_t width)
{
    auto bytes = take(reader, width);
    if (!bytes)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : *bytes)
        value = (value << 8) | static_cast<unsigned char>(c);
    return value;
}

// A signed 32-bit count that must not be negative.
std::optional<std::size_t> take_count(NbtReader& reader)
{
    auto value = take_unsigned(reader, 4);
    // FF FF FF FF is -1 as a signed count and is refused here, not taken as 4294967295.
    if (!value || (*value & 0x8000'0000u))
        return std::nullopt;
    return static_cast<std::size_t>(*value);
}

// The two-byte length counts bytes, not characters. The bytes stay undecoded; string payloads have
// the same layout and are read with this too.
std::optional<std::string> take_name(NbtReader& reader)
{
    auto length = take_unsigned(reader, 2);
    if (!length)
        return std::nullopt;
    auto bytes = take(reader, *length);
    if (!bytes)
        return std::nullopt;
    return std::string(*bytes);
}

void put_unsigned(std::string& out, std::uint32_t value, std::size_t width)
{
    // Runs from the highest byte down to the lowest, so 258 with width 2 is written as 01 02.
    for (std::size_t i = width; i-- > 0;)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The name must be at most 65535 bytes, since its length is written in two. Names that came from
// take_name meet this by themselves.
void put_name(std::string& out, std::string_view name)
{
    put_unsigned(out, static_cast<std::uint32_t>(name.size()), 2);
    out += name;
}

// Meant for the three array types only: whatever is neither ByteArray nor IntArray is given the 8
// bytes of a LongArray element.
std::size_t array_element_size(NbtType type)
{
    return type == NbtType::ByteArray ? 1 : type == NbtType::IntArray ? 4 : 8;
}

// Modified UTF-8 read back into UTF-16 units; every byte that starts no well-formed sequence is one
// U+FFFD. Overlong forms are taken as Java's reader takes them (C0 80 is how U+0000 is written).
std::u16string decode_modified_utf8(std::string_view bytes)
{
    std::u16string units;
    // The range test is part of this check, so a sequence cut off by the end of the text counts as
    // malformed and bits() is not asked for a byte past it.
    auto continuation = [&](std::size_t i) {
        return i < bytes.size() && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80;
    };
    auto bits = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(bytes[i]) & 0x3F); };
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            units.push_back(b);
            i += 1;
        } else if ((b & 0xE0) == 0xC0 && continuation(i + 1)) {
            // For example C3 A9 gives (3 << 6) | 29 hex, which is U+00E9.
            units.push_back(static_cast<char16_t>(((b & 0x1F) << 6) | bits(i + 1)));
            i += 2;
        } else if ((b & 0xF0) == 0xE0 && continuation(i + 1) && continuation(i + 2)) {
            // Surrogates are let through as they are: a pair written as two three-byte sequences
            // becomes two neighbouring units, which is a valid UTF-16 pair again.
            units.push_back(static_cast<char16_t>(((b & 0x0F) << 12) | (bits(i + 1) << 6) | bits(i + 2)));
            i += 3;
        } else if ((b & 0xF8) == 0xF0 && continuation(i + 1) && continuation(i + 2) && continuation(i + 3)) {
            char32_t cp = ((b & 0x07) << 18) | (bits(i + 1) << 12) | (bits(i + 2) << 6) | bits(i + 3);
            // Plain UTF-8 has four-byte forms where modified UTF-8 has pairs; they are accepted
            // and split. F0 9F 98 80 is U+1F600, less 10000 hex is F600, which gives the units
            // D83D and DE00.
            if (cp >= 0x10000 && cp <= 0x10FFFF) {
                cp -= 0x10000;
                units.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
                units.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
            } else {
                units.push_back(u'\uFFFD');
            }
            i += 4;
        } else {
            // Only one byte is passed over, so the next one can still start a sequence: C3 41
            // gives U+FFFD and then "A".
            units.push_back(u'\uFFFD');
            i += 1;
        }
    }
    return units;
}

// A compound may hold the same name more than once; searching from the back lets the last one
// count. The pointer leads into the compound itself, and is null when the name is absent.
NbtValue const* last_field(NbtCompound const& compound, std::string_view name)
{
    for (auto it = compound.rbegin(); it != compound.rend(); ++it) {
        if (it->name == name)
            return &it->value;
    }
    return nullptr;
}

NbtValue* last_field(NbtCompound& compound, std::string_view name)
{
    // The cast only takes off the const that was added for this call; the compound came in as
    // non-const.
    return const_cast<NbtValue*>(last_field(std::as_const(compound), name));
}

// The player can hide a server in the list; the program then leaves it out of its own matching.
bool is_hidden(NbtCompound const& server)
{
    auto const* hidden = last_field(server, "hidden");
    if (!hidden)
        return false;
    switch (hidden->type) {
    case NbtType::Byte:
    case NbtType::Short:
    case NbtType::Int:
    case NbtType::Long:
        // The bytes are big-endian, so the last one is the number cut down to a byte: an Int of 1
        // hides the server, an Int of 256 does not.
        return !hidden->raw.empty() && hidden->raw.back() != 0;
    default:
        return false;
    }
}

bool has_control_character(std::string_view text)
{
    while (!text.empty()) {
        auto d = text::decode_utf8(text);
        if (!d)
            return true; // not UTF-8 at all
        if (text::is_control(d->code_point))
            return true;
        text.remove_prefix(d->length);
    }
    return false;
}

// The limit is on the bytes of the UTF-8 text. The form written to the file can be longer, as a
// four-byte character takes six bytes there.
bool fits_the_list(std::string_view text)
{
    return !text.empty() && text.size() <= server_field_limit && !has_control_character(text);
}

// Carries no message, because servers_error_text has a fixed sentence for this kind.
ServersError unreadable() { return { ServersError::Kind::Unreadable, {} }; }

ServersError io_error(std::string_view what, std::string_view system_text)
{
    return { ServersError::Kind::Io, std::string(what) + ": " + std::string(system_text) };
}

// A folder in place of the file: opening and reading it gives the system's own words for that. Anything
// else that is not a plain file (a pipe, a device) is never opened, so it cannot block the reader.
std::string not_a_file_text(os::Path const& path)
{
    constexpr char const* not_a_file = "it is not a file";
    auto info = os::file_info(path);
    if (!info || info->kind != os::FileKind::Directory)
        return not_a_file;
    auto file = os::File::open(path, os::File::Mode::Read);
    if (!file)
        return file.error().text;
    char byte;
    // If the folder could be opened, the system's complaint comes with the first read, and one
    // byte is enough to get it.
    auto n = file->read(std::span<char>(&byte, 1));
    return n ? std::string(not_a_file) : n.error().text;
}
}

// The text must be in modified UTF-8 already, since it is stored unconverted; put_server_entry
// calls to_modified_utf8 first.
NbtValue NbtValue::string(std::string modified_utf8)
{
    NbtValue value;
    value.type = NbtType::String;
    value.raw = std::move(modified_utf8);
    return value;
}

NbtValue NbtValue::list(NbtType element)
{
    NbtValue value;
    value.type = NbtType::List;
    value.element = element;
    return value;
}

// Relies on the defaults of NbtValue standing for an empty compound: put_server_entry fills in the
// entries and sets no type.
NbtValue NbtValue::compound() { return NbtValue {}; }

// Numbers are compared by their stored bytes, so a Float of 0.0 differs from -0.0, and equal NaN
// bytes are equal.
bool NbtValue::operator==(NbtValue const& other) const
{
    return type == other.type && element == other.element && raw == other.raw && items == other.items
        && entries == other.entries;
}

std::optional<NbtRoot> read_servers_dat(std::string_view bytes)
{
    // Three bytes are the type and the length of an empty name. A missing end byte is found later,
    // when read_nbt_compound runs out of data.
    if (bytes.size() < 3 || static_cast<unsigned char>(bytes[0]) != static_cast<unsigned char>(NbtType::Compound))
        return std::nullopt;
    NbtReader reader { bytes, 1 };
    auto name = take_name(reader);
    if (!name)
        return std::nullopt;
    auto body = read_nbt_compound(reader, 1);
    // Bytes after the root have no place in the tree and would be lost on writing, so a file that
    // has them is refused.
    if (!body || reader.left() != 0)
        return std::nullopt;
    return NbtRoot { std::move(*name), std::move(*body) };
}

// Expects the reader just past the compound's name and reads up to its end byte. It and
// read_nbt_payload call each other for nested values; level is passed on so that the payload
// reader can stop at the depth limit.
std::optional<NbtCompound> read_nbt_compound(NbtReader& reader, int level)
{
    NbtCompound entries;
    for (;;) {
        auto type = take_unsigned(reader, 1);
        if (!type)
            return std::nullopt;
        // The end byte has neither name nor payload. It is the only way out with a result, so a
        // compound that breaks off is not returned in part.
        if (*type == 0)
            return entries;
        // The payload size of an unknown type is unknown too, so nothing after it could be found.
        if (!valid_type(static_cast<std::uint8_t>(*type)))
            return std::nullopt;
        auto name = take_name(reader);
        if (!name)
            return std::nullopt;
        auto value = read_nbt_payload(reader, static_cast<NbtType>(*type), level);
        if (!value)
            return std::nullopt;
        entries.push_back(NbtEntry { std::move(*name), std::move(*value) });
    }
}

// A value directly in the root has level 1. Lists and compounds both add one for what they hold,
// so a file cannot drive the recursion deeper than nbt_max_level allows.
std::optional<NbtValue> read_nbt_payload(NbtReader& reader, NbtType type, int level)
{
    NbtValue value;
    value.type = type;
    switch (type) {
    case NbtType::Byte:
    case NbtType::Short:
    case NbtType::Int:
    case NbtType::Long:
    case NbtType::Float:
    case NbtType::Double: {
        auto bytes = take(reader, number_size(type));
        if (!bytes)
            return std::nullopt;
        value.raw = *bytes;
        return value;
    }
    case NbtType::ByteArray:
    case NbtType::IntArray:
    case NbtType::LongArray: {
        auto count = take_count(reader);
        // Dividing the bytes left, instead of multiplying the count, cannot overflow. With 10
        // bytes left an IntArray may have 10 / 4 = 2 elements, so 3 is refused. Having passed
        // this, the take below cannot fail and is used untested.
        if (!count || *count > reader.left() / array_element_size(type))
            return std::nullopt;
        value.raw = *take(reader, *count * array_element_size(type));
        return value;
    }
    case NbtType::String: {
        auto text = take_name(reader);
        if (!text)
            return std::nullopt;
        value.raw = std::move(*text);
        return value;
    }
    case NbtType::List: {
        if (level > nbt_max_level)
            return std::nullopt;
        auto element = take_unsigned(reader, 1);
        if (!element || *element > 12)
            return std::nullopt;
        auto count = take_count(reader);
        // Must follow the element check, which keeps the index inside the table, and come before
        // reserve: a count of 1000000 with 20 bytes left asks for no memory. End has 1 in the
        // table, so the division works for it as well.
        if (!count || *count > reader.left() / least_item_size[*element])
            return std::nullopt;
        value.element = static_cast<NbtType>(*element);
        // End has no payload to read, so it can only be the element type of an empty list.
        if (value.element == NbtType::End && *count != 0)
            return std::nullopt;
        value.items.reserve(*count);
        for (std::size_t i = 0; i < *count; ++i) {
            auto item = read_nbt_payload(reader, value.element, level + 1);
            if (!item)
                return std::nullopt;
            value.items.push_back(std::move(*item));
        }
        return value;
    }
    case NbtType::Compound: {
        if (level > nbt_max_level)
            return std::nullopt;
        auto body = read_nbt_compound(reader, level + 1);
        if (!body)
            return std::nullopt;
        value.entries = std::move(*body);
        return value;
    }
    case NbtType::End:
        break;
    }
    return std::nullopt;
}

namespace {

// Writes type, name and payload of each entry in order. The closing zero is what read_nbt_compound
// stops at, so even an empty compound takes one byte.
void write_body(std::string& out, NbtCompound const& entries)
{
    for (auto const& entry : entries) {
        out.push_back(static_cast<char>(entry.value.type));
        put_name(out, entry.name);
        write_nbt_tag(out, entry.value);
    }
    out.push_back(0);
}

}

// Writes the payload alone. Type and name are left to write_body, because list items have neither
// of their own.
void write_nbt_tag(std::string& out, NbtValue const& value)
{
    switch (value.type) {
    case NbtType::Byte:
    case NbtType::Short:
    case NbtType::Int:
    case NbtType::Long:
    case NbtType::Float:
    case NbtType::Double:
        out += value.raw;
        return;
    case NbtType::ByteArray:
    case NbtType::IntArray:
    case NbtType::LongArray:
        // The count is worked out from the bytes: an IntArray with 12 raw bytes is written with
        // count 3.
        put_unsigned(out, static_cast<std::uint32_t>(value.raw.size() / array_element_size(value.type)), 4);
        out += value.raw;
        return;
    case NbtType::String:
        put_name(out, value.raw);
        return;
    case NbtType::List:
        // The element type stands once for the whole list, so each item must really be of that
        // type. It is kept for empty lists too, which then come back unchanged.
        out.push_back(static_cast<char>(value.element));
        put_unsigned(out, static_cast<std::uint32_t>(value.items.size()), 4);
        for (auto const& item : value.items)
            write_nbt_tag(out, item);
        return;
    case NbtType::Compound:
        write_body(out, value.entries);
        return;
    case NbtType::End:
        return;
    }
}

std::string write_nbt_root(NbtRoot const& root)
{
    std::string out;
    out.push_back(static_cast<char>(NbtType::Compound));
    put_name(out, root.name);
    write_body(out, root.body);
    return out;
}

// Goes by UTF-16 units, so a character above U+FFFF is written as two surrogates of three bytes
// each: U+1F600 becomes ED A0 BD ED B8 80.
std::string to_modified_utf8(std::string_view text)
{
    std::string out;
    auto const valid = text::utf8_lossy(text);
    std::u16string const units = text::utf8_to_utf16_lossy(valid);
    for (char16_t unit : units) {
        // Zero is kept out of the one-byte form and falls to the next branch, which writes it as
        // C0 80.
        if (unit != 0 && unit < 0x80) {
            out.push_back(static_cast<char>(unit));
        } else if (unit < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (unit >> 6)));
            out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
            out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        }
    }
    return out;
}

// A field of another type counts as absent, even if an earlier field of the same name is a string.
std::optional<std::string> nbt_string_field(NbtCompound const& compound, std::string_view name)
{
    auto const* field = last_field(compound, name);
    if (!field || field->type != NbtType::String)
        return std::nullopt;
    return text::utf16_to_utf8_lossy(decode_modified_utf8(field->raw));
}

std::string servers_error_text(ServersError const& error)
{
    switch (error.kind) {
    case ServersError::Kind::Unreadable:
        return "the game's server list could not be read, so it was left as it is";
    case ServersError::Kind::BadEntry:
        return "the server's name or address is empty, too long or has a line break in it";
    case ServersError::Kind::Io:
        return error.message;
    }
    return error.message;
}

// Looks for the address first, then for the name, and adds a new entry only if neither is found.
// Name and address must come in trimmed, as the listed ones are trimmed before comparing. When it
// returns an error or Unchanged, the tree is as it was.
std::expected<ServersChange, ServersError> put_server_entry(NbtCompound& root, std::string_view name,
    std::string_view address)
{
    NbtValue* servers = last_field(root, "servers");
    if (!servers) {
        root.push_back(NbtEntry { "servers", NbtValue::list(NbtType::End) });
        servers = &root.back().value;
    }
    // An empty list may have any element type, since the type is set when the first server goes
    // in.
    if (servers->type != NbtType::List || (!servers->items.empty() && servers->element != NbtType::Compound))
        return std::unexpected(unreadable());

    auto visible = [](NbtValue const& item) { return item.type == NbtType::Compound && !is_hidden(item.entries); };

    // The whole list is searched for the address before any name is looked at. If "A" has an old
    // address and a later "B" has the wanted one, a request for "A" changes nothing.
    for (auto const& item : servers->items) {
        if (!visible(item))
            continue;
        auto ip = nbt_string_field(item.entries, "ip");
        // Upper and lower case count as the same, but the text is compared as a whole, so an
        // address with a port differs from one without.
        if (ip && text::equals_ascii_case_insensitive(text::trim(*ip), address))
            return ServersChange::Unchanged;
    }

    for (auto& item : servers->items) {
        if (!visible(item))
            continue;
        // Names must match in case as well. Only the first match is changed, and its other fields
        // stay.
        auto listed_name = nbt_string_field(item.entries, "name");
        if (!listed_name || text::trim(*listed_name) != name)
            continue;
        auto new_ip = NbtValue::string(to_modified_utf8(address));
        // Replaces the same field that nbt_string_field reads, whatever its type was; changing an
        // earlier duplicate would have no effect.
        if (auto* ip = last_field(item.entries, "ip"))
            *ip = std::move(new_ip);
        else
            item.entries.push_back(NbtEntry { "ip", std::move(new_ip) });
        return ServersChange::Written;
    }

    NbtValue server = NbtValue::compound();
    server.entries.push_back(NbtEntry { "name", NbtValue::string(to_modified_utf8(name)) });
    server.entries.push_back(NbtEntry { "ip", NbtValue::string(to_modified_utf8(address)) });
    servers->items.insert(servers->items.begin(), std::move(server));
    // An empty list may have had End or another type here, and the items would then be written
    // under the wrong one.
    servers->element = NbtType::Compound;
    return ServersChange::Written;
}

std::expected<ServersChange, ServersError> list_our_server(os::Path const& folder, ServerEntry const& entry)
{
    // The setup run and the listing command may both get here at once; each reads, edits and replaces
    // the whole file, so they take turns.
    auto const lock = lock_settings_files();

    os::Path const path = folder / os::path_from_utf8(servers_name);
    std::optional<std::string> old_bytes;
    bool too_big = false; // told only after the entry is checked, so a bad entry is named first
    auto read = read_file_limited(path, servers_file_limit);
    if (read) {
        old_bytes = std::move(*read);
    } else {
        switch (read.error().problem) {
        // old_bytes stays empty, which later means starting from an empty root and having nothing
        // to back up.
        case ReadProblem::Missing:
            break;
        case ReadProblem::TooBig:
            too_big = true;
            break;
        case ReadProblem::NotPlain:
            return std::unexpected(io_error(servers_name, not_a_file_text(path)));
        case ReadProblem::Failed:
            return std::unexpected(io_error(servers_name, read.error().text));
        }
    }

    auto const name = text::trim(entry.name);
    auto const address = text::trim(entry.ip);
    if (!fits_the_list(name) || !fits_the_list(address))
        return std::unexpected(ServersError { ServersError::Kind::BadEntry, {} });
    if (too_big)
        return std::unexpected(unreadable());

    NbtRoot root;
    if (old_bytes) {
        auto parsed = read_servers_dat(*old_bytes);
        if (!parsed)
            return std::unexpected(unreadable());
        root = std::move(*parsed);
    }

    auto change = put_server_entry(root.body, name, address);
    if (!change)
        return std::unexpected(change.error());
    if (*change == ServersChange::Unchanged && old_bytes)
        return ServersChange::Unchanged;
    std::string const new_bytes = write_nbt_root(root);
    // The limit for reading applies to writing too, or the next run would refuse the file this one
    // made.
    if (new_bytes.size() > servers_file_limit)
        return std::unexpected(unreadable());
    if (old_bytes && *old_bytes == new_bytes)
        return ServersChange::Unchanged;

    // Comes after all the checks, so a refused request does not leave a new folder behind.
    if (auto made = os::create_folders(folder); !made)
        return std::unexpected(io_error("the game folder", made.error().text));
    // Only a view of old_bytes, which must stay untouched until the write is over.
    std::optional<std::string_view> previous;
    if (old_bytes)
        previous = *old_bytes;
    auto written = write_settings_file(path, servers_name, previous, new_bytes);
    // The message already begins with the file name, so io_error, which would put it there again,
    // is not used.
    if (!written)
        return std::unexpected(ServersError { ServersError::Kind::Io, written.error() });
    return ServersChange::Written;
}

}
