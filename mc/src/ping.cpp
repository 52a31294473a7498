/*
 * Asks a game server for its status over one TCP connection and turns the reply into a short,
 * cleaned result. ping_server opens the connection and hands it to ask_status, which sends a
 * handshake and a status request, parses the answer and then times a ping on the same connection.
 * Packets travel behind a varint length, so sends and reads must keep in step: a packet left half
 * read would be taken for the start of the next. The protocol code knows just the PingConnection
 * interface, while TcpConnection applies the time limits. The raw types hold what the server sent
 * until make_ping_result cuts and cleans it.
 */
#include "mc/ping.hpp"

#include "text/json.hpp"
#include "text/unicode.hpp"

#include "os/tcp.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace mc {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Any fixed value does; the pong must bring the same eight bytes back.
constexpr std::array<char, 8> ping_check = { 'p', 'a', 'n', 'e', 'l', 'p', 'n', 'g' };

// Each byte carries seven bits of a 32-bit number: four bytes hold 28, too few, and five hold 35.
constexpr int varint_bytes = 5;
constexpr std::int32_t status_packet = 0x00;
constexpr std::int32_t ping_packet = 0x01;
// The same id as status_packet without a clash, because ids are counted separately in each
// protocol state and the handshake comes before the switch to the status state.
constexpr std::int32_t handshake_packet = 0x00;
// Goes out as the five bytes FF FF FF FF 0F, since write_varint works on the two's complement
// bits.
constexpr std::int32_t any_protocol = -1;
constexpr std::int32_t next_state_status = 1;

PingError answer_error(AnswerFault fault) { return PingError { PingErrorKind::Answer, {}, fault }; }

// The kind is Io, so ping_error_text shows the text given here and not the one for the fault.
PingError closed_early()
{
    return PingError { PingErrorKind::Io, os::Error { os::ErrorKind::Other, 0, "the server closed the connection" },
        AnswerFault::EndsEarly };
}

// Fills the whole span or fails. TCP may deliver a packet in pieces, so one receive is not enough;
// after a failure the span may be partly written.
std::expected<void, PingError> receive_exactly(PingConnection& connection, std::span<char> into)
{
    while (!into.empty()) {
        auto got = connection.receive_some(into);
        if (!got)
            return std::unexpected(got.error());
        // Zero bytes for a span that is not empty means the other side has closed; without this
        // test the loop would spin forever.
        if (*got == 0)
            return std::unexpected(closed_early());
        into = into.subspan(*got);
    }
    return {};
}

