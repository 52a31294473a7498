/*
 * Runs the server_status task against real loopback sockets and compares the JSON text it answers
 * for the online, offline and unset states. A socket test first starts a scripted StatusServer or
 * a SilentListener, then writes settings.json and server.json with its port into a Rig's config
 * folder, and then runs the task. The listening side has to come first because its port is part of
 * the files' text. The later tests need no server: they check the log, the rounding of the
 * measured time, the shapes of the answer and the fallback given when pooled work throws.
 */
#include "app/game.hpp"

#include "captured_log.hpp"
#include "status_fixtures.hpp"
#include "status_server.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace status_fixtures;
using status_test::ServerSide;
using status_test::StatusServer;

// The version and one name carry a § formatting code, so the online answer also shows the codes
// being taken out: §a1.21.4 has to arrive as 1.21.4 and §cSteve as Steve.
std::string const two_players
    = R"({"version":{"name":"§a1.21.4"},"players":{"online":2,"max":20,"sample":[{"name":"Alex"},{"name":"§cSteve"}]}})";

// A server that answers the status and the ping as the game does.
StatusServer::Script answers(std::string status, std::optional<status_test::Handshake>* seen = nullptr)
{
    // The status is captured by copy because the script runs after this function has returned.
    // seen stays a plain pointer, so the optional it points to must outlive the server that runs
    // the script.
    return [status, seen](ServerSide& side) {
        auto opening = side.read_opening();
        // Stored before the check below, so an opening that could not be read leaves the caller's
        // optional empty and its assertion fails.
        if (seen)
            *seen = opening;
        if (!opening)
            return;
        side.send(status_test::frame(status_test::status_packet(status)));
        side.echo_ping();
    };
}

// The online answer's text with its measured time set to 0, after checking the time is small.
std::string without_time(host::Json answer)
{
    // Offline and unset answers have no pingMs and pass through unchanged, so one comparison
    // serves both a server that answers and one that fails.
    if (answer.contains("pingMs")) {
        EXPECT_LT(answer["pingMs"].get<std::uint64_t>(), 5000u);
        answer["pingMs"] = 0;
    }
    return answer.dump();
}

std::string address(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

TEST(ServerStatus, AddressPrecedence)
{
    struct Case {
        char const* what;
        std::optional<std::string> settings; // the whole settings.json; PORT stands for the live server
        std::optional<std::string> server;   // the whole server.json
    };
    // Blanks after the object keep the text valid JSON, so its size is the one thing wrong with
    // it: 262,144 blanks plus the object are more than 262,144 bytes.
    std::string const big_padding(262144, ' ');
    // In the first and fourth rows the file that must lose names a CLOSED port. Reading the wrong
    // file there would answer offline instead of the expected online text.
    Case const cases[] = {
        { "settings.json's server before server.json's address", R"({"server":"PORT"})", R"({"address":"CLOSED"})" },
        { "a settings server with a blank inside is passed over", R"({"server":"127.0.0.1 :1"})", R"({"address":"PORT"})" },
        { "settings.json not JSON", R"({"server":)", R"({"address":"PORT"})" },
        { "settings.json too big", R"({"server":"CLOSED"})" + big_padding, R"({"address":"PORT"})" },
        { "settings.json without a server", R"({"gameDir":null})", R"({"address":"PORT"})" },
        { "only server.json", std::nullopt, R"({"address":"PORT"})" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        std::optional<status_test::Handshake> seen;
        StatusServer server(answers(two_players, &seen));
        // Called after the server has started, since PORT needs its real port. The first place of
        // each word is replaced, and a text without the words comes back unchanged.
        auto fill = [&](std::string text) {
            for (auto [word, value] : { std::pair { "CLOSED", address(StatusServer::closed_port()) },
                     std::pair { "PORT", address(server.port()) } })
                if (auto at = text.find(word); at != std::string::npos)
                    text.replace(at, std::string_view(word).size(), value);
            return text;
        };
        // Nothing in the optional means the file is not created at all, which is a different case
        // from a file with unusable content.
        if (c.settings)
            write_bytes(rig.config / "settings.json", fill(*c.settings));
        if (c.server)
            write_bytes(rig.config / "server.json", fill(*c.server));
        auto answer = rig.task("server_status");
        // The script fills seen, so the server is waited for before the handshake is read.
        server.wait();
        EXPECT_EQ(without_time(answer),
            R"({"state":"online","players":2,"names":["Alex","Steve"],"version":"1.21.4","pingMs":0})");
        // The answer alone does not show what the client sent; the handshake must also name the
        // host and port from the file that won.
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->host, "127.0.0.1");
        EXPECT_EQ(seen->port, server.port());
    }
}

// A listener that takes no connection: whatever connects waits in its queue, where poll sees it.
struct SilentListener {
    // The comma operator runs start_sockets before ::socket. On Windows a socket cannot be created
    // until the socket library has been started.
    status_test::Socket socket = (status_test::start_sockets(), ::socket(AF_INET, SOCK_STREAM, 0));
    std::uint16_t port = 0;
    SilentListener()
    {
        // Zeroed, so the port is 0 and bind lets the system choose a free one. getsockname then
        // reads back which port that was.
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        EXPECT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(socket, 4), 0);
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
    }
    ~SilentListener() { status_test::close_socket(socket); }
    // The poll has a timeout of 0, so it reports connections already waiting at that moment. Call
    // it after the task has answered, or a connection still to come would be missed.
    bool reached()
    {
#ifdef _WIN32
        WSAPOLLFD p { socket, POLLRDNORM, 0 };
        return ::WSAPoll(&p, 1, 0) == 1;
#else
        pollfd p { socket, POLLIN, 0 };
        return ::poll(&p, 1, 0) == 1;
#endif
    }
};

