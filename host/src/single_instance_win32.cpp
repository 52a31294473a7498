#include "host/single_instance.hpp"

#include "host/hand_over.hpp"
#include "text/unicode.hpp"

#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

namespace host {
namespace {

std::string windows_error(char const* what, DWORD code = ::GetLastError())
{
    return std::string(what) + " failed with Windows error " + std::to_string(code);
}

struct HandleCloser {
    void operator()(HANDLE h) const
    {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

UniqueHandle adopt(HANDLE h)
{
    return UniqueHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

std::wstring wide(std::string_view text)
{
    auto u16 = text::utf8_to_utf16_lossy(text);
    return std::wstring(u16.begin(), u16.end());
}

// The user a token stands for, as its TOKEN_USER record.
std::optional<std::vector<std::uint8_t>> token_user(HANDLE token)
{
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) return std::nullopt;
    std::vector<std::uint8_t> buffer(size);
    if (!::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return std::nullopt;
    return buffer;
}

PSID sid_of(std::vector<std::uint8_t>& user)
{
    return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

std::optional<std::vector<std::uint8_t>> own_user()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
    UniqueHandle owned(token);
    return token_user(token);
}

bool token_is_this_user(HANDLE token)
{
    auto theirs = token_user(token);
    auto ours = own_user();
    return theirs && ours && ::EqualSid(sid_of(*theirs), sid_of(*ours));
}

bool process_is_this_user(ULONG pid)
{
    UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return false;
    HANDLE token = nullptr;
    if (!::OpenProcessToken(process.get(), TOKEN_QUERY, &token)) return false;
    UniqueHandle owned(token);
    return token_is_this_user(token);
}

// The client as the pipe presents it: its own token at the identification level, else (where the system
// gives no token to look at) the token of the process at the other end.
bool client_is_this_user(HANDLE pipe)
{
    if (::ImpersonateNamedPipeClient(pipe)) {
        HANDLE token = nullptr;
        bool opened = ::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
        ::RevertToSelf();
        if (opened) {
            UniqueHandle owned(token);
            return token_is_this_user(token);
        }
    }
    ULONG pid = 0;
    return ::GetNamedPipeClientProcessId(pipe, &pid) && pid != 0 && process_is_this_user(pid);
}

bool server_is_this_user(HANDLE pipe)
{
    ULONG pid = 0;
    return ::GetNamedPipeServerProcessId(pipe, &pid) && pid != 0 && process_is_this_user(pid);
}

std::optional<std::wstring> own_sid_text()
{
    auto user = own_user();
    if (!user) return std::nullopt;
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(sid_of(*user), &text)) return std::nullopt;
    std::wstring result(text);
    ::LocalFree(text);
    return result;
}

// Object names may not hold a backslash after their namespace.
std::wstring name_part(std::string const& identifier)
{
    auto name = wide(identifier);
    for (auto& c : name)
        if (c == L'\\') c = L'_';
    return name;
}

// A security descriptor that lets this user alone at the object.
class OwnUserOnly {
public:
    explicit OwnUserOnly(std::wstring const& sid)
    {
        auto sddl = L"D:P(A;;GA;;;" + sid + L")";
        if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &m_descriptor, nullptr)) {
            m_attributes.nLength = sizeof m_attributes;
            m_attributes.lpSecurityDescriptor = m_descriptor;
            m_attributes.bInheritHandle = FALSE;
        }
    }
    OwnUserOnly(OwnUserOnly const&) = delete;
    OwnUserOnly& operator=(OwnUserOnly const&) = delete;
    ~OwnUserOnly()
    {
        if (m_descriptor != nullptr) ::LocalFree(m_descriptor);
    }
    SECURITY_ATTRIBUTES* get() { return m_descriptor != nullptr ? &m_attributes : nullptr; }

private:
    PSECURITY_DESCRIPTOR m_descriptor = nullptr;
    SECURITY_ATTRIBUTES m_attributes {};
};

constexpr DWORD pipe_buffer = 4096;

HANDLE new_pipe_instance(std::wstring const& name, bool first)
{
    auto sid = own_sid_text();
    if (!sid) return INVALID_HANDLE_VALUE;
    OwnUserOnly security(*sid);
    if (security.get() == nullptr) return INVALID_HANDLE_VALUE;
    DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    return ::CreateNamedPipeW(name.c_str(), open_mode, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, pipe_buffer, pipe_buffer, 0, security.get());
}

std::string const held_pipe_text = "another program holds the name of the program's hand-over pipe";

// How long a later start keeps trying: the first start may hold the mutex but not listen yet, or be too
// busy starting up to answer at once.
constexpr auto hand_over_deadline = std::chrono::seconds(60);

DWORD millis_until(std::chrono::steady_clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left <= 0 ? 0 : static_cast<DWORD>(std::min<std::int64_t>(left, 0x7fffffff));
}

enum class Transfer { Done, Broken, Failed };

// One overlapped transfer on the pipe, bounded by the deadline. An unfinished one is cancelled, and its
// OVERLAPPED and buffer stay until the system has let go of them. Broken: the other end went away.
Transfer transfer(HANDLE pipe, bool write, char* data, DWORD size, DWORD& done, std::chrono::steady_clock::time_point deadline)
{
    UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) return Transfer::Failed;
    OVERLAPPED ov {};
    ov.hEvent = event.get();
    BOOL started = write ? ::WriteFile(pipe, data, size, nullptr, &ov) : ::ReadFile(pipe, data, size, nullptr, &ov);
    if (!started && ::GetLastError() != ERROR_IO_PENDING) return Transfer::Broken;
    bool timed_out = false;
    if (::WaitForSingleObject(event.get(), millis_until(deadline)) != WAIT_OBJECT_0) {
        timed_out = true;
        ::CancelIoEx(pipe, &ov);
    }
    if (::GetOverlappedResult(pipe, &ov, &done, TRUE) && done > 0) return Transfer::Done;
    return timed_out ? Transfer::Failed : Transfer::Broken;
}

// Gone: no program listens on the pipe, or the one that listened let go of the start before it answered
// (it was ending); the later start then tries for the place again, so that it is never lost.
enum class Outcome { Taken, Gone, Failed };

struct Attempt {
    Outcome outcome;
    std::string error;
    bool not_found = false;
};

Attempt hand_over(std::wstring const& name, std::string& line, std::chrono::steady_clock::time_point deadline)
{
    std::string const not_taken = "the running program did not take the start";
    for (;;) {
        auto pipe = adopt(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
            FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
        if (!pipe) {
            DWORD code = ::GetLastError();
            if (code == ERROR_FILE_NOT_FOUND) return {Outcome::Gone, "the running program's pipe was not found", true};
            if (code != ERROR_PIPE_BUSY) return {Outcome::Failed, windows_error("opening the running program's pipe", code)};
            if (std::chrono::steady_clock::now() >= deadline) return {Outcome::Failed, not_taken};
            ::WaitNamedPipeW(name.c_str(), std::min<DWORD>(millis_until(deadline), 1000));
            continue;
        }
        if (!server_is_this_user(pipe.get()))
            return {Outcome::Failed, "the program's hand-over pipe is held by another user's program"};
        for (std::size_t sent = 0; sent < line.size();) {
            DWORD done = 0;
            auto result = transfer(pipe.get(), true, line.data() + sent, static_cast<DWORD>(line.size() - sent), done, deadline);
            if (result == Transfer::Broken) return {Outcome::Gone, not_taken};
            if (result == Transfer::Failed) return {Outcome::Failed, not_taken};
            sent += done;
        }
        std::string answer;
        char buffer[64];
        while (answer.size() < hand_over_taken.size() && answer.find('\n') == std::string::npos) {
            DWORD done = 0;
            auto result = transfer(pipe.get(), false, buffer, sizeof buffer, done, deadline);
            if (result == Transfer::Broken && answer.empty()) return {Outcome::Gone, not_taken};
            if (result != Transfer::Done) break;
            answer.append(buffer, done);
        }
        if (answer == hand_over_taken) return {Outcome::Taken, {}};
        return {Outcome::Failed, not_taken};
    }
}

}

std::wstring hand_over_pipe_name(std::string const& identifier)
{
    DWORD session = 0;
    ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
    return L"\\\\.\\pipe\\" + name_part(identifier) + L"-" + own_sid_text().value_or(L"unknown") + L"-" + std::to_wstring(session);
}

std::filesystem::path runtime_folder(std::string const& identifier)
{
    std::error_code error;
    auto temp = std::filesystem::temp_directory_path(error);
    return temp / std::filesystem::path(wide(identifier));
}

// The watch's thread waits on the stop event, the listening instance and every connected client at once;
// each client is read as its bytes arrive. Every operation on the pipe is started, cancelled and waited
// for on this thread, before the thread ends: an OVERLAPPED and its buffer must stay until the system has
// let go of them, and Wine finishes an operation, a cancelled one too, only through the thread that started
// it, so one left behind by an ended thread would never end.
struct SingleInstance::Watch {
    struct Client {
        UniqueHandle pipe;
        UniqueHandle event;
        OVERLAPPED ov {};
        bool pending = false; // the system holds ov and the buffer
        char buffer[pipe_buffer];
        std::string line;
        bool answering = false;
        bool answered = false;
    };