// nlohmann keeps non-negative integers unsigned and negative ones signed; a fraction, or an integer
// beyond 64 bits, comes as a float, which a count never is.
std::optional<std::uint32_t> read_count(nlohmann::json const& value)
{
    if (!value.is_number_integer())
        return std::nullopt;
    // "-0" comes as a signed zero.
    if (!value.is_number_unsigned() && value.get<std::int64_t>() < 0)
        return std::nullopt;
    // The sign is settled above, so this conversion cannot wrap. The limit below then refuses
    // 4294967296, which the final cast would turn into 0.
    auto count = value.get<std::uint64_t>();
    if (count > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(count);
}

// A text field: missing gives an empty text; null or any other type makes the status unreadable.
std::optional<std::string> read_text_field(nlohmann::json const& record, char const* key)
{
    auto it = record.find(key);
    if (it == record.end())
        return std::string();
    if (!it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// A count field: missing or null gives 0.
std::optional<std::uint32_t> read_count_field(nlohmann::json const& record, char const* key)
{
    auto it = record.find(key);
    if (it == record.end() || it->is_null())
        return 0;
    return read_count(*it);
}

// One field of the wrong type refuses the whole object, and through read_status the whole answer.
// An entry without a name is kept with an empty one, which make_ping_result drops later.
std::optional<RawPlayers> read_players(nlohmann::json const& value)
{
    if (!value.is_object())
        return std::nullopt;
    RawPlayers players;
    auto online = read_count_field(value, "online");
    auto max = read_count_field(value, "max");
    if (!online || !max)
        return std::nullopt;
    players.online = *online;
    players.max = *max;
    // Unlike the two counts, a sample that is null is refused, because null is not an array.
    if (auto it = value.find("sample"); it != value.end()) {
        if (!it->is_array())
            return std::nullopt;
        // The cap limits just the memory set aside up front; a longer list is still taken whole
        // and grows the vector.
        players.sample.reserve(std::min<std::size_t>(it->size(), 1024));
        for (auto const& entry : *it) {
            if (!entry.is_object())
                return std::nullopt;
            auto name = read_text_field(entry, "name");
            if (!name)
                return std::nullopt;
            players.sample.push_back(RawPlayer { std::move(*name) });
        }
    }
    return players;
}

}

std::string_view answer_fault_text(AnswerFault fault)
{
    switch (fault) {
    case AnswerFault::LengthNeverEnds:
        return "length never ends";
    case AnswerFault::ImpossibleLength:
        return "answer has an impossible length";
    case AnswerFault::NumberNeverEnds:
        return "number never ends";
    case AnswerFault::EndsEarly:
        return "answer ends early";
    case AnswerFault::NotStatusAnswer:
        return "not a status answer";
    case AnswerFault::BadTextLength:
        return "bad text length";
    case AnswerFault::TextLongerThanAnswer:
        return "text longer than the answer";
    case AnswerFault::TextNotUtf8:
        return "text is not UTF-8";
    case AnswerFault::StatusNotReadable:
        return "status is not readable";
    case AnswerFault::PingChanged:
        return "ping came back changed";
    }
    // Reached when the value is none of the named faults. The switch has no default label, so a
    // compiler can warn when a new fault lacks its text.
    return "answer is not understood";
}

std::string ping_error_text(PingError const& error)
{
    switch (error.kind) {
    case PingErrorKind::NoAddress:
        return "the server's name gives no address: " + error.system.text;
    case PingErrorKind::Io:
        return error.system.text;
    case PingErrorKind::Answer:
        return std::string(answer_fault_text(error.fault));
    }
    return {};
}

// Writes seven bits a byte, lowest first, with the top bit set while more follow. 300 gives 0x2C
// with the top bit set, so AC, then 300 >> 7 = 2, so 02.
void write_varint(std::string& out, std::int32_t value)
{
    // The shift must bring in zeros: a signed -1 would stay -1 after each shift and the loop would
    // never end.
    auto bits = static_cast<std::uint32_t>(value);
    // The test comes last so that 0 still writes one byte.
    do {
        auto group = static_cast<std::uint8_t>(bits & 0x7F);
        bits >>= 7;
        if (bits != 0)
            group |= 0x80;
        out.push_back(static_cast<char>(group));
    } while (bits != 0);
}

// Takes one number off the front of the view, which moves on only when the read succeeds. AC 02
// gives 44 + (2 << 7) = 300.
std::expected<std::int32_t, AnswerFault> read_varint(std::string_view& bytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < varint_bytes; ++i) {
        if (i >= static_cast<int>(bytes.size()))
            return std::unexpected(AnswerFault::EndsEarly);
        auto byte = static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]);
        // The fifth byte's bits beyond 32 fall off the shift.
        value |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) {
            bytes.remove_prefix(static_cast<std::size_t>(i) + 1);
            return static_cast<std::int32_t>(value);
        }
    }
    return std::unexpected(AnswerFault::NumberNeverEnds);
}

// Builds the packet without its length, which send_packet adds. The host goes behind its size in
// bytes, and the port is two plain bytes, high one first: 25565 is 63 DD.
std::string write_handshake(ServerAddress const& address)
{
    std::string packet;
    write_varint(packet, handshake_packet);
    write_varint(packet, any_protocol);
    write_varint(packet, static_cast<std::int32_t>(address.host.size()));
    packet += address.host;
    packet.push_back(static_cast<char>(address.port >> 8));
    packet.push_back(static_cast<char>(address.port & 0xFF));
    write_varint(packet, next_state_status);
    return packet;
}

// Length and packet go into one buffer, and the loop sends on from wherever a partial send
// stopped.
std::expected<void, PingError> send_packet(PingConnection& connection, std::string_view packet)
{
    std::string frame;
    frame.reserve(packet.size() + varint_bytes);
    write_varint(frame, static_cast<std::int32_t>(packet.size()));
    frame += packet;
    std::span<char const> left(frame);
    while (!left.empty()) {
        auto sent = connection.send_some(left);
        if (!sent)
            return std::unexpected(sent.error());
        // The minimum keeps subspan within bounds should a connection report more bytes than it
        // was offered.
        left = left.subspan(std::min(*sent, left.size()));
    }
    return {};
}

