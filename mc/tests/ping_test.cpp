/*
 * Checks the status ping of a game server from single bytes up to whole connections. The first
 * tests call the number, handshake, status and text functions directly. The later ones start a
 * StatusServer on the loopback address, whose callback plays the server's side, and ping it with
 * ping_loopback; outcome turns the result into one line to compare. The order on the wire is the
 * client's opening, the status frame, the client's ping and the pong. A failure up to the whole
 * status is an error, whereas trouble with the pong still leaves the server online.
 */
#include "mc/ping.hpp"

#include "os/tcp.hpp"
#include "status_server.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

using mc::AnswerFault;
using mc::PingErrorKind;
using mc::ServerAddress;
using status_test::frame;
using status_test::ServerSide;
using status_test::StatusServer;
using status_test::status_packet;
using status_test::varint;
using namespace std::chrono_literals;

namespace {

// Waits generous enough for a loaded machine; the silent and dripping servers get short ones of their own,
// so that they are done with in well under a second.
mc::PingTimeouts const quick { 5000ms, 5000ms, 10000ms };

std::string repeat(std::string_view piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// "online <players> [<names joined by ,>] <version>", "answer: <text>", "io (<system text>)" or "no address".
std::string outcome(std::expected<mc::PingResult, mc::PingError> const& result)
{
    if (result) {
        std::string names;
        for (auto const& name : result->names)
            names += (names.empty() ? "" : ",") + name;
        // With no names and no version, 2 players read "online 2 [] ". The blank at the end is
        // part of the format, and the expected texts below contain it.
        return "online " + std::to_string(result->players) + " [" + names + "] " + result->version;
    }
    // The question mark after the switch is reached only by a kind that has no case here.
    switch (result.error().kind) {
    case PingErrorKind::NoAddress:
        return "no address";
    case PingErrorKind::Io:
        return "io (" + result.error().system.text + ")";
    case PingErrorKind::Answer:
        return "answer: " + std::string(mc::answer_fault_text(result.error().fault));
    }
    return "?";
}

std::expected<mc::PingResult, mc::PingError> ping_loopback(std::uint16_t port, mc::PingTimeouts const& timeouts = quick)
{
    return mc::ping_server(ServerAddress { "127.0.0.1", port }, timeouts);
}

std::string const online_status = R"({"description":{"text":"a server"},"version":{"name":"\u00a761.21.4 Vashmorrow","protocol":769},)"
                                  R"("players":{"max":20,"online":5,"sample":[{"name":"Ashen","id":"1"},{"name":"\u00a7aBirch\u00a7r"},)"
                                  R"({"name":"\u00a7k\u00a7l"},{"name":"\u0007Cedar\u0085"},{"name":"   "}]}})";
std::string const online_outcome = "online 5 [Ashen,Birch,Cedar] 1.21.4 Vashmorrow";

}

TEST(StatusPing, WritesAndReadsVarInts)
{
    struct Case {
        std::int32_t value;
        std::string bytes;
    };
    // Seven bits go into a byte, lowest group first, and the top bit says that another byte
    // follows. For 25565 the groups are 0x5D, 0x47 and 1, which gives DD C7 01. Negative numbers
    // are written as their 32-bit pattern and take five bytes. Zero is built with a count, because
    // a literal holding just a NUL would become an empty string.
    Case cases[] = {
        { 0, std::string(1, '\0') },
        { 1, "\x01" },
        { 127, "\x7F" },
        { 128, "\x80\x01" },
        { 255, "\xFF\x01" },
        { 25565, "\xDD\xC7\x01" },
        { 2097151, "\xFF\xFF\x7F" },
        { 2147483647, "\xFF\xFF\xFF\xFF\x07" },
        { -1, "\xFF\xFF\xFF\xFF\x0F" },
        { -2147483647 - 1, "\x80\x80\x80\x80\x08" },
    };
    for (auto const& c : cases) {
        std::string written;
        mc::write_varint(written, c.value);
        EXPECT_EQ(written, c.bytes) << c.value;
        // The added text must be left over after reading: read_varint moves the view past the
        // bytes it used and no further. The string has a name of its own so that the view into it
        // stays valid.
        std::string const followed = c.bytes + "tail";
        std::string_view rest = followed;
        auto read = mc::read_varint(rest);
        ASSERT_TRUE(read) << c.value;
        EXPECT_EQ(*read, c.value);
        EXPECT_EQ(rest, "tail");
    }
}

TEST(StatusPing, ReadsOnlyWholeVarInts)
{
    struct Case {
        std::string bytes;
        std::expected<std::int32_t, AnswerFault> expected;
    };
    // Running out of bytes and running on for too long are different faults. Four bytes that each
    // announce another end early; a fifth that does so is already too long, whether or not a sixth
    // is there. The last case gives its length because it ends in a NUL.
    Case cases[] = {
        { "", std::unexpected(AnswerFault::EndsEarly) },
        { "\x80", std::unexpected(AnswerFault::EndsEarly) },
        { "\xFF\xFF\xFF\xFF", std::unexpected(AnswerFault::EndsEarly) },
        { "\xFF\xFF\xFF\xFF\x80", std::unexpected(AnswerFault::NumberNeverEnds) },
        { "\x80\x80\x80\x80\x80\x01", std::unexpected(AnswerFault::NumberNeverEnds) },
        // Bits of the fifth byte beyond 32 fall away.
        { "\xFF\xFF\xFF\xFF\x7F", -1 },
        { "\x80\x80\x80\x80\x70", 0 },
        // A longer form than needed is still the same number.
        { std::string("\x81\x80\x00", 3), 1 },
    };
    for (auto const& c : cases) {
        std::string_view rest = c.bytes;
        EXPECT_EQ(mc::read_varint(rest), c.expected) << testing::PrintToString(c.bytes);
    }
}

TEST(StatusPing, WritesTheHandshake)
{
    // In order: packet id 0, protocol -1 as five bytes, the host's length 5, the host, the port
    // with its high byte first (25570 is 0x63E2) and next state 1, 15 bytes in all. The length of
    // the frame is not part of it. The literal is split before "alpha" because the a would be read
    // as another digit of \x05.
    EXPECT_EQ(mc::write_handshake(ServerAddress { "alpha", 25570 }),
        std::string("\x00\xFF\xFF\xFF\xFF\x0F\x05" "alpha\x63\xE2\x01", 15));
    // An IPv6 host goes on the wire as parsed, without brackets.
    EXPECT_EQ(mc::write_handshake(ServerAddress { "::1", 25565 }),
        std::string("\x00\xFF\xFF\xFF\xFF\x0F\x03::1\x63\xDD\x01", 13));
}

TEST(StatusPing, ReadsTheStatusText)
{
    struct Case {
        std::string text;
        std::string expected; // players, names and version of the result, or "unreadable"
    };
    // Absent or null players and version count as empty, but a null sample or name is refused.
    // Player numbers must be whole and fit 32 unsigned bits: 4294967295 passes and 4294967296 does
    // not. More players online than the maximum is accepted. A bad max spoils the status although
    // the result does not show it, and so does a key given twice, even inside the unused
    // description.
    Case cases[] = {
        { "{}", "0 [] " },
        { R"({"players":null,"version":null})", "0 [] " },
        { R"({"players":{},"version":{}})", "0 [] " },
        { R"({"players":{"online":null,"max":null}})", "0 [] " },
        { R"({"players":{"online":3,"max":2}})", "3 [] " },
        { R"({"players":{"online":4294967295}})", "4294967295 [] " },
        { R"({"players":{"online":-0}})", "0 [] " },
        { R"({"players":{"sample":[]},"version":{"name":""}})", "0 [] " },
        { R"({"players":{"sample":[{},{"name":"Ashen"}]}})", "0 [Ashen] " },
        { R"({"version":{"name":"1.21"},"favicon":"data:","modinfo":{"x":[1,2]}})", "0 [] 1.21" },
        { "  {}\r\n\t ", "0 [] " },
        { R"({"players":{"online":1,"sample":[{"name":"a\u0000b"}]}})", "1 [ab] " },
        { "", "unreadable" },
        { "   ", "unreadable" },
        { "[]", "unreadable" },
        { "null", "unreadable" },
        { "\"text\"", "unreadable" },
        { "{} {}", "unreadable" },
        { "{}x", "unreadable" },
        { R"({"players":{"sample":null}})", "unreadable" },
        { R"({"players":{"sample":{}}})", "unreadable" },
        { R"({"players":{"sample":[null]}})", "unreadable" },
        { R"({"players":{"sample":[{"name":null}]}})", "unreadable" },
        { R"({"players":{"sample":[{"name":7}]}})", "unreadable" },
        { R"({"players":{"online":-1}})", "unreadable" },
        { R"({"players":{"online":1.5}})", "unreadable" },
        { R"({"players":{"online":3.0}})", "unreadable" },
        { R"({"players":{"online":4294967296}})", "unreadable" },
        { R"({"players":{"online":"3"}})", "unreadable" },
        { R"({"players":{"max":-1}})", "unreadable" },
        { R"({"players":{"max":1e3}})", "unreadable" },
        { R"({"players":[]})", "unreadable" },
        { R"({"players":true})", "unreadable" },
        { R"({"version":"1.21"})", "unreadable" },
        { R"({"version":{"name":null}})", "unreadable" },
        { R"({"version":{"name":["1.21"]}})", "unreadable" },
        { R"({"players":{"online":1},"players":{"online":2}})", "unreadable" },
        { R"({"players":{"online":1,"online":2}})", "unreadable" },
        { R"({"description":{"text":"a","text":"b"}})", "unreadable" },
    };
    for (auto const& c : cases) {
        auto status = mc::read_status(c.text);
        std::string got = "unreadable";
        if (status) {
            // Goes through make_ping_result so that the names are cleaned as for a real ping; the
            // time is left at its default, as outcome does not print it. The leading "online " is
            // then cut off.
            auto result = mc::make_ping_result(*status, {});
            got = outcome(result).substr(std::string("online ").size());
        }
        EXPECT_EQ(got, c.expected) << c.text;
    }
}

TEST(StatusPing, CleansTexts)
{
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    Case cases[] = {
        { "\u00A7aAshen\u00A7r", 24, "Ashen" },
        { "Ashen\u00A7", 24, "Ashen" },
        { "\u00A7\u00A7aB", 24, "aB" },       // the sign takes the next character, even another sign
        { "\u00A7\u00E9x", 24, "x" },         // the character after the sign may be any character
        { "\u00A7k\u00A7l\u00A7m", 24, "" },
        { "a\x01\x1F\x7F" "b\u0080\u009Fc\u00A0d", 24, "abc\u00A0d" },
        { repeat("x", 30), 24, repeat("x", 24) },
        { repeat("\u00E9", 30), 24, repeat("\u00E9", 24) },
        // Formatting codes and control characters do not count toward the limit.
        { repeat("\u00A7a", 10) + repeat("y", 30), 24, repeat("y", 24) },
        // Trimming comes after the cut, so the result may be shorter than the limit.
        { "   " + repeat("z", 30), 24, repeat("z", 21) },
        { "\u3000Ashen Birch\u2003", 24, "Ashen Birch" },
        { "abc", 0, "" },
        { "", 24, "" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(mc::clean_text(c.text, c.limit), c.expected) << c.text;
}

TEST(StatusPing, KeepsTheFirstSixtyNamesThatAreNotEmpty)
{
    mc::RawStatus status;
    status.players = mc::RawPlayers {};
    // Cleans to nothing and so must not use up one of the 60 places. Of the 62 entries in total,
    // this one and p60 are left out.
    status.players->sample.push_back({ "\u00A7r" });
    for (int i = 0; i < 61; ++i)
        status.players->sample.push_back({ "p" + std::to_string(i) });
    auto result = mc::make_ping_result(status, {});
    ASSERT_EQ(result.names.size(), 60u);
    EXPECT_EQ(result.names.front(), "p0");
    EXPECT_EQ(result.names.back(), "p59");
}

TEST(StatusPing, AsksAnOnlineServer)
{
    // Declared before the server, so that they outlive it: the callback writes into them, and
    // locals are destroyed in reverse order.
    std::optional<status_test::Handshake> handshake;
    std::optional<std::string> ping;
    StatusServer server([&](ServerSide& side) {
        handshake = side.read_opening();
        if (!handshake)
            return;
        side.send(frame(status_packet(online_status)));
        ping = side.echo_ping();
    });
    auto result = ping_loopback(server.port());
    // The callback has to be finished before handshake and ping are read below.
    server.wait();
    EXPECT_EQ(outcome(result), online_outcome);
    ASSERT_TRUE(handshake);
    EXPECT_EQ(handshake->protocol, -1);
    EXPECT_EQ(handshake->host, "127.0.0.1");
    EXPECT_EQ(handshake->port, server.port());
    EXPECT_EQ(handshake->next_state, 1);
    ASSERT_TRUE(ping);
    // The ping is its packet id and an 8-byte check value, 9 bytes in all.
    ASSERT_EQ(ping->size(), 9u);
    EXPECT_EQ((*ping)[0], '\x01');
    ASSERT_TRUE(result);
    EXPECT_GT(result->ping.count(), 0);
}

TEST(StatusPing, GivesTheAnswerOfEachScriptedServer)
{
    // What the callback does once the status is out. All four choices are expected to end as
    // online with the same text, since the pong does not decide whether the status counts.
    enum class Pong { Echo, None, Changed, TooLong };
    struct Case {
        std::string name;
        std::string answer; // the bytes sent after the client's opening
        Pong pong;
        std::string expected;
    };
    std::string const plain = status_packet(R"({"players":{"online":2}})");
    // A whole frame of the largest length, the status text followed by bytes that are ignored.
    std::string largest = status_packet("{}");
    // The filler comes after the status text within the same packet. The limit is on the packet
    // without the length in front of it, so this one must pass and the one a byte longer must not.
    largest.resize(mc::longest_packet, ' ');
    std::string over = status_packet("{}");
    over.resize(mc::longest_packet + 1, ' ');

    // A bad length is refused as soon as it is read: the cases that send a length alone get a
    // fault of the answer and not an io failure from the closed connection. The packet is then
    // judged in order: id, text length, UTF-8 and finally the status itself. The text of length 3
    // has just 2 bytes behind it.
    Case cases[] = {
        { "pong echoed", frame(plain), Pong::Echo, "online 2 [] " },
        { "no pong, closed after the status", frame(plain), Pong::None, "online 2 [] " },
        { "pong with another check value", frame(plain), Pong::Changed, "online 2 [] " },
        { "pong frame of 10 bytes", frame(plain), Pong::TooLong, "online 2 [] " },
        { "bytes after the text are ignored", frame(plain + "\xFF\x00junk"), Pong::Echo, "online 2 [] " },
        { "frame of the largest length", frame(largest), Pong::Echo, "online 0 [] " },
        { "frame over the limit", frame(over), Pong::None, "answer: answer has an impossible length" },
        { "frame length 524289 alone", varint(524289), Pong::None, "answer: answer has an impossible length" },
        { "frame length 0", varint(0) + frame(plain), Pong::None, "answer: answer has an impossible length" },
        { "frame length -1", varint(-1), Pong::None, "answer: answer has an impossible length" },
        { "frame length never ends", "\x80\x80\x80\x80\x80\x01", Pong::None, "answer: length never ends" },
        { "packet id 1", frame(varint(1) + plain.substr(1)), Pong::None, "answer: not a status answer" },
        { "packet id never ends", frame("\xFF\xFF\xFF\xFF\xFF\x01"), Pong::None, "answer: number never ends" },
        { "packet ends in the text length", frame(std::string("\x00\x80", 2)), Pong::None, "answer: answer ends early" },
        { "text length -1", frame(varint(0) + varint(-1) + "{}"), Pong::None, "answer: bad text length" },
        { "text longer than the frame", frame(varint(0) + varint(3) + "{}"), Pong::None,
            "answer: text longer than the answer" },
        { "text not UTF-8", frame(status_packet("{\"version\":{\"name\":\"\xC3\x28\"}}")), Pong::None,
            "answer: text is not UTF-8" },
        { "text is a lone surrogate", frame(status_packet("{\"version\":{\"name\":\"\xED\xA0\x80\"}}")), Pong::None,
            "answer: text is not UTF-8" },
        { "empty text", frame(status_packet("")), Pong::None, "answer: status is not readable" },
        { "sample null", frame(status_packet(R"({"players":{"sample":null}})")), Pong::None,
            "answer: status is not readable" },
        { "players given twice", frame(status_packet(R"({"players":{},"players":{}})")), Pong::None,
            "answer: status is not readable" },
    };
    for (auto const& c : cases) {
        StatusServer server([&](ServerSide& side) {
            if (!side.read_opening())
                return;
            side.send(c.answer);
            if (c.pong == Pong::None)
                return;
            // A client that has refused the status closes without sending a ping, and then there
            // is nothing to answer.
            auto ping = side.read_frame();
            if (!ping)
                return;
            // Changed keeps the packet id and swaps the 8 bytes of the check value for "otherval".
            // TooLong adds one byte to the 9, making a frame of 10.
            if (c.pong == Pong::Echo)
                side.send(frame(*ping));
            else if (c.pong == Pong::Changed)
                side.send(frame(ping->substr(0, 1) + "otherval"));
            else
                side.send(frame(*ping + "x"));
        });
        EXPECT_EQ(outcome(ping_loopback(server.port())), c.expected) << c.name;
    }
}

TEST(StatusPing, CleansNamesAndVersionOfTheServer)
{
    std::string sample;
    // Starting at 10 gives each name a two-digit number and so the same length. The first, "10"
    // and 28 n's, is cut at 24 characters to "10" and 22 n's. The names run from 10 to 70, and
    // with 60 kept the last is 69.
    for (int i = 0; i < 61; ++i)
        sample += std::string(i ? "," : "") + R"({"name":"\u00a7e)" + std::to_string(i + 10) + repeat("n", 28) + "\"}";
    std::string text = R"({"version":{"name":")" + repeat("v", 60) + R"("},"players":{"online":61,"sample":[)" + sample + "]}}";
    StatusServer server([&](ServerSide& side) {
        if (side.read_opening() && side.send(frame(status_packet(text))))
            side.echo_ping();
    });
    auto result = ping_loopback(server.port());
    ASSERT_TRUE(result) << outcome(result);
    // The number of players is what the server reports and is not lowered to the 60 names kept.
    EXPECT_EQ(result->players, 61u);
    EXPECT_EQ(result->version, repeat("v", 48));
    ASSERT_EQ(result->names.size(), 60u);
    EXPECT_EQ(result->names.front(), "10" + repeat("n", 22));
    EXPECT_EQ(result->names.back(), "69" + repeat("n", 22));
}

TEST(StatusPing, AnAnswerCutAtAnyByteIsAnIoFailureUntilTheStatusIsWhole)
{
    // A short answer that still has players, a name and a version: every cut is a connection of its own.
    std::string const status = frame(status_packet(R"({"version":{"name":"1.21"},"players":{"online":2,"sample":[{"name":"Ashen"}]}})"));
    std::string const whole = "online 2 [Ashen] 1.21";
    // One byte of length and the 9 bytes of the echoed ping. The loop stops one short of the full
    // pong, so cuts beyond the status test a pong that is cut off.
    std::size_t const pong_size = 10;
    for (std::size_t cut = 0; cut < status.size() + pong_size; ++cut) {
        StatusServer server([&](ServerSide& side) {
            if (!side.read_opening())
                return;
            side.send(std::string_view(status).substr(0, cut));
            if (cut < status.size())
                return;
            // The ping is read before the partial pong goes out. At a cut equal to the size of the
            // status, nothing of the pong is sent.
            if (auto ping = side.read_frame())
                side.send(frame(*ping).substr(0, cut - status.size()));
        });
        auto result = ping_loopback(server.port());
        if (cut < status.size()) {
            ASSERT_FALSE(result) << "cut at " << cut;
            EXPECT_EQ(result.error().kind, PingErrorKind::Io) << "cut at " << cut;
            // The server closes after the cut, so the client must notice the end of the stream
            // instead of waiting for a time-out.
            EXPECT_FALSE(os::is_timed_out(result.error().system)) << "cut at " << cut;
        } else {
            EXPECT_EQ(outcome(result), whole) << "cut at " << cut;
        }
    }
}

TEST(StatusPing, AServerThatResetsAfterItsStatusIsOnline)
{
    StatusServer server([&](ServerSide& side) {
        if (side.read_opening() && side.send(frame(status_packet(online_status))))
            side.reset();
    });
    auto result = ping_loopback(server.port());
#ifdef _WIN32
    // Windows drops what was received but not yet read when a reset comes in.
    EXPECT_TRUE(result ? outcome(result) == online_outcome : result.error().kind == PingErrorKind::Io) << outcome(result);
#else
    EXPECT_EQ(outcome(result), online_outcome);
#endif
}

TEST(TcpStream, SendingAfterAResetIsAnErrorAndNoSignal)
{
    // The server resets only once it has heard from the client, so the connect itself always succeeds.
    StatusServer server([&](ServerSide& side) {
        if (side.read_frame())
            side.reset();
    });
    auto stream = os::TcpStream::connect("127.0.0.1", server.port(), 5000ms);
    ASSERT_TRUE(stream) << stream.error().error.text;
    // Sent only so that the server's read_frame has a frame to take, after which it resets the
    // connection.
    ASSERT_TRUE(stream->send_some(frame(std::string(1, '\0')), 5000ms));
    // The reset is taken in by the receive; after that a send on Linux would raise SIGPIPE and end the
    // test program, unless the stream asks the system not to.
    char byte = 0;
    auto got = stream->receive_some(std::span<char>(&byte, 1), 15000ms);
    // Both an error and an end of the stream will do here, but neither data nor a time-out: those
    // would mean that the reset had not come in yet.
    ASSERT_FALSE(got && *got > 0);
    ASSERT_FALSE(!got && os::is_timed_out(got.error()));
    std::string const bytes = "after the reset";
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(stream->send_some(bytes, 5000ms)) << "send " << i;
}

TEST(StatusPing, AClosedPortIsAnIoFailure)
{
    auto result = ping_loopback(StatusServer::closed_port());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, PingErrorKind::Io);
    EXPECT_FALSE(os::is_timed_out(result.error().system));
    // A refused connection must carry the system's own error code and a text to show, and must not
    // pass for a time-out.
    EXPECT_NE(result.error().system.code, 0u);
    EXPECT_FALSE(mc::ping_error_text(result.error()).empty());
}

TEST(StatusPing, ASilentServerTimesOut)
{
    bool opened = false;
    StatusServer server([&](ServerSide& side) {
        opened = side.read_opening().has_value();
        // Keeps the connection open without sending, so that the client meets silence and not a
        // close. It ends once the client gives up and closes.
        side.wait_until_closed();
    });
    // The second value, the wait of a single call, is the short one. The deadline of 10 seconds is
    // far off and cannot be what ends this ping.
    auto result = ping_loopback(server.port(), mc::PingTimeouts { 5000ms, 300ms, 10000ms });
    server.wait();
    EXPECT_TRUE(opened);
    ASSERT_FALSE(result);
    ASSERT_EQ(result.error().kind, PingErrorKind::Io);
    EXPECT_TRUE(os::is_timed_out(result.error().system));
}

TEST(StatusPing, AServerThatDripsItsAnswerIsCutOffAtTheDeadline)
{
    // Each byte comes well within the per-call time-out, the whole answer well after the deadline:
    // only the deadline can end the call before the answer is whole.
    std::string const answer = frame(status_packet(online_status));
    auto const pause = 20ms;
    // Makes sure the test keeps its meaning if the status is shortened: at 20 ms a byte the answer
    // needs more than 50 bytes to last over a second, well past the deadline of 400 ms used below.
    ASSERT_GT(pause * answer.size(), 1000ms);
    StatusServer server([&](ServerSide& side) {
        if (side.read_opening())
            side.drip(answer, pause);
    });
    auto result = ping_loopback(server.port(), mc::PingTimeouts { 5000ms, 5000ms, 400ms });
    ASSERT_FALSE(result);
    ASSERT_EQ(result.error().kind, PingErrorKind::Io);
    EXPECT_TRUE(os::is_timed_out(result.error().system));
}

TEST(StatusPing, AnIpv6LiteralIsConnectedToWithoutALookUp)
{
    // Nothing listens there: whether or not the machine has IPv6, the literal gets as far as connecting.
    auto parsed = mc::parse_server_address("[::1]:" + std::to_string(StatusServer::closed_port()));
    // The brackets belong to the written address only; the host goes on as "::1". An Io error then
    // tells that connecting was tried, where NoAddress would mean that the literal was not
    // understood as an address.
    ASSERT_TRUE(parsed);
    auto result = mc::ping_server(*parsed, quick);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, PingErrorKind::Io) << mc::ping_error_text(result.error());
}

