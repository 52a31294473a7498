/*
 * Runs host::SingleInstance against real Windows mutexes, pipes and threads. Most tests claim an
 * identifier as the first start, watch it with a Received, and then let later claims or a raw pipe
 * client hand messages over; two play the program that already holds the names. Starts reach the
 * callback on another thread, so Received guards them with a mutex, and wait_for is where the test
 * thread catches up. Steps that are to meet must use the same identifier.
 */
#include "host/single_instance.hpp"

#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace {

using Role = host::SingleInstance::Role;

// Each test its own program, so tests running side by side in one session never meet.
std::string identifier()
{
    auto const* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps two runs of the test binary apart as well, since pipe names are shared
    // across the machine.
    return std::string("org.example.app.") + test->name() + "." + std::to_string(::GetCurrentProcessId());
}

// The starts the first one was handed, as they reach it on the instance's thread.
class Received {
public:
    std::function<void(host::SecondStart)> callback()
    {
        return [this](host::SecondStart start) {
            std::lock_guard lock(m_mutex);
            m_starts.push_back(std::move(start));
            m_changed.notify_all();
        };
    }
    // Has no time limit, so ask only for a count that the test has already caused. Starts that
    // came before the call count too, because the predicate is checked before the first wait.
    std::vector<host::SecondStart> wait_for(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_starts.size() >= count; });
        return m_starts;
    }
    std::size_t count()
    {
        std::lock_guard lock(m_mutex);
        return m_starts.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<host::SecondStart> m_starts;
};

// Claims on a thread of its own, so the test can play the other side of the pipe meanwhile;
// calling get() at once makes it an ordinary blocking claim. The lambda copies both arguments
// because it can outlive the call.
std::future<std::expected<host::SingleInstance, std::string>> later_start(std::string const& id, host::SecondStart start)
{
    return std::async(std::launch::async, [id, start] { return host::SingleInstance::claim({}, id, start); });
}

struct Handle {
    HANDLE h;
    ~Handle()
    {
        // CreateFileW and CreateNamedPipeW report failure with this value, and a handle closed
        // early is set to it so that it is not closed twice.
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
};

// A client of the pipe that sends raw bytes and reads until the other side answers a line or hangs up.
std::string raw_client(std::string const& id, std::string const& text)
{
    auto name = host::hand_over_pipe_name(id);
    Handle pipe {::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr)};
    EXPECT_NE(pipe.h, INVALID_HANDLE_VALUE) << ::GetLastError();
    if (pipe.h == INVALID_HANDLE_VALUE) return "(no pipe)";
    DWORD written = 0;
    // The server may hang up before it has read a very long text, so a failed write is accepted
    // above 65536 bytes; shorter texts must go through.
    EXPECT_TRUE(::WriteFile(pipe.h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || text.size() > 64 * 1024);
    std::string answer;
    char buffer[256];
    DWORD n = 0;
    // A hang-up makes ReadFile fail and ends the loop, so an empty result means the message was
    // dropped without an answer.
    while (::ReadFile(pipe.h, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        answer.append(buffer, n);
        if (answer.ends_with('\n')) break;
    }
    return answer;
}

TEST(SingleInstanceWin32, LaterStartsHandTheirArgumentsAndFolderToTheFirstInTurn)
{
    auto const id = identifier();
    auto first = host::SingleInstance::claim({}, id, {});
    ASSERT_TRUE(first) << first.error();
    ASSERT_EQ(first->role(), Role::Primary);
    Received received;
    first->watch(received.callback());

    std::vector<host::SecondStart> sent {
        {{"panel.exe", "--x", "Zoë", "名前 with blank"}, "C:\\Users\\Zoë\\OneDrive\\Документы"},
        {{"panel.exe"}, "D:\\"},
        {{}, ""},
    };
    for (auto const& start : sent) {
        // Waiting for each claim before the next begins fixes the order that the comparison by
        // index below relies on.
        auto handed = later_start(id, start).get();
        ASSERT_TRUE(handed) << handed.error();
        EXPECT_EQ(handed->role(), Role::HandedOver);
    }
    auto got = received.wait_for(sent.size());
    ASSERT_EQ(got.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(got[i].args, sent[i].args) << i;
        EXPECT_EQ(got[i].cwd, sent[i].cwd) << i;
    }
}

TEST(SingleInstanceWin32, AClaimAfterTheFirstEndedIsPrimaryAgain)
{
    auto const id = identifier();
    {
        auto first = host::SingleInstance::claim({}, id, {});
        ASSERT_TRUE(first) << first.error();
        ASSERT_EQ(first->role(), Role::Primary);
        first->watch([](host::SecondStart) { });
        auto second = later_start(id, {{"panel.exe"}, "C:\\"}).get();
        ASSERT_TRUE(second) << second.error();
        EXPECT_EQ(second->role(), Role::HandedOver);
    }
    auto again = host::SingleInstance::claim({}, id, {});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->role(), Role::Primary);
    Received received;
    again->watch(received.callback());
    auto later = later_start(id, {{"panel.exe", "again"}, "C:\\"}).get();
    ASSERT_TRUE(later) << later.error();
    EXPECT_EQ(received.wait_for(1).at(0).args, (std::vector<std::string> {"panel.exe", "again"}));
}

// This user's SID as text, which the program's mutex is named after.
std::wstring own_sid()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    Handle owned {token};
    // The SID lies inside this buffer and User.Sid points into it, so the buffer must live until
    // the text is made.
    char buffer[256];
    DWORD size = 0;
    if (!::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) return {};
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) return {};
    std::wstring sid(text);
    ::LocalFree(text);
    return sid;
}