    std::wstring name;
    UniqueHandle stop;
    UniqueHandle listen;
    UniqueHandle listen_event;
    OVERLAPPED listen_ov {};
    bool listening = false; // listen_event tells of the next connection
    bool listen_pending = false; // the system holds listen_ov
    std::vector<std::unique_ptr<Client>> clients;
    std::function<void(SecondStart)> on_start;
    std::thread thread;

    // Room for the stop event and the listening instance besides the clients.
    static constexpr std::size_t max_clients = MAXIMUM_WAIT_OBJECTS - 2;

    ~Watch()
    {
        if (stop) ::SetEvent(stop.get());
        if (thread.joinable()) thread.join();
    }

    // Cancels the operation under way, if any, and waits until the system has let go of its OVERLAPPED.
    static void settle(HANDLE pipe, OVERLAPPED& ov, bool& pending)
    {
        if (!pending) return;
        ::CancelIoEx(pipe, &ov);
        DWORD done = 0;
        ::GetOverlappedResult(pipe, &ov, &done, TRUE);
        pending = false;
    }

    enum class Ended { No, Failed, Succeeded };

    // Whether the operation whose event is set has ended; the event is cleared first, so that an end
    // that comes after the look still sets it.
    static Ended ended(HANDLE pipe, OVERLAPPED& ov, HANDLE event, DWORD& done)
    {
        ::ResetEvent(event);
        if (::GetOverlappedResult(pipe, &ov, &done, FALSE)) return Ended::Succeeded;
        return ::GetLastError() == ERROR_IO_INCOMPLETE ? Ended::No : Ended::Failed;
    }

