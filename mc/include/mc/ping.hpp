#pragma once
// The status ping: asks one game server for its status over the game's own status protocol (handshake,
// status request and answer, ping and pong over one TCP connection) and measures one round trip.
// Blocking; shares nothing between calls and logs nothing.
#include "mc/server_address.hpp"

#include "os/error.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mc {

inline constexpr std::size_t longest_packet = 512 * 1024;
inline constexpr std::size_t kept_names = 60;
inline constexpr std::size_t name_limit = 24;
inline constexpr std::size_t version_limit = 48;

struct PingResult {
    std::uint32_t players = 0;      // the server's count of players online
    std::vector<std::string> names; // its player sample, cleaned, in its order, at most 60
    std::string version;            // its version name, cleaned, at most 48 characters
    std::chrono::nanoseconds ping {}; // one ping and pong, else the wait for the status answer
};

// How the server's answer broke the protocol.
enum class AnswerFault {
    LengthNeverEnds,
    ImpossibleLength,
    NumberNeverEnds,
    EndsEarly,
    NotStatusAnswer,
    BadTextLength,
    TextLongerThanAnswer,
    TextNotUtf8,
    StatusNotReadable,
    PingChanged,
};

enum class PingErrorKind {
    NoAddress, // name resolution failed or gave no address
    Io,        // connecting, sending or receiving failed or timed out, or the server closed early
    Answer,    // the answer broke the protocol
};

struct PingError {
    PingErrorKind kind = PingErrorKind::Io;
    os::Error system {};                          // for NoAddress and Io
    AnswerFault fault = AnswerFault::EndsEarly;   // for Answer
};

std::string_view answer_fault_text(AnswerFault fault);
std::string ping_error_text(PingError const& error);

// The per-call time-outs bound each connect, send or receive; the overall deadline bounds the whole
// call, so a server that drips its answer a byte at a time cannot hold the caller for long. Name
// resolution has no limit beyond the system's own, but its time counts toward the deadline.
struct PingTimeouts {
    std::chrono::milliseconds connect { 3000 };
    std::chrono::milliseconds each_call { 3000 };
    std::chrono::milliseconds overall { 10000 };
};

std::expected<PingResult, PingError> ping_server(ServerAddress const& address, PingTimeouts const& timeouts = {});

// What the protocol is spoken over: the TCP connection, or bytes in memory when the answer is
// checked on its own.
class PingConnection {
public:
    virtual ~PingConnection() = default;
    // Sends some of the bytes, answering how many (at least one).
    virtual std::expected<std::size_t, PingError> send_some(std::span<char const> bytes) = 0;
    // Receives some bytes; 0 means the peer closed its side.
    virtual std::expected<std::size_t, PingError> receive_some(std::span<char> into) = 0;
};

// Packets 1 to 5 over a connection already open; the steps of ping_server after connecting.
std::expected<PingResult, PingError> ask_status(PingConnection& connection, ServerAddress const& address);

// The parts of the exchange.

// The protocol's integer: groups of 7 bits, least significant first; negative values as 32-bit two's
// complement, so -1 takes five bytes.
void write_varint(std::string& out, std::int32_t value);
// Reads a VarInt from the front of a received packet and removes it from `bytes`.
std::expected<std::int32_t, AnswerFault> read_varint(std::string_view& bytes);
// Packet 1 without its frame: id 0, protocol -1, the host as parsed, the port, next state 1 (status).
std::string write_handshake(ServerAddress const& address);
// Frames a packet (its length first) and sends it whole.
std::expected<void, PingError> send_packet(PingConnection& connection, std::string_view packet);
// Reads one frame and answers the packet in it: 1 to 512 KiB.
std::expected<std::string, PingError> read_packet(PingConnection& connection);

struct RawVersion {
    std::string name;
};
struct RawPlayer {
    std::string name;
};
struct RawPlayers {
    std::uint32_t online = 0;
    std::uint32_t max = 0;
    std::vector<RawPlayer> sample;
};
struct RawStatus {
    std::optional<RawVersion> version;
    std::optional<RawPlayers> players;
};

// The status text as JSON; nothing when it is not JSON, names a key twice, or has a field of the wrong
// type or a player count that is not a whole number from 0 to 4294967295.
std::optional<RawStatus> read_status(std::string_view text);
// Packet 3 (the status answer) to its status.
std::expected<RawStatus, PingError> read_status_answer(std::string_view packet);
// Packets 4 and 5: the time from sending the ping to its pong coming back unchanged.
std::expected<std::chrono::nanoseconds, PingError> measure_ping(PingConnection& connection);
// Drops the game's formatting codes ("§" and the character after it) and control characters, keeps at
// most `limit` characters, then trims white space from both ends.
std::string clean_text(std::string_view text, std::size_t limit);
// The result from a status and the measured time: players, cleaned names (empty ones dropped) and version.
PingResult make_ping_result(RawStatus const& status, std::chrono::nanoseconds ping);

}