// A later start is never lost: when the running program ends after the later start reached its pipe and
// before it answered, the later start takes the place itself. The test plays the running program: it
// holds the mutex and the pipe, reads the start and ends without answering.
TEST(SingleInstanceWin32, ALaterStartWhoseFirstEndsUnansweredBecomesPrimary)
{
    auto const id = identifier();
    auto const sid = own_sid();
    ASSERT_FALSE(sid.empty());
    std::wstring const wide_id(id.begin(), id.end());
    // Created without owning it: the open handle alone keeps the named mutex in existence until it
    // is closed below. The Local prefix limits the name to this session.
    Handle mutex {::CreateMutexW(nullptr, FALSE, (L"Local\\" + wide_id + L"-" + sid).c_str())};
    ASSERT_NE(mutex.h, nullptr);
    Handle pipe {::CreateNamedPipeW(host::hand_over_pipe_name(id).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr)};
    ASSERT_NE(pipe.h, INVALID_HANDLE_VALUE) << ::GetLastError();

    auto later = later_start(id, {{"panel.exe", "later"}, "C:\\"});
    // The later start may connect before this call; Windows then returns FALSE with
    // ERROR_PIPE_CONNECTED, which is a good connection.
    ASSERT_TRUE(::ConnectNamedPipe(pipe.h, nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED) << ::GetLastError();
    std::string line;
    char buffer[256];
    DWORD n = 0;
    // A byte pipe keeps no message borders, so the line may come in pieces and is gathered up to
    // its newline.
    while (!line.ends_with('\n') && ::ReadFile(pipe.h, buffer, sizeof buffer, &n, nullptr) && n > 0)
        line.append(buffer, n);
    EXPECT_TRUE(line.find("later") != std::string::npos) << line;
    ::DisconnectNamedPipe(pipe.h);
    ::CloseHandle(std::exchange(pipe.h, INVALID_HANDLE_VALUE));
    ::CloseHandle(std::exchange(mutex.h, INVALID_HANDLE_VALUE));

    // Both handles are closed by now, the pipe before the mutex, so the later start can no longer
    // get an answer and has to settle its role alone.
    auto taken = later.get();
    ASSERT_TRUE(taken) << taken.error();
    EXPECT_EQ(taken->role(), Role::Primary);
    Received received;
    taken->watch(received.callback());
    // Being primary must also mean listening: a further start has to reach the one that took over.
    auto after = later_start(id, {{"panel.exe", "after"}, "C:\\"}).get();
    ASSERT_TRUE(after) << after.error();
    EXPECT_EQ(after->role(), Role::HandedOver);
    EXPECT_EQ(received.wait_for(1).at(0).args, (std::vector<std::string> {"panel.exe", "after"}));
}

TEST(SingleInstanceWin32, MalformedHandOversAreDroppedUnansweredAndTheNextOneIsTaken)
{
    auto const id = identifier();
    auto first = host::SingleInstance::claim({}, id, {});
    ASSERT_TRUE(first) << first.error();
    Received received;
    first->watch(received.callback());

    // In turn: no JSON, an array where an object belongs, arrays nested 200 deep, and one argument
    // of 71680 bytes. Each ends in a newline, so none can pass as a line still being sent.
    for (std::string const& text : {std::string("not json\n"), std::string("[\"args\"]\n"),
             "{\"args\":" + std::string(200, '[') + std::string(200, ']') + "}\n",
             "{\"args\":[\"" + std::string(70 * 1024, 'x') + "\"]}\n"})
        EXPECT_EQ(raw_client(id, text), "") << text.substr(0, 40);
    EXPECT_EQ(received.count(), 0u);
    // The number among the arguments is left out and the texts around it are kept, so three
    // entries arrive as two. In the JSON the doubled backslash stands for one.
    EXPECT_EQ(raw_client(id, R"({"args":["panel.exe",1,"--x"],"cwd":"C:\\here"})" "\n"), "ok\n");
    auto got = received.wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].args, (std::vector<std::string> {"panel.exe", "--x"}));
    EXPECT_EQ(got[0].cwd, "C:\\here");
}