    // A client let go of unanswered is told at once: disconnecting ends its read or write. One that was
    // answered keeps the answer to read; the pipe's closing tells it the rest.
    static void drop(Client& client)
    {
        if (!client.answered) ::DisconnectNamedPipe(client.pipe.get());
        settle(client.pipe.get(), client.ov, client.pending);
    }

    void start_listening()
    {
        listening = false;
        if (!listen) listen = adopt(new_pipe_instance(name, false));
        if (!listen) return;
        listen_ov = {};
        ::ResetEvent(listen_event.get());
        listen_ov.hEvent = listen_event.get();
        if (!::ConnectNamedPipe(listen.get(), &listen_ov)) {
            DWORD code = ::GetLastError();
            if (code == ERROR_IO_PENDING) {
                listen_pending = true;
            } else if (code != ERROR_PIPE_CONNECTED) {
                listen.reset();
                return;
            }
        }
        // Connected already, either way: a client that came before ConnectNamedPipe leaves no operation.
        if (!listen_pending) ::SetEvent(listen_event.get());
        listening = true;
    }

    bool start_read(Client& client)
    {
        client.ov = {};
        ::ResetEvent(client.event.get());
        client.ov.hEvent = client.event.get();
        if (!::ReadFile(client.pipe.get(), client.buffer, sizeof client.buffer, nullptr, &client.ov)
            && ::GetLastError() != ERROR_IO_PENDING)
            return false;
        client.pending = true;
        return true;
    }