// Gives back the packet after its length, with the packet id still at the front. Any failure
// leaves the connection at an unknown place in the stream, so it cannot be read further.
std::expected<std::string, PingError> read_packet(PingConnection& connection)
{
    // The length comes a byte at a time, so that nothing of the packet after it is taken early.
    std::uint32_t length = 0;
    for (int i = 0;; ++i) {
        // Tested before the receive, so a sixth length byte is never waited for.
        if (i == varint_bytes)
            return std::unexpected(answer_error(AnswerFault::LengthNeverEnds));
        char byte = 0;
        if (auto got = receive_exactly(connection, std::span<char>(&byte, 1)); !got)
            return std::unexpected(got.error());
        length |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(byte) & 0x7F) << (7 * i);
        if ((static_cast<std::uint8_t>(byte) & 0x80) == 0)
            break;
    }
    // Read as signed, a length past 2^31 is negative; either way it is out of the range.
    auto signed_length = static_cast<std::int32_t>(length);
    // The range is checked before the string is made, so the server's number cannot ask for more
    // than longest_packet bytes. Zero is refused because a packet holds at least its id.
    if (signed_length < 1 || static_cast<std::size_t>(signed_length) > longest_packet)
        return std::unexpected(answer_error(AnswerFault::ImpossibleLength));
    std::string packet(static_cast<std::size_t>(signed_length), '\0');
    if (auto got = receive_exactly(connection, packet); !got)
        return std::unexpected(got.error());
    return packet;
}

// A missing or null version or players leaves that part unset, while a wrong type refuses the
// whole status. Other top-level keys are ignored.
std::optional<RawStatus> read_status(std::string_view text)
{
    auto json = text::parse_json(text, text::DuplicateKeys::Refused);
    if (!json || !json->is_object())
        return std::nullopt;
    RawStatus status;
    if (auto it = json->find("version"); it != json->end() && !it->is_null()) {
        if (!it->is_object())
            return std::nullopt;
        auto name = read_text_field(*it, "name");
        if (!name)
            return std::nullopt;
        status.version = RawVersion { std::move(*name) };
    }
    if (auto it = json->find("players"); it != json->end() && !it->is_null()) {
        auto players = read_players(*it);
        if (!players)
            return std::nullopt;
        status.players = std::move(*players);
    }
    return status;
}

// Reads the id, the text length and the text in that order, each varint moving the local view
// forward. Bytes after the text are ignored.
std::expected<RawStatus, PingError> read_status_answer(std::string_view packet)
{
    auto id = read_varint(packet);
    if (!id)
        return std::unexpected(answer_error(id.error()));
    if (*id != status_packet)
        return std::unexpected(answer_error(AnswerFault::NotStatusAnswer));
    auto length = read_varint(packet);
    if (!length)
        return std::unexpected(answer_error(length.error()));
    // The sign is tested before the cast: as a size, -1 would be huge and would be reported as a
    // text longer than the answer.
    if (*length < 0)
        return std::unexpected(answer_error(AnswerFault::BadTextLength));
    if (static_cast<std::size_t>(*length) > packet.size())
        return std::unexpected(answer_error(AnswerFault::TextLongerThanAnswer));
    auto text = packet.substr(0, static_cast<std::size_t>(*length));
    if (!text::is_valid_utf8(text))
        return std::unexpected(answer_error(AnswerFault::TextNotUtf8));
    auto status = read_status(text);
    if (!status)
        return std::unexpected(answer_error(AnswerFault::StatusNotReadable));
    return std::move(*status);
}

// Must follow a fully read status answer, or the next packet would not be the pong. The time runs
// from before the send until the whole pong is in.
std::expected<std::chrono::nanoseconds, PingError> measure_ping(PingConnection& connection)
{
    std::string packet;
    write_varint(packet, ping_packet);
    packet.append(ping_check.begin(), ping_check.end());
    auto start = Clock::now();
    if (auto sent = send_packet(connection, packet); !sent)
        return std::unexpected(sent.error());
    auto pong = read_packet(connection);
    auto stop = Clock::now();
    if (!pong)
        return std::unexpected(pong.error());
    // A right pong has the same id and the same eight bytes as the ping, so the whole packets can
    // be compared.
    if (*pong != packet)
        return std::unexpected(answer_error(AnswerFault::PingChanged));
    return stop - start;
}

// Drops control characters and formatting codes, each a section sign with the character after it,
// so "§aHi" gives "Hi". The limit counts kept code points, not bytes; the trim comes last, so
// outer spaces count towards it.
std::string clean_text(std::string_view text, std::size_t limit)
{
    std::string out;
    std::size_t kept = 0;
    bool formatting = false;
    while (!text.empty() && kept < limit) {
        // A byte that does not decode is replaced and skipped alone, so the loop moves on even
        // through broken text.
        char32_t c = text::replacement_character;
        std::size_t length = 1;
        if (auto d = text::decode_utf8(text)) {
            c = d->code_point;
            length = d->length;
        }
        text.remove_prefix(length);
        // The character after a section sign goes whatever it is, even a second section sign:
        // "§§a" gives "a".
        if (formatting) {
            formatting = false;
            continue;
        }
        if (c == U'\u00A7') {
            formatting = true;
            continue;
        }
        if (text::is_control(c))
            continue;
        text::append_utf8(out, c);
        ++kept;
    }
    return std::string(text::trim(out));
}