// A client that connects and says nothing holds up nobody: the next start is taken while it waits.
TEST(SingleInstanceWin32, ASilentClientHoldsUpNothing)
{
    auto const id = identifier();
    auto first = host::SingleInstance::claim({}, id, {});
    ASSERT_TRUE(first) << first.error();
    Received received;
    first->watch(received.callback());

    auto name = host::hand_over_pipe_name(id);
    Handle silent {::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr)};
    ASSERT_NE(silent.h, INVALID_HANDLE_VALUE) << ::GetLastError();

    auto second = later_start(id, {{"panel.exe"}, "C:\\here"}).get();
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(received.wait_for(1).at(0).cwd, "C:\\here");
    // Nothing gave up on the silent client to make way for the later start: it is still connected.
    DWORD available = 0;
    // Peeking fails on a broken pipe, so success shows that the connection stands, and zero bytes
    // show that nothing was answered.
    EXPECT_TRUE(::PeekNamedPipe(silent.h, nullptr, 0, nullptr, &available, nullptr)) << ::GetLastError();
    EXPECT_EQ(available, 0u);
}

// Whoever holds the pipe's name before the first start could read every later start's message: the first
// start refuses to run rather than share the name, whatever the holder allows.
TEST(SingleInstanceWin32, APipeAlreadyHeldIsRefused)
{
    // With unlimited instances Windows could let a second server join the name; with one it
    // cannot. Both must end in the same refusal.
    for (DWORD max_instances : {DWORD(PIPE_UNLIMITED_INSTANCES), DWORD(1)}) {
        auto const id = identifier() + "." + std::to_string(max_instances);
        auto name = host::hand_over_pipe_name(id);
        Handle squatter {::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, max_instances,
            4096, 4096, 0, nullptr)};
        ASSERT_NE(squatter.h, INVALID_HANDLE_VALUE) << ::GetLastError();
        auto refused = host::SingleInstance::claim({}, id, {});
        ASSERT_FALSE(refused) << max_instances;
        EXPECT_EQ(refused.error(), "another program holds the name of the program's hand-over pipe");
    }
}

TEST(SingleInstanceWin32, ThePipeIsNamedForThisUserAndSession)
{
    auto name = host::hand_over_pipe_name("org.example.app");
    EXPECT_TRUE(name.starts_with(L"\\\\.\\pipe\\org.example.app-S-1-5-")) << std::string(name.begin(), name.end());
    DWORD session = 0;
    ASSERT_TRUE(::ProcessIdToSessionId(::GetCurrentProcessId(), &session));
    EXPECT_TRUE(name.ends_with(L"-" + std::to_wstring(session)));
}

}