TEST(ServerStatus, UnsetWithoutAnyConnection)
{
    struct Case {
        char const* what;
        std::optional<std::string> settings, server;
    };
    std::string const big_padding(262144, ' ');
    // Several rejected files name the listener's own port, so accepting one by mistake would show
    // as a waiting connection and not just as a different answer. In the fourth row server.json
    // lacks its closing brace.
    Case const cases[] = {
        { "no files", std::nullopt, std::nullopt },
        { "neither address valid", R"({"server":"a b"})", R"({"address":""})" },
        { "server.json too big", std::nullopt, R"({"address":"PORT"})" + big_padding },
        { "server.json not JSON", R"({"server":"  "})", R"({"address":"PORT")" },
        { "an address that is not text", R"({"server":25565})", R"({"address":["PORT"]})" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        SilentListener listener;
        auto fill = [&](std::string text) {
            if (auto at = text.find("PORT"); at != std::string::npos)
                text.replace(at, 4, address(listener.port));
            return text;
        };
        if (c.settings)
            write_bytes(rig.config / "settings.json", fill(*c.settings));
        if (c.server)
            write_bytes(rig.config / "server.json", fill(*c.server));
        EXPECT_EQ(rig.task("server_status").dump(), R"({"state":"unset"})");
        EXPECT_FALSE(listener.reached());
    }
}

TEST(ServerStatus, ServersThatFailGiveOffline)
{
    struct Case {
        char const* what;
        StatusServer::Script script;
        std::string want;
    };
    Case const cases[] = {
        { "closes before answering", [](ServerSide& side) { side.read_opening(); }, R"({"state":"offline"})" },
        { "sends no JSON",
            [](ServerSide& side) {
                side.read_opening();
                side.send(status_test::frame(status_test::status_packet("<html>")));
            },
            R"({"state":"offline"})" },
        { "closes in the middle of its answer",
            [](ServerSide& side) {
                // Twenty bytes are fewer than the JSON text alone, so the client holds the start
                // of an answer whose rest does not come.
                side.read_opening();
                side.send(status_test::frame(status_test::status_packet(two_players)).substr(0, 20));
            },
            R"({"state":"offline"})" },
        { "resets the connection",
            [](ServerSide& side) {
                side.read_opening();
                side.reset();
            },
            R"({"state":"offline"})" },
        // The status alone is enough: the time is then the wait for the status answer.
        { "answers the status but not the ping",
            [](ServerSide& side) {
                // This status has no players member, which must read as 0 players and an empty
                // list of names, not as a failed answer.
                side.read_opening();
                side.send(status_test::frame(status_test::status_packet(R"({"version":{"name":"x"}})")));
            },
            R"({"state":"online","players":0,"names":[],"version":"x","pingMs":0})" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        StatusServer server(c.script);
        write_bytes(rig.config / "server.json", R"({"address":")" + address(server.port()) + "\"}");
        EXPECT_EQ(without_time(rig.task("server_status")), c.want);
    }
    // The last case has no server at all: the connection itself fails, where the rows above fail
    // after connecting.
    Rig rig;
    write_bytes(rig.config / "server.json", R"({"address":")" + address(StatusServer::closed_port()) + "\"}");
    EXPECT_EQ(rig.task("server_status").dump(), R"({"state":"offline"})");
}