    void take_connection()
    {
        bool connected = true;
        if (listen_pending) {
            DWORD done = 0;
            auto end = ended(listen.get(), listen_ov, listen_event.get(), done);
            if (end == Ended::No) return;
            listen_pending = false;
            connected = end == Ended::Succeeded || ::GetLastError() == ERROR_PIPE_CONNECTED;
        }
        listening = false;
        if (connected) {
            if (clients.size() >= max_clients) {
                // The oldest connection has had the longest to speak.
                drop(*clients.front());
                clients.erase(clients.begin());
            }
            auto client = std::make_unique<Client>();
            client->pipe = std::move(listen);
            client->event = adopt(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
            if (client->event && start_read(*client)) clients.push_back(std::move(client));
        }
        listen.reset();
        start_listening();
    }

    // Answers whether the client stays connected. Each client has one operation under way at a time: a
    // read, or the answer's write, which the system may finish later, as Wine does under load.
    bool took_piece(Client& client)
    {
        DWORD done = 0;
        auto end = ended(client.pipe.get(), client.ov, client.event.get(), done);
        if (end == Ended::No) return true;
        client.pending = false;
        if (end == Ended::Failed || done == 0) return false;
        if (client.answering) {
            client.answering = false;
            client.answered = done == hand_over_taken.size();
            return client.answered && start_read(client);
        }
        if (client.answered) return start_read(client); // waiting for it to hang up
        client.line.append(client.buffer, done);
        auto line_end = client.line.find('\n');
        if (line_end == std::string::npos) return client.line.size() <= max_hand_over && start_read(client);
        if (line_end > max_hand_over || !client_is_this_user(client.pipe.get())) return false;
        client.line.resize(line_end);
        auto start = parse_hand_over(client.line);
        if (!start) return false;
        client.line.clear();
        // The client hangs up once it has read the answer, which ends the read that follows it.
        client.ov = {};
        ::ResetEvent(client.event.get());
        client.ov.hEvent = client.event.get();
        if (!::WriteFile(client.pipe.get(), hand_over_taken.data(), static_cast<DWORD>(hand_over_taken.size()), nullptr, &client.ov)
            && ::GetLastError() != ERROR_IO_PENDING)
            return false;
        client.pending = true;
        client.answering = true;
        on_start(std::move(*start));
        return true;
    }

    void serve()
    {
        start_listening();
        for (;;) {
            std::vector<HANDLE> handles {stop.get()};
            if (listening) handles.push_back(listen_event.get());
            for (auto& client : clients)
                handles.push_back(client->event.get());
            DWORD woke = ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
            if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED) return;
            std::size_t index = woke - WAIT_OBJECT_0;
            if (index >= handles.size()) return;
            if (listening && index == 1) {
                take_connection();
                continue;
            }
            std::size_t c = index - (listening ? 2 : 1);
            if (!took_piece(*clients[c])) {
                // Dropped unanswered: a client still writing or reading is told at once.
                drop(*clients[c]);
                clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(c));
            }
        }
    }

    void run()
    {
        serve();
        // A start not yet taken finds the pipe broken and tries for the place again.
        if (listen) settle(listen.get(), listen_ov, listen_pending);
        listen.reset();
        for (auto& client : clients)
            drop(*client);
        clients.clear();
    }
};