#ifdef __linux__
TEST(StatusPing, EveryConnectionIsClosedWhateverTheOutcome)
{
    // Counts the entries of the process's own descriptor folder. Listing it opens a descriptor
    // too, but that happens in both counts and so cancels out.
    auto open_descriptors = [] {
        std::error_code ec;
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd", ec), std::filesystem::directory_iterator());
    };
    auto before = open_descriptors();
    // The answers lead to different ends: a good status, a bad length, a wrong packet id, a close
    // without an answer and an unreadable status. Four rounds of five make 20 connections, so one
    // descriptor left open per ping would show as a difference of 20.
    std::string const answers[] = { frame(status_packet("{}")), varint(0), frame(varint(1)), "", frame(status_packet("[]")) };
    for (int round = 0; round < 4; ++round)
        for (auto const& answer : answers) {
            // Lives for a single pass, so that the server's own descriptors are gone before the
            // second count.
            StatusServer server([&](ServerSide& side) {
                if (side.read_opening())
                    side.send(answer);
            });
            (void)ping_loopback(server.port());
        }
    EXPECT_EQ(open_descriptors(), before);
}
#endif

TEST(StatusPing, AHostHoldingANulNamesNoAddress)
{
    // Cut at the NUL, the host would be a loopback address that answers the connection.
    auto result = mc::ping_server(ServerAddress { std::string("127.0.0.1\0.example", 18), StatusServer::closed_port() }, quick);
    EXPECT_EQ(outcome(result), "no address");
}