PingResult make_ping_result(RawStatus const& status, std::chrono::nanoseconds ping)
{
    PingResult result;
    result.ping = ping;
    if (status.version)
        result.version = clean_text(status.version->name, version_limit);
    if (status.players) {
        result.players = status.players->online;
        // Names that are empty after cleaning take none of the kept_names places, so later players
        // can fill them.
        for (auto const& player : status.players->sample) {
            if (result.names.size() == kept_names)
                break;
            auto name = clean_text(player.name, name_limit);
            if (!name.empty())
                result.names.push_back(std::move(name));
        }
    }
    return result;
}

// The handshake gets no reply of its own, so both packets go out before the first read. A failure
// up to the parsed status fails the call; a failed ping does not.
std::expected<PingResult, PingError> ask_status(PingConnection& connection, ServerAddress const& address)
{
    if (auto sent = send_packet(connection, write_handshake(address)); !sent)
        return std::unexpected(sent.error());
    std::string request;
    write_varint(request, status_packet);
    if (auto sent = send_packet(connection, request); !sent)
        return std::unexpected(sent.error());

    // The clock starts once the request is sent and stops before parsing, so the fallback time
    // holds the wait and the transfer but not the work done here.
    auto start = Clock::now();
    auto answer = read_packet(connection);
    auto answered = Clock::now();
    if (!answer)
        return std::unexpected(answer.error());
    auto status = read_status_answer(*answer);
    if (!status)
        return std::unexpected(status.error());
    // A server that answers the status but not the ping is still up; its answer time stands in.
    auto ping = measure_ping(connection);
    return make_ping_result(*status, ping ? *ping : answered - start);
}

namespace {

// The TCP connection with every call bounded by its own time-out and by what is left of the deadline.
class TcpConnection final : public PingConnection {
public:
    TcpConnection(os::TcpStream stream, milliseconds each_call, Clock::time_point deadline)
        : m_stream(std::move(stream))
        , m_each_call(each_call)
        , m_deadline(deadline)
    {
    }

    std::expected<std::size_t, PingError> send_some(std::span<char const> bytes) override
    {
        auto sent = m_stream.send_some(bytes, wait());
        if (!sent)
            return std::unexpected(PingError { PingErrorKind::Io, sent.error() });
        return *sent;
    }

    // A count of 0 is passed on as it is; receive_exactly is what turns it into an error.
    std::expected<std::size_t, PingError> receive_some(std::span<char> into) override
    {
        auto got = m_stream.receive_some(into, wait());
        if (!got)
            return std::unexpected(PingError { PingErrorKind::Io, got.error() });
        return *got;
    }

private:
    // Worked out afresh for each call. With 1200.3 ms left and a limit of 5000 ms it gives 1201;
    // past the deadline it gives 0, never a negative wait. Rounding up keeps a last part of a
    // millisecond from becoming 0. m_each_call must not be negative, as clamp needs ordered
    // bounds.
    milliseconds wait() const
    {
        auto left = std::chrono::ceil<milliseconds>(m_deadline - Clock::now());
        return std::clamp(left, milliseconds(0), m_each_call);
    }

    os::TcpStream m_stream;
    milliseconds m_each_call;
    Clock::time_point m_deadline;
};

}

std::expected<PingResult, PingError> ping_server(ServerAddress const& address, PingTimeouts const& timeouts)
{
    // C name lookups stop at the first NUL, so such a host could lead to a shorter, different
    // name.
    if (address.host.find('\0') != std::string::npos)
        return std::unexpected(PingError { PingErrorKind::NoAddress,
            os::Error { os::ErrorKind::Other, 0, "the host holds a NUL character" } });
    // Set before connecting, so the time spent on the connection comes out of the overall limit.
    auto deadline = Clock::now() + timeouts.overall;
    auto stream = os::TcpStream::connect(address.host, address.port, std::min(timeouts.connect, timeouts.overall));
    if (!stream) {
        // A name without an address gets its own kind, so that ping_error_text can tell it from a
        // connection that failed.
        auto kind = stream.error().failure == os::TcpFailure::NoAddress ? PingErrorKind::NoAddress : PingErrorKind::Io;
        return std::unexpected(PingError { kind, stream.error().error });
    }
    TcpConnection connection(std::move(*stream), timeouts.each_call, deadline);
    return ask_status(connection, address);
}

}