std::expected<SingleInstance, std::string> SingleInstance::claim(std::filesystem::path const&,
    std::string const& identifier, SecondStart const& start)
{
    auto sid = own_sid_text();
    if (!sid) return std::unexpected(windows_error("reading this user's SID"));
    OwnUserOnly security(*sid);
    if (security.get() == nullptr) return std::unexpected(windows_error("making the program's access rights"));

    auto const mutex_name = L"Local\\" + name_part(identifier) + L"-" + *sid;
    auto const name = hand_over_pipe_name(identifier);
    auto line = hand_over_line(start);
    auto const deadline = std::chrono::steady_clock::now() + hand_over_deadline;
    for (;;) {
        SingleInstance self;
        self.m_mutex = ::CreateMutexW(security.get(), FALSE, mutex_name.c_str());
        if (self.m_mutex == nullptr) return std::unexpected(windows_error("making the program's mutex"));
        if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            // Whoever held the pipe's name before the first start listens could take the later starts'
            // messages: the name must be new. Wine does not refuse a first instance of a name that exists,
            // so the count of instances is compared too.
            auto pipe = adopt(new_pipe_instance(name, true));
            if (!pipe) {
                DWORD code = ::GetLastError();
                if (code == ERROR_ACCESS_DENIED || code == ERROR_PIPE_BUSY) return std::unexpected(held_pipe_text);
                return std::unexpected(windows_error("making the program's hand-over pipe", code));
            }
            DWORD instances = 0;
            if (!::GetNamedPipeHandleStateW(pipe.get(), nullptr, &instances, nullptr, nullptr, nullptr, 0))
                return std::unexpected(windows_error("reading the hand-over pipe's state"));
            if (instances != 1) return std::unexpected(held_pipe_text);
            self.m_pipe = pipe.release();
            self.m_pipe_name = name;
            self.m_role = Role::Primary;
            return self;
        }
        ::CloseHandle(std::exchange(self.m_mutex, nullptr));
        auto attempt = hand_over(name, line, deadline);
        if (attempt.outcome == Outcome::Taken) {
            self.m_role = Role::HandedOver;
            return self;
        }
        if (attempt.outcome == Outcome::Failed || std::chrono::steady_clock::now() >= deadline)
            return std::unexpected(attempt.error);
        // The running program makes its pipe just after its mutex, and lets go of the mutex just after
        // the pipe: either is over in a moment.
        if (attempt.not_found) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

SingleInstance::SingleInstance() = default;

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : m_role(other.m_role), m_mutex(std::exchange(other.m_mutex, nullptr)), m_pipe(std::exchange(other.m_pipe, nullptr)),
      m_pipe_name(std::move(other.m_pipe_name)), m_watch(std::move(other.m_watch))
{
}

SingleInstance& SingleInstance::operator=(SingleInstance&& other) noexcept
{
    std::swap(m_role, other.m_role);
    std::swap(m_mutex, other.m_mutex);
    std::swap(m_pipe, other.m_pipe);
    std::swap(m_pipe_name, other.m_pipe_name);
    std::swap(m_watch, other.m_watch);
    return *this;
}

SingleInstance::~SingleInstance()
{
    m_watch.reset();
    if (m_pipe != nullptr) ::CloseHandle(m_pipe);
    if (m_mutex != nullptr) ::CloseHandle(m_mutex);
}

void SingleInstance::watch(std::function<void(SecondStart)> on_second_start)
{
    if (m_pipe == nullptr || m_watch) return;
    auto watch = std::make_unique<Watch>();
    watch->stop = adopt(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    watch->listen_event = adopt(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!watch->stop || !watch->listen_event) return;
    watch->listen = UniqueHandle(std::exchange(m_pipe, nullptr));
    watch->on_start = std::move(on_second_start);
    watch->name = m_pipe_name;
    auto* self = watch.get();
    watch->thread = std::thread([self] { self->run(); });
    m_watch = std::move(watch);
}

}