TEST(ServerStatus, NothingIsLogged)
{
    // Captured before the Rig is built, so a line logged while it is set up would count too.
    testing_support::CapturedLog log;
    Rig rig;
    write_bytes(rig.config / "server.json", R"({"address":")" + address(StatusServer::closed_port()) + "\"}");
    rig.task("server_status");
    // An object without an address turns the second run from offline into unset, so both outcomes
    // are shown to be quiet.
    write_bytes(rig.config / "server.json", "{}");
    rig.task("server_status");
    EXPECT_EQ(log.out.str(), "");
}

TEST(ServerStatus, WholeMillisecondsRoundedDown)
{
    using namespace std::chrono;
    // 2,999,900,000 ns is 2999.9 ms and must give 2999, not 3000. A negative span gives 0, because
    // the result is unsigned and -5 would otherwise wrap to a huge number.
    struct Case {
        nanoseconds span;
        std::uint64_t want;
    } const cases[] = {
        { nanoseconds(2'999'900'000), 2999 },
        { nanoseconds(999'999), 0 },
        { nanoseconds(1'000'000), 1 },
        { nanoseconds(0), 0 },
        { nanoseconds(-5'000'000), 0 },
        { nanoseconds::max(), 9'223'372'036'854 },
    };
    for (auto const& c : cases)
        EXPECT_EQ(app::whole_milliseconds(c.span), c.want) << c.span.count();
}

TEST(ServerStatus, AnswerShapesInOrder)
{
    // The values sit at the edges: the largest 32-bit player count must not turn negative, Zed
    // stays ahead of Amy because names are not sorted, an empty version is still written, and
    // 12.999 ms becomes 12.
    mc::PingResult result;
    result.players = 4'294'967'295u;
    result.names = { "Zed", "Amy" };
    result.version = "";
    result.ping = std::chrono::milliseconds(12) + std::chrono::microseconds(999);
    EXPECT_EQ(app::status_answer(result).dump(),
        R"({"state":"online","players":4294967295,"names":["Zed","Amy"],"version":"","pingMs":12})");
    EXPECT_EQ(app::status_answer(std::unexpected(mc::PingError {})).dump(), R"({"state":"offline"})");
    EXPECT_EQ(app::server_status_answer(std::nullopt).dump(), R"({"state":"unset"})");
}

TEST(StatusTasks, WorkThatThrowsAnswersTheFallback)
{
    testing_support::AppHarness h;
    for (bool throws : { true, false }) {
        auto target = std::make_shared<testing_support::RecordingTarget>();
        // The call, with its responder, is moved away below; the test keeps its own shared pointer
        // to the target so that it can still wait for the answer.
        host::Invocation call { "x", host::Json::object(), "panel", host::Responder(target) };
        app::answer_from_pool(
            h.app, std::move(call),
            [throws]() -> host::Json {
                if (throws)
                    throw std::runtime_error("broken");
                return "made";
            },
            "fallback");
        auto answer = target->wait();
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, throws ? "fallback" : "made");
    }
}

}
